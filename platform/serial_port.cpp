#include "platform/serial_port.h"

namespace tv {

SerialPort::SerialPort() : cancel_(std::make_shared<Event>(Event::Reset::Manual)) {}
SerialPort::~SerialPort() { Close(); }
std::string SerialPort::DevicePath(const std::string& name) { return name; }
bool SerialPort::Open(const std::string&, std::string*) { return false; }
bool SerialPort::IsOpen() const { return false; }
bool SerialPort::Configure(const SerialConfig&, std::string*) { return false; }
bool SerialPort::SetRts(bool) { return false; }
void SerialPort::Close() {}
void SerialPort::CancelPending() {}
TransferEnd SerialPort::Read(uint8_t*, size_t, uint32_t, Waitable*, size_t* got) {
    if (got) *got = 0;
    return TransferEnd::Failed;
}
TransferEnd SerialPort::Write(uint8_t, uint32_t, Waitable*) { return TransferEnd::Failed; }

}  // namespace tv
