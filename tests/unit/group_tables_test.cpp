// The waveform tables of the group output programs against their check
// values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "programs/group-output/lib/group_tables.h"

namespace {

using Table = std::vector<uint16_t>;

// The element count goes to the fill function as a uint32_t beside the data pointer. The vector
// starts zeroed, so an entry that a fill leaves out reads as code 0.
Table make(size_t n, void (*fill)(uint16_t*, uint32_t)) {
    Table t(n);
    fill(t.data(), static_cast<uint32_t>(n));
    return t;
}

// The step counts half turns per entry, as the formula in the comparison test shows: a step of
// 1/512 gives a period of 1024 entries.
Table sine_after(size_t n, double step) {
    Table t(n);
    group_tables::sine_add_after(t.data(), static_cast<uint32_t>(n), step);
    return t;
}

Table sine_before(size_t n, double step) {
    Table t(n);
    group_tables::sine_add_before(t.data(), static_cast<uint32_t>(n), step);
    return t;
}

struct Check {
    size_t index;
    uint16_t code;
};

// at() throws on an index past the table, so a wrong check fails the test instead of reading
// beyond the data.
void expect_codes(const Table& t, std::initializer_list<Check> checks) {
    for (const Check& c : checks) EXPECT_EQ(t.at(c.index), c.code) << "entry " << c.index;
}

TEST(GroupTables, FastSineOfTheFirstForm) {
    // Four periods of 1024 entries. Entry 1 is sin(0.00614) * 2047 = 12.56, cut to 12, plus 2048 =
    // 2060.
    Table p1 = sine_after(4096, 0.001953125);
    expect_codes(p1, {{0, 2048},
                      {1, 2060},
                      {2, 2073},
                      {3, 2085},
                      {4, 2098},
                      {5, 2110},
                      {6, 2123},
                      {7, 2135},
                      {128, 3495},
                      {256, 4094},
                      {512, 2048},
                      {768, 2},
                      {1023, 2036}});
    // The peak is 4094, not 4095, because pi is taken as 3.14159: the sine at entry 256 falls just
    // short of 1, so 2046.99... is cut to 2046 before 2048 is added.
    EXPECT_EQ(*std::max_element(p1.begin(), p1.end()), 4094);
    EXPECT_EQ(*std::min_element(p1.begin(), p1.end()), 2);
}

TEST(GroupTables, SlowSineOfTheFirstForm) {
    Table p4 = sine_after(4096, 0.00048828125);
    expect_codes(p4, {{0, 2048}, {1024, 4094}, {2048, 2048}, {3072, 2}});
    EXPECT_EQ(*std::min_element(p4.begin(), p4.end()), 2);
}

TEST(GroupTables, SinesOfTheSecondFormReachOne) {
    // One period fills the table, with the crest at 2048 and the trough at 6144. There -2046.99...
    // + 2048 is just above 1 and is cut to 1, where the first form gives 2.
    Table load = sine_before(8192, 0.000244140625);  // ao-group-fifo-load
    expect_codes(load, {{0, 2048}, {2048, 4094}, {6144, 1}});
    EXPECT_EQ(*std::max_element(load.begin(), load.end()), 4094);
    EXPECT_EQ(*std::min_element(load.begin(), load.end()), 1);

    Table cycle = sine_before(8192, 0.001953125);  // ao-fifo-cycle, plover-ao-fifo
    expect_codes(cycle, {{0, 2048}, {1, 2060}});
    for (size_t k = 0; k < 8; ++k) {
        EXPECT_EQ(cycle[256 + 1024 * k], 4094) << "period " << k;
        EXPECT_EQ(cycle[768 + 1024 * k], 1) << "period " << k;
    }
}

// Adding 2048 after the truncation rounds the lower half up, adding it
// before rounds it down: the forms agree on the upper half and differ by
// one code wherever the sine is negative and not a whole code.
TEST(GroupTables, TheTwoSineFormsDifferOnlyBelowTheMiddle) {
    Table after = sine_after(4096, 0.001953125);
    Table before = sine_before(4096, 0.001953125);
    for (size_t i = 0; i < after.size(); ++i) {
        // The same rounded pi as in the tables is needed here: a more exact one could move a value
        // across a whole code and pick the wrong branch below.
        double v = std::sin(i * 0.001953125 * 3.14159) * 2047.0;
        if (v >= 0 || v == std::trunc(v)) EXPECT_EQ(after[i], before[i]) << "entry " << i;
        else EXPECT_EQ(after[i], before[i] + 1) << "entry " << i;
    }
}

TEST(GroupTables, TriangleSquareAndSawtooth) {
    Table tri = make(4096, group_tables::triangle);
    expect_codes(tri, {{0, 2048},
                       {1, 2049},
                       {2047, 4095},
                       {2048, 4095},
                       {4093, 2050},
                       {4094, 2049},
                       {4095, 2048}});
    for (size_t i = 1; i < 2048; ++i) EXPECT_EQ(tri[i], tri[i - 1] + 1);

    Table sq = make(4096, group_tables::square);
    EXPECT_TRUE(std::all_of(sq.begin(), sq.begin() + 2048, [](uint16_t c) { return c == 0; }));
    EXPECT_TRUE(std::all_of(sq.begin() + 2048, sq.end(), [](uint16_t c) { return c == 4095; }));

    // Entry i holds (i + 2048) % 4096, so the ramp starts in the middle and falls to 0 at 2048 and
    // again at 6144.
    Table saw = make(8192, group_tables::sawtooth);
    expect_codes(saw, {{0, 2048}, {2047, 4095}, {2048, 0}, {6143, 4095}, {6144, 0}, {8191, 2047}});
}

TEST(GroupTables, InterleavedSineAndSawtoothOfTheDmaGroup) {
    Table t = make(16384, group_tables::sine_and_sawtooth);
    expect_codes(t, {{0, 2048},
                     {1, 2049},
                     {2, 2049},
                     {3, 2051},
                     {4, 2051},
                     {5, 2053},
                     {4096, 4094},
                     {8192, 2048},
                     {12288, 1},
                     {16383, 2047}});
    // The ramp follows the index in the whole table, so it climbs by 2 between odd entries: 2047
    // gives 4095 and 2049 gives 1.
    for (size_t i = 1; i < t.size(); i += 2) EXPECT_EQ(t[i], (i + 2048) % 4096);
}

TEST(GroupTables, TenPeriodSineOfTheSingleChannelDma) {
    Table t = make(20000, group_tables::sine_per_thousand);
    expect_codes(t, {{0, 2048}, {1000, 2048}});
    // Half a period is 1000 entries, so the crests lie at 500 and the troughs at 1500 within each
    // stretch of 2000.
    for (size_t k = 0; k < 10; ++k) {
        EXPECT_EQ(t[500 + 2000 * k], 4094) << "period " << k;
        EXPECT_EQ(t[1500 + 2000 * k], 1) << "period " << k;
    }
}

}  // namespace
