// A board played by the test itself on a pseudo-terminal: it answers as the real board does,
// numbers its samples so that a test can tell where each one landed, and can be told to
// misbehave. Unpaced: it answers as fast as the line lets it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ScriptedBoard {
public:
    ScriptedBoard();
    ~ScriptedBoard();
    ScriptedBoard(const ScriptedBoard&) = delete;
    ScriptedBoard& operator=(const ScriptedBoard&) = delete;

    const std::string& PortPath() const { return path_; }

    // Every byte received so far, in order.
    std::vector<uint8_t> Received() const;
    bool WaitForReceived(size_t count, std::chrono::milliseconds bound = std::chrono::seconds(5)) const;
    // Blocks and frames sent so far.
    int Blocks() const { return blocks_; }
    bool WaitForBlocks(int count, std::chrono::milliseconds bound = std::chrono::seconds(10)) const;
    // Samples sent so far; the n-th sample ever sent (from 1) has the value n % 256.
    int Samples() const { return samples_; }
    // For every block sent: how many bytes had been received when it was asked for, and the
    // number of its last sample.
    struct BlockSent {
        size_t ReceivedBefore;
        int LastSample;
        int64_t SampledNs = 0;  // a rolling sample's moment, with RollingSignal
    };
    std::vector<BlockSent> BlocksSent() const;

    std::atomic<bool> Silent{false};            // answer nothing at all
    std::atomic<bool> FrameNeverComes{false};   // a triggered request never gets its frame
    std::atomic<bool> ShortBlocks{false};       // every block one byte short
    // Samples of the rolling calibres ('l'), when set before the port opens: the board takes
    // each as it answers, (argument + 1) ms after the request as the real one does, and its
    // value is the signal at platform::MonotonicNs() of that moment.
    void SetRollingSignal(std::function<uint8_t(int64_t)> signal);
    bool HasRollingSignal() const;
    // Sent once, unasked, the next time a block request begins: answers that arrive early.
    std::atomic<int> UnaskedByte{-1};

    // Back to idle before the next byte. Every opening of the port does it too, as the RTS
    // pulse resets the real board.
    void Reset() { resetAsked_ = true; }

private:
    void Run();
    void Send(const std::vector<uint8_t>& bytes);
    void Block(int samples);
    void RollingBlock(uint8_t argument);

    int master_ = -1;
    int slave_ = -1;  // held open, so that the scope's reopen never hangs the line up
    int wake_ = -1;
    int opens_ = -1;  // inotify: the scope opening the port
    std::string path_;
    std::thread thread_;
    mutable std::mutex m_;
    std::function<uint8_t(int64_t)> rollingSignal_;  // guarded by m_: set by the test's thread
    std::vector<uint8_t> received_;
    std::vector<BlockSent> blocksSent_;
    std::atomic<int> blocks_{0};
    std::atomic<int> samples_{0};
    std::atomic<bool> resetAsked_{false};
    int state_ = 0;
    uint8_t timeLetter_ = 0;
};
