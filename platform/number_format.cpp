#include "platform/number_format.h"

#include <QLocale>

namespace tv {

namespace {
std::string& Separator() {
    static std::string s = ".";
    return s;
}
}  // namespace

std::string FloatToStrF(long double, FloatFormat, int, int) { return {}; }
std::string FloatToStr(long double) { return {}; }
void SetDecimalSeparator(std::string separator) { Separator() = std::move(separator); }
const std::string& DecimalSeparator() { return Separator(); }
void UseSystemDecimalSeparator() { Separator() = QLocale::system().decimalPoint().toStdString(); }

}  // namespace tv
