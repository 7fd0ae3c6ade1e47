// The names of the library's functions, for checking fault rules and
// suggesting the name meant by a misspelt one; and the names of its
// statuses, for showing a status to people.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "prlio/prlio.h"

namespace cardsim {

// The name of a status of prlio.h ("PRL_ERR_BUSY"), or null for a value
// that is none.
const char* status_name(long status);

// A status as the trace and the tools show it: the number, and after a
// negative one its name ("-13 PRL_ERR_BUSY"); a value that is no status of
// prlio.h (a handle, an unknown failure) as the bare number.
std::string status_text(long status);

// Text from a file (a key, a name, a line) fit for a one-line message:
// control characters (a NUL byte too) escaped as \xNN, and cut short after
// `longest` characters.
std::string printable(std::string_view text, size_t longest = 60);

// The lowest status of prlio.h.
constexpr int lowest_status() {
    int lowest = 0;
#define CARDSIM_LOWER(code, name, meaning) lowest = (code) < lowest ? (code) : lowest;
    PRL_STATUS_CODES(CARDSIM_LOWER)
#undef CARDSIM_LOWER
    return lowest;
}

// True when `name` is a function of prlio.h.
bool is_library_function(std::string_view name);

// Levenshtein distance between two names, letter case aside.
size_t edit_distance(std::string_view a, std::string_view b);

// The `n` function names of prlio.h closest to `name` by edit distance
// (letter case aside), closest first: the suggestions for a misspelt name.
std::vector<std::string_view> closest_library_functions(std::string_view name, size_t n);

}  // namespace cardsim
