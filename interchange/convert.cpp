#include "interchange/convert.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <new>
#include <vector>

#include "interchange/recording_csv.h"
#include "interchange/sigrok_session.h"
#include "interchange/wave_file.h"
#include "platform/csv_text.h"
#include "platform/whole_file.h"

namespace interchange {

namespace {

enum class TFormat { None, Csv, Sigrok, Wave };

TFormat FormatOf(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".csv") return TFormat::Csv;
    if (ext == ".sr") return TFormat::Sigrok;
    if (ext == ".wav") return TFormat::Wave;
    return TFormat::None;
}

void Say(std::string* messages, const std::string& line) {
    if (messages && !line.empty()) *messages += line + "\n";
}

std::string Percent(double part) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3g %%", part * 100);
    return buf;
}

// The whole rate of a run (sigrok and WAV store nothing else): the nearest to its spacing.
// False with *reason when that would be more than 1 % off; *note when it is off at all.
bool WholeRate(const TRecordedRun& run, const std::string& what, uint64_t* hz, std::string* note, std::string* reason) {
    const double exact = run.SecondsPerSample > 0 ? 1 / run.SecondsPerSample : 0;
    *hz = uint64_t(std::llround(exact));
    const double off = *hz > 0 ? std::fabs(double(*hz) - exact) / exact : 1;
    const std::string spacing = platform::CsvNumber(run.SecondsPerSample) + " s entre échantillons (" +
                                platform::CsvNumber(exact) + " Hz)";
    if (off > 0.01) {
        *reason = what + " : " + spacing + " ; la fréquence entière la plus proche, " + std::to_string(*hz) +
                  " Hz, s'en écarte de " + Percent(off) + " (plus de 1 %) : pas de fichier à la mauvaise échelle de temps";
        return false;
    }
    note->clear();
    if (off > 1e-9)
        *note = what + " : " + spacing + ", enregistré à " + std::to_string(*hz) + " Hz, la fréquence entière la plus proche (écart " +
                Percent(off) + ")";
    return true;
}

// At the fast calibres a run's blocks came with time between them (the board's turnaround),
// which one rate cannot hold: they are put end to end, and the user is told how much time
// that leaves out. Empty when the samples follow one another.
std::string JoinedBlocks(const TRecordedRun& run, const std::string& what) {
    const size_t blocks = run.BlockSeconds.size();
    if (blocks < 2 || blocks != run.BlockStarts.size()) return {};
    const double held = double(run.Counts.size()) * run.SecondsPerSample;
    const double span = run.BlockSeconds.back() - run.BlockSeconds.front() +
                        double(run.Counts.size() - run.BlockStarts.back()) * run.SecondsPerSample;
    if (span <= held * 1.01) return {};
    return what + " : ses " + std::to_string(blocks) + " blocs sont mis bout à bout ; les " +
           platform::CsvNumber((span - held) / double(blocks - 1)) +
           " s en moyenne entre la fin d'un bloc et le début du suivant n'y sont pas (le .csv les garde)";
}

// name.ext → name-k.ext, beside it.
std::string Numbered(const std::string& out, size_t k) {
    std::filesystem::path p(out);
    return (p.parent_path() / (p.stem().string() + "-" + std::to_string(k) + p.extension().string())).string();
}

}  // namespace

bool OpenRecording(const std::string& path, TRecording* out, std::string* messages, std::string* reason) try {
    switch (FormatOf(path)) {
    case TFormat::Csv:
        return ReadRecordingCsv(path, out, reason);
    case TFormat::Sigrok: {
        std::string scale;
        if (!ReadSigrokSession(path, out, &scale, reason)) return false;
        Say(messages, scale);
        return true;
    }
    default:
        *reason = "format inconnu : un enregistrement de Tarnvale (.csv) ou une session sigrok (.sr) s'ouvre";
        return false;
    }
} catch (const std::bad_alloc&) {
    // Within the bounds of a recording read back, a machine may still lack the memory.
    *out = TRecording{};
    *reason = "mémoire insuffisante pour le lire";
    return false;
}

