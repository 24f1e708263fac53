// Number texts as the readouts show them: fixed with a given number of decimals, exponent
// with a given number of significant digits, and the general form with up to 15 significant
// digits. Rounding is half away from zero; the decimal separator is the user's.
#pragma once

#include <string>

namespace platform {

enum class FloatFormat { General, Exponent, Fixed };

// FloatToStrF(v, Fixed, 4, 2) -> "-0.16"; FloatToStrF(v, Exponent, 2, 2) -> "2.0E-02".
std::string FloatToStrF(long double value, FloatFormat format, int precision, int digits);
// General form, up to 15 significant digits: "0.0003", "3E-6", "0".
std::string FloatToStr(long double value);

void SetDecimalSeparator(std::string separator);
const std::string& DecimalSeparator();
// Takes the separator of the system's locale (QLocale::system()).
void UseSystemDecimalSeparator();

}  // namespace platform
