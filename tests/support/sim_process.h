// Runs the board simulator (tarnvale-sim) for a test: starts it with a record file of its
// own, learns its port from the first line it prints, and stops and reaps it at the end.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class SimProcess {
public:
    // One line of the record: "<ns> rx <hex>", "<ns> tx <hex>", "<ns> block <seq> <length>",
    // "<ns> pulse <seq> ..." (the block <seq> carries the rare pulse) or "<ns> reset".
    struct Event {
        int64_t Ns = 0;
        std::string Kind;  // "rx", "tx", "block" or "reset"
        unsigned Byte = 0;     // rx, tx
        unsigned Seq = 0;      // block, pulse
        size_t Length = 0;     // block
    };

    // Starts the simulator with `args` (its options; --record is added) and waits at most
    // `bound` for its port path.
    explicit SimProcess(std::vector<std::string> args = {},
                        std::chrono::milliseconds bound = std::chrono::seconds(5));
    // Stops it with SIGTERM (SIGKILL if it will not end), reaps it, removes its files.
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    bool Started() const { return !port_.empty(); }
    const std::string& Error() const { return error_; }  // why it did not start
    const std::string& PortPath() const { return port_; }
    const std::string& RecordPath() const { return record_; }
    pid_t Pid() const { return pid_; }

    // SIGTERM, then waits at most `bound` for the exit.
    bool Stop(std::chrono::milliseconds bound = std::chrono::seconds(5));
    // Takes every fault away (SIGUSR1) and waits at most `bound` until the board has; false
    // when it has ended or did not.
    bool Behave(std::chrono::milliseconds bound = std::chrono::seconds(5));
    // Pulls the adapter out (SIGUSR2): the port disappears at once. Waits at most `bound` for
    // the simulator to have gone.
    bool Unplug(std::chrono::milliseconds bound = std::chrono::seconds(5));
    // Waits at most `bound` for the process to end by itself.
    bool WaitForExit(std::chrono::milliseconds bound);
    // The exit status once it has ended normally.
    std::optional<int> ExitCode() const { return exitCode_; }

    std::vector<Event> Records() const;
    // Waits at most `bound` until `done` holds for the record, checking at every change of it.
    bool WaitForRecords(const std::function<bool(const std::vector<Event>&)>& done,
                        std::chrono::milliseconds bound = std::chrono::seconds(5)) const;

    // The simulator binary: $TARNVALE_SIM_BIN, else next to or above the test program.
    static std::string BinaryPath();
    // Runs the simulator to its end (for --help and bad options): exit status and stdout.
    static std::optional<std::pair<int, std::string>> RunToEnd(
        const std::vector<std::string>& args, std::chrono::milliseconds bound = std::chrono::seconds(5));

private:
    bool Reap(std::chrono::milliseconds bound);

    std::string dir_;
    std::string record_;
    std::string port_;
    std::string error_;
    pid_t pid_ = -1;
    int pidFd_ = -1;
    int out_ = -1;
    bool reaped_ = false;
    std::optional<int> exitCode_;
};
