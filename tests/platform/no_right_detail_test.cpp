// The detail under a refused port: the remedy must be one that would help this user.
#include "platform/no_right_detail.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

using platform::DeviceRights;

namespace {

// The fourth value of each row is the port's mode in octal. A group helps when its digit grants
// both read and write: 0660 does, while 0620 and 0640 do not, even for a session that already has
// the group. Root's group is excluded whatever its mode.
TEST(NoRightDetail, NamesAGroupOnlyWhenJoiningItWouldHelp) {
    // Each row lists words the text must hold and words it must not. The second list matters as
    // much: a user who has already joined gains nothing from usermod, and a udev rule is no remedy
    // when the mode already lets the session in.
    const struct {
        const char* what;
        DeviceRights rights;
        std::vector<const char*> said;
        std::vector<const char*> notSaid;
    } cases[] = {
        {"a group with read and write, not joined",
         {"root", "dialout", false, 0660, false, false},
         {"groupe dialout", "sudo usermod -aG dialout $USER", "se reconnecter"},
         {"udev"}},
        {"the same on Arch",
         {"root", "uucp", false, 0660, false, false},
         {"groupe uucp", "sudo usermod -aG uucp $USER"},
         {"dialout", "udev"}},
        {"joined since the session began",
         {"root", "dialout", false, 0660, true, false},
         {"groupe dialout", "membre", "se reconnecter", "newgrp dialout"},
         {"usermod", "udev"}},
        {"root's alone",
         {"root", "root", true, 0600, false, false},
         {"aucun groupe", "propriétaire root", "groupe root", "droits 0600", "règle udev", "droits nécessaires"},
         {"dialout", "usermod"}},
        {"root's group, even with read and write: not one to join",
         {"root", "root", true, 0660, false, false},
         {"aucun groupe", "droits 0660", "règle udev"},
         {"usermod", "dialout"}},
        {"a group that may only write (a terminal's tty group)",
         {"alice", "tty", false, 0620, false, false},
         {"aucun groupe", "propriétaire alice", "groupe tty", "droits 0620", "règle udev"},
         {"usermod"}},
        {"a group that may only read",
         {"root", "dialout", false, 0640, true, true},
         {"aucun groupe", "droits 0640", "règle udev"},
         {"usermod"}},
        {"the group would do and the session has it: something else refuses",
         {"root", "dialout", false, 0660, true, true},
         {"par le système", "groupe dialout", "droits 0660"},
         {"usermod", "udev"}},
        {"everyone may: something else refuses",
         {"root", "root", true, 0666, false, false},
         {"par le système", "droits 0666"},
         {"usermod", "udev", "aucun groupe"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string detail = platform::NoRightDetail(c.rights);
        // rfind with position 0 can match only at the start, so this checks that the text begins
        // with these words.
        EXPECT_EQ(detail.rfind("accès refusé", 0), 0u) << detail;
        // Fragments are searched rather than whole sentences, so wording around them may change
        // without breaking a row.
        for (const char* words : c.said) EXPECT_NE(detail.find(words), std::string::npos) << words << " not in: " << detail;
        for (const char* words : c.notSaid) EXPECT_EQ(detail.find(words), std::string::npos) << words << " in: " << detail;
        EXPECT_EQ(detail.find('\n'), std::string::npos) << "plain text on one line";
    }
}

}  // namespace
