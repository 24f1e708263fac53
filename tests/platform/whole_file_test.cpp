// Files written whole or not at all: the old file or the new one, never a part, and nothing
// left beside it when a write fails.
#include "platform/whole_file.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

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
    static fs::perms Mode(const fs::path& p) { return fs::symlink_status(p).permissions(); }

    // A device node of the kernel's memory devices (1, minor): made in the test's folder when
    // the test may make one (root), so that a faulty write can never replace the system's own;
    // /dev's when it cannot (it then cannot replace /dev's either).
    std::optional<fs::path> Device(const char* name, unsigned minor) const {
        const fs::path node = dir / name;
        if (::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, minor)) == 0) return node;
        if (::geteuid() == 0) return std::nullopt;
        return fs::path("/dev") / name;
    }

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
    const fs::path readOnly = dir / "lecture-seule.csv";
    Put(readOnly, "à garder\n");
    fs::permissions(readOnly, fs::perms(0444));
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
        // rename() would replace it, root's access() would let it through: its mode says no.
        {"a read-only file", readOnly, 10, 0, "permission refusée"},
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
        EXPECT_EQ(Content(readOnly), "à garder\n");
        EXPECT_EQ(Mode(readOnly), fs::perms(0444));
        EXPECT_TRUE(fs::is_directory(dir / "dossier"));
    }
}

TEST_F(WholeFileTest, DevicesFifosAndOpenDescriptorsAreWrittenInPlaceNeverReplaced) {
    const auto null = Device("null", 3), full = Device("full", 7);
    if (!null || !full) GTEST_SKIP() << "root without the right to make device nodes";
    const std::string data(200000, 'd');
    std::string reason;
    EXPECT_TRUE(platform::WriteWholeFile(null->string(), data, &reason)) << reason;
    // A device that refuses the data is a failure, told as the disk's.
    EXPECT_FALSE(platform::WriteWholeFile(full->string(), data, &reason));
    EXPECT_NE(reason.find("plus de place"), std::string::npos) << reason;
    for (const fs::path& node : {*null, *full}) {
        struct stat st {};
        ASSERT_EQ(::stat(node.c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << node << " was replaced";
    }

    // A FIFO: its reader gets every byte, and it stays a FIFO.
    const fs::path fifo = dir / "tube";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(::fcntl(reader, F_SETFL, 0), 0);
    // A read before any writer has come would see the end of the data at once, and the write
    // would then fill the pipe for good: the test keeps a writer of its own until the end.
    const int held = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(held, 0);
    std::string received;
    std::thread reading([&] {
        char buf[4096];
        for (ssize_t n; (n = ::read(reader, buf, sizeof buf)) > 0;) received.append(buf, size_t(n));
    });
    const bool toFifo = platform::WriteWholeFile(fifo.string(), data, &reason);
    ::close(held);
    reading.join();
    ::close(reader);
    EXPECT_TRUE(toFifo) << reason;
    EXPECT_EQ(received.size(), data.size());
    EXPECT_TRUE(fs::is_fifo(fifo));
    // Without a reader it would wait for one for good: refused at once instead.
    EXPECT_FALSE(platform::WriteWholeFile(fifo.string(), data, &reason));
    EXPECT_NE(reason.find("aucun programme ne lit"), std::string::npos) << reason;
    EXPECT_TRUE(fs::is_fifo(fifo));

    // An open descriptor named as /dev/stdout is: written where it stands, not reopened.
    const fs::path file = dir / "descripteur.csv";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "debut,", 6), 6);
    EXPECT_TRUE(platform::WriteWholeFile("/dev/fd/" + std::to_string(fd), "un,", &reason)) << reason;
    EXPECT_TRUE(platform::WriteWholeFile("/proc/self/fd/" + std::to_string(fd), "deux", &reason)) << reason;
    ::close(fd);
    EXPECT_EQ(Content(file), "debut,un,deux");
    const int readOnly = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_FALSE(platform::WriteWholeFile("/dev/fd/" + std::to_string(readOnly), "x", &reason));
    EXPECT_NE(reason.find("descripteur"), std::string::npos) << reason;
    ::close(readOnly);
    std::set<std::string> expected{"tube", "descripteur.csv"};
    for (const fs::path& node : {*null, *full})
        if (node.parent_path() == dir) expected.insert(node.filename().string());
    EXPECT_EQ(Names(), expected) << "nothing may be left beside them";
}

