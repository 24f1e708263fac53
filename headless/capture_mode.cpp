// The capture: `tarnvale --port PORT --capture FILE.csv` takes one block (or one triggered
// frame, or at the rolling calibres a screenful of one-sample blocks), writes the CSV the
// window would save, and ends. The runner's thread plays the control thread.
#include "headless/builtin_modes.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <csignal>
#include <cmath>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <locale.h>

#include "acquisition/controller.h"
#include "acquisition/protocol.h"
#include "display/frame_csv.h"
#include "display/frame_snapshot.h"
#include "display/trigger_options.h"
#include "display/trigger_state.h"
#include "headless/calibre_names.h"
#include "headless/trigger_choice.h"
#include "instrument/board_bytes.h"
#include "instrument/instrument.h"

namespace headless {

namespace {

constexpr double kDefaultTimeoutS = 10.0;
// A request at a slow calibre waits for three answers (two echoes and the sample). Behind a USB
// adapter with a latency timer each comes up to 16 ms late (its default; the driver may refuse
// the low-latency mode), and a busy machine adds to that: the default time-out allows 30 ms.
constexpr double kAnswerAllowanceS = 0.030;
constexpr int kAnswersPerSlowRequest = 3;
// As the window's acquisition: the slowest whole block ("50 ms") takes about a second.
constexpr uint32_t kBlockReadLimitMs = 3000;
// As the window's acquisition: samples of the rolling calibres go to ScreenBuffer's first 512.
constexpr int kRollingPositions = 512;

QString Fixed(double v, int decimals) {
    return QString::number(v, 'f', decimals);
}

// Ends every wait of the protocol once the time is up, unless told first that all is done.
class Deadline {
public:
    Deadline(TInstrument& f, double seconds)
        : thread_([this, &f, ms = uint32_t(std::min(seconds * 1000.0, 4.0e9))] {
              if (platform::WaitForSingle(done_, ms) == platform::kWaitTimeout) {
                  passed_ = true;
                  f.Signal(ControlStop);
              }
          }) {}
    ~Deadline() {
        done_.Set();
        thread_.join();
    }
    bool Passed() const { return passed_; }

private:
    platform::Event done_{platform::Event::Reset::Manual};
    std::atomic<bool> passed_{false};
    std::thread thread_;
};

// The frame the capture took, as the CSV of "Enregistrer la trame (CSV)…". Kept apart from
// the acquisition above: the frame's building is the capture's only tie to the display.
// `fromStart`: the run's first 500 samples (a screenful taken from the start); else the newest,
// as the strip chart shows them.
std::optional<std::string> CapturedFrameCsv(TInstrument& f, bool fromStart) {
    auto frame = display::TakeSnapshot(f);
    if (!frame) return std::nullopt;
    if (fromStart) frame->First = 0;
    return display::FrameCsv(*frame);
}

class CaptureMode : public TMode {
public:
    bool Configure(const TCommandLine& line, QString* error) override;
    std::vector<const char*> Outputs() const override { return {"--capture"}; }
    QString Interrupted() const override { return QStringLiteral("capture interrompue"); }
    bool CompletesBlock() const override { return false; }
    std::optional<int> Drive(TSession& s) override;

private:
    int Capture(TSession& s, const Deadline& deadline);
    int WaitForCrossing(TSession& s, const Deadline& deadline);
    int Interrupt(TSession& s) const {
        Say(QStringLiteral("capture interrompue par %1 : aucun fichier écrit")
                .arg(QString::fromLatin1(s.Signal() == SIGINT ? "SIGINT" : "SIGTERM")));
        return 128 + s.Signal();
    }

