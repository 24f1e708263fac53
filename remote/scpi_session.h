// One client's conversation: its messages as they arrive, the command tree that runs them
// against the instrument, its error queue and status registers, and the answers it is owed.
// Runs on the server's thread only. A command that changes the instrument holds the next ones
// of this client until the change has taken effect (the window applies it on its own thread),
// and *OPC? and *WAI until the operations in progress are over; nothing waits meanwhile: the
// server runs the session again when the instrument says something changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "remote/error_queue.h"
#include "remote/scope_control.h"
#include "remote/scpi_parser.h"

namespace remote {

// "maker,model,serial,version": the version is the build's (the CMake project's), as --version.
std::string IdentityText();

// A header deeper than this is no command of the tree (whose deepest has 3 mnemonics): -113
// at once, and the path of the next relative header stays where it was. A chain of relative
// headers ("A:A;A:A;...") would otherwise lengthen the path with every unit.
inline constexpr size_t kMaxHeaderDepth = 8;
// The answers of one message beyond this are not given: the units after the query that passed
// it do not run, and -223 says so. About 100 waveforms in ASCii.
inline constexpr size_t kMaxAnswerBytes = 1u << 20;

class TSession {
public:
    explicit TSession(TScopeControl& control) : c_(control) {}

    // Bytes as they came from the client.
    void Receive(std::string_view bytes);
    // Runs what can run now, at most `maxUnits` units and until *out has grown by `maxBytes` (the
    // server's share of one turn); appends the answers to *out. Returns false when it waits for
    // the instrument (Held()) or stopped at its share with units left (Runnable()).
    bool Run(std::string* out, size_t maxUnits = SIZE_MAX, size_t maxBytes = SIZE_MAX);
    bool Held() const { return hold_ != THold::None; }
    // Units left that may run now, without waiting for the instrument.
    bool Runnable() const { return hold_ == THold::None && !queue_.empty(); }
    // Held by *OPC?, *OPC's kind or *WAI: a wait that may never end (a single shot whose crossing
    // does not come), unlike the settling of a change.
    bool WaitsForOperations() const { return hold_ == THold::Operations || hold_ == THold::OperationsThenAnswer; }
    // Units received and not yet run.
    size_t Queued() const { return queue_.size(); }
    const TErrorQueue& Errors() const { return errors_; }

private:
    enum class THold { None, Settle, Operations, OperationsThenAnswer };
    struct TEntry {
        TProgramUnit Unit;
        bool EndOfMessage = false;
    };

    void Execute(const TProgramUnit& u);
    void Error(int code);
    // This client's changes have taken effect and its Single or Digitize is over.
    bool OperationsOver();
    // True when the hold is over (answering *OPC? when it was one).
    bool HoldOver();
    void CheckOpc();
    // The operation this client asked for is over: told with -240 when it ended without its frame.
    void CheckAborted();
    // A Single or Digitize of this client's, from now on.
    void Began();
    std::string Answers() const;

    TScopeControl& c_;
    TMessageFramer framer_;
    std::deque<TEntry> queue_;
    std::vector<std::string> answer_;         // of the message being run
    size_t answerBytes_ = 0;                  // their length
    bool skipping_ = false;                   // the message's answers passed kMaxAnswerBytes
    std::vector<std::string> currentPath_;    // the header path the next relative unit starts from
    THold hold_ = THold::None;
    TErrorQueue errors_;
    uint8_t esr_ = 0, ese_ = 0, sre_ = 0;
    bool opcPending_ = false;  // *OPC given: set the OPC bit once the operations are over
    bool ascii_ = false;       // :WAVeform:FORMat
    bool gate_ = false;        // :MEASure:GATE: measure between the window's cursors
    bool operation_ = false;   // a Single or Digitize of this client's not yet seen over
    uint64_t abortsBefore_ = 0;  // the scope's OperationsAborted() as it began
};

}  // namespace remote
