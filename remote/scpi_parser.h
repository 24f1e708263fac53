// The SCPI language as the server reads it: a byte stream cut into messages (a newline ends
// one, outside definite-length blocks), a message cut into program units at ';', each
// unit into its header and parameters. Pure functions of their input: the server, the tests and
// the fuzz test call them alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace remote {

// A message longer than this (its newline not in sight) is discarded whole: -223.
inline constexpr size_t kMaxMessageBytes = 64 * 1024;

// Cuts a byte stream into messages. Keeps the unfinished one between calls.
class TMessageFramer {
public:
    // `message` gets each complete message, without its newline; `overflow` is told once per
    // message that grew past kMaxMessageBytes (its bytes are dropped up to its newline).
    void Feed(std::string_view bytes, const std::function<void(std::string_view message)>& message,
              const std::function<void()>& overflow);
    size_t Pending() const { return buffer_.size(); }

private:
    enum class TState { Plain, Quoted, BlockDigits, BlockLengthDigits, BlockData };
    void Scan(char c);

    std::string buffer_;
    bool discarding_ = false;
    TState state_ = TState::Plain;
    char quote_ = 0;
    int digitsLeft_ = 0;
    uint64_t blockLeft_ = 0;
};

struct TParameter {
    enum class TKind { Number, Character, String, Block };
    TKind Kind = TKind::Character;
    double Value = 0.0;    // Number
    std::string Suffix;    // Number: its unit as written, upper case ("MV", "S"); may be empty
    std::string Text;      // Character: upper case; String, Block: the bytes
};

struct TProgramUnit {
    bool Common = false;                 // *IDN? and its kind
    bool Absolute = false;               // began with ':'
    bool Query = false;
    std::vector<std::string> Mnemonics;  // upper case, as written (short or long), suffix kept
    std::vector<TParameter> Parameters;
    int Error = 0;                       // a SCPI error code when the unit could not be read
};

// The units of one message, in order. An empty message has none.
std::vector<TProgramUnit> ParseMessage(std::string_view message);

// Whether `written` (upper case) is the short or long form of `pattern` ("TIMebase": TIM or
// TIMEBASE). A pattern ending in '#' ("CHANnel#") takes an optional number, returned in *suffix
// (1 when none is written).
bool MnemonicMatches(std::string_view pattern, std::string_view written, int* suffix = nullptr);

}  // namespace remote
