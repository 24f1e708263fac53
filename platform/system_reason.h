// The system's reason for a failure (an errno value), in French words a user can act on.
#pragma once

#include <string>

namespace platform {

// "plus de place sur le disque", "permission refusée", ...; the system's own text for the rare
// codes without words of ours.
std::string SystemReason(int err);

}  // namespace platform
