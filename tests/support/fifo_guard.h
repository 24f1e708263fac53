// A FIFO for tests of code that must never block on one. Should the code under test still sit in
// open() on it after the bound, the guard opens the other end, so that the test fails (Needed())
// instead of hanging the whole run.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

class FifoGuard {
public:
    // Makes the FIFO at `path`.
    explicit FifoGuard(std::filesystem::path path);
    ~FifoGuard();
    FifoGuard(const FifoGuard&) = delete;
    FifoGuard& operator=(const FifoGuard&) = delete;

    // Whether the guard had to open the other end.
    bool Needed() const { return needed_; }

private:
    std::filesystem::path path_;
    std::mutex m_;
    std::condition_variable done_;
    bool ending_ = false;
    bool needed_ = false;
    int reader_ = -1, writer_ = -1;
    std::thread thread_;
};
