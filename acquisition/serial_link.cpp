#include "acquisition/serial_link.h"

#include "acquisition/worker_threads.h"
#include "window/instrument.h"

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
    return end == tv::TransferEnd::Complete && got == static_cast<size_t>(length);
}

bool SerialWrite(TInstrument& f) {
    switch (f.hPort.Write(f.TxByte, kWriteLimitMs, &f.Ev(WriterStop))) {
        case tv::TransferEnd::Complete:
            return true;
        case tv::TransferEnd::Stopped:
            // Only signalled after the control thread's last request: nobody waits for this byte.
            return true;
        default:
            return false;
    }
}

void ReaderThread(TInstrument& f) {
    for (;;) {
        const uint32_t r = tv::WaitForMultiple({&f.Ev(ReaderStop), &f.Ev(ReadRequest)}, false, tv::kInfinite);
        if (r != 1) break;
        tv::WaitForSingle(f.BufferLock, tv::kInfinite);
        const uint64_t ticket = f.ReadTicket;
        const bool ok = SerialRead(f, ticket);
        f.ReadStatus = ok ? 0 : 2;
        f.DoneTicket = ticket;
        f.Signal(ReadDone);
        f.BufferLock.Release();
    }
    f.Signal(ReaderExited);
}

void WriterThread(TInstrument& f) {
    for (;;) {
        const uint32_t r = tv::WaitForMultiple({&f.Ev(WriterStop), &f.Ev(WriteRequest)}, false, tv::kInfinite);
        if (r != 1) break;
        const bool ok = SerialWrite(f);
        f.WriteStatus = ok ? 1 : 3;
        f.Signal(WriteDone);
    }
    f.Signal(WriterExited);
}
