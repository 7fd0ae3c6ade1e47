/*
 * Prints the block in whole pages, treating the buffer as a ring.
 */
#include "paged_display.h"

#include <cstdio>

#include "conio/conio.h"

namespace {

constexpr uint32_t kSamplesPerPage = 80;
constexpr uint32_t kMostPages = 10;

}  // namespace

void show_channel_data(const uint16_t* buffer, uint32_t length, uint16_t start, uint32_t wrap,
                       const SampleVolts& volts) {
    printf(" >>>>>>>>>>>>>>> the first 100 valid scans  <<<<<<<<<<<<<<< \n");
    printf("CH0 :\n");
    // Integer division drops an incomplete page: 799 samples give 9 pages, so 720 are shown.
    uint32_t pages = length / kSamplesPerPage;
    // A zero wrap would make the modulo below divide by zero.
    if (pages == 0 || wrap == 0) return;
    if (pages > kMostPages) pages = kMostPages;
    uint32_t i = 0;  // samples shown so far
    for (uint32_t page = 1; page <= pages; ++page) {
        for (uint32_t k = 0; k < kSamplesPerPage; ++k, ++i) {
            // With start 3990 and wrap 4000, sample 10 comes from position 0.
            uint16_t sample = buffer[(start + i) % wrap];
            printf(" 0x%04x(%+4.2fV)  ", static_cast<unsigned>(sample), volts(sample));
            if (i != 0 && i % 4 == 3) printf("\n");
        }
        if (page < pages) {
            printf("Press any key for the continued data...\n");
            getch();
        }
    }
}
