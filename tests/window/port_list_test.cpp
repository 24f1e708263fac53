// The port box's list: stable names first, each with what it leads to; dangling ones left out.
#include "window/port_list.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <QSerialPortInfo>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

std::vector<window::TSystemPort> SystemPorts() {
    std::vector<window::TSystemPort> system;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        system.push_back({info.systemLocation(), info.description()});
    return system;
}

TEST(PortList, StableNamesComeFirstAndLeadToTheirDevice) {
    char folder[] = "/tmp/tarnvale-by-id-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr) << std::strerror(errno);
    const std::string dir = folder;
    // A pseudo-terminal stands for the adapter's device.
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string device = ptsname(master);
    const std::string stable = dir + "/usb-FTDI_FT232R_USB_UART_A10KX3Y1-if00-port0";
    ASSERT_EQ(symlink(device.c_str(), stable.c_str()), 0);
    ASSERT_EQ(symlink("/dev/ttyUSB-unplugged", (dir + "/usb-gone-if00-port0").c_str()), 0);  // dangling
    const int file = open((dir + "/not-a-link").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    close(file);

    const auto ports = window::AvailablePorts({}, QString::fromStdString(dir), SystemPorts());
    ASSERT_FALSE(ports.empty());
    EXPECT_EQ(ports.front().Path.toStdString(), stable) << "opened by its stable name, not the device of the moment";
    EXPECT_TRUE(ports.front().Shown.startsWith(QString::fromStdString(stable)));
    EXPECT_NE(ports.front().Shown, ports.front().Path) << "no description";
    for (const auto& p : ports) {
        EXPECT_FALSE(p.Path.contains("gone")) << "a dangling name is offered";
        EXPECT_FALSE(p.Path.contains("not-a-link"));
    }
    // Then every port the system lists.
    EXPECT_EQ(ports.size(), 1 + static_cast<size_t>(QSerialPortInfo::availablePorts().size()));

    unlink(stable.c_str());
    unlink((dir + "/usb-gone-if00-port0").c_str());
    unlink((dir + "/not-a-link").c_str());
    rmdir(folder);
    close(master);
}

TEST(PortList, APortThatAFixedItemAlreadyNamesIsNotOfferedAgain) {
    char folder[] = "/tmp/tarnvale-by-id-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr) << std::strerror(errno);
    const std::string dir = folder;
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const QString device = QString::fromLocal8Bit(ptsname(master));
    const std::string stable = dir + "/usb-FTDI_FT232R_USB_UART_A10KX3Y1-if00-port0";
    ASSERT_EQ(symlink(device.toLocal8Bit().constData(), stable.c_str()), 0);

    // COM1 and COM2 are /dev/ttyS0 and /dev/ttyS1, whether this machine has them or not; a
    // typed item names the adapter's device, which its stable name leads to as well.
    const std::vector<window::TSystemPort> system = {
        {"/dev/ttyS0", "ttyS0"}, {"/dev/ttyS1", ""}, {"/dev/ttyS4", "16550A"}, {device, "pts"}};
    struct Case {
        const char* what;
        QStringList fixed;
        QStringList offered;
    } cases[] = {
        {"no fixed item", {}, {QString::fromStdString(stable), "/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS4", device}},
        {"COM1 and COM2", {"COM1", "COM2"}, {QString::fromStdString(stable), "/dev/ttyS4", device}},
        {"COM5 and the device itself", {"COM5", device}, {"/dev/ttyS0", "/dev/ttyS1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QStringList offered;
        for (const auto& p : window::AvailablePorts(c.fixed, QString::fromStdString(dir), system)) offered << p.Path;
        EXPECT_EQ(offered, c.offered);
    }
    unlink(stable.c_str());
    rmdir(folder);
    close(master);
}

}  // namespace
