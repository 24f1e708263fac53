// The SCPI error queue of one client: oldest first, at most kCapacity; once full, the newest
// place says -350 and later errors are lost.
#pragma once

#include <deque>
#include <string>

namespace remote {

// The standard text of a SCPI error code ("Undefined header").
const char* ErrorText(int code);

class TErrorQueue {
public:
    static constexpr size_t kCapacity = 16;

    void Push(int code);
    // The oldest, as SYSTem:ERRor? tells it: `-113,"Undefined header"`, or `0,"No error"`.
    std::string Pop();
    size_t Count() const { return errors_.size(); }
    void Clear() { errors_.clear(); }

private:
    std::deque<int> errors_;
};

}  // namespace remote