TEST_F(WholeFileTest, ALinkIsFollowedAndKeptWhileTheFileItPointsToIsReplaced) {
    fs::create_directory(dir / "cible");
    const fs::path target = dir / "cible" / "trame.csv";
    Put(target, "ancien\n");
    fs::permissions(target, fs::perms(0604));
    fs::create_symlink("cible/trame.csv", dir / "lien.csv");    // relative to the link's folder
    fs::create_symlink(dir / "lien.csv", dir / "lien-du-lien.csv");  // a link to a link
    fs::create_symlink("nouveau.csv", dir / "vers-nouveau.csv");  // to nothing yet
    std::string reason;
    ASSERT_TRUE(platform::WriteWholeFile((dir / "lien-du-lien.csv").string(), "nouveau\n", &reason)) << reason;
    EXPECT_TRUE(fs::is_symlink(dir / "lien-du-lien.csv"));
    EXPECT_TRUE(fs::is_symlink(dir / "lien.csv"));
    EXPECT_EQ(Content(target), "nouveau\n");
    EXPECT_EQ(Mode(target), fs::perms(0604)) << "the file pointed to keeps its mode";
    ASSERT_TRUE(platform::WriteWholeFile((dir / "vers-nouveau.csv").string(), "créé\n", &reason)) << reason;
    EXPECT_TRUE(fs::is_symlink(dir / "vers-nouveau.csv"));
    EXPECT_EQ(Content(dir / "nouveau.csv"), "créé\n");
    EXPECT_EQ(Names(), (std::set<std::string>{"cible", "lien.csv", "lien-du-lien.csv", "vers-nouveau.csv", "nouveau.csv"}));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "cible"), fs::directory_iterator()), 1);
}

TEST_F(WholeFileTest, ANameAsLongAsTheFileSystemAllowsIsWritten) {
    for (size_t length : {254u, 255u}) {
        const fs::path target = dir / std::string(length, 'l');
        std::string reason;
        EXPECT_TRUE(platform::CanWriteWholeFile(target.string(), &reason)) << length << ": " << reason;
        EXPECT_TRUE(platform::WriteWholeFile(target.string(), "x\n", &reason)) << length << ": " << reason;
        EXPECT_EQ(Content(target), "x\n");
    }
}

TEST_F(WholeFileTest, WhetherANameCanBeWrittenIsToldBeforehandAndTouchesNothing) {
    Put(dir / "ancien.csv", "ancien\n");
    Put(dir / "lecture-seule.csv", "ancien\n");
    fs::permissions(dir / "lecture-seule.csv", fs::perms(0444));
    const auto null = Device("null", 3);
    struct Case {
        const char* what;
        std::string path;
        const char* reason;  // nullptr: can be written
    } cases[] = {
        {"a new name", (dir / "trame.csv").string(), nullptr},
        {"an old file", (dir / "ancien.csv").string(), nullptr},
        {"a device", null ? null->string() : "/dev/null", nullptr},
        {"this folder", ".", "dossier"},
        {"a folder", dir.string(), "dossier"},
        {"a folder with its slash", dir.string() + "/", "dossier"},
        {"a folder that is not there", (dir / "parti" / "trame.csv").string(), "n'existe pas"},
        {"a file taken for a folder", (dir / "ancien.csv" / "trame.csv").string(), "pas un dossier"},
        {"a name too long", (dir / std::string(300, 'n')).string(), "trop long"},
        {"a read-only file", (dir / "lecture-seule.csv").string(), "permission refusée"},
    };
    const auto before = Names();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string reason;
        EXPECT_EQ(platform::CanWriteWholeFile(c.path, &reason), c.reason == nullptr) << reason;
        if (c.reason) {
            EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        }
    }
    EXPECT_EQ(Names(), before);
    EXPECT_EQ(Content(dir / "ancien.csv"), "ancien\n");
}

