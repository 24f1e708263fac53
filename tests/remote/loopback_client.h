// A bare TCP client of the SCPI server for the tests: blocking connect, then every read waits
// with a bound (poll), never a sleep.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

class LoopbackClient {
public:
    // Connects to 127.0.0.1:port; `receiveBuffer` > 0 shrinks the socket's receive buffer first
    // (a slow reader's).
    explicit LoopbackClient(uint16_t port, int receiveBuffer = 0);
    ~LoopbackClient();
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    bool Connected() const { return fd_ >= 0; }
    bool Send(const std::string& bytes);
    // The next line, without its newline; empty with *ok false when the bound passed or the
    // server closed.
    std::string ReadLine(bool* ok = nullptr, std::chrono::milliseconds bound = std::chrono::seconds(10));
    // `n` bytes exactly.
    std::string ReadBytes(size_t n, std::chrono::milliseconds bound = std::chrono::seconds(10));
    // A query: sends it with its newline and reads one line.
    std::string Ask(const std::string& query) {
        Send(query + "\n");
        return ReadLine();
    }
    // Waits until the server closes the connection (end of file or reset), reading and
    // dropping whatever comes before. False when the bound passed first.
    bool WaitClosed(std::chrono::milliseconds bound = std::chrono::seconds(10));
    // Says it will send nothing more (half close); answers still come.
    void ShutdownSending();
    // Closes at once with a reset (SO_LINGER 0), answers unread.
    void Abort();

private:
    bool Fill(std::chrono::steady_clock::time_point deadline);

    int fd_ = -1;
    std::string buffer_;
    bool closed_ = false;
};
