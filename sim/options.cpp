/*
 * Turns the command line into a filled Options, or into a message naming the argument that was
 * wrong, and holds the help text. Two tables map option names to small functions that store into a
 * local Options; one loop splits each argument, finds its entry and runs it. What depends on
 * several options at once, such as loading a capture or the defaults of the pulse shapes, waits
 * until the loop is over, so the order of the options does not matter to it. The caller's Options
 * is written only on full success.
 */
#include "sim/options.h"

#include "sim/playback.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>

namespace sim {

namespace {

// The whole text has to be one finite number. strtod leaves end at the first character it cannot
// use, so the test for the terminating zero refuses both "abc", where nothing was read, and "3V",
// where something is left over.
bool ParseDouble(const std::string& text, double* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    // errno catches numbers out of double's range, such as 1e999; isfinite catches the words "inf"
    // and "nan", which strtod reads without an error.
    if (errno != 0 || *end != '\0' || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

// Decimal digits only, from 0 to max; *out is left alone on failure.
bool ParseCount(const std::string& text, unsigned long long max, unsigned long long* out) {
    // strtoull would skip leading blanks and accept a sign, turning "-1" into the largest unsigned
    // value. With --seed, whose max is that very value, the range test below would let it through,
    // so the first character must be a digit.
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v > max) return false;
    *out = v;
    return true;
}

}  // namespace

// Stops at the first bad argument, leaving *out untouched and the message in *error. --help is
// just another flag here: the arguments after it are still checked, and an error among them wins
// over the help.
bool ParseOptions(const std::vector<std::string>& args, Options* out, std::string* error) {
    // The functions in both tables capture this object by reference and write straight into it. It
    // must therefore outlive the tables, which it does as a local declared before them.
    Options o;
    // Keeps an explicit --noise 0 apart from no --noise at all; the pulse shapes add noise of
    // their own only in the second case.
    bool noiseGiven = false;
    // Collects --play, --channel, --low and --high until all arguments are read, since the file
    // can only be loaded once its channel and levels are known.
    PlaySpec play;
    using Flag = std::function<void()>;
    using Valued = std::function<bool(const std::string&)>;
    // Makes a setter for an int option. Negative counts cannot be entered, so the -1 that stands
    // for "never" in several fields is reached only by leaving the option out.
    const auto count = [](int* target) {
        // target is captured by value: it is a parameter of the outer lambda and is gone by the
        // time the setter runs.
        return [target](const std::string& v) {
            unsigned long long n;
            // The limit of 1'000'000'000 lies below the largest 32-bit int, so the cast that
            // follows cannot overflow.
            if (!ParseCount(v, 1'000'000'000, &n)) return false;
            *target = static_cast<int>(n);
            return true;
        };
    };
    // Makes a setter for a double option, refusing values below zero when nonNegative is set. The
    // target is already written when the sign is tested, which does no harm because a refused
    // value makes ParseOptions drop the whole local Options.
    const auto volts = [](double* target, bool nonNegative) {
        return [target, nonNegative](const std::string& v) {
            return ParseDouble(v, target) && (!nonNegative || *target >= 0.0);
        };
    };
    // Options that stand alone. A new one needs an entry here and a line in HelpText, which is
    // written by hand and not built from these tables.
    const std::map<std::string, Flag> flags = {
        {"--help", [&] { o.Help = true; }},
        {"-h", [&] { o.Help = true; }},
        {"--unpaced", [&] { o.Unpaced = true; }},
        {"--silent", [&] { o.BoardFaults.Silent = true; }},
        {"--wrong-echo", [&] { o.BoardFaults.WrongEcho = true; }},
        {"--short-block", [&] { o.BoardFaults.ShortBlock = true; }},
        {"--extra-greeting-byte", [&] { o.BoardFaults.ExtraGreetingByte = true; }},
        {"--dies-when-armed", [&] { o.BoardFaults.DiesWhenArmed = true; }},
        {"--ignores-trigger", [&] { o.BoardFaults.IgnoresTrigger = true; }},
    };
    // Options that take a value. Each function both checks and stores it, and returns false to
    // have the loop report a bad value. An option given twice is simply stored twice, so the last
    // one counts.
    const std::map<std::string, Valued> valued = {
        {"--link", [&](const std::string& v) { o.Link = v; return !v.empty(); }},
        {"--record", [&](const std::string& v) { o.Record = v; return !v.empty(); }},
        {"--signal",
         [&](const std::string& v) {
             // An unknown name leaves the shape as it was and is reported as a bad value.
             const auto shape = WaveformNamed(v);
             if (shape) o.Signal.Shape = *shape;
             return shape.has_value();
         }},
        {"--freq", volts(&o.Signal.FreqHz, true)},
        {"--amplitude", volts(&o.Signal.Amplitude, false)},
        {"--offset", volts(&o.Signal.Offset, false)},
        {"--noise",
         [&](const std::string& v) {
             // Set before the value is parsed, which is fine because a value that fails ends the
             // parsing anyway.
             noiseGiven = true;
             return ParseDouble(v, &o.Signal.NoiseRms) && o.Signal.NoiseRms >= 0.0;
         }},
        {"--pulse-every-blocks", count(&o.Signal.PulseEveryBlocks)},
        {"--pulse-every-seconds",
         [&](const std::string& v) { return ParseDouble(v, &o.Signal.PulseEverySeconds) && o.Signal.PulseEverySeconds > 0; }},
        {"--pulse-width",
         [&](const std::string& v) { return ParseDouble(v, &o.Signal.PulseWidthUs) && o.Signal.PulseWidthUs > 0; }},
        {"--pulse-edges",
         [&](const std::string& v) {
             if (v == "step") o.Signal.Edges = PulseEdges::Step;
             else if (v == "ramp") o.Signal.Edges = PulseEdges::Ramp;
             else return false;
             return true;
         }},
        {"--ringing", [&](const std::string& v) { return ParseDouble(v, &o.Signal.Ringing) && o.Signal.Ringing >= 0 && o.Signal.Ringing <= 1; }},
        {"--play", [&](const std::string& v) { play.Path = v; return !v.empty(); }},
        {"--channel", [&](const std::string& v) { play.Channel = v; return !v.empty(); }},
        {"--low", volts(&play.LowVolts, false)},
        {"--high", volts(&play.HighVolts, false)},
        {"--seed",
         [&](const std::string& v) {
             // The seed bypasses the count helper because it may use all 64 bits; a number beyond
             // them is refused through errno in ParseCount.
             unsigned long long n;
             if (!ParseCount(v, ~0ULL, &n)) return false;
             o.Signal.Seed = n;
             // Lets main tell a chosen seed, 0 included, from a missing one, which it replaces
             // with a random number.
             o.SeedGiven = true;
             return true;
         }},
        {"--silent-after", count(&o.BoardFaults.SilentAfter)},
        {"--hang-after", count(&o.BoardFaults.HangAfter)},
        {"--hangup-after", count(&o.HangupAfter)},
        {"--latency-timer", count(&o.LatencyTimerMs)},
        {"--stray-after", count(&o.BoardFaults.StrayAfter)},
        {"--stray-count", count(&o.BoardFaults.StrayCount)},
        {"--late-greeting", count(&o.BoardFaults.LateGreetingMs)},
        {"--garble-after", count(&o.BoardFaults.GarbleAfter)},
        {"--short-after", count(&o.BoardFaults.ShortAfter)},
    };
    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> value;
        // Only names starting with "--" are split, and at the first '=', so --link=a=b gives the
        // name --link and the value a=b. An empty value, as in --link=, still counts as given and
        // is left to the option's own check.
        if (const size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        // A flag written with a value, such as --silent=1, is passed over here, is not found among
        // the valued options either, and so ends as an unknown option.
        if (auto f = flags.find(name); f != flags.end() && !value) {
            f->second();
            continue;
        }
        const auto v = valued.find(name);
        if (v == valued.end()) {
            *error = "unknown option: " + args[i];
            return false;
        }
        if (!value) {
            if (i + 1 >= args.size()) {
                *error = name + " needs a value";
                return false;
            }
            // The next argument is taken whatever it looks like. That is what makes --offset -2
            // work, and it also means that --link --unpaced names a link called "--unpaced".
            value = args[++i];
        }
        if (!v->second(*value)) {
            *error = "bad value for " + name + ": " + *value;
            return false;
        }
    }
    // Playing a file overrides any --signal, wherever it stood. On failure Load has already put
    // its message into *error. The other capture options have no effect without a path.
    if (!play.Path.empty()) {
        o.Signal.Play = Playback::Load(play, error);
        if (!o.Signal.Play) return false;
        o.Signal.Shape = Waveform::Play;
    }
    // Runs after the shape is final, so the pulse defaults do not touch a played file even if
    // --signal pulse was given too.
    if (o.Signal.Shape == Waveform::Pulse || o.Signal.Shape == Waveform::Spike) {
        // A quiet baseline is still a real one: a little noise unless told otherwise, and a
        // pulse every 10 blocks unless told how often.
        if (!noiseGiven) o.Signal.NoiseRms = 0.02;
        // Zero counts as "not said" for both settings: a block count of 0 with no interval in
        // seconds becomes 10, while a given interval leaves the count at 0.
        if (o.Signal.PulseEveryBlocks == 0 && o.Signal.PulseEverySeconds == 0) o.Signal.PulseEveryBlocks = 10;
    }
    *out = o;
    return true;
}

// The text is a raw string, ended by the first closing parenthesis directly followed by a double
// quote, so that pair must not appear inside it. Line breaks and blanks are printed exactly as
// they stand. Defaults quoted here are plain text and have to be changed together with the code
// that sets them.
std::string HelpText(const std::string& program) {
    return "Usage: " + program + R"( [OPTION]...
Simulates the 8-bit oscilloscope board on a pseudo-terminal. Prints the path of the
terminal's slave side (the port to open, like /dev/pts/3) as the first line of standard
output, then answers the board's commands on it until SIGTERM or SIGINT.

The board answers the greeting 'O' 'K' with one 'O'; echoes the voltage letter (c B a D g H)
and the time letter ('v', 'l') of a block request; answers 'm' or 'f' after a voltage letter,
or the argument byte after 'v' or 'l', with a block: a leading byte (the block number modulo
256) and 1024 samples (1 sample for 'l'). A triggered request 't', level G, V, T, argument is
answered 't', 't', V, T and then a frame of 1025 bytes once the signal crosses G upwards (a
sample below G followed by one at or above it; the frame starts with the sample below), or
never when it does not; a byte received while waiting gives the frame up. Other bytes are
ignored. Samples: round(128 + volts / volts-per-count), clipped to 0..255, taken on a signal
clock that runs on from block to block; 'm' 3 us, 'f' 5 us, 'v' (A+1)*5 us, 'l' (A+1)*1 ms
between samples. An 'l' sample is taken on demand: the signal at the moment its request
arrived (on the simulator's monotonic clock), answered one interval later; unpaced, it is
taken one interval after the last.

Timing: the board sees a byte 86.8 us (10 bits at 115200 baud) after it was written, sends
each byte 86.8 us after the previous one, and sends a block once its samples have been taken.
The port hands the bytes over as a USB serial adapter does, in packets of up to 64 bytes,
each once its last byte has crossed the line.
Every opening of the port resets the board (a pseudo-terminal has no RTS line): commands in
progress, answers not yet read and bytes not yet taken are dropped; the block number and the
signal clock run on.

Options:
  --link PATH            keep a symbolic link PATH to the port while running
  --record FILE          append one line per event to FILE, flushed at once:
                           <CLOCK_MONOTONIC ns> rx <hex byte>      a byte received
                           <CLOCK_MONOTONIC ns> tx <hex byte>      an answer byte written
                           <CLOCK_MONOTONIC ns> block <seq> <length>
                                                  the last byte of a block or frame written
                           <CLOCK_MONOTONIC ns> pulse <seq> <first> <width>
                                                  the block just written carries the rare
                                                  pulse: its top (with --pulse-edges ramp,
                                                  its rising edge) from sample <first>
                                                  (0..1023) on, a top <width> samples long
                           <CLOCK_MONOTONIC ns> reset               the port was opened
  --unpaced              no delays at all; the signal clock still advances by sample periods
  --latency-timer MS     hand the bytes over as an adapter with a latency timer does (ftdi_sio):
                         a packet of 62 bytes once full, a shorter one MS milliseconds after its
                         first byte (16 is such an adapter's default, 1 its low-latency mode)
  --signal KIND          sine, square, triangle, noise (uniform within the amplitude), dc
                         (constant at the amplitude), pulse (a quiet baseline at the offset,
                         with 0.02 V rms of noise unless --noise says otherwise, that carries a
                         rare pulse of the amplitude's height, its edges steps between two
                         samples, wholly within a block of 1024 samples at a random place; never
                         in a triggered frame or a rolling sample) or spike (the same pulse one
                         sample wide); default sine
  --pulse-edges step|ramp
                         the pulse's edges: steps (default) or straight ramps of 4 samples
  --ringing R            after each edge of the square and the pulse, a damped ringing whose
                         first overshoot is R (0 to 1) of the edge's height; default 0
  --play FILE            play a capture as the input, looped: a sigrok session (.sr), a WAV
                         file or a Tarnvale recording (.csv). The board samples it at its own
                         sample times from the moment a block is asked, as it samples a live
                         line; --offset and --noise are added
  --channel NAME         the session's channel to play: a logic channel (its 0 and 1 at --low
                         and --high volts) or an analog one; needed unless it has one analog
                         channel alone
  --low V, --high V      a logic channel's volts; default 0 and 3.3
  --freq HZ              frequency, default 1000
  --amplitude V          peak volts (the level of dc), default 3
  --offset V             volts added to the signal, default 0
  --noise V              rms volts of gaussian noise added, default 0
  --seed N               seed of the noise, for reproducible runs; default random
  --pulse-every-blocks N the pulse rides every N-th block of 1024 samples; default 10
  --pulse-every-seconds S
                         or the block that spans each S seconds of the signal clock
  --pulse-width US       the width of the pulse's top in microseconds, at least one sample;
                         default 200
Faults:
  --silent               never answer anything
  --silent-after N       answer N block or triggered requests, then nothing at all
  --hang-after N         answer N block or triggered requests after every opening of the
                         port, then nothing until the port is opened again (the reset revives it)
  --wrong-echo           echo a wrong byte (its case swapped) to voltage letters
  --short-block          send every block and frame one byte short
  --extra-greeting-byte  answer the greeting with 'O' and then also echo 'K'
  --stray-after N        once, right after the N-th block, send bytes nobody asked for, then
                         behave (a reopen does not bring them back)
  --stray-count N        how many bytes --stray-after sends; default 7
  --late-greeting MS     answer the first greeting MS milliseconds late, then behave
  --garble-after N       once, after N blocks, echo one voltage letter wrongly, then behave
  --short-after N        once, after N blocks, send one block a byte short, then behave
  --dies-when-armed      acknowledge a triggered request, then never answer anything again,
                         whatever is sent or however often the port is opened
  --ignores-trigger      know no triggered request: ignore 't' as any byte not understood,
                         answer everything else
  --hangup-after N       after N block or triggered requests, answer nothing more and, once
                         the last block is written and the PC sends another byte or closes the
                         port, close the pseudo-terminal (the port disappears) and exit
  -h, --help             show this help

SIGUSR1 takes every fault away: the board behaves from then on, and what it has sent
already stays on the line. SIGUSR2 pulls the adapter out: the port disappears at once, as
with --hangup-after, and the simulator exits. SIGTERM, SIGINT and SIGHUP end it, taking its
port and link away.

Exit status: 0 after SIGTERM, SIGINT, SIGHUP, SIGUSR2 or the hang-up of --hangup-after;
1 on a system failure; 2 on bad options.
)";
}

}  // namespace sim
