// The names of the library's functions, for checking fault rules and
// suggesting the name meant by a misspelt one.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace cardsim {

// True when `name` is a function of prlio.h.
bool is_library_function(std::string_view name);

// Levenshtein distance between two names, letter case aside.
size_t edit_distance(std::string_view a, std::string_view b);

// The `n` function names of prlio.h closest to `name` by edit distance
// (letter case aside), closest first: the suggestions for a misspelt name.
std::vector<std::string_view> closest_library_functions(std::string_view name, size_t n);

}  // namespace cardsim
