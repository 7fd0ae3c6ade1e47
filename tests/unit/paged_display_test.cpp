// The paged display of a captured block: where it begins, how it wraps from
// the end of the buffer to its start, the layout of a page and a block too
// short for a page.  One page at most, so that no key is asked for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programs/analog-input/lib/paged_display.cpp"

namespace {

const std::string kHeading =
    " >>>>>>>>>>>>>>> the first 100 valid scans  <<<<<<<<<<<<<<< \nCH0 :\n";

// Samples whose code is their position, shown with volts = code / 1000.
std::vector<uint16_t> numbered(uint32_t size) {
    std::vector<uint16_t> buffer(size);
    for (uint32_t i = 0; i < size; ++i) buffer[i] = static_cast<uint16_t>(i);
    return buffer;
}

std::string shown(const std::vector<uint16_t>& buffer, uint32_t length, uint16_t start) {
    testing::internal::CaptureStdout();
    show_channel_data(buffer.data(), length, start, static_cast<uint32_t>(buffer.size()),
                      [](uint16_t code) { return code / 1000.0; });
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// The expected page: the samples at the given positions, four to a line.
std::string page_of(const std::vector<uint32_t>& positions) {
    std::string text;
    char cell[32];
    for (size_t i = 0; i < positions.size(); ++i) {
        snprintf(cell, sizeof cell, " 0x%04x(%+4.2fV)  ", positions[i], positions[i] / 1000.0);
        text += cell;
        if (i % 4 == 3) text += "\n";
    }
    return text;
}

std::vector<uint32_t> positions_from(uint32_t start, uint32_t wrap, uint32_t n) {
    std::vector<uint32_t> p;
    for (uint32_t i = 0; i < n; ++i) p.push_back((start + i) % wrap);
    return p;
}

TEST(PagedDisplay, PageBeginsAtTheStartAndWrapsToPositionZero) {
    struct Case {
        uint32_t size;
        uint16_t start;
    } cases[] = {{1000, 0}, {1000, 500}, {1000, 960}, {4000, 3999}, {100, 99}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " start " << c.start);
        std::vector<uint16_t> buffer = numbered(c.size);
        EXPECT_EQ(shown(buffer, 80, c.start),
                  kHeading + page_of(positions_from(c.start, c.size, 80)));
    }
}

TEST(PagedDisplay, SignIsAlwaysShownAndCodesAsUnsigned) {
    std::vector<uint16_t> buffer(80, 0x8000);
    testing::internal::CaptureStdout();
    show_channel_data(buffer.data(), 80, 0, 80, [](uint16_t) { return -10.0; });
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.substr(kHeading.size(), 36), " 0x8000(-10.00V)   0x8000(-10.00V)  ");
    buffer.assign(80, 0);
    EXPECT_EQ(shown(buffer, 80, 0).substr(kHeading.size(), 17), " 0x0000(+0.00V)  ");
}

TEST(PagedDisplay, BlockShorterThanAPageShowsTheHeadingOnly) {
    std::vector<uint16_t> buffer = numbered(4000);
    for (uint32_t length : {0u, 1u, 79u}) EXPECT_EQ(shown(buffer, length, 0), kHeading);
    // 159 samples make one page, and no prompt follows the last page shown.
    EXPECT_EQ(shown(buffer, 159, 0), kHeading + page_of(positions_from(0, 4000, 80)));
}

}  // namespace
