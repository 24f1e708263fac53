// Reading SCPI: messages out of a byte stream, units out of a message, mnemonics' two forms.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "remote/scpi_parser.h"

namespace {

// One framer takes the pieces in order, so a message cut between two pieces is joined again. Text
// still waiting for its newline after the last piece is not returned.
std::vector<std::string> Frame(const std::vector<std::string>& pieces, int* overflows = nullptr) {
    remote::TMessageFramer f;
    std::vector<std::string> messages;
    int over = 0;
    for (const std::string& p : pieces)
        f.Feed(p, [&](std::string_view m) { messages.emplace_back(m); }, [&] { ++over; });
    if (overflows) *overflows = over;
    return messages;
}

TEST(Framer, ANewlineEndsAMessageOutsideBlocks) {
    using V = std::vector<std::string>;
    EXPECT_EQ(Frame({"*IDN?\n*OPC?\n"}), (V{"*IDN?", "*OPC?"}));
    // The second message never gets its newline, so "*OPC?" stays in the framer and only the first
    // comes out.
    EXPECT_EQ(Frame({"*ID", "N?\n*O", "PC?"}), (V{"*IDN?"}));
    EXPECT_EQ(Frame({"A \"x\ny\"\nB\n"}), (V{"A \"x", "y\"", "B"}));  // a quote left open ends there
    // "#13" announces one length digit, then 3 bytes: the newline within "a\nb" is data, and the
    // one after it ends the message.
    EXPECT_EQ(Frame({"A #13a\nb\nB\n"}), (V{"A #13a\nb", "B"}));
    // The length "03" comes in a later piece than its "#2". The first three newlines fill the
    // block and the fourth ends the message.
    EXPECT_EQ(Frame({"A #2", "03", "\n\n\n", "\n"}), (V{"A #203\n\n\n"}));
    // No digit follows the "#", so no block starts and the newline ends the message as usual.
    EXPECT_EQ(Frame({"A #H1F\n"}), (V{"A #H1F"}));
}

TEST(Framer, ALineTooLongIsDroppedUpToItsNewline) {
    int overflows = 0;
    const std::string big(remote::kMaxMessageBytes + 10, 'x');
    // "tail" still belongs to the line already over the limit, so it goes with it, and the whole
    // line counts as one overflow.
    const auto got = Frame({"*IDN?\n", big.substr(0, 100), big.substr(100), "tail\n*OPC?\n"}, &overflows);
    EXPECT_EQ(got, (std::vector<std::string>{"*IDN?", "*OPC?"}));
    EXPECT_EQ(overflows, 1);
}

TEST(Parser, UnitsHeadersAndParameters) {
    // The last ";" lies within the 5 bytes of "#15ab;cd", so it separates nothing: four units, not
    // five.
    const auto units = remote::ParseMessage(" :trig:lev -1.5e-1 MV ;*IDN?; SWE?;:CHAN1:SCAL MAX, 'it''s', #15ab;cd");
    ASSERT_EQ(units.size(), 4u);
    EXPECT_TRUE(units[0].Absolute);
    EXPECT_EQ(units[0].Mnemonics, (std::vector<std::string>{"TRIG", "LEV"}));
    ASSERT_EQ(units[0].Parameters.size(), 1u);
    // The suffix is kept apart and does not scale the number: -0.15, not -0.00015.
    EXPECT_DOUBLE_EQ(units[0].Parameters[0].Value, -0.15);
    EXPECT_EQ(units[0].Parameters[0].Suffix, "MV");
    EXPECT_TRUE(units[1].Common);
    EXPECT_TRUE(units[1].Query);
    EXPECT_FALSE(units[2].Absolute);
    EXPECT_EQ(units[2].Mnemonics, (std::vector<std::string>{"SWE"}));
    ASSERT_EQ(units[3].Parameters.size(), 3u);
    EXPECT_EQ(units[3].Parameters[0].Text, "MAX");
    EXPECT_EQ(units[3].Parameters[1].Text, "it's");
    EXPECT_EQ(units[3].Parameters[2].Kind, remote::TParameter::TKind::Block);
    EXPECT_EQ(units[3].Parameters[2].Text, "ab;cd");
}

TEST(Parser, WhatCannotBeRead) {
    for (const char* bad : {":", ";", "*", "A:", "A::B", "A B,", "A 'x", "A #3ab", "A 1.2.3", "A ?", "A? ?", ":*IDN?"}) {
        SCOPED_TRACE(bad);
        bool anyError = false;
        // One unit with -102 is enough, whatever the others hold.
        for (const auto& u : remote::ParseMessage(bad)) anyError = anyError || u.Error == -102;
        EXPECT_TRUE(anyError);
    }
}

TEST(Mnemonics, ShortOrLongFormOnly) {
    struct {
        const char* Pattern;
        const char* Written;
        bool Matches;
        int Suffix;
    } cases[] = {
        {"TIMebase", "TIM", true, 1},      {"TIMebase", "TIMEBASE", true, 1}, {"TIMebase", "TIME", false, 1},
        {"TIMebase", "TI", false, 1},      {"CHANnel#", "CHAN1", true, 1},    {"CHANnel#", "CHANNEL2", true, 2},
        {"CHANnel#", "CHAN", true, 1},     {"TIMebase", "TIM1", false, 1},    {"VPP", "VPP", true, 1},
        {"DUTYcycle", "DUTY", true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Pattern) + " " + c.Written);
        // Starting from 0 shows that a match without a written number sets the suffix to 1, even
        // where the pattern has no "#".
        int suffix = 0;
        EXPECT_EQ(remote::MnemonicMatches(c.Pattern, c.Written, &suffix), c.Matches);
        if (c.Matches) {
            EXPECT_EQ(suffix, c.Suffix);
        }
    }
}

}  // namespace
