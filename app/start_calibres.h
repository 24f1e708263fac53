// --time and --volts in the window: the calibres it starts at, picked as the user picks them.
#pragma once

#include <optional>

class TFenetre;

namespace app {

// Picks the time and voltage calibres (items of TmpDiv and VDiv) once the board is open and
// acquiring, one at a time, through the same signal as a pick of the user's, so that the handler
// runs and the board gets the calibre. A box that shows its item already is left alone.
void PickStartCalibres(TFenetre& w, std::optional<int> timeItem, std::optional<int> voltItem);

}  // namespace app
