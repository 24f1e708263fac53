// The simulated board on a pseudo-terminal: owns the terminal pair, watches the slave side
// for the scope's opens, feeds received bytes to the board and paces its answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sim/board.h"
#include "sim/line.h"
#include "sim/options.h"

namespace sim {

int64_t MonotonicNs();

class Simulator {
public:
    explicit Simulator(const Options& options);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Makes the terminal pair, the link and the record; false with a message on failure.
    bool Start(std::string* error);
    const std::string& PortPath() const { return slavePath_; }

    // Serves the port until `stopFd` becomes readable or the board hangs up. Returns the exit
    // status: 0, or 1 after a system failure (with a message on stderr).
    int Run(int stopFd);

private:
    bool Paced() const { return !options_.Unpaced; }
    void Record(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Queue(const std::vector<Emission>& emissions);
    bool Flush(int64_t nowNs);
    bool Receive();
    bool Watch();
    void Reset();
    bool HangupArmed() const;
    void ArmTimer(std::optional<int64_t> atNs);
    void Shut();

    Options options_;
    Board board_;
    RxLine rx_;
    TxLine tx_;
    std::string slavePath_;
    int master_ = -1;
    int slave_ = -1;  // held open so that the master never sees a hang-up between scope sessions
    int inotify_ = -1;
    int timer_ = -1;
    int record_ = -1;
    bool linked_ = false;
    bool blocked_ = false;       // the last write did not fit: wait until the master can take more
    int blocksWritten_ = 0;
    bool pcDone_ = false;        // after the last block before a hang-up, the PC spoke or closed
};

}  // namespace sim
