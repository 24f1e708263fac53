// The headless runner: every mode without a window (capture, record, the measurement log, and
// whatever joins them) runs through it, so that they all open, stop and end alike.
//
// It opens the board with the port lock, and owns the signals in one way: SIGINT and SIGTERM
// end the wait (the block in progress is completed, as FERMER stops at a request boundary), a
// second one ends everything at once; SIGPIPE is ignored, and a reader that goes away ends its
// output as a normal stop. Every output goes through one policy before the board is asked
// anything (the whole-file writer's checks, and no two outputs on one file); a write never holds
// the stop up: the run ends within a second of a signal even when an output is stuck. Files are
// closed whole, and the port is released as FERMER releases it (exclusive flag cleared,
// terminal settings restored, lock file removed). Progress goes to stderr only on a terminal.
//
// A mode is a small object (TMode) that the runner drives through a few steps:
//   Configure -> (outputs checked) -> board opened -> Start -> Drive, or the runner's own
//   acquisition until a stop -> Finish.
// A new mode: its options go into the table (options.cpp, "Serves" naming the mode), and an
// entry into the list of modes (modes.cpp) with the option that asks for it and a factory.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "headless/options.h"
#include "platform/sync.h"
#include "platform/whole_file.h"
#include "recording/line_file.h"

class TInstrument;

