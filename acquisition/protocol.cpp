#include "acquisition/protocol.h"

#include "instrument/board_bytes.h"
#include "instrument/instrument.h"

using namespace acquisition;

namespace {

enum class Wake { Done, Stopped, Cancelled };

// Posts a read of `length` bytes and waits until a read holds the port, so that the byte that
// makes the board answer can be sent. Returns the read's ticket; 0 when stopping, the read then
// abandoned. A ReadStarted left over from the last read lets the byte go before this read holds
// the port: the port queues what arrives, nothing at the start of a read drops it, and the read
// takes it. Waiting for the reader instead would cost a thread switch on every exchange.
uint64_t PostRead(TInstrument& f, int32_t length) {
    f.ReadLength = length;
    const uint64_t ticket = ++f.ReadTicket;
    f.Signal(ReadRequest);
    if (f.WaitForAny({ReadStarted, ControlStop}) == ReadStarted) return ticket;
    AbandonPendingRead(f);
    return 0;
}

// Waits for the completion of our own read (a leftover ReadDone of an abandoned read is
// skipped), for the program to stop, or, during a capture, for the trigger to be disarmed.
// The read is still pending when this returns anything but Done.
Wake AwaitRead(TInstrument& f, uint64_t ticket, bool cancellable) {
    for (;;) {
        const TEventSlot woke = cancellable ? f.WaitForAny({ReadDone, ControlStop, TriggerCancel})
                                            : f.WaitForAny({ReadDone, ControlStop});
        if (woke == ReadDone && f.DoneTicket == ticket) return Wake::Done;
        if (woke == ControlStop) return Wake::Stopped;
        // A cancel counts only while the trigger is disarmed: one left over from an earlier
        // disarm must not end a capture the user has just armed.
        if (woke == TriggerCancel && !f.TriggerArmed) return Wake::Cancelled;
    }
}

// One exchange; *wake tells how the wait for the answer ended (Done also when it failed).
// No read is left pending when it returns.
uint8_t Exchange(TInstrument& f, uint8_t b, bool cancellable, Wake* wake) {
    *wake = Wake::Done;
    const uint64_t ticket = PostRead(f, 1);
    if (ticket == 0) {
        *wake = Wake::Stopped;
        return 0;
    }
    // No read outlives its request: one that waits on could take the answers meant for later ones.
    if (!SendByte(f, b)) {
        AbandonPendingRead(f);
        return 0;
    }
    *wake = AwaitRead(f, ticket, cancellable);
    if (*wake != Wake::Done) {
        AbandonPendingRead(f);
        return 0;
    }
    return f.ReadStatus == kReadSucceeded ? f.RxBuffer[0] : 0;
}

uint8_t TimeArgumentByte(const TTimeCalibre& t) {
    return t.Argument == -1 ? board::kNoArgument : static_cast<uint8_t>(t.Argument);
}

}  // namespace

bool acquisition::StopAsked(TInstrument& f) {
    return f.Ev(ControlStop).IsSet();
}

bool SendByte(TInstrument& f, uint8_t b) {
    f.TxByte = b;
    f.Signal(WriteRequest);
    // A write gives up by itself after its time limit; the stop ends the wait for a writer that
    // never started.
    if (f.WaitForAny({WriteDone, ControlStop}) != WriteDone) return false;
    return f.WriteStatus == kWriteSucceeded;
}

uint8_t ExchangeByte(TInstrument& f, uint8_t b) {
    Wake wake;
    return Exchange(f, b, false, &wake);
}

bool acquisition::Greet(TInstrument& f) {
    if (!SendByte(f, board::kHello)) return false;
    return ExchangeByte(f, board::kHelloSecond) == board::kHelloAnswer;
}

bool RequestBlock(TInstrument& f, int len) {
    if (!f.Connected) return false;
    const uint8_t v = static_cast<uint8_t>(f.VoltCalibre().Letter);
    const TTimeCalibre t = f.TimeCalibre();
    const uint8_t letter = static_cast<uint8_t>(t.Letter);
    if (ExchangeByte(f, v) != v) return false;
    uint8_t last = letter;
    if (t.Argument != -1) {
        if (ExchangeByte(f, letter) != letter) return false;
        last = static_cast<uint8_t>(t.Argument);
    }
    const uint64_t ticket = PostRead(f, len + 1);
    if (ticket == 0) return false;
    if (!SendByte(f, last)) {
        AbandonPendingRead(f);
        return false;
    }
    if (AwaitRead(f, ticket, false) != Wake::Done) {
        AbandonPendingRead(f);
        return false;
    }
    return f.ReadStatus == kReadSucceeded;
}

acquisition::TTriggeredEnd RequestTriggeredFrame(TInstrument& f, bool* armed) {
    if (armed) *armed = false;
    if (!f.Connected) return TTriggeredEnd::Failed;
    const uint8_t level = board::TriggerLevelByte(f.TriggerPosition);
    const uint8_t v = static_cast<uint8_t>(f.VoltCalibre().Letter);
    const TTimeCalibre t = f.TimeCalibre();
    const uint8_t letter = static_cast<uint8_t>(t.Letter);
    // No read of a capture has a time limit: a disarm or the stop of the program ends it.
    const auto interrupted = [](Wake wake) {
        return wake == Wake::Stopped ? TTriggeredEnd::Stopped : TTriggeredEnd::Cancelled;
    };
    const struct {
        uint8_t send, expect;
    } steps[] = {{board::kTrigger, board::kTriggerAck}, {level, board::kTriggerAck}, {v, v}, {letter, letter}};
    for (const auto& step : steps) {
        Wake wake;
        const uint8_t answer = Exchange(f, step.send, true, &wake);
        if (wake != Wake::Done) return interrupted(wake);
        if (answer != step.expect) return TTriggeredEnd::Failed;
    }
    if (armed) *armed = true;
    const uint64_t ticket = PostRead(f, board::kFrameBytes);
    if (ticket == 0) return TTriggeredEnd::Stopped;
    if (!SendByte(f, TimeArgumentByte(t))) {
        AbandonPendingRead(f);
        return TTriggeredEnd::Failed;
    }
    switch (AwaitRead(f, ticket, true)) {
        case Wake::Done:
            return f.ReadStatus == kReadSucceeded ? TTriggeredEnd::Frame : TTriggeredEnd::Failed;
        case Wake::Stopped:
            AbandonPendingRead(f);
            return TTriggeredEnd::Stopped;
        case Wake::Cancelled:
            // A frame that was complete by the time the read was given up is still shown.
            return AbandonPendingRead(f) ? TTriggeredEnd::Frame : TTriggeredEnd::Cancelled;
    }
    return TTriggeredEnd::Failed;
}

bool acquisition::AbandonPendingRead(TInstrument& f) {
    const uint64_t ticket = f.ReadTicket;
    // Once the program stops, the reader's own stop ends the read; a reader that never started
    // would leave these waits without an end.
    const auto await = [&f](TEventSlot slot) { return f.WaitForAny({slot, ControlStop}) == slot; };
    // A cancel reaches only a read that holds the port: let the reader take it up first. It
    // always does, since no earlier read is ever left pending.
    while (f.StartedTicket != ticket)
        if (!await(ReadStarted)) return false;
    f.hPort.CancelPending();
    while (f.DoneTicket != ticket)
        if (!await(ReadDone)) return false;
    return f.ReadStatus == kReadSucceeded;
}
