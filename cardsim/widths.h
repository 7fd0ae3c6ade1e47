// File offsets and times are 64 bits in every build, the 32-bit one
// included (CMakeLists.txt sets _FILE_OFFSET_BITS=64 and _TIME_BITS=64), so
// that the data files, the trace and the recording can pass 2 GiB in a long
// run and the times they hold go on past 2038.
#pragma once

#include <sys/types.h>
#include <ctime>

static_assert(sizeof(off_t) == 8, "file offsets must be 64 bits: build with _FILE_OFFSET_BITS=64");
static_assert(sizeof(time_t) == 8, "time_t must be 64 bits: build with _TIME_BITS=64");
