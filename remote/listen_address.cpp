/*
 * Turns the listen option's text into a host and port, writes them back as text, and warns when
 * the host is not loopback. Parsing works on a local copy and assigns the result only after each
 * check passes, so a refused text leaves the caller's address untouched.
 */
#include "remote/listen_address.h"

#include <arpa/inet.h>

#include <charconv>

namespace remote {

std::string TListenAddress::Text() const {
    const bool v6 = Host.find(':') != std::string::npos;
    return (v6 ? "[" + Host + "]" : Host) + ":" + std::to_string(Port);
}

bool TListenAddress::Loopback() const {
    if (Host == "localhost" || Host == "::1") return true;
    in_addr a{};
    return inet_pton(AF_INET, Host.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

bool ParseListenAddress(std::string_view text, TListenAddress* out, std::string* error) {
    TListenAddress a;
    std::string_view port = text;
    if (!text.empty() && text.front() == '[') {
        const size_t close = text.find("]:");
        if (close == std::string_view::npos) {
            *error = "adresse IPv6 sans « ]:PORT » : " + std::string(text);
            return false;
        }
        // For "[::1]:5025", close is 4, giving host "::1" and port "5025".
        a.Host = std::string(text.substr(1, close - 1));
        // The last colon splits, so an unbracketed "::1:5025" also works; with no colon the
        // default host stays.
        port = text.substr(close + 2);
    } else if (const size_t colon = text.rfind(':'); colon != std::string_view::npos) {
        a.Host = std::string(text.substr(0, colon));
        port = text.substr(colon + 1);
    }
    unsigned value = 0;
    const auto r = std::from_chars(port.data(), port.data() + port.size(), value);
    // The end-pointer test refuses trailing characters such as "5025x"; 70000 fits an unsigned but
    // fails the range test.
    if (port.empty() || r.ec != std::errc() || r.ptr != port.data() + port.size() || value > 65535) {
        *error = "port invalide (0 à 65535 attendu) : " + std::string(text);
        return false;
    }
    a.Port = static_cast<uint16_t>(value);
    // An empty host, as in ":5025", is refused here.
    if (a.Host != "localhost") {
        in_addr v4{};
        in6_addr v6{};
        if (inet_pton(AF_INET, a.Host.c_str(), &v4) != 1 && inet_pton(AF_INET6, a.Host.c_str(), &v6) != 1) {
            *error = "adresse invalide (une adresse IP numérique ou localhost attendue) : " + a.Host;
            return false;
        }
    }
    *out = a;
    return true;
}

std::string ExposedWarning(const TListenAddress& a) {
    if (a.Loopback()) return {};
    return "tarnvale : attention, le contrôle à distance écoute sur " + a.Text() +
           " : quiconque peut joindre cette adresse peut piloter la carte.\n";
}

}  // namespace remote
