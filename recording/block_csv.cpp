/*
 * Builds the text of a recording's CSV piece by piece and leaves the writing to the caller.
 * Nothing is kept between calls: the order of the pieces, the block numbers and the start time all
 * come from outside. The same startNs must serve for rows, pauses and resumptions, or their times
 * no longer compare.
 */
#include "recording/block_csv.h"

#include <charconv>
#include <ctime>

#include "instrument/calibres.h"
#include "platform/csv_text.h"

namespace recording {

namespace {

template <class T>
void Put(std::string& out, T v) {
    // Room for the longest 64-bit integer, 20 characters; to_chars adds no final zero, hence the
    // append up to r.ptr.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// Seconds since the start as time_s gives them: fixed, six decimals.
void PutSeconds(std::string& out, double t) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, t, std::chars_format::fixed, 6);
    out.append(buf, r.ptr);
}

// Subtracted as integers first: a double holds whole nanoseconds exactly only up to 2^53, about
// 104 days.
double SecondsSince(int64_t ns, int64_t startNs) {
    return static_cast<double>(ns - startNs) * 1e-9;
}

double SampleInterval(const TBlockRecord& b) {
    return kTimeCalibres[size_t(b.TimeIndex)].SecondsPerSample();
}

}  // namespace

std::string BlockCsvHeader(const TRecordingHeader& h) {
    std::string s;
    s += "# Tarnvale " + h.Version + " : enregistrement continu\n";
    s += "# début : " + platform::IsoLocalTime(h.Started) + "\n";
    s += "# port : " + h.Port + "\n";
    // To set the recording beside other records of the machine (the simulator's, a log...).
    s += "# horloge monotone au début : " + std::to_string(h.StartNs) + " ns\n";
    s += "# time_s : secondes depuis le début (horloge monotone) ; volts = (count - 128) × volts par unité\n";
    // The column order here must match the order AppendBlockLines writes.
    s += "block,index,time_s,volts,count\n";
    return s;
}

std::string CalibreLine(const TBlockRecord& b) {
    return std::string("# calibres : temps ") + kTimeCalibreItems[size_t(b.TimeIndex)] + ", tension " +
           kVoltCalibreItems[size_t(b.VoltIndex)] + ", " + platform::CsvNumber(SampleInterval(b)) + " s par échantillon, " +
           platform::CsvNumber(kVoltCalibres[size_t(b.VoltIndex)].VoltsPerCount) + " V par unité\n";
}

std::string LostLine(uint64_t lost, uint64_t nextBlock) {
    return "# perdus : " + std::to_string(lost) + " blocs avant le bloc " + std::to_string(nextBlock) + "\n";
}

std::string PauseLine(int64_t pausedNs, TPauseReason why, int64_t startNs) {
    std::string s = "# pause : ";
    PutSeconds(s, SecondsSince(pausedNs, startNs));
    s += " s, ";
    s += why == TPauseReason::Calibre ? "calibre" : why == TPauseReason::Error ? "erreur" : "gel";
    s += '\n';
    return s;
}

std::string ResumeLine(int64_t resumedNs, int64_t startNs) {
    std::string s = "# reprise : ";
    PutSeconds(s, SecondsSince(resumedNs, startNs));
    s += " s\n";
    return s;
}

// Adds to out without clearing it; a Length of 0 adds nothing.
void AppendBlockLines(std::string& out, const TBlockRecord& b, uint64_t block, int64_t startNs) {
    const double dt = SampleInterval(b);
    const double perCount = kVoltCalibres[size_t(b.VoltIndex)].VoltsPerCount;
    const double end = SecondsSince(b.ArrivalNs, startNs);
    char buf[32];
    for (int i = 0; i < b.Length; ++i) {
        Put(out, block);
        out += ',';
        Put(out, i);
        out += ',';
        // Counted back from the arrival: with 4 samples, dt 0.001 and end 2.0, the rows read
        // 1.997000 to 2.000000.
        PutSeconds(out, end - (b.Length - 1 - i) * dt);
        out += ',';
        // Count 128 is zero volts, and 28 gives -100 × perCount; nine significant digits keep
        // small calibres readable where fixed decimals would round them away.
        const auto v = std::to_chars(buf, buf + sizeof buf, (b.Samples[i] - 128) * perCount,
                                     std::chars_format::general, 9);
        out.append(buf, v.ptr);
        out += ',';
        Put(out, int(b.Samples[i]));
        out += '\n';
    }
}

}  // namespace recording
