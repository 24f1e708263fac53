// Where the SCPI server listens: "[ADRESSE:]PORT" as --scpi (and --serve) take it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace remote {

inline constexpr const char* kDefaultListenHost = "127.0.0.1";
inline constexpr uint16_t kDefaultListenPort = 5025;

struct TListenAddress {
    std::string Host = kDefaultListenHost;  // numeric IPv4 or IPv6 ("::1"), or "localhost"
    uint16_t Port = kDefaultListenPort;      // 0: any free port (tests)

    // "127.0.0.1:5025", "[::1]:5025"
    std::string Text() const;
    bool Loopback() const;
};

// "5025", "0.0.0.0:5025", "[::]:5025", "localhost:5025". False with a French message.
bool ParseListenAddress(std::string_view text, TListenAddress* out, std::string* error);

// The warning for an address others can reach, on standard error (French); nothing on loopback.
std::string ExposedWarning(const TListenAddress& a);

}  // namespace remote
