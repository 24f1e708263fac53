#include "display/refresh.h"

#include "window/instrument.h"

void RefreshDisplay(TInstrument&) {}
