// --time and --volts in the window: the calibres it starts at, picked as the user picks them.
#pragma once

class QComboBox;

namespace app {

// Picks `item` in `box` the first time the box is enabled (the calibre boxes are, once the
// board is open), through the same signal as a pick of the user's, so that the handler runs and
// the board gets the calibre. Nothing when the box shows `item` already.
void PickOnceEnabled(QComboBox* box, int item);

}  // namespace app
