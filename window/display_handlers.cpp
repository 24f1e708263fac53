// The window's mouse and view handlers hand over to the display layer.
#include "display/cursors.h"
#include "display/spectrum.h"
#include "window/fenetre.h"
#include "window/widgets.h"

// `::` names the display layer's free function; without it the lookup would stop at this member,
// which takes no argument.
void TFenetre::Im_CurseurClick() {
    ::Im_CurseurClick(*this);
}

void TFenetre::Im_CurseurMouseMove(int x, int y) {
    // The cross is set again at each move, before the display layer gets the position.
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
