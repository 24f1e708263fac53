// The serial transfers of the reader and writer threads, and the opening of the port.
#pragma once

#include <string>

class TInstrument;

// One read of ReadLength bytes into RxBuffer, run by the reader thread with BufferLock owned.
bool SerialRead(TInstrument& f, uint64_t ticket);
// One write of TxByte, run by the writer thread.
bool SerialWrite(TInstrument& f);
