/*
 * Turns a byte count into a short text by choosing a decimal unit, scaling to it and leaving
 * FloatToStrF as many decimals as make four significant digits.
 */
#include "platform/byte_size.h"

#include <algorithm>
#include <cmath>

#include "platform/number_format.h"

namespace platform {

std::string ByteSize(double bytes) {
    // The negated test also catches NaN, which becomes 0 like a negative size.
    if (!(bytes >= 0)) bytes = 0;
    if (bytes < 999.5) return FloatToStrF(bytes, FloatFormat::Fixed, 15, 0) + " o";
    static constexpr struct {
        double Scale;
        const char* Unit;
    } kUnits[] = {{1e3, "ko"}, {1e6, "Mo"}, {1e9, "Go"}, {1e12, "To"}};
    auto u = std::begin(kUnits);
    // 999 960 o is "1.000 Mo", not "1000 ko": the unit goes up where the rounding would.
    while (u + 1 != std::end(kUnits) && bytes >= (u + 1)->Scale * 0.99995) ++u;
    const double scaled = bytes / u->Scale;
    // The factor anticipates rounding: 9.9996 counts as 10, giving "10.00" and not "10.000".
    const int whole = scaled < 1 ? 0 : int(std::floor(std::log10(scaled * 1.00005)));
    return FloatToStrF(scaled, FloatFormat::Fixed, 15, std::max(0, 3 - whole)) + " " + u->Unit;
}

}  // namespace platform
