/*
 * Turns the text of the trigger options into settings, applies them to the instrument, and words
 * the related messages and tooltips. TakeTriggerOption reads one option at a time into a
 * TriggerChoice without touching the instrument; ApplyTriggerChoice then sets the fields that were
 * given. The level stays in volts until that second step, because its bar position depends on the
 * voltage calibre selected then. Bar positions run opposite to counts (position = 256 - count),
 * and count 128 is 0 V; the parsing and the tooltips both rely on this.
 */
#include "display/trigger_options.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <span>

#include "display/trigger_state.h"
#include "instrument/block_record.h"
#include "instrument/instrument.h"
#include "platform/number_format.h"

namespace display {

std::optional<TriggerMode> TriggerModeNamed(const std::string& text) {
    if (text == "auto") return TriggerMode::Auto;
    if (text == "normal") return TriggerMode::Normal;
    if (text == "unique") return TriggerMode::Unique;
    return std::nullopt;
}

std::optional<TriggerSlope> TriggerSlopeNamed(const std::string& text) {
    if (text == "montant") return TriggerSlope::Rising;
    if (text == "descendant") return TriggerSlope::Falling;
    return std::nullopt;
}

std::optional<int> TriggerColumnOfText(const std::string& text) {
    std::string t = text;
    // Spaces go first, so that "50 %" ends in its sign and becomes "50".
    t.erase(std::remove(t.begin(), t.end(), ' '), t.end());
    if (!t.empty() && t.back() == '%') t.pop_back();
    // One or two digits and nothing else: std::stoi below can then neither throw nor give a
    // negative number. "100" stops here, "95" at the limit of 90.
    if (t.empty() || t.size() > 2 || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const int percent = std::stoi(t);
    if (percent > 90) return std::nullopt;
    return TriggerColumnOfPercent(percent);
}

// At 0.01 V a count, 0.5 V is count 178, hence bar position 78. The scale must be positive, as it
// divides.
std::optional<int> TriggerBarOfVolts(double volts, double voltsPerCount) {
    if (!std::isfinite(volts) || voltsPerCount <= 0) return std::nullopt;
    const double count = 128 + volts / voltsPerCount;
    if (count < 0.5 || count > 255.5) return std::nullopt;
    // The clamp matters at the upper edge: a count of 255.5 is accepted but rounds to 256, which
    // would give position 0; it becomes 255, position 1.
    return 256 - std::clamp(int(std::lround(count)), 1, 255);
}

bool TakeTriggerOption(const std::string& name, const std::string& value, TriggerChoice& choice, std::string& error) {
    // Cleared first, so that a false with an empty `error` can only mean a name that is none of
    // the four.
    error.clear();
    if (name == "--trigger-mode") {
        // Assigned before it is tested: a wrong value also erases a mode taken earlier. Slope and
        // position behave alike, while LevelVolts changes only on success.
        choice.Mode = TriggerModeNamed(value);
        if (!choice.Mode) error = "--trigger-mode demande auto, normal ou unique, pas \"" + value + "\"";
        return choice.Mode.has_value();
    }
    if (name == "--trigger-slope") {
        choice.Slope = TriggerSlopeNamed(value);
        if (!choice.Slope) error = "--trigger-slope demande montant ou descendant, pas \"" + value + "\"";
        return choice.Slope.has_value();
    }
    if (name == "--trigger-position") {
        choice.Column = TriggerColumnOfText(value);
        if (!choice.Column) error = "--trigger-position demande un pourcentage entier de 0 à 90, pas \"" + value + "\"";
        return choice.Column.has_value();
    }
    if (name == "--trigger-level") {
        // Volts as --trigger takes them: "0.5", "-1.2 V", "300 mV", with a point or a comma.
        std::string t = value;
        t.erase(std::remove(t.begin(), t.end(), ' '), t.end());
        std::replace(t.begin(), t.end(), ',', '.');
        double scale = 1.0;
        // Tested before the lone V, since "300mV" ends in V too and would be left as "300m". The
        // size test keeps the subtraction from wrapping on a shorter text.
        if (t.size() >= 2 && t.compare(t.size() - 2, 2, "mV") == 0) {
            scale = 1e-3;
            t.resize(t.size() - 2);
        } else if (!t.empty() && t.back() == 'V') {
            t.pop_back();
        }
        // The character set keeps out what strtod would otherwise accept, such as "inf", "nan" or
        // hexadecimal. The cast is needed because std::isdigit is undefined for negative char
        // values, which accented letters can give.
        const bool digits = !t.empty() && (std::isdigit(static_cast<unsigned char>(t.back())) || t.back() == '.') &&
                            t.find_first_not_of("0123456789.+-eE") == std::string::npos;
        char* end = nullptr;
        const double v = digits ? std::strtod(t.c_str(), &end) : NAN;
        // strtod stops at the first character it cannot use, so "1.2.3" passes the character test
        // but ends early and is refused here. "1e999" overflows to infinity and is refused as
        // well.
        if (!digits || end != t.c_str() + t.size() || !std::isfinite(v)) {
            error = "--trigger-level demande un niveau en volts (\"0.5\", \"-1.2 V\", \"300 mV\"), pas \"" + value + "\"";
            return false;
        }
        choice.LevelVolts = v * scale;
        return true;
    }
    return false;
}

bool ApplyTriggerChoice(TInstrument& f, const TriggerChoice& choice, std::string& error) {
    // The level goes first because it is the only setting that can be refused: on false, nothing
    // of the choice has been applied.
    if (choice.LevelVolts) {
        const double perCount = f.VoltCalibre().VoltsPerCount;
        const auto bar = TriggerBarOfVolts(*choice.LevelVolts, perCount);
        if (!bar) {
            // The limits named are counts 1 and 255: at 0.01 V a count, -1.27 V to 1.27 V.
            // TriggerBarOfVolts accepts half a count beyond either.
            error = "niveau de déclenchement impossible à ce calibre : de " +
                    platform::FloatToStrF((1 - 128) * perCount, platform::FloatFormat::Fixed, 4, 2) + " V à " +
                    platform::FloatToStrF((255 - 128) * perCount, platform::FloatFormat::Fixed, 4, 2) + " V";
            return false;
        }
        SetTriggerBar(f, *bar);
    }
    if (choice.Slope) SetTriggerSlope(f, *choice.Slope);
    if (choice.Column) SetTriggerColumn(f, *choice.Column);
    if (choice.Mode) SetTriggerMode(f, *choice.Mode);
    return true;
}

// The accepted words and the limit of 90 are written out again here; a change to the parsers above
// must be carried into this text.
std::string TriggerOptionsUsage() {
    return "  --trigger-mode auto|normal|unique\n"
           "                      auto : chaque bloc (par défaut) ; normal : seulement les blocs où le\n"
           "                      signal traverse le niveau ; unique : le premier, puis tout s'arrête\n"
           "  --trigger-slope montant|descendant\n"
           "                      le sens de la traversée (montant par défaut)\n"
           "  --trigger-position POURCENT\n"
           "                      où la traversée se place sur l'écran, de 0 (le début, par défaut) à 90\n"
           "  --trigger-level NIVEAU\n"
           "                      le niveau en volts (\"0.5\", \"-1.2 V\", \"300 mV\") : la position la plus\n"
           "                      proche de la barre de déclenchement\n";
}

std::optional<TriggerPoint> BlockTrigger(const TBlockRecord& block, const TriggerSettings& s) {
    if (block.Length != kBlockRecordSamples) return std::nullopt;
    const TriggerPoint p = FindTrigger(std::span<const uint8_t>(block.Samples, block.Length), AnywhereInBlock(s));
    // FindTrigger returns a point even when there is no crossing, so Found has to be tested before
    // the point is passed on.
    if (!p.Found) return std::nullopt;
    return p;
}

std::string TriggerLine(uint64_t block, int sample) {
    return "# déclenchement : bloc " + std::to_string(block) + ", échantillon " + std::to_string(sample);
}

std::string TriggerLevelTip(int position, double voltsPerCount) {
    // The inverse of TriggerBarOfVolts: position 78 is count 178, 50 above the middle, so 0.50 V
    // at 0.01 V a count.
    const int level = 256 - position;
    return "Niveau de déclenchement : " + platform::FloatToStrF((level - 128) * voltsPerCount, platform::FloatFormat::Fixed, 4, 2) +
           " V\nLa trace part de sa traversée, sur la pente choisie\n(clic droit sur l'écran : Déclenchement)";
}

std::string SensitivityTip(int sensitivity, double voltsPerCount) {
    // A width rather than a level, so 128 is not subtracted: 5 counts at 0.01 V are ± 0.05 V.
    return "Sensibilité : ± " + platform::FloatToStrF(sensitivity * voltsPerCount, platform::FloatFormat::Fixed, 4, 2) +
           " V autour du niveau\nUne traversée va d'un bord à l'autre de cette bande,\nlentement ou d'un échantillon au "
           "suivant ;\nle bruit qui reste dedans ne déclenche pas,\net chaque passage ne compte qu'une fois";
}

std::string NoTriggerText(double seconds, uint64_t blocks) {
    return "aucun déclenchement en " + platform::FloatToStr(seconds) + " s (" + std::to_string(blocks) + " blocs)";
}

}  // namespace display
