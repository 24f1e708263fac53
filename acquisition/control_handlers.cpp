#include "acquisition/control_handlers.h"

#include "instrument/instrument.h"

void Ouvre_ComClick(TInstrument& f) {
    f.Signal(OpenRequest);
}

void FrezBtnClick(TInstrument& f) {
    if (!f.Connected) return;
    if (f.Running) {
        f.Ui.SetText(TControl::FrezBtn, "Oscille :)");
        f.Running = 0;
    } else {
        f.Ui.SetText(TControl::FrezBtn, "Freeze ! :)");
        f.Running = 1;
        f.Signal(Start);
    }
}

namespace {

// The run in progress ends by itself once it sees the calibres picked differ from those in use
// (acquisition's RunAcquisition), and the control thread applies them. Running keeps saying
// what the user wants: a frozen acquisition resumes with the pick, as it always has, and a
// freeze clicked after the pick but before the control thread applied it holds. Clearing
// Running here instead let a resume or a Start right after the pick (a script's *RST, another
// client's :RUN) set it again before the run had looked, and the pick was never applied.
void CalibrePicked(TInstrument& f) {
    if (!f.Running && !f.TriggerArmed && f.Connected) {
        f.Ui.SetText(TControl::FrezBtn, "Freeze ! :)");
        f.Running = 1;
    }
    f.Signal(CalibreChange);
}

}  // namespace

void TmpDivChange(TInstrument& f) {
    CalibrePicked(f);
}

void VDivChange(TInstrument& f) {
    CalibrePicked(f);
}

void ButtonTrigClick(TInstrument& f) {
    if (f.TriggerArmed) {
        f.TriggerArmed = 0;
        f.Ui.SetText(TControl::ButtonTrig, "Activer Trigger");
        f.Signal(TriggerCancel);
        f.Running = 1;
        f.Signal(Start);
    } else {
        f.TriggerArmed = 1;
        f.Ui.SetText(TControl::ButtonTrig, "Desactiver Trigger");
        f.Running = 0;
        f.Signal(TriggerArm);
    }
}
