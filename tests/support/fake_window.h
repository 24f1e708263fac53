// A window link for tests: records what the workers ask of the window, answers boxes as told.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "instrument/window_link.h"

class FakeWindowLink : public TWindowLink {
public:
    void SetText(TControl control, std::string text) override;
    void SetEnabled(TControl control, bool enabled) override;
    void FrameReady() override;
    void Beep() override;
    uint64_t ShowBox(TBoxRequest request, std::function<void(TBoxAnswer)> answered) override;
    void CloseBox(uint64_t id) override;
    // Runs the call at once, on the calling thread; while posts are held, keeps it for
    // RunHeldPosts, as a window thread busy with something else would.
    void Post(std::function<void()> call) override;
    void HoldPosts(bool hold);
    // Runs on the control thread once an open has succeeded, before it takes the opening's
    // Start: what a user does at that very moment.
    void PortOpened(const std::string& port) override {
        (void)port;
        if (OnPortOpened) OnPortOpened();
    }
    std::function<void()> OnPortOpened;
    // Runs the held calls in posting order; returns how many there were.
    int RunHeldPosts();

    // Last text set on a control (empty optional when never set).
    std::optional<std::string> Text(TControl control) const;
    // Every text set on a control, in order.
    std::vector<std::string> Texts(TControl control) const;
    std::optional<bool> Enabled(TControl control) const;
    int FramesReady() const;
    int Beeps() const;

    struct Box {
        uint64_t Id;
        TBoxRequest Request;
        std::function<void(TBoxAnswer)> Answered;
        bool Open;
    };
    std::vector<Box> Boxes() const;
    // Answers the oldest open box (false when none is open).
    bool Answer(TBoxAnswer answer);
    // When set, every box is answered at once with this.
    void AutoAnswer(std::optional<TBoxAnswer> answer);
    // Forgets everything recorded so far.
    void Clear();

private:
    mutable std::mutex m_;
    std::map<TControl, std::vector<std::string>> texts_;
    std::map<TControl, bool> enabled_;
    int frames_ = 0;
    int beeps_ = 0;
    std::vector<Box> boxes_;
    uint64_t nextId_ = 1;
    std::optional<TBoxAnswer> autoAnswer_;
    bool holdPosts_ = false;
    std::vector<std::function<void()>> heldPosts_;
};
