// The port box's list: stable names first, each with what it leads to; dangling ones left out.
#include "window/port_list.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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

// A folder of stable names, as /dev/serial/by-id, with one that leads to an adapter's device (a
// pseudo-terminal stands for it); the folder goes with the test, whatever it leaves in it.
class PortList : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(mkdtemp(folder), nullptr) << std::strerror(errno);
        dir = folder;
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        device = ptsname(master);
        stable = dir + "/usb-FTDI_FT232R_USB_UART_A10KX3Y1-if00-port0";
        ASSERT_EQ(symlink(device.c_str(), stable.c_str()), 0);
    }
    void TearDown() override {
        if (!dir.empty()) std::filesystem::remove_all(dir);
        if (master >= 0) close(master);
    }

    char folder[32] = "/tmp/tarnvale-by-id-XXXXXX";
    std::string dir;
    int master = -1;
    std::string device;
    std::string stable;
};

TEST_F(PortList, StableNamesComeFirstAndLeadToTheirDevice) {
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
}

TEST_F(PortList, APortThatAFixedItemAlreadyNamesIsNotOfferedAgain) {
    const QString device = QString::fromStdString(this->device);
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
}

}  // namespace
