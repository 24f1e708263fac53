// A size in bytes as the user reads it, the same in the window and on a terminal: octets with
// decimal prefixes and four significant digits ("512 o", "1.234 ko", "12.35 Mo", "1.500 Go"),
// the decimal separator the user's.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

std::string ByteSize(double bytes);

}  // namespace platform
