// The four workers: started together once the state exists, stopped together by the stop
// sequence. Above acquisition/ and display/, whose thread procedures it runs, so that a window
// or a headless front end can start the instrument alike.
#pragma once

class TInstrument;

namespace workers {

enum class Set {
    All,
    WithoutControl,  // for tests that play the control thread themselves
};

// The four workers, then the two locks; a beep for each of the reader, writer and control
// threads that could not be started, which the program runs on without.
void StartThreads(TInstrument& f, Set which = Set::All);

// The stop sequence: stops every worker, waits for all that were started, closes the port,
// frees the buffers. Its waits run on the calling thread; a second call does nothing.
void StopThreads(TInstrument& f);

// Every construction step in order, for an instrument without a window; the workers are left
// out when startThreads is false.
void ConstructWithoutWindow(TInstrument& f, bool startThreads = true, Set which = Set::All);

}  // namespace workers
