// The one option table: parsed, checked against the modes, told by the usage and the manual.
#include "headless/options.h"

#include <fstream>
#include <sstream>

#include <QRegularExpression>
#include <gtest/gtest.h>

#include "headless/builtin_modes.h"
#include "headless/modes.h"

using headless::TCommandLine;

namespace {

// Runs both stages on one argument list. The program name goes first because Parse takes the whole
// command line, and Check runs only on a line that Parse accepted. Both get the same error string,
// so it holds the words of whichever stage refused.
bool Checked(const QStringList& args, QString* error) {
    TCommandLine line;
    return headless::Parse(QStringList{"tarnvale"} + args, &line, error) && headless::Check(line, error);
}

}  // namespace

// Each row is a full command line with the verdict expected and a fragment of the message. The
// fragment matters on the refused rows: it ties the refusal to its reason, so a row turned down by
// some other rule still fails. The options that take numbers have rows on both sides of their
// limits: a duration of 1e9 passes, 1e10 does not.
TEST(HeadlessOptions, EachOptionGoesWithItsModesAndIsToldOffElsewhereInFrench) {
    const struct {
        QStringList args;
        bool ok;
        const char* said;
    } cases[] = {
        {{"--port", "P", "--open", "--time", "1 ms"}, true, ""},
        {{"--port", "P", "--record", "a.csv", "--record-measures", "b.csv", "--every", "0.5", "--duration", "3"}, true, ""},
        {{"--port", "P", "--capture", "-", "--trigger", "0.5", "--timeout", "2"}, true, ""},
        {{"--trigger", "0.5"}, false, "--trigger ne sert qu'avec --capture"},
        {{"--duration", "2"}, false, "--duration ne sert qu'avec --record ou --record-measures"},
        {{"--port", "P", "--record", "a.csv", "--every", "1"}, false, "il ne sert qu'avec --record-measures"},
        {{"--port", "P", "--record", "a.csv", "--capture", "b.csv"}, false, "ne vont pas ensemble"},
        {{"--port", "P", "--capture", "a.csv", "--open"}, false, "--open ne va pas avec --capture, qui n'ouvre pas de fenêtre"},
        {{"--record", "a.csv"}, false, "--record demande --port"},
        {{"--port", "P", "--record-measures", "a.csv", "--every", "1e-9"}, false, "--every demande au moins 0.01 s"},
        {{"--port", "P", "--record-measures", "a.csv", "--every", "0,01"}, true, ""},
        {{"--port", "P", "--record", "a.csv", "--duration", "0"}, false, "--duration demande un nombre de secondes"},
        // Past about 31 years, nanoseconds would wrap: refused, not a run that ends at once.
        {{"--port", "P", "--record", "a.csv", "--duration", "1e10"}, false, "--duration demande au plus 1000000000 s"},
        {{"--port", "P", "--record", "a.csv", "--duration", "1e9"}, true, ""},
        {{"--port", "P", "--record-measures", "a.csv", "--every", "9.3e9"}, false, "--every demande au plus 1000000000 s"},
        {{"--port", "P", "--capture", "a.csv", "--timeout", "1e300"}, false, "--timeout demande au plus 1000000000 s"},
        {{"--port", "P", "--capture", "a.csv", "--trigger", "abc"}, false, "\"abc\""},
        {{"--time", "3 ms"}, false, "\"0.15 ms\""},
        {{"--port=P", "--record=a.csv", "--time=1s"}, true, ""},
        {{"--port", "--record", "a.csv"}, false, "il manque la valeur de --port"},
        {{"--frobnicate"}, false, "option inconnue : --frobnicate"},
        {{"--convert", "a.csv", "b.sr"}, true, ""},
        {{"--convert", "a.csv"}, false, "--convert demande deux fichiers"},
        {{"--convert", "a.csv", "b.sr", "--port", "P"}, false, "--convert ne va pas avec --port"},
        {{"--port", "P", "--record", "a.csv", "--convert", "a.csv", "b.sr"}, false, "--convert ne va pas avec --port"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        // A fresh string for each row: a message left by the row before could otherwise satisfy
        // this one.
        QString error;
        EXPECT_EQ(Checked(c.args, &error), c.ok) << error.toStdString();
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.said))) << error.toStdString();
    }
}

