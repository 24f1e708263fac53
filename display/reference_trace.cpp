/*
 * Makes a reference trace from a frame snapshot or from CSV text, and draws it at whatever scales
 * the screen has. Both sources give counts, one a column, with the calibres they were taken at.
 * Drawing goes through ReferenceColumnsAt, which resamples the counts in time and scales them in
 * volts; the versions that take calibre indices only look up the scales first. The reader stops at
 * the first thing it cannot accept and returns the reason in place of a trace.
 */
#include "display/reference_trace.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/surface.h"

namespace display {

namespace {

constexpr std::string_view kFirstLine = "# Tarnvale : la trame de l'écran, vue ";
constexpr std::string_view kColumns = "index,time_s,volts,count";

// The index must be a place in the calibre table, since nothing checks it here; ReadReferenceCsv
// refuses a file whose index is still -1 before it looks up a scale.
double SecondsPerSample(int timeIndex) { return kTimeCalibres[size_t(timeIndex)].SecondsPerSample(); }
double VoltsPerCount(int voltIndex) { return kVoltCalibres[size_t(voltIndex)].VoltsPerCount; }

// The text after "key : " on a header line, or nothing.
std::optional<std::string_view> After(std::string_view line, std::string_view key) {
    // substr stops at the end of the line, so a line shorter than the key just compares unequal.
    if (line.substr(0, key.size()) != key) return std::nullopt;
    return line.substr(key.size());
}

// The place of the item whose text is exactly `text`, or -1: a stray space is enough to miss.
template <size_t N>
int ItemIndex(const std::array<const char*, N>& items, std::string_view text) {
    for (size_t i = 0; i < N; ++i)
        if (text == items[i]) return int(i);
    return -1;
}

// Splits at commas; false unless it holds exactly `n` finite numbers.
bool Numbers(std::string_view line, double* out, int n) {
    for (int i = 0; i < n; ++i) {
        const size_t comma = line.find(',');
        const std::string_view field = line.substr(0, comma);
        if (field.empty()) return false;
        const auto r = std::from_chars(field.data(), field.data() + field.size(), out[i]);
        // The parse must use up the whole field, so "12V" or a trailing space fails; from_chars
        // also reads "inf" and "nan", hence the isfinite.
        if (r.ec != std::errc() || r.ptr != field.data() + field.size() || !std::isfinite(out[i])) return false;
        // A comma must follow each field but the last: with n = 4, "1,2,3" fails at its third
        // field and "1,2,3,4,5" at its fourth.
        if ((comma == std::string_view::npos) != (i == n - 1)) return false;
        if (comma != std::string_view::npos) line.remove_prefix(comma + 1);
    }
    return true;
}

std::string Shortened(std::string_view line) {
    constexpr size_t kMax = 60;
    return line.size() <= kMax ? std::string(line) : std::string(line.substr(0, kMax)) + "…";
}

// A refusal has a reason and no trace; a success has a trace and an empty reason.
ReferenceRead Refused(std::string reason) { return {std::nullopt, std::move(reason)}; }

}  // namespace

ReferenceTrace KeepShown(const FrameSnapshot& s, std::string name) {
    ReferenceTrace r;
    r.Name = std::move(name);
    r.TimeIndex = s.TimeIndex;
    r.VoltIndex = s.VoltIndex;
    // A recording's frame at the recording's own scales: its calibres, when the file gives them,
    // may not be its spacing (the rolling calibres' measured one) and a sigrok session has none.
    if (s.Reading) {
        // For other frames both stay 0, which ReferenceColumnsAt takes to mean the calibres'
        // scales.
        r.SecondsPerSample = s.SecondsPerSample;
        r.VoltsPerCount = s.VoltsPerCount;
    }
    if (s.Averaged()) {
        r.Counts.assign(s.Average.begin(), s.Average.end());
    } else {
        const auto shown = s.Shown();
        r.Counts.assign(shown.begin(), shown.end());
    }
    return r;
}

// Reads in three stages: the first line names the view, the "#" lines give the calibres in any
// order up to the column line, and the rest are rows. Nothing is returned from a file that is good
// only in part.
ReferenceRead ReadReferenceCsv(std::string_view text, std::string name) {
    if (text.empty()) return Refused("Le fichier est vide.");
    if (text.size() > kMaxReferenceFileBytes) return Refused("Le fichier est trop grand pour une trame (plus de 1 Mo).");
    // Left in place, the mark would keep the first line from matching.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a byte-order mark from an editor
    ReferenceTrace r;
    r.Name = std::move(name);
    int timeIndex = -1, voltIndex = -1;
    bool columns = false;
    int lineNumber = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline is taken whole: npos + 1 would wrap to 0, remove nothing
        // and loop for ever.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // saved again on another system
        if (lineNumber == 1) {
            const auto view = After(line, kFirstLine);
            if (!view)
                return Refused("Ce n'est pas une trame enregistrée par Tarnvale : sa première ligne devrait être « " +
                               std::string(kFirstLine) + "temporelle ».");
            if (*view == "spectre")
                return Refused("C'est une trame de la vue spectre : seule une trame de la vue temporelle peut servir de "
                               "référence.");
            if (*view != "temporelle")
                return Refused("La première ligne ne dit pas de quelle vue est la trame : « " + Shortened(line) + " ».");
            continue;
        }
        if (!columns) {
            if (line.substr(0, 1) == "#") {
                if (const auto t = After(line, "# calibre de temps : ")) {
                    timeIndex = ItemIndex(kTimeCalibreItems, *t);
                    if (timeIndex < 0) return Refused("Calibre de temps inconnu : « " + Shortened(*t) + " ».");
                } else if (const auto v = After(line, "# calibre de tension : ")) {
                    voltIndex = ItemIndex(kVoltCalibreItems, *v);
                    if (voltIndex < 0) return Refused("Calibre de tension inconnu : « " + Shortened(*v) + " ».");
                }
                // Other "#" lines are passed over, and a calibre given twice keeps its last value.
                continue;
            }
            if (timeIndex < 0) return Refused("La ligne « # calibre de temps » manque dans l'en-tête.");
            if (voltIndex < 0) return Refused("La ligne « # calibre de tension » manque dans l'en-tête.");
            if (line != kColumns)
                return Refused("Ligne " + std::to_string(lineNumber) + " : « " + std::string(kColumns) +
                               " » était attendu, pas « " + Shortened(line) + " ».");
            columns = true;
            continue;
        }
        // Just one blank line is let through, at the very end; a blank line between rows goes on
        // to Numbers and is refused.
        if (line.empty() && text.empty()) break;  // the newline that ends the last row
        const std::string where = "Ligne " + std::to_string(lineNumber) + " : ";
        double f[4];
        if (!Numbers(line, f, 4))
            return Refused(where + "« " + Shortened(line) + " » n'est pas une ligne de quatre nombres index,time_s,volts,count.");
        // Tested before the row is added, so a full screen of rows passes and the next one is
        // refused.
        if (int(r.Counts.size()) == kShownSamples)
            return Refused(where + "plus de " + std::to_string(kShownSamples) + " lignes : l'écran n'a que " +
                           std::to_string(kShownSamples) + " colonnes.");
        // The index must equal the number of rows already read, so rows start at 0 with no gap,
        // repeat or change of order.
        if (f[0] != double(r.Counts.size()))
            return Refused(where + "l'index devrait être " + std::to_string(r.Counts.size()) + ".");
        const double count = f[3];
        if (count < 0 || count > 255) return Refused(where + "l'unité est hors de 0 à 255.");
        // The volts follow from the count at the file's calibre: a file edited by hand no longer says one thing.
        const double volts = (count - 128) * VoltsPerCount(voltIndex);
        // The tolerance is relative above 1 V and fixed below: 5 V may be off by 5 µV, 0.2 V by 1
        // µV.
        if (std::fabs(f[2] - volts) > 1e-6 * std::max(1.0, std::fabs(volts)))
            return Refused(where + "la tension ne correspond pas à l'unité au calibre de tension du fichier.");
        r.Counts.push_back(count);
    }
    if (!columns) return Refused("La ligne des colonnes « " + std::string(kColumns) + " » manque.");
    if (r.Counts.empty()) return Refused("Le fichier ne contient aucune ligne de la trame.");
    r.TimeIndex = timeIndex;
    r.VoltIndex = voltIndex;
    return {std::move(r), {}};
}

