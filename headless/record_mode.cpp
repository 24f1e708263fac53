// The recording: every block the acquisition publishes, in CSV, through the recorder's writer
// thread, until the runner stops; the file is then closed whole.
#include <atomic>
#include <chrono>

#include "display/trigger_options.h"
#include "display/trigger_state.h"
#include "headless/builtin_modes.h"
#include "headless/calibre_names.h"
#include "headless/trigger_choice.h"
#include "instrument/board_bytes.h"
#include "instrument/calibres.h"
#include "platform/byte_size.h"
#include "platform/monotonic_clock.h"
#include "platform/system_reason.h"
#include "instrument/instrument.h"
#include "recording/recorder.h"

namespace headless {

namespace {

QString Progress(const recording::TRecorderStats& s) {
    const int64_t secs = (platform::MonotonicNs() - s.StartNs) / 1'000'000'000;
    return QStringLiteral("%1:%2:%3  %4 échantillons  %5  %6 blocs perdus")
        .arg(secs / 3600, 2, 10, QLatin1Char('0'))
        .arg(secs / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(secs % 60, 2, 10, QLatin1Char('0'))
        .arg(s.Samples)
        .arg(QString::fromStdString(platform::ByteSize(double(s.Bytes))))
        .arg(s.Lost);
}

class RecordMode : public TMode {
public:
    std::vector<const char*> Outputs() const override { return {"--record"}; }
    // --trigger-mode normal: only the blocks with a crossing, each after its "# déclenchement"
    // line, as the window's "Seulement les trames déclenchées".
    bool Configure(const TCommandLine& line, QString* error) override {
        if (!TriggerChoiceOf(line, &choice_, error)) return false;
        triggeredOnly_ = choice_.Mode == display::TriggerMode::Normal;
        if (choice_.Mode == display::TriggerMode::Unique) {
            *error = QStringLiteral("--record ne va pas avec --trigger-mode unique : normal garde chaque déclenchement");
            return false;
        }
        QString unused;
        const QString time = line.Has("--time") ? line.Value("--time") : QString::fromUtf8(kDefaultTime);
        const int item = TimeCalibreNamed(time, &unused).value_or(0);
        // A crossing is searched in whole blocks; the rolling calibres take one sample at a time.
        if (triggeredOnly_ && kTimeCalibres[size_t(item)].BlockLength != board::kFrameSamples) {
            *error = QStringLiteral("--record avec --trigger-mode normal ne va qu'avec un calibre de temps de %1 à %2, "
                                    "pas avec \"%3\"")
                         .arg(QString::fromUtf8(kTimeCalibreItems.front()), QString::fromUtf8(kTimeCalibreItems[8]),
                              QString::fromUtf8(kTimeCalibreItems[size_t(item)]));
            return false;
        }
        return true;
    }
    QString Interrupted() const override { return QStringLiteral("enregistrement interrompu"); }

    int Start(TSession& s) override {
        TOutput& out = s.Output("--record");
        const int fd = out.Open();
        if (fd < 0) return kFileError;
        recording::TRecorder::Options o;
        o.Header = {TARNVALE_VERSION, s.Port().toStdString(), std::chrono::system_clock::now()};
        o.Write = out.Writer();
        // The level, slope and position through the window's entry points (the mode stays as the
        // instrument has it: the screen's gate is no concern without a screen).
        display::TriggerChoice settings = choice_;
        settings.Mode.reset();
        std::string why;
        if (!display::ApplyTriggerChoice(s.Board(), settings, why)) {  // checked with the command line
            Say(QString::fromStdString(why));
            return kUsageError;
        }
        if (triggeredOnly_) {
            o.Select = [&f = s.Board()](const TBlockRecord& b, uint64_t block) -> std::optional<std::string> {
                const auto p = display::BlockTrigger(b, display::CurrentTrigger(f));
                if (!p) return std::nullopt;
                return display::TriggerLine(block, p->Sample) + "\n";
            };
        }
        if (!recorder_.Start(*s.Board().Blocks, fd, std::move(o))) {
            Say(QStringLiteral("plus de place pour lire les blocs"));
            return kFileError;
        }
        s.SetStartNs(recorder_.Stats().StartNs);
        started_ = true;
        return kDone;
    }
    platform::Waitable* Ended() override { return &recorder_.EndedEvent(); }
    OutputEnd OutputEnded() const override {
        const auto st = recorder_.Stats();
        if (!st.Ended) return OutputEnd::Running;
        return st.Error == 0 || st.Error == EPIPE ? OutputEnd::Closed : OutputEnd::Failed;
    }
    int Finish(TSession& s) override {
        if (!started_) return kDone;
        recorder_.Stop();
        TOutput& out = s.Output("--record");
        out.Close();
        return Told(recorder_.Stats().Error, out);
    }
    QString Progress() const override { return started_ ? headless::Progress(recorder_.Stats()) : QString(); }

    // How the writer's end is told: a reader gone is a normal end, a stuck output given up is
    // said, a failed write is code 6.
    static int Told(int error, const TOutput& out) {
        if (error == 0 || error == EPIPE) return kDone;
        if (error == ECANCELED) {
            Say(QStringLiteral("%1 n'avançait plus : ce qui restait à écrire est perdu, le reste est entier")
                    .arg(out.Name() == QLatin1String("-") ? QStringLiteral("la sortie standard") : out.Name()));
            return kDone;
        }
        Say(QStringLiteral("enregistrement arrêté, impossible d'écrire %1 : %2")
                .arg(out.Shown(), QString::fromStdString(platform::SystemReason(error))));
        return kFileError;
    }

private:
    display::TriggerChoice choice_;
    bool triggeredOnly_ = false;
    recording::TRecorder recorder_;
    std::atomic<bool> started_{false};
};

}  // namespace

int ToldOutputEnd(int error, const TOutput& out) {
    return RecordMode::Told(error, out);
}

std::unique_ptr<TMode> MakeRecordMode() {
    return std::make_unique<RecordMode>();
}

}  // namespace headless
