// Files written whole or not at all: the data goes to a temporary file in the target's own
// folder, is flushed to the disk, and only then takes the target's name in one rename. A reader
// sees the old file or the new one, never a part; a failure leaves the folder as it was.
//
// What is not a plain file is never replaced: a device, a FIFO or an open descriptor
// (/dev/stdout, /dev/fd/N) is written in place, and a symbolic link is followed, so that the
// file it points to is replaced and the link stays. A file without the right to write it
// (mode 0444, say) is refused, even for root, whom rename would let through.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// False on failure, with *reason (when given) the system's reason in French words.
bool WriteWholeFile(const std::string& path, std::string_view data, std::string* reason = nullptr);

// Whether WriteWholeFile may write `path` now: the folder is there and writable, the name is
// no folder, fits the file system and is not read-only. Asked before long work, so that a wrong
// name is told at once; opens and creates nothing (a FIFO's reader would take an open and close
// for the end of its data).
bool CanWriteWholeFile(const std::string& path, std::string* reason = nullptr);

}  // namespace platform
