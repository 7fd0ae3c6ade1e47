// The sine and triangle tables of the output programs against their check
// values, and the levels the card drives for their codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "cardsim/convert.h"
#include "programs/analog-output/lib/wave_tables.cpp"

namespace {

std::vector<uint16_t> sine(int samples, double pi) {
    std::vector<uint16_t> t(samples);
    build_sine_table(t.data(), samples, pi);
    return t;
}

TEST(SineTable, CheckValuesHoldForBothValuesOfPi) {
    for (double pi : {kFiveDecimalPi, std::numbers::pi}) {
        SCOPED_TRACE(pi);
        std::vector<uint16_t> t = sine(8192, pi);
        const uint16_t first[8] = {2048, 2060, 2073, 2085, 2098, 2110, 2123, 2135};
        for (int k = 0; k < 8; ++k) EXPECT_EQ(t[k], first[k]) << "sample " << k;
        EXPECT_EQ(t[128], 3495);
        EXPECT_EQ(t[512], 2048);
        EXPECT_EQ(t[1023], 2036);
    }
}

TEST(SineTable, FullPiReachesBothEndsAndRepeatsEveryPeriod) {
    std::vector<uint16_t> t = sine(8192, std::numbers::pi);
    EXPECT_EQ(t[256], 4095);
    EXPECT_EQ(t[768], 1);
    for (int k = 1024; k < 8192; ++k) ASSERT_EQ(t[k], t[k % 1024]) << "sample " << k;
}

TEST(SineTable, FiveDecimalPiFallsShortOfTheEndsAndDrifts) {
    std::vector<uint16_t> t = sine(8192, kFiveDecimalPi);
    EXPECT_EQ(t[256], 4094);
    EXPECT_EQ(t[768], 2);
    EXPECT_EQ(*std::max_element(t.begin(), t.end()), 4094);
    EXPECT_EQ(*std::min_element(t.begin(), t.end()), 2);
    // The shortened pi lags: some samples of later periods are one code off
    // the first period, none more.
    int differing = 0;
    for (int k = 1024; k < 8192; ++k) {
        int d = std::abs(t[k] - t[k % 1024]);
        ASSERT_LE(d, 1) << "sample " << k;
        differing += d;
    }
    EXPECT_GT(differing, 0);
}

TEST(SineTable, ShortTableIsTheStartOfTheLongOne) {
    std::vector<uint16_t> short_table = sine(4096, kFiveDecimalPi);
    std::vector<uint16_t> long_table = sine(8192, kFiveDecimalPi);
    EXPECT_TRUE(std::equal(short_table.begin(), short_table.end(), long_table.begin()));
}

TEST(TriangleTable, RisesHoldsAndFallsByOneCode) {
    std::vector<uint16_t> t(kTriangleSamples);
    build_triangle_table(t.data());
    EXPECT_EQ(t[0], 2048);
    EXPECT_EQ(t[2047], 4095);
    EXPECT_EQ(t[2048], 4095);
    EXPECT_EQ(t[4095], 2048);
    for (int i = 1; i < kTriangleSamples; ++i) {
        int step = t[i] - t[i - 1];
        ASSERT_EQ(step, i < 2048 ? 1 : i == 2048 ? 0 : -1) << "sample " << i;
    }
}

// Volts of output codes on the bipolar +-10 V range: 0 is -10 V, 4095
// +10 V, and a code beyond the range drives the nearest end (the card reads
// the 16 bits as signed).
TEST(OutputLevels, CodesToVoltsOnTheTenVoltRange) {
    struct Case {
        uint16_t code;
        double volts;
    } cases[] = {
        {0, -10.0},           {4095, 10.0},   {2048, 10.0 / 4095},
        {2047, -10.0 / 4095}, {4197, 10.0},  // 10.5 V converted without a range check
        {0xff9a, -10.0},                     // -10.5 V: the code -102
        {0x8000, -10.0},      {0x7fff, 10.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(cardsim::output_volts(c.code, true, 10.0), c.volts, 1e-9) << "code " << c.code;
    // The table's ends with full pi: one code from the rails.
    EXPECT_NEAR(cardsim::output_volts(1, true, 10.0), -10.0 + 20.0 / 4095, 1e-9);
}

}  // namespace
