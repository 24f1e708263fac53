/*
 * Formats floating-point numbers as text with a settable decimal separator. FloatToStrF sends
 * infinities and NaN to Special, clamps the digit counts and picks a form. Each form first has
 * ToDecimal round the value to a digit string and an exponent, then only places digits, zeros,
 * sign and separator. Fixed falls back on General when the whole part needs more digits than the
 * precision allows. The separator is one process-wide string, read at each call.
 */
#include "platform/number_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <QLocale>

namespace platform {

namespace {

std::string& Separator() {
    static std::string s = ".";
    return s;
}

// The most digits a long double carries; rounding works on this many decimal digits.
constexpr int kMaxDigits = 18;

// value = 0.Digits x 10^Exponent; Digits has no trailing zeros, and is empty for zero.
struct Decimal {
    bool Negative = false;
    int Exponent = 0;
    std::string Digits;
};

// Rounds half away from zero to at most `precision` significant digits and at most
// `decimals` digits after the separator, working on the value's 18 decimal digits.
Decimal ToDecimal(long double value, int precision, int decimals) {
    Decimal d;
    d.Negative = std::signbit(value);
    if (value == 0) return d;
    char buf[64];
    // One digit before the point and 17 after it make the 18 that the rounding below indexes.
    std::snprintf(buf, sizeof buf, "%.*Le", kMaxDigits - 1, std::fabs(value));
    // buf: "d.ddddddddddddddddde+XX"
    std::string digits;
    digits.reserve(kMaxDigits + 1);
    const char* p = buf;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') digits.push_back(*p);
    // printf puts one digit before the point, Decimal none, hence the + 1: 12.5 prints as 1.25e+01
    // and becomes Digits "125", Exponent 2.
    d.Exponent = std::atoi(p + 1) + 1;

    // Whole digits plus decimals, capped by the precision: 12.345 with 2 decimals keeps 2 + 2 = 4.
    // A negative count, as for 0.0004 with 2 decimals (-3 + 2), lies below the rounding place and
    // gives zero.
    const long long keepWide = std::min<long long>(precision, (long long)d.Exponent + decimals);
    if (keepWide < 0) {
        d.Exponent = 0;
        return d;
    }
    const int keep = int(std::min<long long>(keepWide, kMaxDigits));
    if (keep < kMaxDigits) {
        // With keep 0 the first digit alone decides: 0.006 with 2 decimals rounds up to 0.01,
        // while 0.004 leaves no digit and becomes zero.
        const bool up = digits[keep] >= '5';
        digits.resize(keep);
        if (up) {
            // The carry runs left through the nines: 9.996 with 2 decimals keeps "999", which
            // turns into "100" with the exponent raised from 1 to 2, so 10.00.
            int i = keep - 1;
            while (i >= 0 && digits[i] == '9') digits[i--] = '0';
            if (i >= 0) {
                ++digits[i];
            } else {
                // All nines, or no digit kept: 1 and zeros, one place higher.
                digits.assign(size_t(std::max(keep, 1)), '0');
                digits[0] = '1';
                ++d.Exponent;
            }
        }
    }
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    // Fixed places its digits by the exponent, so a value rounded to nothing must carry that of
    // zero.
    if (digits.empty()) d.Exponent = 0;
    d.Digits = std::move(digits);
    return d;
}

std::string Special(long double value) {
    if (std::isnan(value)) return "NAN";
    return value < 0 ? "-INF" : "INF";
}

std::string ExponentDigits(int exponent, int minDigits, bool plusSign) {
    std::string s = exponent < 0 ? "-" : (plusSign ? "+" : "");
    std::string n = std::to_string(std::abs(exponent));
    // The minimum counts digits only, not the sign: 3 with a minimum of 2 and a plus sign gives
    // "+03".
    if (int(n.size()) < minDigits) s.append(minDigits - n.size(), '0');
    return s + n;
}

// "d.ddd" + "E" + exponent, the mantissa cut or padded to `mantissaDigits` (0: as many as there are).
std::string ExponentForm(const Decimal& d, int mantissaDigits, int minExpDigits, bool plusSign) {
    std::string m = d.Digits.empty() ? "0" : d.Digits;
    // Only padding is done here, since ToDecimal has already cut the digits to the precision: 1500
    // at precision 4 gives "1.500".
    if (mantissaDigits > 0 && int(m.size()) < mantissaDigits) m.append(mantissaDigits - m.size(), '0');
    std::string s = (d.Negative && !d.Digits.empty()) ? "-" : "";
    s += m[0];
    if (m.size() > 1) s += Separator() + m.substr(1);
    const int exponent = d.Digits.empty() ? 0 : d.Exponent - 1;
    return s + "E" + ExponentDigits(exponent, minExpDigits, plusSign);
}

std::string General(long double value, int precision, int minExpDigits) {
    // So many decimals never limit the rounding, which leaves the precision alone to decide.
    const Decimal d = ToDecimal(value, precision, 9999);
    if (d.Digits.empty()) return "0";
    // 0.0001 has Exponent -3 and is still written out; 0.00001 has -4 and becomes "1E-5".
    if (d.Exponent > precision || d.Exponent < -3) return ExponentForm(d, 0, minExpDigits, false);
    std::string s = d.Negative ? "-" : "";
    const int n = int(d.Digits.size());
    if (d.Exponent <= 0) {
        return s + "0" + Separator() + std::string(-d.Exponent, '0') + d.Digits;
    }
    if (n <= d.Exponent) return s + d.Digits + std::string(d.Exponent - n, '0');
    return s + d.Digits.substr(0, d.Exponent) + Separator() + d.Digits.substr(d.Exponent);
}

std::string Fixed(long double value, int precision, int decimals) {
    // The exponent tested next is the rounded one: 999.6 at precision 3 becomes 1000, four whole
    // digits, and goes to General as "1E3".
    const Decimal d = ToDecimal(value, precision, decimals);
    // Too many whole digits for the precision: no fixed form.
    if (d.Exponent > precision) return General(value, precision, 0);
    // A negative value that rounds to zero loses its sign: -0.004 with 2 decimals is "0.00".
    std::string s = (d.Negative && !d.Digits.empty()) ? "-" : "";
    const int n = int(d.Digits.size());
    if (d.Exponent <= 0) {
        s += "0";
    } else {
        s += d.Digits.substr(0, std::min(n, d.Exponent));
        if (n < d.Exponent) s.append(d.Exponent - n, '0');
    }
    if (decimals > 0) {
        std::string frac;
        // A negative position stands for a zero between separator and first digit: 0.05 has
        // Exponent -1, so positions -1 and 0 give "05".
        for (int pos = d.Exponent; int(frac.size()) < decimals; ++pos)
            frac += (pos >= 0 && pos < n) ? d.Digits[pos] : '0';
        s += Separator() + frac;
    }
    return s;
}

}  // namespace

std::string FloatToStrF(long double value, FloatFormat format, int precision, int digits) {
    if (!std::isfinite(value)) return Special(value);
    precision = std::clamp(precision, 1, kMaxDigits);
    switch (format) {
    case FloatFormat::Fixed:
        return Fixed(value, precision, std::clamp(digits, 0, kMaxDigits));
    case FloatFormat::Exponent:
        // Here `digits` is the least number of exponent digits, whereas Fixed takes it as the
        // number of decimals.
        return ExponentForm(ToDecimal(value, precision, 9999), precision, std::clamp(digits, 0, 4), true);
    case FloatFormat::General:
        break;
    }
    return General(value, precision, std::clamp(digits, 0, 4));
}

std::string FloatToStr(long double value) { return FloatToStrF(value, FloatFormat::General, 15, 0); }

void SetDecimalSeparator(std::string separator) { Separator() = std::move(separator); }
const std::string& DecimalSeparator() { return Separator(); }
void UseSystemDecimalSeparator() { Separator() = QLocale::system().decimalPoint().toStdString(); }

}  // namespace platform
