/*
 * Turns the CSV text of a recording into runs in memory, and runs back into that text. Reading
 * cuts a fixed buffer into lines and hands each to one parser, which expects the title, then the
 * column names, then rows mixed with comment lines. Comment lines only set state; the next row
 * acts on it by opening a new run or extending the current one. The parser must be told of the end
 * of the text, because that is when the last run is closed. Writing walks runs, blocks and samples
 * in order and numbers the blocks so that the reader finds the same runs again.
 */
#include "interchange/recording_csv.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

#include "instrument/calibres.h"
#include "platform/csv_text.h"
#include "platform/system_reason.h"

namespace interchange {

namespace {

using std::string_view;

// Read in pieces of this size: big enough that the system calls cost nothing, small enough
// that memory holds the samples and not the text.
constexpr size_t kPiece = 4 << 20;

bool Starts(string_view s, string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// A number at the front of s, taken off it; false when there is none.
template <class T>
bool Take(string_view& s, T& v) {
    // from_chars ignores the locale, allocates nothing and takes neither leading spaces nor a '+'.
    // A value too large for T fails as well, and s is then left untouched.
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc()) return false;
    s.remove_prefix(size_t(r.ptr - s.data()));
    return true;
}

// A number's text up to the next ',', checked but not converted: most rows' time and volts are
// not needed, and converting them would be most of the reading's time.
bool SkipNumber(string_view& s) {
    size_t i = 0;
    // Stops at the ',' without taking it, since the caller's next Skip expects it. Only the
    // characters are checked, not their order; an empty field is refused by the final test.
    for (; i < s.size() && s[i] != ','; ++i) {
        const char c = s[i];
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return false;
    }
    s.remove_prefix(i);
    return i > 0;
}

bool Skip(string_view& s, string_view text) {
    if (!Starts(s, text)) return false;
    s.remove_prefix(text.size());
    return true;
}

int TimeIndexOf(string_view item) {
    for (int i = 0; i < kTimeCalibreCount; ++i)
        if (item == kTimeCalibreItems[size_t(i)]) return i;
    return -1;
}

int VoltIndexOf(string_view item) {
    for (int i = 0; i < kVoltCalibreCount; ++i)
        if (item == kVoltCalibreItems[size_t(i)]) return i;
    return -1;
}

// The sign test must come first: -1 cast to size_t would index far outside the table.
bool Rolling(int timeIndex) { return timeIndex >= 0 && kTimeCalibres[size_t(timeIndex)].BlockLength == 1; }

// The version this program writes: major and minor.
bool ParseVersion(string_view s, int& major, int& minor) {
    return Take(s, major) && Skip(s, ".") && Take(s, minor);
}

struct TCalibres {
    int TimeIndex = -1, VoltIndex = -1;
    double SecondsPerSample = 0, VoltsPerCount = 0;
};

// "# calibres : temps 0.5 ms, tension 5 V, 5e-06 s par échantillon, 0.1562 V par unité";
// an item outside the tables ("hors calibre") gives index -1.
bool ParseCalibres(string_view s, TCalibres& c) {
    if (!Skip(s, "# calibres : temps ")) return false;
    const size_t t = s.find(", tension ");
    if (t == string_view::npos) return false;
    c.TimeIndex = TimeIndexOf(s.substr(0, t));
    // 10 is the length of ", tension ", and the 2 below that of ", ".
    s.remove_prefix(t + 10);
    const size_t v = s.find(", ");
    if (v == string_view::npos) return false;
    c.VoltIndex = VoltIndexOf(s.substr(0, v));
    s.remove_prefix(v + 2);
    // The closing s.empty() refuses anything after the unit. Both scales must be above zero, which
    // also refuses nan; isfinite is there for inf. An unknown calibre name is no failure, as the
    // numbers on the line suffice to place the samples.
    return Take(s, c.SecondsPerSample) && Skip(s, " s par échantillon, ") && Take(s, c.VoltsPerCount) &&
           Skip(s, " V par unité") && s.empty() && c.SecondsPerSample > 0 && c.VoltsPerCount > 0 &&
           std::isfinite(c.SecondsPerSample) && std::isfinite(c.VoltsPerCount);
}

// Holds what must survive from one line to the next. Once Line returns false the parse is over,
// and Reason() says why.
class TParser {
public:
    explicit TParser(TRecording* out) : out_(out) {}

