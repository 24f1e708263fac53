#include "acquisition/apply_calibres.h"

#include "instrument/instrument.h"
#include "platform/number_format.h"

void ApplyCalibres(TInstrument& f) {
    f.TimeIndex = f.TmpDivItem.load();
    f.VoltIndex = f.VDivItem.load();
    f.Ui.SetText(TControl::LabelY0, "0 V");
    // The labels stand beside the grid lines two divisions (64 counts) above and below 0 V.
    const long double perCount = f.VoltCalibres[f.VoltIndex].VoltsPerCount;
    f.Ui.SetText(TControl::LabelY1, platform::FloatToStrF(perCount * 64, platform::FloatFormat::Fixed, 4, 2) + " V");
    f.Ui.SetText(TControl::LabelYM1, platform::FloatToStrF(perCount * -64, platform::FloatFormat::Fixed, 4, 2) + " V");
    // A frozen acquisition resumed with the pick already (TmpDivChange): a freeze clicked since
    // holds. Armed, the acquisition resumes once the capture is over, as it always has.
    if (f.Running || f.TriggerArmed) {
        f.Running = 1;
        f.Signal(Start);
    } else {
        // No block will tell the stream's readers that these calibres are in force (a remote
        // client waits for them): a nudge does.
        if (f.Blocks) f.Blocks->Nudge();
    }
}
