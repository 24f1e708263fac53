// Whether the window can find a display, told before Qt looks for one: without one Qt ends the
// program with an abort and an English message.
#pragma once

namespace app {

// False when no platform of Qt's would find a display: QT_QPA_PLATFORM and -platform name none
// but xcb and wayland (or nothing), and neither DISPLAY nor WAYLAND_DISPLAY is set. Another
// platform (offscreen, vnc, eglfs...) is Qt's to try.
bool DisplayFound(int argc, char** argv);

// The French message for its absence, with the ways to use the program without a display.
const char* NoDisplayMessage();

}  // namespace app