    // One line without its '\n'; false with reason_ set.
    bool Line(string_view s) {
        // Counted before anything is parsed, so that messages number lines from 1.
        ++line_;
        if (!s.empty() && s.back() == '\r') s.remove_suffix(1);  // a copy that went through Windows
        if (line_ == 1) return Title(s);
        if (!columns_) {
            if (s == kRecordingColumns) {
                columns_ = true;
                return true;
            }
            // Every '#' line between the title and the column names is passed over, even a
            // calibres line: only those after the columns count.
            if (Starts(s, "#")) return true;
            if (Starts(s, "block,")) return Fail("version inconnue : colonnes « " + std::string(s) + " »");
            return Bad("la ligne des colonnes manque");
        }
        if (Starts(s, "#")) return Comment(s);
        return Row(s);
    }

    bool End(bool cutInLine) {
        // The cut line never reached Line(), so its number is one past the last counted.
        if (cutInLine) return Fail("le fichier est coupé au milieu de la ligne " + std::to_string(line_ + 1));
        if (line_ == 0) return Fail("le fichier est vide : ce n'est pas un enregistrement de Tarnvale");
        if (!columns_) return Fail("le fichier est coupé avant la ligne des colonnes");
        CloseRun();
        return true;
    }

    const std::string& Reason() const { return reason_; }

private:
    bool Fail(std::string why) {
        reason_ = std::move(why);
        return false;
    }
    bool Bad(const std::string& why) { return Fail("ligne " + std::to_string(line_) + " illisible : " + why); }

    bool Title(string_view s) {
        const size_t end = s.rfind(kRecordingTitle);
        // The title text must end the line exactly, and the version is what stands between it and
        // the 11 bytes of "# Tarnvale ".
        if (!Starts(s, "# Tarnvale ") || end == string_view::npos || end + strlen(kRecordingTitle) != s.size())
            return Fail("ce n'est pas un enregistrement de Tarnvale (sa première ligne n'en est pas une)");
        const string_view version = s.substr(11, end - 11);
        int major = 0, minor = 0, ours = 0, oursMinor = 0;
        ParseVersion(TARNVALE_VERSION, ours, oursMinor);
        // Only the major number can refuse a file: a higher minor of the same major is read.
        if (!ParseVersion(version, major, minor) || major > ours)
            return Fail("enregistrement d'une version inconnue de Tarnvale (" + std::string(version) + ")");
        return true;
    }

    bool Comment(string_view s) {
        if (Starts(s, "# calibres : ")) {
            TCalibres c;
            if (!ParseCalibres(s, c)) return Bad("ligne de calibres mal formée");
            calibres_ = c;
            haveCalibres_ = true;
            // Breaks the run even when the calibres are the same as before. The run itself opens
            // at the next row, so a calibres line with no rows after it leaves no empty run.
            breakNext_ = true;
        } else if (Starts(s, "# perdus : ") || Starts(s, "# pause : ") || Starts(s, "# reprise : ")) {
            // calibres_ stays as it was, so the run after the gap takes the same calibres.
            breakNext_ = true;
        }
        // Any other '#' line (triggered frames, notes) tells nothing of the samples' places.
        return true;
    }

