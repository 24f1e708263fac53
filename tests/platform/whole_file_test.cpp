// Files written whole or not at all: the old file or the new one, never a part, and nothing
// left beside it when a write fails.
#include "platform/whole_file.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

class WholeFileTest : public ::testing::Test {
protected:

    std::set<std::string> Names() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
        return names;
    }
    static std::string Content(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void Put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

    TempFolder folder{"tarnvale-whole"};
    const fs::path& dir = folder.Path();
};

// A limit on the size of any file this process writes, as a full disk would stop it; the
// signal it raises is ignored, so that write() reports EFBIG instead.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit r = old_;
        r.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &r);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit old_{};
    void (*oldHandler_)(int);
};

}  // namespace

TEST_F(WholeFileTest, WritesANewFileAndReplacesAnOldOneWholeKeepingItsMode) {
    const fs::path target = dir / "trame.csv";
    std::string reason;
    ASSERT_TRUE(platform::WriteWholeFile(target.string(), "a,b\n1,2\n", &reason)) << reason;
    EXPECT_EQ(Content(target), "a,b\n1,2\n");
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0666 & ~mask)) << "a new file gets what open() gives";

    fs::permissions(target, fs::perms(0640));
    const std::string longer(200000, 'x');
    ASSERT_TRUE(platform::WriteWholeFile(target.string(), longer, &reason)) << reason;
    EXPECT_EQ(Content(target), longer);
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0640)) << "a replaced file keeps its mode";
    EXPECT_EQ(Names(), std::set<std::string>{"trame.csv"}) << "a temporary file was left behind";
}

TEST_F(WholeFileTest, AFailedWriteChangesNothingOnDiskAndSaysWhyInFrench) {
    const fs::path old = dir / "ancien.csv";
    Put(old, "ancien contenu\n");
    fs::create_directory(dir / "dossier");
    struct Case {
        const char* what;
        fs::path target;
        size_t bytes;
        rlim_t limit;  // 0: none
        const char* reason;
    } cases[] = {
        {"a folder that vanished", dir / "parti" / "trame.csv", 10, 0, "n'existe pas"},
        {"a name that is a folder", dir / "dossier", 10, 0, "dossier"},
        {"a name too long", dir / std::string(300, 'n'), 10, 0, "trop long"},
        {"the disk filling up in the middle, over an old file", old, 1 << 20, 4096, "trop gros"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = Names();
        std::string reason;
        bool written;
        {
            std::unique_ptr<FileSizeLimit> limit;
            if (c.limit) limit = std::make_unique<FileSizeLimit>(c.limit);
            written = platform::WriteWholeFile(c.target.string(), std::string(c.bytes, 'z'), &reason);
        }
        EXPECT_FALSE(written);
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        EXPECT_EQ(Names(), before) << "no file and no part of one may be left";
        EXPECT_EQ(Content(old), "ancien contenu\n");
        EXPECT_TRUE(fs::is_directory(dir / "dossier"));
    }
}
