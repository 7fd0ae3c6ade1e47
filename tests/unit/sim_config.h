// The older spelling of the shared environment, for the test programs that
// still call it: a configuration of their own for the simulated card, set
// before the first library call reads PRLIO_SIM_CONFIG.
#pragma once

#include <memory>

#include "sim_fixture.h"

// Writes `text` as the configuration in a scratch directory named after
// `name` below the test framework's temporary directory, sets
// PRLIO_SIM_CONFIG to it and removes the directory when the program ends.
// False when the file could not be written.
inline bool use_sim_config(const char* name, const char* text) {
    static std::unique_ptr<simtest::SimEnvironment> environment;
    environment = std::make_unique<simtest::SimEnvironment>(name, text);
    return environment->ready();
}
