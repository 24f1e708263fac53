#include "remote/scpi_session.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <optional>

#include "instrument/calibres.h"

namespace remote {

namespace {

// What a measurement that does not exist reads, as bench instruments say it.
constexpr const char* kNotANumber = "9.91E+37";
// A screen is 10 divisions of 50 columns across and 8 divisions of 32 counts high.
constexpr double kColumnsPerDivision = 50.0;
constexpr double kCountsPerDivision = 32.0;

// Ten significant digits, trailing zeros dropped ("0.00015", "1E-05"); never the locale's comma.
std::string Number(double v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 10);
    std::string s(buf, r.ptr);
    for (char& c : s)
        if (c == 'e') c = 'E';
    return s;
}

std::string Optional(const std::optional<double>& v) {
    return v ? Number(*v) : kNotANumber;
}

std::optional<double> Seconds(const std::optional<display::TransitionTime>& t) {
    return t ? std::optional(t->Seconds) : std::nullopt;
}

double TimeDivision(int item) {
    return kTimeCalibres[size_t(item)].SecondsPerSample() * kColumnsPerDivision;
}

double VoltDivision(int item) {
    return kVoltCalibres[size_t(item)].VoltsPerCount * kCountsPerDivision;
}

// The calibre nearest `value` (by ratio) among `count` of them; none outside the range (1 %
// tolerance: "156 mV", as the box writes it, is 0.1568 V a division).
std::optional<int> NearestCalibre(double value, int count, double (*division)(int)) {
    double lo = division(0), hi = division(0);
    for (int i = 1; i < count; ++i) lo = std::min(lo, division(i)), hi = std::max(hi, division(i));
    if (!(value > 0) || value < lo * 0.99 || value > hi * 1.01) return std::nullopt;
    int best = 0;
    for (int i = 1; i < count; ++i)
        if (std::abs(std::log(value / division(i))) < std::abs(std::log(value / division(best)))) best = i;
    return best;
}

// One node of a header pattern: "TRIGger", optional when written "[:EDGE]".
struct TNode {
    std::string Pattern;
    bool Optional = false;
};

std::vector<TNode> Nodes(std::string_view path) {
    std::vector<TNode> nodes;
    size_t i = 0;
    while (i < path.size()) {
        bool optional = false;
        if (path[i] == '[') {
            optional = true;
            ++i;
        }
        if (i < path.size() && path[i] == ':') ++i;
        size_t end = i;
        while (end < path.size() && path[end] != ':' && path[end] != '[' && path[end] != ']') ++end;
        nodes.push_back({std::string(path.substr(i, end - i)), optional});
        i = end;
        if (i < path.size() && path[i] == ']') ++i;
    }
    return nodes;
}

bool Match(const std::vector<TNode>& nodes, size_t n, const std::vector<std::string>& words, size_t w,
           int* suffix) {
    if (n == nodes.size()) return w == words.size();
    if (nodes[n].Optional && Match(nodes, n + 1, words, w, suffix)) return true;
    if (w == words.size()) return false;
    int s = 1;
    if (!MnemonicMatches(nodes[n].Pattern, words[w], &s)) return false;
    if (!Match(nodes, n + 1, words, w + 1, suffix)) return false;
    if (nodes[n].Pattern.back() == '#') *suffix = s;
    return true;
}

// A numeric parameter in `unit` (V or S; "" for none): its multiplier suffixes.
int ReadNumber(const TParameter& p, std::string_view unit, double* value) {
    // Infinity by its name is a number, out of every range, as "1E309" is.
    if (p.Kind == TParameter::TKind::Character)
        for (const char* infinite : {"INF", "+INF", "-INF", "NINF", "INFINITY", "+INFINITY", "-INFINITY", "NINFINITY"})
            if (p.Text == infinite) return -222;
    if (p.Kind != TParameter::TKind::Number) return -104;
    double scale = 1.0;
    const std::string& s = p.Suffix;
    if (!s.empty()) {
        if (unit.empty()) return -131;
        std::string_view prefix(s);
        if (prefix.size() < unit.size() || prefix.substr(prefix.size() - unit.size()) != unit) return -131;
        prefix.remove_suffix(unit.size());
        if (prefix.empty()) scale = 1.0;
        else if (prefix == "M") scale = 1e-3;
        else if (prefix == "U") scale = 1e-6;
        else if (prefix == "N") scale = 1e-9;
        else if (prefix == "K") scale = 1e3;
        else return -131;
    }
    *value = p.Value * scale;
    if (!std::isfinite(*value)) return -222;
    return 0;
}

// A character parameter among `choices` (patterns such as "NORMal").
int ReadChoice(const TParameter& p, std::initializer_list<const char*> choices, int* picked) {
    if (p.Kind != TParameter::TKind::Character) return -104;
    int i = 0;
    for (const char* c : choices) {
        if (MnemonicMatches(c, p.Text)) {
            *picked = i;
            return 0;
        }
        ++i;
    }
    return -224;
}

struct TCall {
    const TProgramUnit& Unit;
    int Suffix = 1;
};

}  // namespace

