// The board's command protocol, spoken by the control thread through the reader and writer
// threads: one command byte at a time, each answered by the board.
#pragma once

#include <cstdint>

class TInstrument;

// Sends one byte; true when it went out.
bool SendByte(TInstrument& f, uint8_t b);
// Sends one byte and returns the board's one-byte answer, or 0 when none came.
uint8_t ExchangeByte(TInstrument& f, uint8_t b);
// One block of len samples (1024, or 1 for the rolling calibres) at the selected calibres;
// on success the samples are at positions 1..len of RxBuffer.
bool RequestBlock(TInstrument& f, int len);

namespace acquisition {

// 'O' then 'K'; the board must answer 'O'.
bool Greet(TInstrument& f);

enum class TTriggeredEnd {
    Frame,      // the frame is in RxBuffer
    Cancelled,  // the trigger was disarmed first: the board is left in the middle of a request
    Stopped,    // the program is stopping
    Failed,
};
// Ends the last read posted (once the reader holds it) and waits for its completion; true
// when it had received all its bytes after all.
bool AbandonPendingRead(TInstrument& f);

// True once the program has been asked to stop.
bool StopAsked(TInstrument& f);

}  // namespace acquisition

// One frame of 1024 samples, sent by the board when the signal crosses the trigger level.
// No read is left pending when it returns. *armed (when given) tells whether the board had
// acknowledged the whole request ('t', the level, the letters) and was waiting for the signal:
// an end before that is a board that does not answer, not a signal that does not cross.
acquisition::TTriggeredEnd RequestTriggeredFrame(TInstrument& f, bool* armed = nullptr);
