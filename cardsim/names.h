// The names of the library's functions, for checking fault rules.
#pragma once

#include <string_view>

namespace cardsim {

// True when `name` is a function of prlio.h.
bool is_library_function(std::string_view name);

}  // namespace cardsim
