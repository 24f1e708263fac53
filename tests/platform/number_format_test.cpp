/*
 * Checks how numbers become text in three forms: fixed decimals, an exponent of at least two
 * digits, and the shortest general form. The forms share one process-wide decimal separator, which
 * the fixture sets to a dot around each test. The tables concentrate on values where rounding
 * carries, where a zero could keep a minus sign, or where one form gives way to another.
 */
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "platform/number_format.h"

using platform::FloatFormat;
using platform::FloatToStr;
using platform::FloatToStrF;

namespace {

// Long double keeps the extra digits of the L literals. Plain literals arrive with their double
// error, and that error decides rows such as 1.005, which rounds down.
struct Case {
    long double Value;
    const char* Text;
};

// The aliases below give this one fixture several suite names. TearDown sets the dot again because
// a test may have changed it.
class DotSeparator : public ::testing::Test {
protected:
    void SetUp() override { platform::SetDecimalSeparator("."); }
    void TearDown() override { platform::SetDecimalSeparator("."); }
};

using FixedTwoDecimals = DotSeparator;
using ExponentTwoDigits = DotSeparator;
using GeneralForm = DotSeparator;

// A value that rounds to zero loses its sign: -0.0049 gives 0.00, while -0.005 reaches -0.01.
TEST_F(FixedTwoDecimals, RoundsHalfAwayFromZeroOnTheDecimalDigits) {
    const Case cases[] = {
        {4.9984, "5.00"},                // 32 counts at 0.1562 V
        {-0.1562, "-0.16"},              // sample 127 at the 5 V calibre
        {-0.0049, "0.00"},               // rounds to zero: no minus sign
        {-0.004999, "0.00"},
        {-0.005, "-0.01"},               // the double lies just above 0.005
        {0.125, "0.13"},                 // an exact half goes away from zero
        {-0.125, "-0.13"},
        {1.005, "1.00"},                 // the double lies just below 1.005
        {0.0, "0.00"},
        {-0.0, "0.00"},
        {(0 - 128) * 0.1562, "-19.99"},
        {(255 - 128) * 0.1562, "19.84"},
        {99.996, "100.00"},              // carry into a new whole digit
        {9.999, "10.00"},
        {0.3104, "0.31"},
        {12.3, "12.30"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FloatToStrF(c.Value, FloatFormat::Fixed, 4, 2), c.Text) << double(c.Value);
}

// Four significant digits turn 1234.5 into 1235, and the decimals are then filled with zeros.
// 12345 has five whole digits, more than the precision, so it goes to exponent form as 1.235E4.
TEST_F(FixedTwoDecimals, MoreWholeDigitsThanThePrecisionLeaveTheFixedForm) {
    EXPECT_EQ(FloatToStrF(1234.5, FloatFormat::Fixed, 4, 2), "1235.00");
    EXPECT_EQ(FloatToStrF(12345.0, FloatFormat::Fixed, 4, 2), "1.235E4");
}

TEST_F(ExponentTwoDigits, TwoSignificantDigitsAndASignedExponent) {
    const Case cases[] = {
        {0.02, "2.0E-02"},
        {-0.02, "-2.0E-02"},
        {0.0, "0.0E+00"},
        {-0.0, "0.0E+00"},
        {9.96, "1.0E+01"},               // rounding carries into the exponent
        {9.94, "9.9E+00"},
        {0.002, "2.0E-03"},              // 100 samples at the 1 ms calibre
        {1.0, "1.0E+00"},
        {0.125, "1.3E-01"},
        {-0.125, "-1.3E-01"},
        {0.0000015, "1.5E-06"},
        {24.0, "2.4E+01"},
        {1.26e100L, "1.3E+100"},         // the exponent grows past two digits
        {1e-5L, "1.0E-05"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FloatToStrF(c.Value, FloatFormat::Exponent, 2, 2), c.Text) << double(c.Value);
}

// The fixed form runs from 0.0001 up to fifteen whole digits. Below that 0.00005 becomes 5E-5, and
// the sixteen digits of 1234567890123456 are rounded to fifteen and written with E15.
TEST_F(GeneralForm, FifteenDigitsFixedOrMinimalExponent) {
    const Case cases[] = {
        {0.0000030, "3E-6"},
        {2 * 1 * 0.0000015, "3E-6"},
        {2 * 100 * 0.0000015, "0.0003"},
        {0.0003, "0.0003"},
        {0.00005, "5E-5"},
        {0.0001, "0.0001"},
        {0.0, "0"},
        {-0.0, "0"},
        {-0.02, "-0.02"},
        {127.0, "127"},
        {(128 - 0) * 0.1562, "19.9936"},
        {0.1, "0.1"},                    // 18 digits 1000...555 round to 0.1
        {1.0 / 3.0, "0.333333333333333"},
        {2.0 / 3.0, "0.666666666666667"},
        {-2.0 / 3.0, "-0.666666666666667"},
        {123456789012345.0, "123456789012345"},
        {1234567890123456.0, "1.23456789012346E15"},
        {1e20L, "1E20"},
        {0.000123456, "0.000123456"},
        {0.0000123456, "1.23456E-5"},
        {0.000099999999999999999L, "0.0001"},  // rounds up into the fixed range
        {1e-300L, "1E-300"},
    };
    for (const Case& c : cases) EXPECT_EQ(FloatToStr(c.Value), c.Text) << double(c.Value);
}

// The precision and decimals have no effect on these texts, and the sign is kept for infinity.
TEST_F(DotSeparator, NonFiniteValues) {
    EXPECT_EQ(FloatToStr(std::numeric_limits<double>::quiet_NaN()), "NAN");
    EXPECT_EQ(FloatToStrF(std::numeric_limits<double>::infinity(), FloatFormat::Fixed, 4, 2), "INF");
    EXPECT_EQ(FloatToStrF(-std::numeric_limits<double>::infinity(), FloatFormat::Exponent, 2, 2), "-INF");
}

// 127 has no fraction, so no separator appears in it.
TEST_F(DotSeparator, EveryFormUsesTheChosenSeparator) {
    platform::SetDecimalSeparator(",");
    EXPECT_EQ(platform::DecimalSeparator(), ",");
    EXPECT_EQ(FloatToStrF(-0.1562, FloatFormat::Fixed, 4, 2), "-0,16");
    EXPECT_EQ(FloatToStrF(0.02, FloatFormat::Exponent, 2, 2), "2,0E-02");
    EXPECT_EQ(FloatToStr(0.0003), "0,0003");
    EXPECT_EQ(FloatToStr(0.0000123456), "1,23456E-5");
    EXPECT_EQ(FloatToStr(127.0), "127");
}

}  // namespace