int Convert(const std::string& in, const std::string& out, std::string* messages, const std::atomic<int>* stop) {
    const TFormat from = FormatOf(in), to = FormatOf(out);
    if (from != TFormat::Csv && from != TFormat::Sigrok) {
        Say(messages, in + " : l'entrée doit être un enregistrement .csv ou une session sigrok .sr");
        return kWrongNames;
    }
    if (to == TFormat::None || to == from) {
        Say(messages, out + " : la sortie doit être " +
                          (from == TFormat::Csv ? std::string("une session sigrok .sr ou un fichier .wav")
                                                : std::string("un enregistrement .csv ou un fichier .wav")));
        return kWrongNames;
    }
    std::string reason;
    if (!platform::CanWriteWholeFile(out, &reason)) {
        Say(messages, out + " : " + reason);
        return kNotWritten;
    }
    // A name that leads to the input (a link to it, a hard link) would replace the recording
    // by its conversion.
    if (platform::WritesOver(out, in)) {
        Say(messages, out + " : c'est l'entrée elle-même (" + in + ") : elle n'est pas remplacée");
        return kNotWritten;
    }
    TRecording rec;
    std::string opened;
    if (!OpenRecording(in, &rec, &opened, &reason)) {
        Say(messages, in + " : " + reason);
        return kUnreadable;
    }
    if (messages) *messages += opened;
    if (rec.Runs.empty()) {
        Say(messages, in + " : l'enregistrement ne contient aucun échantillon");
        return kUnreadable;
    }
    return WriteRecording(rec, std::filesystem::path(in).filename().string(), out, messages, stop);
}

int WriteRecording(const TRecording& rec, const std::string& source, const std::string& out, std::string* messages,
                   const std::atomic<int>* stop) {
    const TFormat to = FormatOf(out);
    std::string reason;
    if (to == TFormat::None) {
        Say(messages, out + " : la sortie doit être un enregistrement .csv, une session sigrok .sr ou un fichier .wav");
        return kWrongNames;
    }
    // Every file goes to a hidden temporary one first; the names are given once all are there,
    // unless a signal came meanwhile: then none is, and the folder is as it was.
    platform::WholeFiles files;
    const auto stopped = [&] { return stop && stop->load() != 0; };
    const auto commit = [&](const std::vector<std::string>& done) {
        if (stopped()) return 128 + stop->load();
        std::string failed;
        if (!files.Commit(&reason, &failed)) {
            Say(messages, failed + " : " + reason);
            return int(kNotWritten);
        }
        for (const std::string& line : done) Say(messages, line);
        return int(kConverted);
    };
    if (to == TFormat::Csv) {
        // A recording holds every run: one file, gaps and changes marked as they were.
        if (!files.Add(out, RecordingCsvText(rec, source), platform::WholeFiles::Replace::AsWholeFileDoes, &reason)) {
            Say(messages, out + " : " + reason);
            return kNotWritten;
        }
        size_t samples = 0;
        for (const auto& run : rec.Runs) samples += run.Counts.size();
        return commit({out + " : " + std::to_string(samples) + " échantillons écrits"});
    }

    // sigrok and WAV hold one unbroken run at one rate: a file for each.
    const size_t n = rec.Runs.size();
    if (n > kMostParts) {
        Say(messages, "l'enregistrement a " + std::to_string(n) +
                          " parties sans interruption (changement de calibres, blocs perdus ou pause) : plus que les " +
                          std::to_string(kMostParts) + " fichiers qu'une conversion écrit au plus ; aucun n'est écrit");
        return kCannotHold;
    }
    std::vector<std::string> names;
    std::vector<uint64_t> rates;
    for (size_t k = 0; k < n; ++k) {
        const std::string what = n == 1 ? std::string("l'enregistrement") : "la partie " + std::to_string(k + 1);
        uint64_t hz = 0;
        std::string note;
        if (!WholeRate(rec.Runs[k], what, &hz, &note, &reason)) {
            Say(messages, reason);
            return kCannotHold;
        }
        if (!note.empty()) Say(messages, note);
        Say(messages, JoinedBlocks(rec.Runs[k], what));
        names.push_back(n == 1 ? out : Numbered(out, k + 1));
        rates.push_back(hz);
    }
    if (n > 1)
        Say(messages, "l'enregistrement a " + std::to_string(n) +
                          " parties sans interruption (changement de calibres, blocs perdus ou pause) : un fichier par partie");
    // The output named is replaced as any file of Tarnvale's; a numbered part never replaces
    // what was there before (it was not named).
    const auto replace = n == 1 ? platform::WholeFiles::Replace::AsWholeFileDoes : platform::WholeFiles::Replace::Never;
    std::vector<std::string> done;
    std::string bytes;
    for (size_t k = 0; k < n; ++k) {
        if (stopped()) return 128 + stop->load();
        const TRecordedRun& run = rec.Runs[k];
        const bool ok = to == TFormat::Sigrok ? SigrokSessionBytes(run, rates[k], &bytes, &reason)
                                              : WaveFileBytes(run, rates[k], &bytes, &reason);
        if (!ok || !files.Add(names[k], bytes, replace, &reason)) {
            Say(messages, names[k] + " : " + reason);
            if (k > 0) Say(messages, "aucun fichier n'est écrit");
            return ok ? kNotWritten : kCannotHold;
        }
        done.push_back(names[k] + " : " + std::to_string(run.Counts.size()) + " échantillons à " + std::to_string(rates[k]) +
                       " Hz, début à " + platform::CsvNumber(run.StartSeconds) + " s");
    }
    return commit(done);
}

}  // namespace interchange