    std::optional<int> triggerPosition_;  // of the trigger scroll bar
    display::TriggerChoice choice_;       // --trigger-mode and its settings
    bool waits_ = false;                  // Normal or Unique: blocks until one has a crossing
    double timeoutS_ = kDefaultTimeoutS;
};

bool CaptureMode::Configure(const TCommandLine& line, QString* error) {
    const QString time = line.Has("--time") ? line.Value("--time") : QString::fromUtf8(kDefaultTime);
    const QString volts = line.Has("--volts") ? line.Value("--volts") : QString::fromUtf8(kDefaultVolts);
    const auto timeItem = TimeCalibreNamed(time, error);
    if (!timeItem) return false;
    const auto voltItem = VoltCalibreNamed(volts, error);
    if (!voltItem) return false;
    const TTimeCalibre& t = kTimeCalibres[size_t(*timeItem)];
    const double perCount = kVoltCalibres[size_t(*voltItem)].VoltsPerCount;
    if (line.Has("--trigger")) {
        const QString trigger = line.Value("--trigger");
        if (t.BlockLength != board::kFrameSamples) {
            *error = QStringLiteral("--trigger ne va qu'avec un calibre de temps de %1 à %2, pas avec \"%3\"")
                         .arg(QString::fromUtf8(kTimeCalibreItems.front()), QString::fromUtf8(kTimeCalibreItems[8]),
                              QString::fromUtf8(kTimeCalibreItems[size_t(*timeItem)]));
            return false;
        }
        const auto level = Volts(trigger);
        if (!level) {
            *error = QStringLiteral("--trigger demande un niveau en volts (\"0.5\", \"-1.2 V\", \"300 mV\"), pas \"%1\"")
                         .arg(trigger);
            return false;
        }
        // The levels the trigger scroll bar can set: counts 1..255 (0 V is the count 128).
        const double lowest = (1 - 128) * perCount, highest = (255 - 128) * perCount;
        if (*level < lowest - perCount / 2 || *level > highest + perCount / 2) {
            *error = QStringLiteral("niveau de déclenchement \"%1\" impossible au calibre %2 : de %3 V à %4 V")
                         .arg(trigger, QString::fromUtf8(kVoltCalibreItems[size_t(*voltItem)]), Fixed(lowest, 2),
                              Fixed(highest, 2));
            return false;
        }
        const int count = std::clamp(int(std::lround(128 + *level / perCount)), 1, 255);
        triggerPosition_ = 256 - count;
    }
    if (!TriggerChoiceOf(line, &choice_, error)) return false;
    waits_ = choice_.Mode && *choice_.Mode != display::TriggerMode::Auto;
    if (waits_ && line.Has("--trigger")) {
        *error = QStringLiteral("--trigger et --trigger-mode %1 ne vont pas ensemble").arg(line.Value("--trigger-mode"));
        return false;
    }
    if (const auto timeout = line.Seconds("--timeout")) {
        timeoutS_ = *timeout;
    } else if (t.BlockLength != board::kFrameSamples) {
        // A slow calibre fills the screen one request, one sample, at a time.
        timeoutS_ += display::kShownSamples * (t.SecondsPerSample() + kAnswersPerSlowRequest * kAnswerAllowanceS);
    }
    return true;
}

std::optional<int> CaptureMode::Drive(TSession& s) {
    const Deadline deadline(s.Board(), timeoutS_);
    return Capture(s, deadline);
}

int CaptureMode::Capture(TSession& s, const Deadline& deadline) {
    TInstrument& f = s.Board();
    const QString limit = QStringLiteral("%1 s").arg(timeoutS_);
    const auto failed = [&](const QString& what) {
        if (s.Signal()) return Interrupt(s);
        if (deadline.Passed()) {
            Say(QStringLiteral("délai de %1 dépassé : %2").arg(limit, what));
            return int(kTimedOut);
        }
        Say(what);
        return int(kBoardError);
    };
    if (s.Signal()) return Interrupt(s);
    const TTimeCalibre& t = f.TimeCalibre();
    const bool rolling = t.BlockLength != board::kFrameSamples;
    // The level, slope and position through the window's entry points, in every mode: the frame is
    // written as the screen would draw it with them. The mode stays Auto in the instrument (its
    // Unique would freeze the acquisition) but at the rolling calibres, where Normal holds the
    // window; the waiting for a crossing is ours.
    display::TriggerChoice settings = choice_;
    settings.Mode.reset();
    std::string why;
    if (!display::ApplyTriggerChoice(f, settings, why)) {  // checked with the command line
        Say(QString::fromStdString(why));
        return kUsageError;
    }
    if (waits_) {
        if (const int code = WaitForCrossing(s, deadline); code != kDone) return code;
    } else if (triggerPosition_) {
        f.TriggerPosition = *triggerPosition_;
        f.TriggerArmed = 1;
        f.ReadTimeout = platform::kInfinite;  // a trigger waits for the signal, up to the deadline
        bool armed = false;
        const acquisition::TTriggeredEnd end = RequestTriggeredFrame(f, &armed);
        // Cut by a time-out shorter than the board's answer (its three answers' allowance),
        // however the cut showed: nothing is known of the board, which answered the greeting.
        if (end != acquisition::TTriggeredEnd::Frame && !armed && deadline.Passed() && !s.Signal() &&
            timeoutS_ < kAnswersPerSlowRequest * kAnswerAllowanceS) {
            Say(QStringLiteral("délai de %1 dépassé avant la réponse de la carte à la demande de déclenchement").arg(limit));
            return kTimedOut;
        }
        switch (end) {
            case acquisition::TTriggeredEnd::Frame:
                acquisition::CopyBlock(f, 0, board::kFrameSamples, true);
                break;
            case acquisition::TTriggeredEnd::Stopped:
                if (s.Signal()) return Interrupt(s);
                // Stopped by the deadline: before the board took the whole request, the board
                // is silent; after it, the signal never crossed the level.
                if (!armed) {
                    Say(QStringLiteral("la carte ne répond pas à la demande de déclenchement (délai de %1 dépassé)")
                            .arg(limit));
                    return kBoardError;
                }
                Say(QStringLiteral("délai de %1 dépassé : le signal n'a pas monté à travers le niveau %2 V")
                        .arg(limit, Fixed((board::TriggerLevelByte(*triggerPosition_) - 128) *
                                              f.VoltCalibre().VoltsPerCount,
                                          3)));
                return kTimedOut;
            default:
                return failed(QStringLiteral("erreur pendant la communication avec la carte"));
        }
    } else {
        f.ReadTimeout = kBlockReadLimitMs;
        // A whole block fills the frame; the slow calibres take one sample a block, as many as
        // the screen has columns, in time order.
        const int blocks = rolling ? display::kShownSamples : 1;
        for (int p = 0; p < blocks; p += 1) {
            if (!RequestBlock(f, t.BlockLength)) {
                // Cut by the deadline, the block tells nothing of the board, which answered the
                // greeting: the time-out is told, not the board blamed.
                if (!rolling && deadline.Passed() && !s.Signal())
                    return failed(QStringLiteral("le bloc demandé n'est pas venu à temps"));
                if (!rolling) return failed(QStringLiteral("la carte ne répond plus"));
                const QString got = QStringLiteral("%1 échantillons sur %2").arg(p).arg(blocks);
                if (deadline.Passed() && !s.Signal()) return failed(got);
                return failed(QStringLiteral("la carte ne répond plus après %1").arg(got));
            }
            acquisition::CopyBlock(f, p, t.BlockLength);
        }
    }
    if (s.Signal()) return Interrupt(s);
    const auto text = CapturedFrameCsv(f, rolling && !waits_);
    if (!text) return failed(QStringLiteral("la trame est perdue"));
    return s.Output("--capture").WriteWhole(*text) ? kDone : kFileError;
}

// Normal and Unique: blocks, one after the other, until one has a crossing that the screen can
// draw at the chosen column; that one goes on the screen, and the CSV is the frame as drawn from
// the crossing's place.
int CaptureMode::WaitForCrossing(TSession& s, const Deadline& deadline) {
    TInstrument& f = s.Board();
    const display::TriggerSettings trigger = display::CurrentTrigger(f);
    const int length = f.TimeCalibre().BlockLength;
    f.ReadTimeout = kBlockReadLimitMs;
    uint64_t blocks = 0;
    // At the rolling calibres the run is searched as the screen's is, sample by sample as they
    // join it (display::GateBlock): in Normal it holds the window whose crossing lies at the
    // chosen column once the samples after it have come, and that window is the CSV's.
    if (length == 1) display::SetTriggerMode(f, display::TriggerMode::Normal);
    for (;;) {
        if (s.Signal()) return Interrupt(s);
        const bool got = !deadline.Passed() && RequestBlock(f, length);
        if (s.Signal()) return Interrupt(s);
        if (deadline.Passed()) {
            Say(QString::fromStdString(display::NoTriggerText(timeoutS_, blocks)));
            return kTimedOut;
        }
        if (!got) {
            Say(QStringLiteral("la carte ne répond plus après %1 blocs sans déclenchement").arg(blocks));
            return kBoardError;
        }
        ++blocks;
        if (length == 1) {
            acquisition::CopyBlock(f, int((blocks - 1) % kRollingPositions), 1);
            if (f.TriggerLastNs.load() != 0) return kDone;  // a window is held
            continue;
        }
        if (display::FindTrigger(std::span<const uint8_t>(&f.RxBuffer[1], size_t(length)), trigger).Found) {
            acquisition::CopyBlock(f, 0, length);
            return kDone;
        }
    }
}

}  // namespace

std::unique_ptr<TMode> MakeCaptureMode() {
    return std::make_unique<CaptureMode>();
}

}  // namespace headless
