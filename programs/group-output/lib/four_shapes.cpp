#include "four_shapes.h"

#include <cstdio>

#include "group_tables.h"

namespace {

uint16_t pattern1[4096];  // fast sine: one period every 1024 codes
uint16_t pattern2[4096];  // triangle
uint16_t pattern3[4096];  // square (Lapwing only)
uint16_t pattern4[4096];  // slow sine: one period over the table (Lapwing only)
const uint16_t* patterns[4];

}  // namespace

void four_shapes_banner() {
    printf(
        "This program outputs data from AO CHs of Kestrel/Lapwing in %d Hz.\n"
        "The size of each channel is %d. The iteration is 10.\n\n"
        "Press any key to start the operation.\n",
        100000, 4096);
}

const uint16_t* const* four_shapes(bool lapwing) {
    group_tables::sine_add_after(pattern1, 4096, 0.001953125);
    group_tables::triangle(pattern2, 4096);
    patterns[0] = pattern1;
    patterns[1] = pattern2;
    patterns[2] = nullptr;
    patterns[3] = nullptr;
    if (lapwing) {
        group_tables::square(pattern3, 4096);
        group_tables::sine_add_after(pattern4, 4096, 0.00048828125);
        patterns[2] = pattern3;
        patterns[3] = pattern4;
    }
    return patterns;
}
