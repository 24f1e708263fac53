// The window's mouse and view handlers hand over to the display layer.
#include "window/fenetre.h"
#include "window/widgets.h"

void TFenetre::Im_CurseurClick() {}
void TFenetre::Im_CurseurMouseMove(int, int) {
    Im_Curseur->setCursor(Qt::CrossCursor);
}
void TFenetre::ButtonClick() {}
void TFenetre::Button_NocurseurClick() {}
void TFenetre::Button_Curseur1Click() {}
void TFenetre::Button_Curseur2Click() {}
