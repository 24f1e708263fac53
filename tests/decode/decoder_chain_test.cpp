// Decoder chains as sigrok-cli writes them, checked against what decoders say of themselves; a
// refusal lists what exists. The catalogue here is a few decoders' own declarations, written out.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decode/decoder_chain.h"

namespace {

using namespace decode;

// Builds a small decoder catalogue and checks two stages against it: ParseChain splits a chain
// into names and textual options without a catalogue, and ResolveChain turns the same text into
// typed options and channels. A decoder can start a chain when it takes "logic" and one channel is
// enough for it; it can follow another when its input is among that one's outputs. The four
// entries cover both rules from each side, so changing a declaration here changes the messages
// expected below.
TCatalogue Catalogue() {
    TDecoderInfo uart;
    uart.Id = "uart";
    uart.Inputs = {"logic"};
    uart.Outputs = {"uart"};
    uart.OptChannels = {"rx", "tx"};
    // Defaults are text whatever the type, and the refusals quote them as written here. A filled
    // last list limits the values: parity=mark is refused because it is not among the three.
    uart.Options = {{"baudrate", "Baud rate", TOptionInfo::Type::Integer, "115200", {}},
                    {"parity", "Parity", TOptionInfo::Type::Text, "none", {"none", "odd", "even"}},
                    {"sample_point", "Sample point (%)", TOptionInfo::Type::Float, "50", {}}};
    TDecoderInfo midi;
    midi.Id = "midi";
    midi.Inputs = {"uart"};
    // No Outputs: nothing can stack on ir_nec, hence the "aucun" expected for "ir_nec,midi".
    TDecoderInfo nec;
    nec.Id = "ir_nec";
    nec.Inputs = {"logic"};
    nec.Channels = {"ir"};
    nec.Options = {{"polarity", "Polarity", TOptionInfo::Type::Text, "active-low", {"active-low", "active-high"}}};
    // Two required channels, so i2c is refused at the bottom of a chain although it reads "logic".
    TDecoderInfo i2c;
    i2c.Id = "i2c";
    i2c.Inputs = {"logic"};
    i2c.Outputs = {"i2c"};
    i2c.Channels = {"scl", "sda"};
    return {i2c, nec, midi, uart};
}

TEST(DecoderChain, TheWordsOfSigrokCliWithoutTheChannel) {
    std::vector<TChainStep> steps;
    std::string error;
    ASSERT_TRUE(ParseChain("uart:baudrate=31250:parity=odd,midi", &steps, &error)) << error;
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].Decoder, "uart");
    EXPECT_EQ(steps[0].Options, (std::vector<std::pair<std::string, std::string>>{{"baudrate", "31250"}, {"parity", "odd"}}));
    EXPECT_EQ(steps[1].Decoder, "midi");
    EXPECT_TRUE(steps[1].Options.empty());
}

TEST(DecoderChain, ResolvedTheBottomDecoderReadsTheTraceOnItsFirstChannel) {
    TDecoderStack stack;
    std::string error;
    ASSERT_TRUE(ResolveChain("uart:baudrate=9600:sample_point=42.5:parity=even,midi", Catalogue(), &stack, &error)) << error;
    ASSERT_EQ(stack.Steps.size(), 2u);
    EXPECT_EQ(stack.Steps[0].Channel, "rx");  // uart needs none: its first optional one
    ASSERT_EQ(stack.Steps[0].Options.size(), 3u);
    // Options keep the order of the chain, not of the declaration: sample_point comes second here
    // but is declared third. The type comes from the catalogue.
    EXPECT_EQ(stack.Steps[0].Options[0].Is, TOptionInfo::Type::Integer);
    EXPECT_EQ(stack.Steps[0].Options[0].Integer, 9600);
    EXPECT_EQ(stack.Steps[0].Options[1].Is, TOptionInfo::Type::Float);
    EXPECT_DOUBLE_EQ(stack.Steps[0].Options[1].Float, 42.5);
    EXPECT_EQ(stack.Steps[0].Options[2].Text, "even");
    EXPECT_EQ(stack.Steps[1].Channel, "");  // stacked: fed by uart
    // The same stack is used again, so its first step must now be ir_nec's and not the uart left
    // by the previous call.
    ASSERT_TRUE(ResolveChain("ir_nec", Catalogue(), &stack, &error)) << error;
    EXPECT_EQ(stack.Steps[0].Channel, "ir");
}

struct Refusal {
    const char* Chain;
    std::vector<const char*> Said;  // each in the message
};

TEST(DecoderChain, WhatIsRefusedSaysWhatExists) {
    // Each chain has one fault, so that the message can only come from it: in
    // "uart:baudrate=1:baudrate=2" both values are valid integers and only the repetition is
    // wrong.
    const Refusal cases[] = {
        {"", {"aucun décodeur"}},
        {"uart,", {"sans nom"}},
        {"uart:baudrate", {"baudrate", "option=valeur"}},
        {"uart:baudrate=1:baudrate=2", {"deux fois"}},
        {"spi", {"décodeur inconnu : « spi »", "décodeurs d'une voie : ir_nec, uart"}},
        {"i2c", {"i2c ne lit pas une voie logique seule", "scl, sda", "ir_nec, uart"}},
        {"midi", {"midi ne lit pas une voie logique seule", "ir_nec, uart"}},
        {"uart:baud=9600", {"option inconnue de uart : « baud »",
                             "baudrate (défaut 115200), parity (défaut none), sample_point (défaut 50)"}},
        {"uart:baudrate=fast", {"baudrate de uart demande un nombre entier, pas « fast »"}},
        {"uart:baudrate=9600.5", {"nombre entier"}},
        {"uart:sample_point=x", {"sample_point de uart demande un nombre"}},
        {"uart:parity=mark", {"parity de uart prend none, odd, even, pas « mark »"}},
        {"uart,ir_nec", {"ir_nec ne se place pas sur uart", "sur uart se placent : midi"}},
        {"uart,nothing", {"décodeur inconnu : « nothing »", "sur uart se placent : midi"}},
        {"ir_nec,midi", {"midi ne se place pas sur ir_nec", "se placent : aucun"}},
    };
    for (const Refusal& c : cases) {
        // Fresh for each case, so that words left by an earlier refusal can't satisfy this one.
        TDecoderStack stack;
        std::string error;
        EXPECT_FALSE(ResolveChain(c.Chain, Catalogue(), &stack, &error)) << c.Chain;
        for (const char* said : c.Said) EXPECT_NE(error.find(said), std::string::npos) << c.Chain << ": " << error;
    }
}

}  // namespace
