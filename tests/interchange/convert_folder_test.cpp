// `tarnvale --convert` never destroys a user's file: a numbered part never replaces a file that
// was there, the input is never an output, and a conversion that fails or is stopped by a
// signal leaves the folder exactly as it was (no part, no hidden temporary file).
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <QProcess>
#include <gtest/gtest.h>

#include "interchange/convert.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"

namespace {

namespace fs = std::filesystem;

// Every name of the folder, hidden ones too, with its content (a link: where it points).
std::map<std::string, std::string> Contents(const fs::path& folder) {
    std::map<std::string, std::string> all;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (e.is_symlink()) {
            all[name] = "-> " + fs::read_symlink(e.path()).string();
            continue;
        }
        std::ifstream in(e.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        all[name] = text.str();
    }
    return all;
}

// A fast-calibre recording of `runs` unbroken runs of `samples` each ("0.5 ms"), a pause
// between two.
std::string Runs(int runs, int samples, int firstSamples = -1) {
    std::string s = std::string("# Tarnvale ") + TARNVALE_VERSION +
                    " : enregistrement continu\nblock,index,time_s,volts,count\n"
                    "# calibres : temps 0.5 ms, tension 5 V, 5e-06 s par échantillon, 0.1562 V par unité\n";
    for (int r = 0; r < runs; ++r) {
        if (r > 0) s += "# pause : " + std::to_string(r) + ".000000 s, gel\n# reprise : " + std::to_string(r) + ".500000 s\n";
        const int n = r == 0 && firstSamples >= 0 ? firstSamples : samples;
        for (int i = 0; i < n; ++i)
            s += std::to_string(r) + "," + std::to_string(i) + "," + std::to_string(r + 0.5) + ",0.1562,129\n";
    }
    return s;
}

struct Ended {
    int Code = -1;
    bool Normal = false;
    std::string Err;
};

// The real program, through bash for a limit of its own (`ulimit -f`) when one is given.
Ended Convert(const fs::path& folder, const std::string& in, const std::string& out, const std::string& limits = "") {
    QProcess p;
    p.setWorkingDirectory(QString::fromStdString(folder.string()));
    const QString bin = QString::fromLocal8Bit(std::getenv("TARNVALE_BIN"));
    if (limits.empty()) {
        p.start(bin, {"--convert", QString::fromStdString(in), QString::fromStdString(out)});
    } else {
        p.start("bash", {"-c", QString::fromStdString(limits) + "; exec \"$0\" --convert \"$1\" \"$2\"", bin,
                         QString::fromStdString(in), QString::fromStdString(out)});
    }
    Ended r;
    if (!p.waitForFinished(60000)) return r;
    r.Normal = p.exitStatus() == QProcess::NormalExit;
    r.Code = p.exitCode();
    r.Err = p.readAllStandardError().toStdString();
    return r;
}

TEST(ConvertFolderTest, AFailedOrRefusedConversionLeavesTheFolderExactlyAsItWas) {
    const struct {
        const char* name;
        std::string csv;
        const char* out;
        std::map<std::string, std::string> there;  // beside r.csv before the run
        std::string link;                          // the name of a link to r.csv, when there is one
        std::string limits;
        int code;
        const char* said;
    } cases[] = {
        {"a part's name is the user's file", Runs(2, 20), "r.wav", {{"r-1.wav", "à moi"}}, "", "", interchange::kNotWritten,
         "r-1.wav : un fichier de ce nom existe déjà"},
        {"a part's name is the user's link", Runs(3, 20), "r.sr", {}, "r-2.sr", "", interchange::kNotWritten,
         "r-2.sr : un fichier de ce nom existe déjà"},
        {"the output is a link to the input", Runs(1, 20), "x.wav", {}, "x.wav", "", interchange::kNotWritten,
         "c'est l'entrée elle-même"},
        {"the second part fails (a file size limit, as a full disk)", Runs(2, 2000, 20), "r.wav", {},
         "", "ulimit -f 4; trap '' XFSZ", interchange::kNotWritten, "fichier trop gros"},
        {"more parts than a conversion writes", Runs(1001, 1), "r.wav", {}, "", "", interchange::kCannotHold,
         "1001 parties sans interruption"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder("tarnvale-convert-folder");
        std::ofstream(folder.Path() / "r.csv") << c.csv;
        for (const auto& [name, text] : c.there) std::ofstream(folder.Path() / name) << text;
        if (!c.link.empty()) fs::create_symlink("r.csv", folder.Path() / c.link);
        const auto before = Contents(folder.Path());
        const Ended r = Convert(folder.Path(), "r.csv", c.out, c.limits);
        EXPECT_TRUE(r.Normal) << r.Err;
        EXPECT_EQ(r.Code, c.code) << r.Err;
        EXPECT_NE(r.Err.find(c.said), std::string::npos) << r.Err;
        EXPECT_TRUE(Contents(folder.Path()) == before) << "the folder changed: " << r.Err;
    }
}

TEST(ConvertFolderTest, NumberedPartsAreWrittenWhereTheirNamesAreFree) {
    TempFolder folder("tarnvale-convert-folder");
    std::ofstream(folder.Path() / "r.csv") << Runs(3, 20);
    std::ofstream(folder.Path() / "r.wav") << "à moi";  // the stem's own name is no part's
    const Ended r = Convert(folder.Path(), "r.csv", "r.wav");
    ASSERT_EQ(r.Code, interchange::kConverted) << r.Err;
    for (const char* part : {"r-1.wav", "r-2.wav", "r-3.wav"}) EXPECT_TRUE(fs::exists(folder.Path() / part)) << part;
    EXPECT_EQ(Contents(folder.Path()).at("r.wav"), "à moi");
    EXPECT_EQ(Contents(folder.Path()).size(), 5u) << "no temporary file left";
}

// SIGTERM once the first part is being written: the program ends by itself with 143 and the
// folder holds what it held, nothing more.
TEST(ConvertFolderTest, SigtermMidwayEndsWith143AndLeavesTheFolderExactlyAsItWas) {
    TempFolder folder("tarnvale-convert-folder");
    std::ofstream(folder.Path() / "r.csv") << Runs(1000, 100);  // as many parts as a conversion writes
    const auto before = Contents(folder.Path());
    QProcess p;
    p.setWorkingDirectory(QString::fromStdString(folder.Path().string()));
    p.start(QString::fromLocal8Bit(std::getenv("TARNVALE_BIN")), {"--convert", "r.csv", "r.wav"});
    ASSERT_TRUE(p.waitForStarted(5000));
    const auto writing = [&] {
        for (const auto& e : fs::directory_iterator(folder.Path()))
            if (e.path().filename().string() != "r.csv") return true;
        return false;
    };
    ASSERT_TRUE(WaitUntil(writing, std::chrono::seconds(30))) << "no file came";
    kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(30000));
    const std::string err = p.readAllStandardError().toStdString();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << "killed by the signal instead of stopping: " << err;
    EXPECT_EQ(p.exitCode(), 128 + SIGTERM) << err;
    EXPECT_NE(err.find("conversion arrêtée par SIGTERM : aucun fichier n'est écrit"), std::string::npos) << err;
    EXPECT_TRUE(Contents(folder.Path()) == before) << "the folder changed";
}

}  // namespace
