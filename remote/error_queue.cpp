/*
 * Keeps a client's error codes in a bounded queue and words them for the reply, the text being
 * looked up only when a code is popped.
 */
#include "remote/error_queue.h"

namespace remote {

const char* ErrorText(int code) {
    switch (code) {
        case 0: return "No error";
        case -100: return "Command error";
        case -102: return "Syntax error";
        case -104: return "Data type error";
        case -108: return "Parameter not allowed";
        case -109: return "Missing parameter";
        case -113: return "Undefined header";
        case -114: return "Header suffix out of range";
        case -131: return "Invalid suffix";
        case -200: return "Execution error";
        case -221: return "Settings conflict";
        case -222: return "Data out of range";
        case -223: return "Too much data";
        case -224: return "Illegal parameter value";
        case -230: return "Data corrupt or stale";
        case -240: return "Hardware error";
        case -350: return "Queue overflow";
        default: return "Error";
    }
}

void TErrorQueue::Push(int code) {
    // Full: the newest place says that errors were lost, and this one is.
    if (errors_.size() >= kCapacity) {
        // With 16 waiting, a 17th error turns the 16th into -350 and is itself dropped; the 15
        // oldest stay, and further errors rewrite the same place until a Pop makes room.
        errors_.back() = -350;
        return;
    }
    errors_.push_back(code);
}

std::string TErrorQueue::Pop() {
    // Stays 0 on an empty queue, which gives the "No error" reply: a client can pop until it reads
    // 0.
    int code = 0;
    if (!errors_.empty()) {
        code = errors_.front();
        errors_.pop_front();
    }
    return std::to_string(code) + ",\"" + ErrorText(code) + "\"";
}

}  // namespace remote