std::string IdentityText() {
    return std::string("Tarnvale,Tarnvale,0,") + TARNVALE_VERSION;
}

void TSession::Receive(std::string_view bytes) {
    framer_.Feed(
        bytes,
        [this](std::string_view message) {
            for (TProgramUnit& u : ParseMessage(message)) queue_.push_back({std::move(u), false});
            queue_.push_back({{}, true});
        },
        [this] { Error(-223); });
}

void TSession::Error(int code) {
    errors_.Push(code);
    if (code <= -100 && code > -200) esr_ |= 0x20;       // command error
    else if (code <= -200 && code > -300) esr_ |= 0x10;  // execution error
    else if (code <= -300 && code > -400) esr_ |= 0x08;  // device-specific error
    else if (code <= -400) esr_ |= 0x04;                 // query error
}

bool TSession::OperationsOver() {
    // A single shot another client asked for (perhaps one that has gone since) is no operation
    // of this one's: waiting for it could last for ever.
    return operation_ ? c_.OperationsComplete() : c_.Settled();
}

void TSession::CheckOpc() {
    if (opcPending_ && OperationsOver()) {
        opcPending_ = false;
        esr_ |= 0x01;
    }
}

void TSession::Began() {
    operation_ = true;
    abortsBefore_ = c_.OperationsAborted();
}

void TSession::CheckAborted() {
    if (!operation_ || !c_.OperationsComplete()) return;
    operation_ = false;
    // The board failed or was let go of before the frame came: the operation is complete, as an
    // instrument completes one it aborts, and the queue says why.
    if (c_.OperationsAborted() != abortsBefore_) Error(-240);
}

bool TSession::HoldOver() {
    switch (hold_) {
        case THold::None: return true;
        case THold::Settle:
            if (!c_.Settled()) return false;
            break;
        case THold::Operations:
            if (!OperationsOver()) return false;
            break;
        case THold::OperationsThenAnswer:
            if (!OperationsOver()) return false;
            answer_.push_back("1");
            break;
    }
    hold_ = THold::None;
    return true;
}

std::string TSession::Answers() const {
    std::string s;
    for (size_t i = 0; i < answer_.size(); ++i) {
        if (i) s += ';';
        s += answer_[i];
    }
    return s;
}

bool TSession::Run(std::string* out, size_t maxUnits, size_t maxBytes) {
    // The error first: a client answered by *OPC? finds it in the queue at once.
    CheckAborted();
    CheckOpc();
    const size_t start = out->size();
    size_t units = 0;
    while (HoldOver()) {
        if (queue_.empty()) return true;
        if (units >= maxUnits || out->size() - start >= maxBytes) return false;
        TEntry e = std::move(queue_.front());
        queue_.pop_front();
        if (e.EndOfMessage) {
            if (!answer_.empty()) *out += Answers() + "\n";
            answer_.clear();
            answerBytes_ = 0;
            skipping_ = false;
            currentPath_.clear();
            continue;
        }
        ++units;
        if (skipping_) continue;
        const size_t answered = answer_.size();
        Execute(e.Unit);
        if (answer_.size() > answered) answerBytes_ += answer_.back().size() + 1;
        if (answerBytes_ > kMaxAnswerBytes) {
            // Too much to answer on one line: what came so far is sent, the rest is not run.
            skipping_ = true;
            Error(-223);
        }
        CheckAborted();
        CheckOpc();
    }
    return false;
}

