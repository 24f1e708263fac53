// Sizes as the recording window and the terminal's progress line both write them.
#include "platform/byte_size.h"

#include <gtest/gtest.h>

#include "platform/number_format.h"

// Rounding can change the prefix: 999'960 is 999.96 ko, which four digits would make 1000, so it
// becomes 1.000 Mo. Sizes under 1000 stay whole, with no decimals.
TEST(ByteSize, OctetsWithDecimalPrefixesAndFourSignificantDigits) {
    platform::SetDecimalSeparator(".");
    const struct {
        double bytes;
        const char* text;
    } cases[] = {
        {0, "0 o"},          {999, "999 o"},           {1000, "1.000 ko"},     {1234, "1.234 ko"},
        {99'994, "99.99 ko"}, {999'960, "1.000 Mo"},   {12'345'678, "12.35 Mo"}, {1.5e9, "1.500 Go"},
        {2.5e12, "2.500 To"},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::ByteSize(c.bytes), c.text) << c.bytes;
    // The separator is shared by the whole process, so the last line puts the dot back for later
    // tests.
    platform::SetDecimalSeparator(",");
    EXPECT_EQ(platform::ByteSize(1234), "1,234 ko");
    platform::SetDecimalSeparator(".");
}
