// Thread procedures of the acquisition's three workers. Each loops on its own events and, as
// it ends, signals its exit event once.
#pragma once

class TInstrument;

void ReaderThread(TInstrument& f);   // serial reads, one per ReadRequest
void WriterThread(TInstrument& f);   // serial writes of one byte, one per WriteRequest
void ControlThread(TInstrument& f);  // the acquisition state machine
