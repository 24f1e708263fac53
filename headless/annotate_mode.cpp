/*
 * Decodes the runs of a recording and writes their annotations as one CSV text, to a file or to
 * standard output. CheckAnnotate vets the command line first, and RunAnnotate relies on that when
 * it indexes and dereferences the values. RunAnnotate then tests the output, opens the recording
 * and posts one job per run to a decoding worker, whose callback gathers the results in TResults.
 * It waits for the last result or a signal, stops the worker, puts the results back in run order
 * and writes the text in a single call at the end.
 */
#include "headless/annotate_mode.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include <poll.h>

#include "decode/annotations_csv.h"
#include "decode/decode_worker.h"
#include "headless/runner.h"
#include "interchange/convert.h"
#include "platform/sync.h"
#include "platform/whole_file.h"

namespace headless {

namespace {

constexpr const char* kAnnotateOptions[] = {"--annotate", "--decode", "--threshold", "--hysteresis"};

// The results of the jobs posted, one per run, as the decoding thread hands them over.
struct TResults {
    // Guards Done while the worker's callback fills it; RunAnnotate reads Done without the lock,
    // so only after stopping the worker.
    std::mutex Lock;
    std::vector<decode::TDecodeResult> Done;
    // Set before the first job is posted, since the callback compares it with Done's size to know
    // the last result.
    size_t Expected = 0;
    platform::Event All{platform::Event::Reset::Manual};
};

}  // namespace

bool CheckAnnotate(const TCommandLine& line, QString* error) {
    for (const auto& [name, value] : line.Given()) {
        if (std::find(std::begin(kAnnotateOptions), std::end(kAnnotateOptions), name.toStdString()) != std::end(kAnnotateOptions))
            continue;
        *error = QStringLiteral("--annotate ne va pas avec %1").arg(name);
        return false;
    }
    // Exactly two values, the recording and the output: RunAnnotate reads files[0] and files[1]
    // unchecked.
    if (line.Values("--annotate").size() != 2) {
        *error = QStringLiteral("--annotate ne se donne qu'une fois");
        return false;
    }
    if (line.Values("--decode").size() != 1) {
        *error = line.Has("--decode") ? QStringLiteral("--decode ne se donne qu'une fois")
                                      : QStringLiteral("--annotate demande --decode DÉCODEUR (uart:baudrate=9600, ir_nec...)");
        return false;
    }
    for (const char* level : {"--threshold", "--hysteresis"}) {
        if (!line.Has(level)) continue;
        const auto v = Volts(line.Value(level));
        // A negative threshold is a valid level, but a band cannot be negative; zero is accepted.
        // Refusing unreadable text here lets RunAnnotate dereference Volts() directly.
        if (!v || !std::isfinite(*v) || (level == std::string_view("--hysteresis") && *v < 0)) {
            *error = QStringLiteral("%1 demande un niveau en volts (\"1.5\", \"300 mV\"), pas \"%2\"")
                         .arg(QString::fromLatin1(level), line.Value(level));
            return false;
        }
    }
    // RunAnnotate reads the hysteresis only alongside a threshold, so alone it would be silently
    // ignored.
    if (line.Has("--hysteresis") && !line.Has("--threshold")) {
        *error = QStringLiteral("--hysteresis va avec --threshold (sans lui, le seuil et sa bande se règlent seuls)");
        return false;
    }
    return true;
}

int RunAnnotate(const TCommandLine& line) {
    QString usage;
    if (!CheckAnnotate(line, &usage)) {
        Say(usage);
        return kUsageError;
    }
    const QStringList files = line.Values("--annotate");
    const std::string in = files[0].toStdString();
    const std::string out = files[1] == QLatin1String("-") ? std::string("/dev/stdout") : files[1].toStdString();
    // A wrong output is told before the work, and the input is never written over.
    std::string reason;
    if (!platform::CanWriteWholeFile(out, &reason)) {
        Say(QStringLiteral("impossible d'écrire %1 : %2").arg(files[1], QString::fromStdString(reason)));
        return kFileError;
    }
    if (platform::WritesOver(out, in)) {
        Say(QStringLiteral("impossible d'écrire %1 : c'est l'enregistrement lu").arg(files[1]));
        return kFileError;
    }
    const TCaughtSignals caught;
    interchange::TRecording recording;
    std::string messages;
    if (!interchange::OpenRecording(in, &recording, &messages, &reason)) {
        Say(QStringLiteral("%1 : %2").arg(files[0], QString::fromStdString(reason)));
        return interchange::kUnreadable;
    }
    for (const QString& m : QString::fromStdString(messages).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) Say(m);

    TResults results;
    results.Expected = recording.Runs.size();
    // The callback refers to `results`, which is declared before the worker and so outlives it.
    decode::TDecodeWorker worker([&](decode::TDecodeResult r) {
        std::lock_guard g(results.Lock);
        results.Done.push_back(std::move(r));
        if (results.Done.size() == results.Expected) results.All.Set();
    });
    // One job per run: each has its own volts per count for a level given in volts.
    for (size_t k = 0; k < recording.Runs.size(); ++k) {
        interchange::TRecordedRun& run = recording.Runs[k];
        decode::TDecodeJob job;
        // The run's index, by which the results are sorted once all are in.
        job.Tag = k;
        job.Chain = line.Value("--decode").toStdString();
        if (line.Has("--threshold") && run.VoltsPerCount > 0) {
            const double level = *Volts(line.Value("--threshold"));
            const double half = line.Has("--hysteresis") ? *Volts(line.Value("--hysteresis")) : 0.0;
            // Volts become counts about 128: at 0.05 V per count, a 1.5 V level gives 128 + 30 =
            // 158 and a 0.3 V hysteresis gives 6. A run without a positive scale keeps the job's
            // default threshold.
            job.Threshold = decode::TThreshold{128 + level / run.VoltsPerCount, half / run.VoltsPerCount};
        }
        job.Segments = decode::SegmentsOfRun(run.Counts, run.BlockStarts, run.BlockSeconds, run.StartSeconds,
                                             run.SecondsPerSample);
        run.Counts = {};  // the job holds them now
        worker.Post(std::move(job));
    }
    // With no runs the callback never comes and the wait would not end; the output is then the
    // header line alone.
    if (results.Expected > 0) {
        platform::Waitable* all[] = {&results.All};
        const uint32_t woke = platform::WaitForObjectsOrFd(all, caught.WakeFd(), POLLIN, platform::kInfinite);
        // Index 0 is results.All; any other return is treated as a caught signal.
        if (woke != 0) {
            worker.Stop();
            const int sig = caught.Caught().load();
            Say(QStringLiteral("décodage arrêté par %1 : aucun fichier n'est écrit").arg(TCaughtSignals::Name(sig)));
            // The shell's convention for an end by signal: SIGINT (2) gives 130.
            return 128 + sig;
        }
    }
    worker.Stop();

    std::sort(results.Done.begin(), results.Done.end(),
              [](const decode::TDecodeResult& a, const decode::TDecodeResult& b) { return a.Tag < b.Tag; });
    std::string text = std::string(decode::kAnnotationColumns) + "\n";
    int status = kDone;
    size_t count = 0;
    for (const decode::TDecodeResult& r : results.Done) {
        // One refusal ends the command before anything is written, even if earlier runs were
        // already appended to the text.
        if (r.Status == decode::TDecodeStatus::Refused) {
            Say(QString::fromStdString(r.Message));
            return kUsageError;
        }
        decode::AppendAnnotationsCsv(r.Annotations, &text);
        count += r.Annotations.size();
        // Only the first failure is reported; the annotations of failed runs, and of the runs
        // after them, are still kept.
        if (r.Status == decode::TDecodeStatus::Failed && status == kDone) {
            Say(QString::fromStdString(r.Message));
            status = kDecoderFailed;
        }
    }
    if (!platform::WriteWholeFile(out, text, &reason)) {
        Say(QStringLiteral("impossible d'écrire %1 : %2").arg(files[1], QString::fromStdString(reason)));
        return kFileError;
    }
    if (status == kDecoderFailed)
        Say(QStringLiteral("%1 annotations écrites, celles d'avant l'échec").arg(count));
    return status;
}

}  // namespace headless