    bool Row(string_view s) {
        uint64_t block = 0;
        unsigned index = 0, count = 0;
        double time = 0;
        // The time of a block's first sample alone is needed: the others follow at the interval.
        if (!(Take(s, block) && Skip(s, ",") && Take(s, index) && Skip(s, ",") &&
              (index == 0 ? Take(s, time) : SkipNumber(s)) && Skip(s, ",") && SkipNumber(s) && Skip(s, ",") &&
              Take(s, count) && s.empty()))
            return Bad("cinq nombres attendus (block,index,time_s,volts,count)");
        if (count > 255) return Bad("un compte va de 0 à 255");
        // from_chars reads "nan" and "inf" as numbers; a time must be one.
        if (!std::isfinite(time)) return Bad("le temps du bloc " + std::to_string(block) + " n'est pas un nombre fini");
        // Counted before the test, so exactly kMostSamples rows pass and the next one is refused.
        if (++samples_ > kMostSamples)
            return Fail("plus de " + std::to_string(kMostSamples / 1'000'000) +
                        " M échantillons : plus que ce qu'un enregistrement relu peut tenir en mémoire");
        if (!haveCalibres_) return Bad("un échantillon avant toute ligne de calibres");
        const bool newBlock = index == 0;
        if (newBlock) {
            // The first block may bear any number. After it, anything but the next number, a
            // repeated or lower one included, starts a new run.
            if (run_ && block != lastBlock_ + 1) breakNext_ = true;
        } else if (!run_ || block != lastBlock_ || index != lastIndex_ + 1) {
            return Bad("échantillon hors de sa place dans le bloc " + std::to_string(block));
        }
        if (breakNext_) {
            // Catches a block cut by a break: after rows 7,0 and 7,1 then a "# pause" line, row
            // 7,2 follows in order and passes the test above, but a run cannot start at index 2.
            if (!newBlock) return Bad("un bloc commence à l'index " + std::to_string(index));
            // Must come before emplace_back, which may move the runs and leave run_ pointing at
            // freed memory.
            CloseRun();
            TRecordedRun& r = out_->Runs.emplace_back();
            r.TimeIndex = calibres_.TimeIndex;
            r.VoltIndex = calibres_.VoltIndex;
            r.SecondsPerSample = calibres_.SecondsPerSample;
            r.VoltsPerCount = calibres_.VoltsPerCount;
            r.StartSeconds = time;
            run_ = &r;
            breakNext_ = false;
        }
        if (newBlock) {
            // Taken before the count is pushed, so it is the place of this block's first sample.
            run_->BlockStarts.push_back(run_->Counts.size());
            run_->BlockSeconds.push_back(time);
            lastTime_ = time;
        }
        run_->Counts.push_back(uint8_t(count));
        lastBlock_ = block;
        lastIndex_ = index;
        return true;
    }

    // At the rolling calibres each sample carries its own measured time: the run's spacing is
    // their mean, not the calibre's nominal interval.
    void CloseRun() {
        // n samples span n - 1 intervals: three at 0, 0.5 and 1.02 s give 1.02 / 2 = 0.51 s. A
        // single sample has no interval and keeps the one its calibres line states. lastTime_ is
        // the last sample's time here because a rolling block holds one sample.
        if (run_ && Rolling(run_->TimeIndex) && run_->Counts.size() >= 2)
            run_->SecondsPerSample = (lastTime_ - run_->StartSeconds) / double(run_->Counts.size() - 1);
        run_ = nullptr;
    }

    TRecording* out_;
    std::string reason_;
    size_t line_ = 0;
    size_t samples_ = 0;
    bool columns_ = false;
    bool haveCalibres_ = false;
    // True from the start, so that the first row opens a run.
    bool breakNext_ = true;
    TCalibres calibres_;
    TRecordedRun* run_ = nullptr;  // the run being filled; Runs does not grow meanwhile
    uint64_t lastBlock_ = 0;
    unsigned lastIndex_ = 0;
    double lastTime_ = 0;
};

}  // namespace

bool ReadRecordingCsv(const std::string& path, TRecording* out, std::string* reason) {
    *out = TRecording{};
    out->Path = path;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *reason = platform::SystemReason(errno);
        return false;
    }
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    TParser parser(out);
    std::string buffer(kPiece, '\0');
    size_t held = 0;  // bytes of a line begun in the last piece, at the buffer's start
    bool ok = true;
    for (;;) {
        // With no room left, read() would be asked for 0 bytes and return 0, which would pass for
        // the end of the file.
        if (held == buffer.size()) {
            *reason = "une ligne de plus de 4 Mo : ce n'est pas un enregistrement de Tarnvale";
            ok = false;
            break;
        }
        const ssize_t n = ::read(fd, buffer.data() + held, buffer.size() - held);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *reason = platform::SystemReason(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) {
            // Bytes still held are a line without its '\n', which counts as cut even if it looks
            // complete.
            ok = parser.End(held > 0);
            break;
        }
        const char* p = buffer.data();
        const char* end = p + held + size_t(n);
        for (;;) {
            const char* nl = static_cast<const char*>(memchr(p, '\n', size_t(end - p)));
            if (!nl) break;
            if (!parser.Line(string_view(p, size_t(nl - p)))) {
                ok = false;
                break;
            }
            p = nl + 1;
        }
        if (!ok) break;
        held = size_t(end - p);
        // The unfinished line moves to the front and the next piece is read right behind it.
        // Source and destination can overlap, hence memmove.
        memmove(buffer.data(), p, held);
    }
    ::close(fd);
    if (!ok) {
        // The parser has no reason when the line was too long; the one set in the loop then
        // stands.
        if (!parser.Reason().empty()) *reason = parser.Reason();
        out->Runs.clear();
        return false;
    }
    return true;
}

