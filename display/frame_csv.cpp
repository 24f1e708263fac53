#include "display/frame_csv.h"

#include <charconv>
#include <ctime>

#include "display/frame_measures.h"

namespace display {

namespace {

// Shortest text that reads back to the value within 9 significant digits; never the locale's.
std::string Number(double v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 9);
    return std::string(buf, r.ptr);
}

// ISO 8601 local time with its offset: 2026-12-17T05:30:30+01:00.
std::string LocalTime(std::chrono::system_clock::time_point t) {
    const std::time_t secs = std::chrono::system_clock::to_time_t(t);
    std::tm local{};
    localtime_r(&secs, &local);
    char buf[40];
    const size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S%z", &local);
    std::string text(buf, n);
    if (text.size() >= 5) text.insert(text.size() - 2, ":");
    return text;
}

std::string Header(const FrameSnapshot& s) {
    std::string h;
    h += std::string("# Tarnvale : la trame de l'écran, vue ") + (s.Spectrum ? "spectre" : "temporelle") + "\n";
    h += std::string("# calibre de temps : ") + kTimeCalibreItems[size_t(s.TimeIndex)] + "\n";
    h += std::string("# calibre de tension : ") + kVoltCalibreItems[size_t(s.VoltIndex)] + "\n";
    h += "# secondes par échantillon : " + Number(s.SecondsPerSample) + "\n";
    h += "# volts par unité : " + Number(s.VoltsPerCount) + "\n";
    h += "# date et heure : " + LocalTime(s.Taken) + "\n";
    const int level = s.TriggerLevelCount();
    h += "# niveau de déclenchement : " + Number(s.Volts(level)) + " V (unité " + std::to_string(level) +
         "), déclenchement " + (s.TriggerArmed ? "armé" : "non armé") + "\n";
    if (s.Spectrum) {
        h += "# lignes : les " + std::to_string(kShownLines) +
             " raies de l'écran (deux colonnes chacune), transformée des échantillons 0 à " +
             std::to_string(kSpectrumSamples - 1) + " de la trame\n";
        h += "# magnitude : amplitude de la raie en volts ; raie 0 : la valeur moyenne, en valeur absolue\n";
    } else if (s.TimeOrdered) {
        h += "# lignes : les " + std::to_string(s.ShownCount) +
             " échantillons mesurés, du plus ancien au plus récent" + (s.Where.empty() ? "" : " (" + s.Where + ")") + "\n";
        h += "# volts = (count - 128) × volts par unité ; time_s compté depuis le premier, d'après l'heure d'arrivée de "
             "chacun\n";
    } else {
        const std::string where = s.Where.empty() ? "" : " (" + s.Where + ")";
        if (s.Averaged())
            h += "# lignes : les " + std::to_string(kShownSamples) + " colonnes de l'écran, moyenne de " +
                 std::to_string(s.AveragedFrames) + " trames alignées sur le déclenchement (count fractionnaire)\n";
        else
            h += "# lignes : les " + std::to_string(kShownSamples) + " colonnes de l'écran, échantillons " +
                 std::to_string(s.First) + " à " + std::to_string(s.First + kShownSamples - 1) + " de la trame (0 à " +
                 std::to_string(kScreenSamples - 1) + ")" + where + "\n";
        h += "# volts = (count - 128) × volts par unité ; time_s compté depuis le bord gauche de l'écran\n";
    }
    return h;
}

}  // namespace

std::string FrameCsv(const FrameSnapshot& s) {
    std::string text = Header(s);
    text.reserve(text.size() + 40 * kShownSamples);
    if (s.Spectrum) {
        text += "index,frequency_hz,magnitude\n";
        for (const SpectrumLine& l : SpectrumLines(s))
            text += std::to_string(l.Index) + "," + Number(l.FrequencyHz) + "," + Number(l.Magnitude) + "\n";
    } else {
        text += "index,time_s,volts,count\n";
        const auto shown = s.Shown();
        // An averaged frame keeps its fractional counts: the file holds the mean, not the pixels.
        for (int i = 0; s.Averaged() && i < kShownSamples; ++i) {
            const double count = s.Average[size_t(i)];
            text += std::to_string(i) + "," + Number(i * s.SecondsPerSample) + "," + Number(s.Volts(count)) + "," +
                    Number(count) + "\n";
        }
        for (int i = 0; !s.Averaged() && i < int(shown.size()); ++i) {
            const int count = shown[size_t(i)];
            text += std::to_string(i) + "," + Number(s.SecondsOf(i)) + "," + Number(s.Volts(count)) + "," +
                    std::to_string(count) + "\n";
        }
    }
    return text;
}

}  // namespace display
