// Handlers of the main window's own controls. They run on the window thread, never block
// (but FERMER), and leave the slow work to the control and display threads.
#include <QCoreApplication>
#include <QPushButton>

#include "window/fenetre.h"

void TFenetre::Ouvre_ComClick() {
    Signal(OpenRequest);
}

void TFenetre::FrezBtnClick() {
    if (!Connected) return;
    if (Running) {
        FrezBtn->setText(QStringLiteral("Oscille :)"));
        Running = 0;
    } else {
        FrezBtn->setText(QStringLiteral("Freeze ! :)"));
        Running = 1;
        Signal(Start);
    }
}

void TFenetre::TmpDivChange() {
    Running = 0;
    Signal(CalibreChange);
}

void TFenetre::VDivChange() {
    Running = 0;
    Signal(CalibreChange);
}

void TFenetre::ScrollBar_TriggerChange() {
    Signal(Redraw);
}

void TFenetre::ButtonTrigClick() {
    if (TriggerArmed) {
        TriggerArmed = 0;
        SetText(TControl::ButtonTrig, "Activer Trigger");
        Signal(TriggerCancel);
        Running = 1;
        Signal(Start);
    } else {
        TriggerArmed = 1;
        SetText(TControl::ButtonTrig, "Desactiver Trigger");
        Running = 0;
        Signal(TriggerArm);
    }
}

void TFenetre::Button1Click() {
    if (Stopped()) return;
    StopThreads();
    emit Stopping();
    CloseAllBoxes();
    closing_ = true;
    close();
    // Boxes without an owner would otherwise keep the message loop alive.
    QCoreApplication::quit();
}
