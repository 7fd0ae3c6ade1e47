// Fault injection: a configured call fails with the configured status after
// `skip` successful calls, `count` times (0: for ever), and does nothing else.
#pragma once

#include <optional>

namespace cardsim {

// The status the call `name` must fail with now, if a fault rule says so.
// Counts the call against every rule for that name.
std::optional<int> take_fault(const char* name);

}  // namespace cardsim
