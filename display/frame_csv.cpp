/*
 * Turns a frame snapshot into one CSV string: Header writes the '#' lines, then FrameCsv adds the
 * column names and the rows. Both choose their branch from the same snapshot fields, so a new kind
 * of view has to be handled in each, or the header would describe other rows than those that
 * follow. Nothing is kept between calls.
 */
#include "display/frame_csv.h"

#include <charconv>
#include <ctime>

#include "display/frame_measures.h"
#include "platform/csv_text.h"

namespace display {

namespace {

std::string Header(const FrameSnapshot& s) {
    std::string h;
    h += std::string("# Tarnvale : la trame de l'écran, vue ") + (s.Spectrum ? "spectre" : "temporelle") + "\n";
    // Both calibre indices are used unchecked, so the snapshot must carry valid ones.
    h += std::string("# calibre de temps : ") + kTimeCalibreItems[size_t(s.TimeIndex)] + "\n";
    h += std::string("# calibre de tension : ") + kVoltCalibreItems[size_t(s.VoltIndex)] + "\n";
    h += "# secondes par échantillon : " + platform::CsvNumber(s.SecondsPerSample) + "\n";
    h += "# volts par unité : " + platform::CsvNumber(s.VoltsPerCount) + "\n";
    h += "# date et heure : " + platform::IsoLocalTime(s.Taken) + "\n";
    const int level = s.TriggerLevelCount();
    h += "# niveau de déclenchement : " + platform::CsvNumber(s.Volts(level)) + " V (unité " + std::to_string(level) +
         "), déclenchement " + (s.TriggerArmed ? "armé" : "non armé") + "\n";
    // Seven lines are written by now and each branch below adds exactly two, which makes the 9 of
    // kCsvHeaderLines; a line added to one branch only would break readers that skip a fixed
    // number.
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
        // Zoomed out on a recording, the columns' first samples (Mesures reads them all).
        const std::string where =
            s.Where.empty() ? ""
                            : " (" + s.Where +
                                  (s.Reading && s.SamplesPerColumn > 1 ? ", 1 échantillon sur " + std::to_string(s.SamplesPerColumn) : "") +
                                  ")";
        // An average mixes frames that were each cut at their own trigger point, so no single
        // range of sample numbers can be given for it.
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
    // Only an estimate of 40 bytes a row to spare reallocations; longer rows still fit, as the
    // string grows.
    text.reserve(text.size() + 40 * kShownSamples);
    if (s.Spectrum) {
        text += "index,frequency_hz,magnitude\n";
        // The transform is computed again here from the snapshot's samples, so the rows do not
        // depend on pixel heights.
        for (const SpectrumLine& l : SpectrumLines(s))
            text += std::to_string(l.Index) + "," + platform::CsvNumber(l.FrequencyHz) + "," +
                    platform::CsvNumber(l.Magnitude) + "\n";
    } else {
        text += "index,time_s,volts,count\n";
        const auto shown = s.Shown();
        // An averaged frame keeps its fractional counts: the file holds the mean, not the pixels.
        const int rows = s.Averaged() ? kShownSamples : int(shown.size());
        for (int i = 0; i < rows; ++i) {
            // Held as a double so that whole and averaged counts go through the same conversion:
            // at 0.04 V per unit, count 153 gives 25 × 0.04 = 1 V.
            const double count = s.Averaged() ? s.Average[size_t(i)] : double(shown[size_t(i)]);
            text += std::to_string(i) + "," + platform::CsvNumber(s.SecondsOf(i)) + "," +
                    platform::CsvNumber(s.Volts(count)) + "," + platform::CsvNumber(count) + "\n";
        }
    }
    return text;
}

}  // namespace display
