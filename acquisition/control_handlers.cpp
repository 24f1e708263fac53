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

void TmpDivChange(TInstrument& f) {
    f.Running = 0;
    f.Signal(CalibreChange);
}

void VDivChange(TInstrument& f) {
    f.Running = 0;
    f.Signal(CalibreChange);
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
