// Bytes of the board's wire protocol, shared by the scope and the board simulator.
#pragma once

#include <cstdint>

namespace board {

inline constexpr uint8_t kHello = 'O';         // first greeting byte, sent without a read
inline constexpr uint8_t kHelloSecond = 'K';   // second greeting byte
inline constexpr uint8_t kHelloAnswer = 'O';   // the board's one answer to the pair
inline constexpr uint8_t kTrigger = 't';       // starts a triggered request
inline constexpr uint8_t kTriggerAck = 't';    // acknowledges 't' and the level byte
inline constexpr uint8_t kNoArgument = 0xFF;   // argument byte of 'm'/'f' in a triggered request

inline constexpr uint8_t kTimeFast3us = 'm';
inline constexpr uint8_t kTimeFast5us = 'f';
inline constexpr uint8_t kTimeFamilyV = 'v';   // (argument + 1) x 5 us between samples
inline constexpr uint8_t kTimeFamilyL = 'l';   // (argument + 1) x 1 ms, one sample per request

inline constexpr int kFrameSamples = 1024;
inline constexpr int kFrameBytes = kFrameSamples + 1;  // leading byte + samples
inline constexpr int kRollingBytes = 2;                // leading byte + one sample

inline constexpr int kBaud = 115200;
inline constexpr int kBitsPerByte = 10;  // start + 8 data + stop

// Trigger level byte for a position of the trigger scroll bar (0 at the top, 255 at the bottom).
// The top stands for 256, above every sample; the board's highest level is 255, while 0 would
// be the bottom of its range.
constexpr uint8_t TriggerLevelByte(int position) {
    return position <= 0 ? uint8_t{255} : static_cast<uint8_t>(256 - position);
}

}  // namespace board
