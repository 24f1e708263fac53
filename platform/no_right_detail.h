// What to tell a user whom the system refuses a port: who may use it, read from the device
// node itself, and the remedy that would help that user.
#pragma once

#include <string>

namespace platform {

struct DeviceRights {
    std::string Owner;        // the device's owner, by name (or number)
    std::string Group;        // its group, by name (or number)
    bool RootGroup = false;   // that group is root's: never one to join
    unsigned Mode = 0;        // its permission bits (0660, 0600, ...)
    bool Listed = false;      // the user is a member of that group in the system's lists
    bool InSession = false;   // ... and this program already runs with it
};

// The detail under the refusal, plain French text starting "accès refusé : ".
std::string NoRightDetail(const DeviceRights& rights);

}  // namespace platform
