#include "app/display_check.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace app {

namespace {

bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// Qt's platforms in the order it tries them: "wayland;xcb", each with its own arguments after ':'.
bool NeedsADisplay(std::string_view platforms) {
    while (!platforms.empty()) {
        const size_t end = platforms.find(';');
        std::string_view name = platforms.substr(0, end);
        name = name.substr(0, name.find(':'));
        if (!name.empty() && name != "xcb" && !name.starts_with("wayland")) return false;
        if (end == std::string_view::npos) break;
        platforms.remove_prefix(end + 1);
    }
    return true;
}

}  // namespace

bool DisplayFound(int argc, char** argv) {
    std::string platforms = Set("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "";
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        // Qt takes "-platform NAME" and "--platform NAME", and wins over the environment.
        if ((a == "-platform" || a == "--platform") && i + 1 < argc) platforms = argv[i + 1];
    }
    if (!NeedsADisplay(platforms)) return true;
    return Set("DISPLAY") || Set("WAYLAND_DISPLAY");
}

const char* NoDisplayMessage() {
    return "tarnvale : aucun écran trouvé (ni DISPLAY ni WAYLAND_DISPLAY) : la fenêtre ne peut pas s'ouvrir.\n"
           "Sans écran : tarnvale --port PORT --capture FICHIER.csv (une trame) ou --record (un\n"
           "enregistrement) ; tarnvale --help : toutes les options.\n";
}

}  // namespace app
