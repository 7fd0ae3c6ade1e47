// Points the simulated card of a unit-test program at a configuration of its
// own, before the first library call reads PRLIO_SIM_CONFIG.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

// Writes `text` to a new temporary file named after `name`, sets
// PRLIO_SIM_CONFIG to it and removes the file when the program ends.  False
// when the file could not be written.
inline bool use_sim_config(const char* name, const char* text) {
    static std::string path;
    std::string templ = std::string("/tmp/") + name + "_XXXXXX";
    int fd = mkstemp(templ.data());
    if (fd < 0) return false;
    ssize_t n = write(fd, text, strlen(text));
    close(fd);
    path = templ;
    setenv("PRLIO_SIM_CONFIG", path.c_str(), 1);
    atexit([] { unlink(path.c_str()); });
    return n == static_cast<ssize_t>(strlen(text));
}