namespace headless {

class HeadlessLink;

// Exit codes, told by --help.
enum Exit : int {
    kDone = 0,
    kUsageError = 2,  // the command line: an unknown option, a calibre name, a level...
    kPortError = 3,   // the port is missing, busy, or not a serial port
    kBoardError = 4,  // the board does not answer, or answers wrong
    kTimedOut = 5,    // --timeout passed first
    kFileError = 6,   // an output could not be written
    // 7 and 8 are --convert's (an input it cannot read, a format that cannot hold it).
    kListenError = 9,  // --serve: the address cannot be listened on (its port taken, not ours)
};

// A message on stderr ("tarnvale : ..."), on a line of its own: a progress line shown there is
// ended first, and none follows a message.
void Say(const QString& message);
// A message that is no failure ("à l'écoute sur ..."): a progress line may follow it.
void Tell(const QString& message);

// SIGINT and SIGTERM caught while it lives, in the runner's one way, for a run that stops of
// itself at its own steps (--convert, between its files): Caught() is the number of the last
// one that came, 0 while none has.
class TCaughtSignals {
public:
    TCaughtSignals();
    ~TCaughtSignals();
    TCaughtSignals(const TCaughtSignals&) = delete;
    TCaughtSignals& operator=(const TCaughtSignals&) = delete;
    const std::atomic<int>& Caught() const;
    // Readable once a signal has come: a wait on it and on the work's end sleeps until either.
    int WakeFd() const;
    // "SIGINT" or "SIGTERM".
    static QString Name(int sig);

private:
    struct Held;
    std::unique_ptr<Held> held_;
};

class TSession;
class TRunner;

// One output of a mode, checked with every other output before the board is asked anything.
class TOutput {
public:
    const QString& Name() const { return name_; }  // as given ("-": standard output)
    // "sur la sortie standard", or the name: for messages ("impossible d'écrire " + Shown()).
    QString Shown() const;
    // Opens it for a stream of lines: a plain file is created (or emptied) now, once the board
    // has answered, so that a failed start leaves no file behind. -1, told, on failure.
    int Open();
    // write(2) for a TLineFile on Open()'s descriptor: it never waits past the session's
    // abandon (then fails with ECANCELED), and hands a pipe whole lines (a pipe takes up to
    // PIPE_BUF bytes in one piece), so that what reached the reader is whole lines.
    recording::TWriteFn Writer() const;
    // Writes `text` as one whole (a capture): a plain file replaced whole, anything else written
    // in place through Writer(). False, told, on failure.
    bool WriteWhole(std::string_view text);
    // Closes Open()'s descriptor (after the mode's writer has stopped).
    void Close();

private:
    friend class TRunner;
    QString name_;
    platform::OutputTarget target_;
    int fd_ = -1;
    int flags_ = -1;     // the descriptor's flags before we made it non-blocking
    int abandonFd_ = -1;  // the session's: readable once waits for outputs must end
};

// How a mode's output ended on its own.
enum class OutputEnd {
    Running,  // still writing
    Closed,   // its reader went away (EPIPE): a normal stop of that output
    Failed,   // a write failed (a full disk...): the run stops, and the mode tells it
};

class TMode {
public:
    virtual ~TMode() = default;
    // Its own checks of the command line once parsed (a calibre, a level); false, with *error,
    // ends the run with code 2 before anything is opened.
    virtual bool Configure(const TCommandLine&, QString*) { return true; }
    // The options that name its outputs ("--record"): the runner checks them all together.
    virtual std::vector<const char*> Outputs() const { return {}; }
    // Told when the run ends by a signal before the mode has begun: "capture interrompue".
    virtual QString Interrupted() const = 0;
    // Whether a stop lets the block in progress end (a recording) or cuts it (a capture, whose
    // half-taken frame is worth nothing).
    virtual bool CompletesBlock() const { return true; }
    // Once the board answers: opens its outputs, starts its threads (readers of the block
    // stream). An exit code; not kDone ends the run.
    virtual int Start(TSession&) { return kDone; }
    // Drives the board itself in place of the runner's acquisition (the capture). None: the
    // runner acquires blocks until a stop.
    virtual std::optional<int> Drive(TSession&) { return std::nullopt; }
    // Set once an output of the mode has ended on its own; the runner then asks OutputEnded.
    virtual platform::Waitable* Ended() { return nullptr; }
    virtual OutputEnd OutputEnded() const { return OutputEnd::Running; }
    // After the acquisition, the port still open: writes what is left, closes its outputs
    // whole, tells what went wrong. An exit code.
    virtual int Finish(TSession&) { return kDone; }
    // The progress line's text on a terminal; empty: none.
    virtual QString Progress() const { return {}; }
};

// What the modes share: the board, the command line, their outputs, the stop.
class TSession {
public:
    TInstrument& Board() { return *board_; }
    // The board's window link (headless_link.h): a mode may give posted calls a thread.
    HeadlessLink& Link() { return *link_; }
    const TCommandLine& Line() const { return *line_; }
    const QString& Port() const { return port_; }
    int TimeItem() const { return time_; }
    int VoltItem() const { return volt_; }
    // The output that option names (one of the mode's Outputs()).
    TOutput& Output(const char* option);
    // A stop was asked (a signal, the end of --duration, an output that ended).
    bool StopAsked() const { return stopAsked_; }
    // The signal that asked for the stop; 0 while none has.
    int Signal() const;
    // The moment the modes started (platform::MonotonicNs), once the board answered.
    int64_t StartNs() const { return startNs_; }
    void SetStartNs(int64_t ns) { startNs_ = ns; }
    // Set when waits for the outputs must end (the stop is past its grace, or a second signal).
    platform::Event& Abandon() { return abandon_; }

private:
    friend class TRunner;
    TInstrument* board_ = nullptr;
    HeadlessLink* link_ = nullptr;
    const TCommandLine* line_ = nullptr;
    QString port_;
    int time_ = 0, volt_ = 0;
    std::vector<std::pair<const char*, std::unique_ptr<TOutput>>> outputs_;
    std::atomic<bool> stopAsked_{false};
    std::atomic<int64_t> startNs_{0};
    platform::Event abandon_{platform::Event::Reset::Manual};
    int abandonFd_ = -1;
};

// Runs `modes` (what modes.cpp made of the command line) to their end. The exit code.
int Run(const TCommandLine& line, std::vector<std::unique_ptr<TMode>> modes);

}  // namespace headless
