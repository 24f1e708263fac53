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
    s += "time_s,frequency_hz,peak_to_peak_v,mean_v,rms_v,duty,period_s,min_v,max_v\n";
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
    if (m.FrequencyHz && *m.FrequencyHz > 0) r.PeriodS = 1.0 / *m.FrequencyHz;
    r.MinV = m.MinV;
    r.MaxV = m.MaxV;
    return r;
}

void AppendMeasuresLine(std::string& out, const TMeasuresRow& r) {
    char buf[32];
    const auto t = std::to_chars(buf, buf + sizeof buf, r.TimeS, std::chars_format::fixed, 6);
    out.append(buf, t.ptr);
    for (const auto& v : {r.FrequencyHz, r.PeakToPeakV, r.MeanV, r.RmsV, r.Duty, r.PeriodS, r.MinV, r.MaxV}) {
        out += ',';
        if (v) out += platform::CsvNumber(*v);
    }
    out += '\n';
}

}  // namespace recording