std::vector<double> ReferenceColumns(const ReferenceTrace& r, int timeIndex, int voltIndex) {
    return ReferenceColumnsAt(r, SecondsPerSample(timeIndex), VoltsPerCount(voltIndex));
}

std::vector<double> ReferenceColumnsAt(const ReferenceTrace& r, double secondsPerColumn, double voltsPerCount) {
    std::vector<double> out;
    // Written as !(x > 0) so that a NaN scale is turned away along with zero and negative ones;
    // the empty result draws nothing.
    if (r.Counts.empty() || !(secondsPerColumn > 0) || !(voltsPerCount > 0)) return out;
    const double ownSeconds = r.SecondsPerSample > 0 ? r.SecondsPerSample : SecondsPerSample(r.TimeIndex);
    const double ownVolts = r.VoltsPerCount > 0 ? r.VoltsPerCount : VoltsPerCount(r.VoltIndex);
    // Ratios of equal scales are exactly 1: a reference at the scales of the moment comes back unchanged.
    const double step = secondsPerColumn / ownSeconds;
    // Above 1 the reference grows taller: 0.04 V a count shown at 0.01 V a count gives 4.
    const double gain = ownVolts / voltsPerCount;
    const double last = double(r.Counts.size() - 1);
    constexpr double kNearWhole = 1e-9;
    out.reserve(kShownSamples);
    for (int x = 0; x < kShownSamples; ++x) {
        double p = x * step;
        // Past the reference's end the columns stop. With 500 counts and a step of 2.5, column 199
        // falls at 497.5 and column 200 at 500, beyond 499, so 200 columns come out.
        if (p > last + kNearWhole) break;
        // A place that rounding put just past the end is pulled back, which keeps the index below
        // within Counts.
        p = std::min(p, last);
        // A place a hair under a whole number counts as that number: 2.9999999999 takes sample 3
        // as it is, with no interpolation.
        const double whole = std::floor(p + kNearWhole);
        const size_t i = size_t(whole);
        const double frac = p - whole;
        double count = r.Counts[i];
        // Halfway between counts 100 and 110 gives 105; the last sample has no next one and is
        // used alone.
        if (frac > kNearWhole && i + 1 < r.Counts.size()) count += (r.Counts[i + 1] - count) * frac;
        // Scaled about 128, the count of 0 V, so the zero line stays put: with a gain of 4, 148
        // becomes 208 and 168 would be 288, held to 255. At a gain of 1 the count skips the
        // arithmetic and its rounding.
        out.push_back(gain == 1.0 ? count : std::clamp(128 + (count - 128) * gain, 0.0, 255.0));
    }
    return out;
}

void DrawReference(platform::Surface& s, const ReferenceTrace& r, int timeIndex, int voltIndex) {
    DrawReferenceAt(s, r, SecondsPerSample(timeIndex), VoltsPerCount(voltIndex));
}

void DrawReferenceAt(platform::Surface& s, const ReferenceTrace& r, double secondsPerColumn, double voltsPerCount) {
    const std::vector<double> v = ReferenceColumnsAt(r, secondsPerColumn, voltsPerCount);
    if (v.empty()) return;
    s.SelectPen(kReferencePen);
    // Column 0 is at x = 43, and rows go down as counts go up: 0 is at row 276, 128 at 148 and 255
    // at 21.
    s.MoveTo(43, 276 - int(v[0]));
    for (size_t i = 1; i < v.size(); ++i) s.LineTo(43 + int(i), 276 - int(v[i]));
}

}  // namespace display
