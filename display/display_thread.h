// The display thread: one redraw of the scope screen per Redraw; signals DisplayExited as it ends.
#pragma once

class TInstrument;

void DisplayThread(TInstrument& f);
