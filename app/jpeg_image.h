// Decoding of the splash banner with the JPEG library's own API.
#pragma once

#include <QByteArray>
#include <QImage>
#include <string>

// A null image when the data is not a JPEG image the library can read; *error tells why.
namespace app {

QImage DecodeJpeg(const QByteArray& data, std::string* error = nullptr);

}  // namespace app