void TSession::Execute(const TProgramUnit& u) {
    if (u.Error != 0) {
        Error(u.Error);
        return;
    }
    // The header path: a unit without a leading ':' continues from where the last one's
    // header ended (less its last mnemonic); common commands leave it alone.
    std::vector<std::string> words;
    if (!u.Common) {
        if (u.Mnemonics.size() + (u.Absolute ? 0 : currentPath_.size()) > kMaxHeaderDepth) {
            Error(-113);
            return;
        }
        if (!u.Absolute) words = currentPath_;
        words.insert(words.end(), u.Mnemonics.begin(), u.Mnemonics.end());
        currentPath_.assign(words.begin(), words.end() - 1);
    }
    using TSet = std::function<int(const TCall&)>;
    using TQuery = std::function<int(const TCall&, std::string*)>;
    struct TCommand {
        const char* Path;
        TSet Set;      // null: no command form; returns 0 or an error code
        TQuery Query;  // null: no query form
    };
    TScopeControl& c = c_;
    const auto params = [](const TCall& k) { return k.Unit.Parameters.size(); };
    // One parameter exactly, else the code to report.
    const auto one = [&](const TCall& k) { return params(k) == 0 ? -109 : params(k) > 1 ? -108 : 0; };
    const auto connected = [&]() { return c.Connected() ? 0 : -221; };
    const auto measure = [&](auto pick) {
        return TQuery([this, &c, pick](const TCall&, std::string* a) {
            const auto m = c.Measures(gate_);
            *a = m ? Optional(pick(*m)) : kNotANumber;
            return 0;
        });
    };
    const auto noArgs = [&](std::function<void()> act) {
        return TSet([&, act](const TCall& k) {
            if (params(k) != 0) return -108;
            act();
            return 0;
        });
    };

    const std::vector<TCommand> common = {
        {"IDN", nullptr, [](const TCall&, std::string* a) { *a = IdentityText(); return 0; }},
        {"RST", noArgs([&] {
             ascii_ = false;
             gate_ = false;
             c.SetSweep(TSweep::Auto);
             c.SetSlope(TSlope::Positive);
             c.SetTriggerLevelCount(256 - 127);  // the trigger bar where the window starts it
             c.SetTriggerPositionPercent(0.0);
             if (c.Connected()) {
                 c.SetTimeIndex(kInitialTimeIndex);
                 c.SetVoltIndex(kInitialVoltIndex);
                 c.Run();
             }
             hold_ = THold::Settle;
         }),
         nullptr},
        {"CLS", noArgs([&] {
             errors_.Clear();
             esr_ = 0;
             opcPending_ = false;
         }),
         nullptr},
        {"OPC", noArgs([&] { opcPending_ = true; }),
         [&](const TCall&, std::string*) {
             hold_ = THold::OperationsThenAnswer;
             return 1;  // answered when the hold ends
         }},
        {"WAI", noArgs([&] { hold_ = THold::Operations; }), nullptr},
        {"ESR", nullptr,
         [&](const TCall&, std::string* a) {
             *a = std::to_string(esr_);
             esr_ = 0;
             return 0;
         }},
        {"STB", nullptr,
         [&](const TCall&, std::string* a) {
             int stb = 0;
             if (errors_.Count() > 0) stb |= 0x04;
             if (esr_ & ese_) stb |= 0x20;
             if (stb & sre_) stb |= 0x40;
             *a = std::to_string(stb);
             return 0;
         }},
        {"ESE",
         [&](const TCall& k) {
             double v;
             if (int e = one(k); e) return e;
             if (int e = ReadNumber(k.Unit.Parameters[0], "", &v); e) return e;
             if (v < 0 || v > 255) return -222;
             ese_ = uint8_t(std::lround(v));
             return 0;
         },
         [&](const TCall&, std::string* a) { *a = std::to_string(ese_); return 0; }},
        {"SRE",
         [&](const TCall& k) {
             double v;
             if (int e = one(k); e) return e;
             if (int e = ReadNumber(k.Unit.Parameters[0], "", &v); e) return e;
             if (v < 0 || v > 255) return -222;
             sre_ = uint8_t(std::lround(v)) & 0xBF;  // bit 6 is the summary, never enabled
             return 0;
         },
         [&](const TCall&, std::string* a) { *a = std::to_string(sre_); return 0; }},
        {"TST", nullptr, [](const TCall&, std::string* a) { *a = "0"; return 0; }},
    };

    const auto acquisition = [&](std::function<void()> act) {
        return TSet([&, act](const TCall& k) {
            if (params(k) != 0) return -108;
            if (int e = connected(); e) return e;
            act();
            hold_ = THold::Settle;
            return 0;
        });
    };
    const auto scale = [&](int count, double (*division)(int), const char* unit, std::function<int()> get,
                           std::function<void(int)> set) {
        return TCommand{nullptr,
                        [&, count, division, unit, set](const TCall& k) {
                            if (int e = one(k); e) return e;
                            const TParameter& p = k.Unit.Parameters[0];
                            int item = -1;
                            if (p.Kind == TParameter::TKind::Character) {
                                // MINimum and MAXimum: the smallest and largest division.
                                int pick;
                                if (int e = ReadChoice(p, {"MINimum", "MAXimum"}, &pick); e) return e;
                                item = 0;
                                for (int i = 1; i < count; ++i)
                                    if ((division(i) < division(item)) == (pick == 0)) item = i;
                            } else {
                                double v;
                                if (int e = ReadNumber(p, unit, &v); e) return e;
                                const auto nearest = NearestCalibre(v, count, division);
                                if (!nearest) return -222;
                                item = *nearest;
                            }
                            if (int e = connected(); e) return e;
                            set(item);
                            hold_ = THold::Settle;
                            return 0;
                        },
                        [get, division](const TCall&, std::string* a) {
                            *a = Number(division(get()));
                            return 0;
                        }};
    };
    const auto named = [](const char* path, TCommand command) {
        command.Path = path;
        return command;
    };
    const auto choice = [&](std::initializer_list<const char*> choices, std::function<void(int)> set,
                            std::function<const char*()> get) {
        std::vector<const char*> kept(choices);
        return TCommand{nullptr,
                        [&, kept, set](const TCall& k) {
                            if (int e = one(k); e) return e;
                            const TParameter& p = k.Unit.Parameters[0];
                            if (p.Kind != TParameter::TKind::Character) return -104;
                            for (size_t i = 0; i < kept.size(); ++i)
                                if (MnemonicMatches(kept[i], p.Text)) {
                                    set(int(i));
                                    hold_ = THold::Settle;
                                    return 0;
                                }
                            return -224;
                        },
                        [get](const TCall&, std::string* a) {
                            *a = get();
                            return 0;
                        }};
    };
    const auto voltsPerCount = [&] { return kVoltCalibres[size_t(c.VoltIndex())].VoltsPerCount; };

    const std::vector<TCommand> tree = {
        {"SYSTem:ERRor[:NEXT]", nullptr, [&](const TCall&, std::string* a) { *a = errors_.Pop(); return 0; }},
        {"SYSTem:ERRor:COUNt", nullptr,
         [&](const TCall&, std::string* a) { *a = std::to_string(errors_.Count()); return 0; }},
        {"SYSTem:VERSion", nullptr, [](const TCall&, std::string* a) { *a = "1999.0"; return 0; }},
        {"RUN", acquisition([&] { c.Run(); }), nullptr},
        {"STOP", acquisition([&] { c.Stop(); }), nullptr},
        {"SINGle",
         [&](const TCall& k) {
             if (params(k) != 0) return -108;
             if (int e = connected(); e) return e;
             Began();
             c.Single();
             hold_ = THold::Settle;
             return 0;
         },
         nullptr},
        {"DIGitize", acquisition([&] {
             Began();
             c.Digitize();
         }),
         nullptr},
        {"ACQuire:STATe", nullptr,
         [&](const TCall&, std::string* a) {
             switch (c.AcquisitionState()) {
                 case TAcquisitionState::Running: *a = "RUN"; break;
                 case TAcquisitionState::Stopped: *a = "STOP"; break;
                 case TAcquisitionState::Single: *a = "SING"; break;
             }
             return 0;
         }},
        named("TIMebase:SCALe", scale(kTimeCalibreCount, TimeDivision, "S", [&] { return c.TimeIndex(); },
                                      [&](int i) { c.SetTimeIndex(i); })),
        named("CHANnel#:SCALe", scale(kVoltCalibreCount, VoltDivision, "V", [&] { return c.VoltIndex(); },
                                      [&](int i) { c.SetVoltIndex(i); })),
        named("TRIGger:SWEep", choice({"AUTO", "NORMal", "SINGle"}, [&](int i) { c.SetSweep(TSweep(i)); },
                                      [&] {
                                          const TSweep s = c.Sweep();
                                          return s == TSweep::Auto ? "AUTO" : s == TSweep::Normal ? "NORM" : "SING";
                                      })),
        named("TRIGger[:EDGE]:SLOPe", choice({"POSitive", "NEGative"}, [&](int i) { c.SetSlope(TSlope(i)); },
                                             [&] { return c.Slope() == TSlope::Positive ? "POS" : "NEG"; })),
        {"TRIGger[:EDGE]:LEVel",
         [&](const TCall& k) {
             double v;
             if (int e = one(k); e) return e;
             if (int e = ReadNumber(k.Unit.Parameters[0], "V", &v); e) return e;
             const double count = std::round(v / voltsPerCount() + 128);
             if (count < 1 || count > 256) return -222;  // the trigger bar's range
             c.SetTriggerLevelCount(int(count));
             hold_ = THold::Settle;
             return 0;
         },
         [&](const TCall&, std::string* a) {
             *a = Number((c.TriggerLevelCount() - 128) * voltsPerCount());
             return 0;
         }},
        {"TRIGger:POSition",
         [&](const TCall& k) {
             double v;
             if (int e = one(k); e) return e;
             if (int e = ReadNumber(k.Unit.Parameters[0], "PCT", &v); e) return e;
             if (v < 0 || v > 90) return -222;  // the crossing's column keeps 50 samples after it
             c.SetTriggerPositionPercent(v);
             hold_ = THold::Settle;
             return 0;
         },
         [&](const TCall&, std::string* a) { *a = Number(c.TriggerPositionPercent()); return 0; }},
        {"TRIGger:STATus", nullptr,
         [&](const TCall&, std::string* a) {
             switch (c.TriggerStatus()) {
                 case TTriggerStatus::Wait: *a = "WAIT"; break;
                 case TTriggerStatus::Triggered: *a = "TRIG"; break;
                 case TTriggerStatus::Stopped: *a = "STOP"; break;
             }
             return 0;
         }},
        {"TRIGger:COUNt", nullptr,
         [&](const TCall&, std::string* a) {
             const TTriggerCounts n = c.TriggerCounts();
             *a = std::to_string(n.Hits) + "," + std::to_string(n.Blocks);
             return 0;
         }},
        named("WAVeform:FORMat", choice({"BYTE", "ASCii"}, [&](int i) { ascii_ = i == 1; },
                                        [&] { return ascii_ ? "ASC" : "BYTE"; })),
        named("WAVeform:SOURce", choice({"CHANnel1"}, [](int) {}, [] { return "CHAN1"; })),
        {"WAVeform:POINts", nullptr,
         [&](const TCall&, std::string* a) {
             const auto f = c.LatestFrame();
             *a = std::to_string(f ? f->Counts.size() : 0);
             return 0;
         }},
        {"WAVeform:PREamble", nullptr,
         [&](const TCall&, std::string* a) {
             const auto f = c.LatestFrame();
             const double xinc = f ? f->SecondsPerSample : kTimeCalibres[size_t(c.TimeIndex())].SecondsPerSample();
             const double yinc = f ? f->VoltsPerCount : voltsPerCount();
             // format, type, points, count, x increment, x origin, x reference, y increment,
             // y origin, y reference: seconds = (i - xref) * xinc + xorg, volts = (n - yref) * yinc + yorg.
             *a = std::string(ascii_ ? "4" : "0") + ",0," + std::to_string(f ? f->Counts.size() : 0) + ",1," +
                  Number(xinc) + ",0,0," + Number(yinc) + ",0,128";
             return 0;
         }},
        {"WAVeform:DATA", nullptr,
         [&](const TCall&, std::string* a) {
             auto f = c.LatestFrame();
             if (!f) f.emplace();  // nothing yet: an empty answer, not none
             if (ascii_) {
                 for (size_t i = 0; i < f->Counts.size(); ++i) {
                     if (i) *a += ',';
                     *a += Number((f->Counts[i] - 128) * f->VoltsPerCount);
                 }
             } else {
                 const std::string len = std::to_string(f->Counts.size());
                 *a = "#" + std::to_string(len.size()) + len;
                 a->append(f->Counts.begin(), f->Counts.end());
             }
             return 0;
         }},
        {"MEASure:FREQuency", nullptr, measure([](const display::TimeMeasures& m) { return m.FrequencyHz; })},
        {"MEASure:PERiod", nullptr, measure([](const display::TimeMeasures& m) {
             return m.FrequencyHz && *m.FrequencyHz > 0 ? std::optional(1.0 / *m.FrequencyHz) : std::nullopt;
         })},
        {"MEASure:VPP", nullptr,
         measure([](const display::TimeMeasures& m) { return std::optional(m.PeakToPeakV); })},
        {"MEASure:VMAX", nullptr, measure([](const display::TimeMeasures& m) { return std::optional(m.MaxV); })},
        {"MEASure:VMIN", nullptr, measure([](const display::TimeMeasures& m) { return std::optional(m.MinV); })},
        {"MEASure:VAVerage", nullptr,
         measure([](const display::TimeMeasures& m) { return std::optional(m.MeanV); })},
        {"MEASure:VRMS", nullptr, measure([](const display::TimeMeasures& m) { return std::optional(m.RmsV); })},
        {"MEASure:DUTYcycle", nullptr, measure([](const display::TimeMeasures& m) {
             return m.DutyCycle ? std::optional(*m.DutyCycle * 100) : std::nullopt;
         })},
        // ON (1): the measurements of the samples between the window's two cursors, when both are
        // placed; OFF (0, at the start and after *RST): the whole screen.
        {"MEASure:GATE",
         [&](const TCall& k) {
             if (int e = one(k); e) return e;
             const TParameter& p = k.Unit.Parameters[0];
             if (p.Kind == TParameter::TKind::Number && (p.Value == 0 || p.Value == 1) && p.Suffix.empty())
                 gate_ = p.Value == 1;
             else if (p.Kind == TParameter::TKind::Character && (p.Text == "ON" || p.Text == "OFF"))
                 gate_ = p.Text == "ON";
             else
                 return p.Kind == TParameter::TKind::Number ? -222 : -224;
             return 0;
         },
         [&](const TCall&, std::string* a) {
             *a = gate_ ? "1" : "0";
             return 0;
         }},
        // The pulse measurements; a transition shorter than a sample answers its bound.
        {"MEASure:VTOP", nullptr, measure([](const display::TimeMeasures& m) { return m.Pulse.TopV; })},
        {"MEASure:VBASe", nullptr, measure([](const display::TimeMeasures& m) { return m.Pulse.BaseV; })},
        {"MEASure:VAMPlitude", nullptr, measure([](const display::TimeMeasures& m) { return m.Pulse.AmplitudeV; })},
        {"MEASure:RISetime", nullptr, measure([](const display::TimeMeasures& m) { return Seconds(m.Pulse.RiseS); })},
        {"MEASure:FALLtime", nullptr, measure([](const display::TimeMeasures& m) { return Seconds(m.Pulse.FallS); })},
        {"MEASure:PWIDth", nullptr, measure([](const display::TimeMeasures& m) { return m.Pulse.PositiveWidthS; })},
        {"MEASure:NWIDth", nullptr, measure([](const display::TimeMeasures& m) { return m.Pulse.NegativeWidthS; })},
        {"MEASure:OVERshoot", nullptr, measure([](const display::TimeMeasures& m) { return m.Pulse.OvershootPct; })},
        {"MEASure:PREShoot", nullptr, measure([](const display::TimeMeasures& m) { return m.Pulse.PreshootPct; })},
    };

    const TCommand* found = nullptr;
    int suffix = 1;
    if (u.Common) {
        for (const TCommand& k : common)
            if (u.Mnemonics[0] == k.Path) found = &k;
    } else {
        for (const TCommand& k : tree)
            if (Match(Nodes(k.Path), 0, words, 0, &suffix)) {
                found = &k;
                break;
            }
    }
    if (!found || (u.Query ? !found->Query : !found->Set)) {
        Error(-113);
        return;
    }
    if (suffix != 1) {
        Error(-114);
        return;
    }
    const TCall call{u, suffix};
    if (u.Query) {
        if (!u.Parameters.empty()) {
            Error(-108);
            return;
        }
        std::string answer;
        const int r = found->Query(call, &answer);
        if (r < 0) Error(r);
        else if (r == 0) answer_.push_back(std::move(answer));
    } else if (const int r = found->Set(call); r != 0) {
        Error(r);
    }
}

}  // namespace remote
