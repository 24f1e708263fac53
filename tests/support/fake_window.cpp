/*
 * Records what is asked of the window and lets a test play the user, with one mutex guarding the
 * recorded state so that workers and the test's thread can use it at once. Requests append to
 * lists, raise counters or overwrite a last value, and the getters return copies. Box answers and
 * posted calls run with the mutex released, because they may call back into this object and the
 * mutex is not recursive.
 */
#include "tests/support/fake_window.h"

void FakeWindowLink::SetText(TControl control, std::string text) {
    std::lock_guard g(m_);
    texts_[control].push_back(std::move(text));
}

void FakeWindowLink::SetEnabled(TControl control, bool enabled) {
    std::lock_guard g(m_);
    enabled_[control] = enabled;
}

void FakeWindowLink::FrameReady() {
    std::lock_guard g(m_);
    ++frames_;
}

void FakeWindowLink::Beep() {
    std::lock_guard g(m_);
    ++beeps_;
}

uint64_t FakeWindowLink::ShowBox(TBoxRequest request, std::function<void(TBoxAnswer)> answered) {
    std::function<void(TBoxAnswer)> answerNow;
    std::optional<TBoxAnswer> autoAnswer;
    uint64_t id;
    {
        std::lock_guard g(m_);
        id = nextId_++;
        autoAnswer = autoAnswer_;
        // The callback is copied, not moved, because it may be called below. A box answered
        // automatically is stored as closed, so Answer passes it over.
        boxes_.push_back({id, std::move(request), answered, !autoAnswer.has_value()});
    }
    if (autoAnswer) answered(*autoAnswer);
    return id;
}

void FakeWindowLink::CloseBox(uint64_t id) {
    std::lock_guard g(m_);
    for (Box& b : boxes_)
        if (b.Id == id) b.Open = false;
}

std::optional<std::string> FakeWindowLink::Text(TControl control) const {
    std::lock_guard g(m_);
    auto it = texts_.find(control);
    if (it == texts_.end() || it->second.empty()) return std::nullopt;
    return it->second.back();
}

std::vector<std::string> FakeWindowLink::Texts(TControl control) const {
    std::lock_guard g(m_);
    auto it = texts_.find(control);
    return it == texts_.end() ? std::vector<std::string>{} : it->second;
}

std::optional<bool> FakeWindowLink::Enabled(TControl control) const {
    std::lock_guard g(m_);
    auto it = enabled_.find(control);
    if (it == enabled_.end()) return std::nullopt;
    return it->second;
}

int FakeWindowLink::FramesReady() const {
    std::lock_guard g(m_);
    return frames_;
}

int FakeWindowLink::Beeps() const {
    std::lock_guard g(m_);
    return beeps_;
}

std::vector<FakeWindowLink::Box> FakeWindowLink::Boxes() const {
    std::lock_guard g(m_);
    return boxes_;
}

bool FakeWindowLink::Answer(TBoxAnswer answer) {
    std::function<void(TBoxAnswer)> cb;
    {
        std::lock_guard g(m_);
        for (Box& b : boxes_) {
            if (b.Open) {
                b.Open = false;
                cb = b.Answered;
                break;
            }
        }
    }
    if (!cb) return false;
    cb(answer);
    return true;
}

void FakeWindowLink::AutoAnswer(std::optional<TBoxAnswer> answer) {
    std::lock_guard g(m_);
    autoAnswer_ = answer;
}

// The id counter, the automatic answer and the held posts survive, so an id from before cannot
// match a new box.
void FakeWindowLink::Clear() {
    std::lock_guard g(m_);
    texts_.clear();
    enabled_.clear();
    boxes_.clear();
    frames_ = 0;
    beeps_ = 0;
}

void FakeWindowLink::Post(std::function<void()> call) {
    {
        std::lock_guard g(m_);
        if (holdPosts_) {
            heldPosts_.push_back(std::move(call));
            return;
        }
    }
    call();
}

// Releasing the hold runs nothing by itself: calls already held wait for RunHeldPosts, and later
// posts run ahead of them.
void FakeWindowLink::HoldPosts(bool hold) {
    std::lock_guard g(m_);
    holdPosts_ = hold;
}

int FakeWindowLink::RunHeldPosts() {
    std::vector<std::function<void()>> calls;
    {
        std::lock_guard g(m_);
        // Emptying the list first lets a call post again: with the hold still on, the new call
        // waits for the next RunHeldPosts and is not counted in this one.
        calls.swap(heldPosts_);
    }
    for (auto& call : calls) call();
    return static_cast<int>(calls.size());
}