// The table returned by Options() is the reference here: an option added to it without a word in
// the usage or in man/tarnvale.1 fails this test.
TEST(HeadlessOptions, TheUsageAndTheManualTellEveryOptionOfTheTable) {
    const QString usage = headless::Usage();
    // The manual is read from the source tree, through a path fixed when the test is built, so the
    // tree must still be there when it runs.
    std::ifstream in(TARNVALE_SOURCE_DIR "/man/tarnvale.1");
    std::stringstream man;
    man << in.rdbuf();
    // A file that cannot be opened reads as empty text; stopping here gives one clear failure
    // instead of one for each option.
    ASSERT_FALSE(man.str().empty());
    for (const headless::OptionSpec& o : headless::Options()) {
        const std::string name = o.Name;
        EXPECT_TRUE(usage.contains(QString::fromLatin1(o.Name))) << name;
        // The short form is asked of the usage only, by the check just above.
        if (name == "-h") continue;
        // The manual escapes its dashes.
        std::string escaped;
        // Each dash becomes a backslash and a dash, so "--every" is searched for as "\-\-every".
        for (char ch : name) escaped += ch == '-' ? std::string("\\-") : std::string(1, ch);
        EXPECT_NE(man.str().find(escaped), std::string::npos) << name << " is not in man/tarnvale.1";
    }
    // Every form of the usage's synopsis is in the manual's, each of its options there too.
    const std::string text = man.str();
    // Without a SYNOPSIS heading, from is npos, the largest size_t, and the assertion below stops
    // the test before substr is given a bad start.
    const size_t from = text.find(".SH SYNOPSIS"), to = text.find(".SH DESCRIPTION");
    ASSERT_LT(from, to);
    const std::string synopsis = text.substr(from, to - from);
    // Only the usage's text before the window options' heading counts as its forms, so options
    // described further down are not demanded of the manual's synopsis.
    const QString forms = usage.left(usage.indexOf(QStringLiteral("Avec la fenêtre :")));
    ASSERT_FALSE(forms.isEmpty());
    // The match is greedy and takes inner dashes, so "--record-measures" comes out whole and not
    // as "--record". Two dashes are required, which leaves "-h" out.
    auto named = QRegularExpression(QStringLiteral("--[a-z-]+")).globalMatch(forms);
    while (named.hasNext()) {
        std::string escaped;
        for (char ch : named.next().captured().toStdString()) escaped += ch == '-' ? std::string("\\-") : std::string(1, ch);
        EXPECT_NE(synopsis.find(escaped), std::string::npos) << escaped << " is in the usage's forms, not in the manual's SYNOPSIS";
    }
    // Each option's help in its column, the calibres' lists filled in.
    EXPECT_TRUE(usage.contains("  --every SECONDES    une ligne de mesures par intervalle")) << usage.toStdString();
    EXPECT_TRUE(usage.contains("\"0.15 ms\"")) << usage.toStdString();
    // A brace left in the text would be a placeholder that was not filled in.
    EXPECT_FALSE(usage.contains("{")) << usage.toStdString();
}

// DueInterval works on a grid that starts at next and advances by every: due is the last grid
// point not after now, and following is the one after it. With next 1000 and now 1999, nine whole
// intervals of 100 have passed, so due is 1900 and following 2000.
TEST(HeadlessEvery, MissedIntervalsGiveOneLineForTheLatestNotABurst) {
    const int64_t every = 100;
    const struct {
        int64_t next, now, due, following;
    } cases[] = {
        {1000, 1000, 1000, 1100},  // on time
        {1000, 1050, 1000, 1100},  // a little late
        {1000, 1999, 1900, 2000},  // nine intervals missed: one line, for the latest
        {1000, 1'000'000, 1'000'000, 1'000'100},
    };
    for (const auto& c : cases) {
        // The following time is counted from the grid, not from now: at 1050 it is 1100 and not
        // 1150, so small delays do not add up from line to line.
        const auto [due, following] = headless::DueInterval(c.next, c.now, every);
        EXPECT_EQ(due, c.due) << c.now;
        EXPECT_EQ(following, c.following) << c.now;
    }
}
