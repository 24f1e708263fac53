// Files written whole or not at all: the data goes to a temporary file in the target's own
// folder, is flushed to the disk, and only then takes the target's name in one rename. A reader
// sees the old file or the new one, never a part; a failure leaves the folder as it was.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// False on failure, with *reason (when given) the system's reason in French words.
bool WriteWholeFile(const std::string& path, std::string_view data, std::string* reason = nullptr);

}  // namespace platform