// In a sticky folder that everyone may write to, as /tmp, another user's link is a trap: the
// kernel would not follow it (protected symlinks), and neither do we. The caller's own link,
// and the folder owner's, are followed as anywhere else.
TEST_F(WholeFileTest, InASharedStickyFolderOnlyTheCallersOrTheFolderOwnersLinkIsFollowed) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
    const fs::path shared = dir / "partage";
    fs::create_directory(shared);
    ::chmod(shared.c_str(), 01777);
    const fs::path victim = dir / "a-moi.csv";
    Put(victim, "ancien\n");
    const uid_t other = 65534;  // nobody
    const struct {
        const char* what;
        const char* link;
        uid_t owner;
        bool followed;
    } cases[] = {
        {"another user's link", "piege.csv", other, false},
        {"the caller's own link", "mien.csv", ::geteuid(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Put(victim, "ancien\n");
        const fs::path link = shared / c.link;
        fs::create_symlink(victim, link);
        ASSERT_EQ(::lchown(link.c_str(), c.owner, c.owner), 0);
        std::string reason;
        EXPECT_EQ(platform::WriteWholeFile(link.string(), "nouveau\n", &reason), c.followed) << reason;
        EXPECT_EQ(platform::CanWriteWholeFile(link.string()), c.followed);
        platform::OutputTarget t;
        EXPECT_EQ(platform::CheckOutput(link.string(), &t), c.followed);
        EXPECT_EQ(Content(victim), c.followed ? "nouveau\n" : "ancien\n");
        if (!c.followed) {
            EXPECT_EQ(reason, "permission refusée");
        }
        EXPECT_TRUE(fs::is_symlink(link));
    }
    // Outside a sticky folder, another user's link is followed as before.
    const fs::path plain = dir / "lien-ordinaire.csv";
    fs::create_symlink(victim, plain);
    ASSERT_EQ(::lchown(plain.c_str(), other, other), 0);
    EXPECT_TRUE(platform::WriteWholeFile(plain.string(), "encore\n"));
    EXPECT_EQ(Content(victim), "encore\n");
}

// Outputs written as streams: the same policy, and two names for one file are one output.
TEST_F(WholeFileTest, AStreamOutputIsCheckedAsAWholeFileAndTwoNamesForOneFileAreOne) {
    const fs::path a = dir / "a.csv";
    Put(a, "x\n");
    fs::create_symlink("a.csv", dir / "lien-a.csv");
    const fs::path readOnly = dir / "lecture-seule.csv";
    Put(readOnly, "garde\n");
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    ASSERT_EQ(::mkfifo((dir / "tube").c_str(), 0600), 0);
    std::string reason;
    platform::OutputTarget t;
    // Read-only refused even for root; a FIFO that nobody reads refused at once.
    EXPECT_FALSE(platform::CheckOutput(readOnly.string(), &t, &reason));
    EXPECT_EQ(reason, "permission refusée");
    EXPECT_FALSE(platform::CheckOutput((dir / "tube").string(), &t, &reason));
    EXPECT_EQ(reason, "aucun programme ne lit ce tube");
    EXPECT_EQ(t.Fd, -1);
    const struct {
        const char* first;
        const char* second;
        bool same;
    } cases[] = {
        {"a.csv", "lien-a.csv", true},
        {"a.csv", "a.csv", true},
        {"nouveau.csv", "./nouveau.csv", true},
        {"a.csv", "nouveau.csv", false},
        {"nouveau.csv", "autre.csv", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " " + c.second);
        platform::OutputTarget first, second;
        const std::string one = (dir / c.first).string();
        const std::string two = std::string(c.second).starts_with("./") ? dir.string() + "/" + (c.second + 2)
                                                                          : (dir / c.second).string();
        ASSERT_TRUE(platform::CheckOutput(one, &first, &reason)) << reason;
        ASSERT_TRUE(platform::CheckOutput(two, &second, &reason)) << reason;
        EXPECT_EQ(platform::SameOutput(first, second), c.same);
    }
    // Standard output by two names: one descriptor.
    platform::OutputTarget out1, out2;
    ASSERT_TRUE(platform::CheckOutput("/dev/stdout", &out1, &reason)) << reason;
    ASSERT_TRUE(platform::CheckOutput("/dev/fd/1", &out2, &reason)) << reason;
    EXPECT_TRUE(platform::SameOutput(out1, out2));
    ::close(out1.Fd);
    ::close(out2.Fd);
    // Opened: a new file is created, an old one emptied in place through its link.
    platform::OutputTarget linked;
    ASSERT_TRUE(platform::CheckOutput((dir / "lien-a.csv").string(), &linked, &reason));
    const int fd = platform::OpenOutput(&linked, &reason);
    ASSERT_GE(fd, 0) << reason;
    ::close(fd);
    EXPECT_EQ(Content(a), "");
    EXPECT_TRUE(fs::is_symlink(dir / "lien-a.csv"));
    EXPECT_EQ(Content(readOnly), "garde\n");
}
