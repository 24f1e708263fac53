// The last port that opened, kept in the user's config folder (the test run's own: the test
// main points XDG_CONFIG_HOME at a folder of its own).
#include "window/settings.h"

#include <filesystem>
#include <fstream>

#include <QStandardPaths>
#include <gtest/gtest.h>

#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Built anew from the environment at each call. A path can't be made from a null pointer, so SetUp
// checks the variable before its first use.
fs::path SettingsFile() {
    return fs::path(std::getenv("XDG_CONFIG_HOME")) / "Tarnvale" / "tarnvale.conf";
}

// Each test starts and ends without the Tarnvale config folder, so no remembered port passes from
// one to the next.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("XDG_CONFIG_HOME"), nullptr);
        // rfind with position 0 can match only at the start, so this tests the prefix. It has to
        // come before remove_all, which deletes the folder.
        ASSERT_EQ(std::string(std::getenv("XDG_CONFIG_HOME")).rfind("/tmp/", 0), 0u) << "never the user's own";
        fs::remove_all(SettingsFile().parent_path());
    }
    void TearDown() override { fs::remove_all(SettingsFile().parent_path()); }
    TempFolder folder{"tarnvale-ports"};
    // Refers into `folder`, which must therefore stay declared before it.
    const fs::path& dir = folder.Path();
};

}  // namespace

TEST_F(SettingsTest, TheLastPortComesBackOnlyWhileItStillExists) {
    EXPECT_FALSE(window::RememberedPort().has_value()) << "nothing remembered yet";
    const fs::path device = dir / "ttyUSB7";
    // An empty ordinary file is enough to play the device, because what counts is that the path
    // exists.
    std::ofstream(device) << "";
    struct Case {
        QString port;
        bool exists;
    } cases[] = {
        {QString::fromStdString(device.string()), true},
        {QStringLiteral("COM2"), true},
        {QStringLiteral("COM1"), true},
        {QString::fromStdString((dir / "ttyACM3").string()), false},
    };
    // The COM names come back although the test creates no file for them, while ttyACM3, a path
    // never created, does not. The settings file is written in all four cases, so the missing port
    // is dropped when read, not when remembered.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port.toStdString());
        window::RememberPort(c.port);
        EXPECT_TRUE(fs::exists(SettingsFile())) << "written to the config folder";
        EXPECT_EQ(window::RememberedPort(), c.exists ? std::optional<QString>(c.port) : std::nullopt);
    }
    // Remembered again because the loop's last case replaced it.
    window::RememberPort(QString::fromStdString(device.string()));
    fs::remove(device);
    EXPECT_FALSE(window::RememberedPort().has_value()) << "the adapter was unplugged";
}

TEST_F(SettingsTest, ABrokenOrUnwritableSettingsFileIsIgnored) {
    const QString port = QString::fromStdString((dir / "ttyUSB0").string());
    // The port exists, so a value that survives the spoiled file is a valid answer.
    std::ofstream(dir / "ttyUSB0") << "";
    struct Case {
        const char* what;
        std::function<void()> spoil;
    } cases[] = {
        {"a folder in the file's place", [] { fs::create_directories(SettingsFile()); }},
        {"a file in the folder's place",
         [] {
             // Only the parent is created as a folder; a plain file then takes the name Tarnvale,
             // so no settings file can be made beneath it.
             fs::create_directories(SettingsFile().parent_path().parent_path());
             std::ofstream(SettingsFile().parent_path()) << "x";
         }},
        {"binary garbage", [] {
             fs::create_directories(SettingsFile().parent_path());
             // The length is given because the text holds a zero byte, where a string built from
             // the pointer alone would end.
             std::ofstream(SettingsFile(), std::ios::binary) << std::string("[port\n\xff\xfe\0=\x01[[", 12);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the previous case's leftovers, be they a folder or a plain file.
        fs::remove_all(SettingsFile().parent_path());
        c.spoil();
        window::RememberPort(port);  // no crash, at most a warning
        const auto back = window::RememberedPort();
        // Getting nothing back is accepted too, since the file may be impossible to write.
        if (back) {
            EXPECT_EQ(*back, port) << "whatever comes back is a port that exists";
        }
        window::RememberFolder(QString::fromStdString(dir.string()));
        (void)window::RememberedFolder();
    }
}
