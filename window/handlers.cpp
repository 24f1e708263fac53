// Handlers of the main window's own controls, on the window thread: the logic is widget-free
// (acquisition/control_handlers.h, display/), shared with the tests; FERMER stops it all.
#include <QCoreApplication>

#include "acquisition/control_handlers.h"
#include "display/cursors.h"
#include "display/view_toggle.h"
#include "window/export_actions.h"
#include "window/fenetre.h"
#include "window/widgets.h"
#include "workers/workers.h"

void TFenetre::Ouvre_ComClick() {
    ::Ouvre_ComClick(*this);
}

void TFenetre::FrezBtnClick() {
    ::FrezBtnClick(*this);
}

void TFenetre::TmpDivChange() {
    ::TmpDivChange(*this);
}

void TFenetre::VDivChange() {
    ::VDivChange(*this);
}

void TFenetre::ScrollBar_TriggerChange() {
    Signal(Redraw);
}

void TFenetre::ButtonTrigClick() {
    ::ButtonTrigClick(*this);
}

void TFenetre::Im_CurseurClick() {
    ::Im_CurseurClick(*this);
}

void TFenetre::Im_CurseurMouseMove(int x, int y) {
    Im_Curseur->setCursor(Qt::CrossCursor);
    ::Im_CurseurMouseMove(*this, x, y);
}

void TFenetre::ButtonClick() {
    ::ButtonClick(*this);
}

void TFenetre::Button_NocurseurClick() {
    ::Button_NocurseurClick(*this);
}

void TFenetre::Button_Curseur1Click() {
    ::Button_Curseur1Click(*this);
}

void TFenetre::Button_Curseur2Click() {
    ::Button_Curseur2Click(*this);
}

void TFenetre::Button1Click() {
    if (Stopped()) return;
    // A recording ends whole before the acquisition does.
    if (auto* exports = window::ExportsOf(*this)) exports->StopRecording();
    workers::StopThreads(*this);
    emit Stopping();
    CloseAllBoxes();
    closing_ = true;
    close();
    // Boxes without an owner would otherwise keep the message loop alive.
    QCoreApplication::quit();
}