namespace {

template <class T>
void Put(std::string& out, T v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

}  // namespace

std::string RecordingCsvText(const TRecording& r, const std::string& source) {
    std::string s;
    size_t total = 0;
    for (const auto& run : r.Runs) total += run.Counts.size();
    // An estimate of 34 bytes a row, which only spares reallocations; the text may outgrow it.
    s.reserve(total * 34 + 1024);
    s += std::string("# Tarnvale ") + TARNVALE_VERSION + kRecordingTitle + "\n";
    s += "# converti de : " + source + "\n";
    s += "# time_s : secondes depuis le début ; volts = (count - 128) × volts par unité\n";
    s += std::string(kRecordingColumns) + "\n";
    uint64_t block = 0;
    char buf[32];
    for (const auto& run : r.Runs) {
        s += "# calibres : temps ";
        s += run.TimeIndex >= 0 ? kTimeCalibreItems[size_t(run.TimeIndex)] : "hors calibre";
        s += ", tension ";
        s += run.VoltIndex >= 0 ? kVoltCalibreItems[size_t(run.VoltIndex)] : "hors calibre";
        s += ", " + platform::CsvNumber(run.SecondsPerSample) + " s par échantillon, " +
             platform::CsvNumber(run.VoltsPerCount) + " V par unité\n";
        // Rows are written block by block, so BlockStarts must be filled and begin at 0. The block
        // number runs on across runs: restarting it would repeat numbers, and the calibres line
        // already separates the runs.
        for (size_t b = 0; b < run.BlockStarts.size(); ++b, ++block) {
            const size_t from = run.BlockStarts[b];
            // The last block reaches to the end of Counts.
            const size_t to = b + 1 < run.BlockStarts.size() ? run.BlockStarts[b + 1] : run.Counts.size();
            for (size_t i = from; i < to; ++i) {
                Put(s, block);
                s += ',';
                Put(s, i - from);
                s += ',';
                // With block times, the third sample of a block at 0.02 s, spaced 5e-06 s, gets
                // 0.02 + 2 × 5e-06 = 0.020010. Without them the place in the whole run counts, not
                // the place in the block.
                const double t = b < run.BlockSeconds.size() ? run.BlockSeconds[b] + double(i - from) * run.SecondsPerSample
                                                             : run.StartSeconds + double(i) * run.SecondsPerSample;
                s.append(buf, std::to_chars(buf, buf + sizeof buf, t, std::chars_format::fixed, 6).ptr);
                s += ',';
                // Count 128 is 0 V; at 0.1562 V per unit, count 138 gives 10 × 0.1562 = 1.562 V.
                // Reading back takes the count and only checks the form of this column, so its
                // rounding loses nothing.
                const double v = (int(run.Counts[i]) - 128) * run.VoltsPerCount;
                s.append(buf, std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 9).ptr);
                s += ',';
                Put(s, int(run.Counts[i]));
                s += '\n';
            }
        }
    }
    return s;
}

}  // namespace interchange
