#include "acquisition/serial_link.h"

#include "acquisition/worker_threads.h"
#include "instrument/instrument.h"
#include "platform/monotonic_clock.h"

namespace {
constexpr uint32_t kWriteLimitMs = 3000;
}

bool SerialRead(TInstrument& f, uint64_t ticket) {
    const int32_t length = f.ReadLength;
    // Started as soon as the read holds the port: the port queues whatever arrives from then
    // on, so the requester may send the byte that the board answers, and a cancel reaches it.
    const auto started = [&] {
        f.StartedTicket = ticket;
        f.Signal(ReadStarted);
    };
    if (length <= 0 || length > kRxBufferSize) {
        started();
        return false;
    }
    size_t got = 0;
    const auto end = f.hPort.Read(f.RxBuffer.get(), static_cast<size_t>(length), f.ReadTimeout, &f.Ev(ReaderStop),
                                  &got, started);
    const bool ok = end == platform::TransferEnd::Complete && got == static_cast<size_t>(length);
    // Started once more: the next request finds it signalled and sends its byte at once.
    if (ok) f.Signal(ReadStarted);
    return ok;
}

bool SerialWrite(TInstrument& f) {
    switch (f.hPort.Write(f.TxByte, kWriteLimitMs, &f.Ev(WriterStop))) {
        case platform::TransferEnd::Complete:
            return true;
        case platform::TransferEnd::Stopped:
            // Only signalled after the control thread's last request: nobody waits for this byte.
            return true;
        default:
            return false;
    }
}

void ReaderThread(TInstrument& f) {
    for (;;) {
        // Anything but a request, a failed wait included, ends the thread.
        if (f.WaitForAny({ReaderStop, ReadRequest}) != ReadRequest) break;
        platform::WaitForSingle(f.BufferLock, platform::kInfinite);
        const uint64_t ticket = f.ReadTicket;
        const bool ok = SerialRead(f, ticket);
        f.RxArrivalNs = platform::MonotonicNs();  // the block's last byte is in
        f.ReadStatus = ok ? kReadSucceeded : kReadFailed;
        f.DoneTicket = ticket;
        f.Signal(ReadDone);
        f.BufferLock.Release();
    }
    f.Signal(ReaderExited);
}

void WriterThread(TInstrument& f) {
    for (;;) {
        if (f.WaitForAny({WriterStop, WriteRequest}) != WriteRequest) break;
        const bool ok = SerialWrite(f);
        f.WriteStatus = ok ? kWriteSucceeded : kWriteFailed;
        f.Signal(WriteDone);
    }
    f.Signal(WriterExited);
}
