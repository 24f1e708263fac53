/*
 * Turns a set of measurements into one line of CSV text. MeasuresRow flattens the general and
 * pulse measurements into a row and derives the period; AppendMeasuresLine then prints that row at
 * the end of the caller's string. The column names in MeasuresCsvHeader and the order of the puts
 * are kept in step by hand: a new column has to go in the same place in both.
 */
#include "recording/measures_csv.h"

#include <charconv>

#include "platform/csv_text.h"

namespace recording {

std::string MeasuresCsvHeader(const TRecordingHeader& h) {
    std::string s;
    s += "# Tarnvale " + h.Version + " : mesures\n";
    s += "# début : " + platform::IsoLocalTime(h.Started) + "\n";
    s += "# port : " + h.Port + "\n";
    s += "# time_s : secondes depuis le début (horloge monotone) ; champ vide : pas de valeur\n";
    s += "# rise_s, fall_s : 10 à 90 % ; « <x » : plus court qu'un échantillon (x secondes)\n";
    s += "time_s,frequency_hz,peak_to_peak_v,mean_v,rms_v,duty,period_s,min_v,max_v,"
         "top_v,base_v,amplitude_v,rise_s,fall_s,pos_width_s,neg_width_s,overshoot_pct,preshoot_pct,edges\n";
    return s;
}

TMeasuresRow MeasuresRow(double timeS, const display::TimeMeasures& m) {
    TMeasuresRow r;
    r.TimeS = timeS;
    r.FrequencyHz = m.FrequencyHz;
    r.PeakToPeakV = m.PeakToPeakV;
    r.MeanV = m.MeanV;
    r.RmsV = m.RmsV;
    r.Duty = m.DutyCycle;
    // 50 Hz gives 0.02 s; a missing or zero frequency leaves the period empty instead of dividing
    // by zero.
    if (m.FrequencyHz && *m.FrequencyHz > 0) r.PeriodS = 1.0 / *m.FrequencyHz;
    r.MinV = m.MinV;
    r.MaxV = m.MaxV;
    const display::PulseMeasures& p = m.Pulse;
    r.TopV = p.TopV;
    r.BaseV = p.BaseV;
    r.AmplitudeV = p.AmplitudeV;
    r.RiseS = p.RiseS;
    r.FallS = p.FallS;
    r.PositiveWidthS = p.PositiveWidthS;
    r.NegativeWidthS = p.NegativeWidthS;
    r.OvershootPct = p.OvershootPct;
    r.PreshootPct = p.PreshootPct;
    // Without an amplitude the field stays empty, so that a 0 here means edges were looked for and
    // none counted.
    if (p.AmplitudeV) r.Edges = p.RisingEdges + p.FallingEdges;
    return r;
}

void AppendMeasuresLine(std::string& out, const TMeasuresRow& r) {
    char buf[32];
    const auto t = std::to_chars(buf, buf + sizeof buf, r.TimeS, std::chars_format::fixed, 6);
    out.append(buf, t.ptr);
    const auto put = [&out](const std::optional<double>& v) {
        // The comma goes out even with no value, so an empty field still holds its column.
        out += ',';
        if (v) out += platform::CsvNumber(*v);
    };
    const auto transition = [&out](const std::optional<display::TransitionTime>& t) {
        out += ',';
        if (t) out += (t->Below ? "<" : "") + platform::CsvNumber(t->Seconds);
    };
    for (const auto& v : {r.FrequencyHz, r.PeakToPeakV, r.MeanV, r.RmsV, r.Duty, r.PeriodS, r.MinV, r.MaxV, r.TopV,
                          r.BaseV, r.AmplitudeV})
        put(v);
    transition(r.RiseS);
    transition(r.FallS);
    for (const auto& v : {r.PositiveWidthS, r.NegativeWidthS, r.OvershootPct, r.PreshootPct}) put(v);
    out += ',';
    if (r.Edges) out += std::to_string(*r.Edges);
    out += '\n';
}

}  // namespace recording
