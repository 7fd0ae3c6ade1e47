// What the unit-test programs share: scratch files in the test framework's
// temporary directory, the simulated card's environment (configuration,
// recording, trace) set before the first library call, the registration of
// a card that must be there, bounded waits, the output recording read back
// and a log of the events that reach a callback.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cardsim/recording.h"
#include "prlio/prlio.h"

namespace simtest {

// A directory of its own below ::testing::TempDir(), named after `stem`;
// removed with everything in it when the object goes.  path() is empty
// when the directory could not be made.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& stem) {
        std::string templ = ::testing::TempDir() + stem + "_XXXXXX";
        if (mkdtemp(templ.data()) != nullptr) path_ = templ;
    }
    ~ScratchDir() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Writes `text` (bytes as they are) to the file `name`; gives its path,
    // or an empty string when the file could not be written whole.
    std::string write(const std::string& name, const std::string& text) const {
        std::string where = file(name);
        std::ofstream out(where, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        return out ? where : std::string();
    }

private:
    std::string path_;
};

// The files the simulated card reads and writes beside its configuration.
enum SimFiles : unsigned {
    kConfigOnly = 0,
    kRecord = 1,  // PRLIO_SIM_RECORD: every output code
    kTrace = 2,   // PRLIO_SIM_TRACE: every library call
};

// `config_text` on the clock PRLIO_TEST_CLOCK names: for "virtual" the text
// gets clock = "virtual" in place of its top-level time_scale (which paces
// the real clock only) or at its top; otherwise it stays as it is.  Test
// programs are put on a clock by their CTest registration.
inline std::string on_test_clock(const std::string& config_text) {
    const char* clock = getenv("PRLIO_TEST_CLOCK");
    if (!clock || std::string(clock) != "virtual") return config_text;
    std::istringstream in(config_text);
    std::string out, line;
    bool top = true, placed = false;
    while (std::getline(in, line)) {
        size_t first = line.find_first_not_of(" \t");
        if (first != std::string::npos && line[first] == '[') top = false;
        if (top && !placed &&
            line.compare(first == std::string::npos ? 0 : first, 10, "time_scale") == 0) {
            line = "clock = \"virtual\"";
            placed = true;
        }
        out += line + "\n";
    }
    return placed ? out : "clock = \"virtual\"\n" + out;
}

// The simulated card's environment for a whole test program, in a scratch
// directory: `config` as PRLIO_SIM_CONFIG, and the recording and the trace
// where asked for.  Made as a namespace-scope object, so that it is in place
// before the first library call reads the variables.  ready() is false when
// the configuration could not be written.
class SimEnvironment {
public:
    SimEnvironment(const std::string& stem, const std::string& config_text,
                   unsigned files = kConfigOnly)
        : dir_(stem) {
        config = dir_.write("sim.toml", on_test_clock(config_text));
        setenv("PRLIO_SIM_CONFIG", config.c_str(), 1);
        // The card claims of this test program, apart from those of the
        // programs that run beside it.
        setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
        if (files & kRecord) {
            record = dir_.file("output.rec");
            setenv("PRLIO_SIM_RECORD", record.c_str(), 1);
        }
        if (files & kTrace) {
            trace = dir_.write("trace.txt", "");
            setenv("PRLIO_SIM_TRACE", trace.c_str(), 1);
        }
    }
    bool ready() const { return !config.empty(); }
    const ScratchDir& dir() const { return dir_; }

    std::string config, record, trace;

private:
    ScratchDir dir_;
};

using namespace std::chrono_literals;

// A generated input as a failure message shows it: its first `longest`
// bytes, line ends kept as "\n" and a line break, other control and
// non-ASCII bytes as \xNN.
inline std::string shown(const std::string& text, size_t longest) {
    std::string out;
    for (unsigned char ch : text.substr(0, longest)) {
        if (ch == '\n') {
            out += "\\n\n";
        } else if (ch < 0x20 || ch >= 0x7f) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\x%02x", ch);
            out += buf;
        } else {
            out += static_cast<char>(ch);
        }
    }
    return out;
}

// Registers a card that must be there.
inline uint16_t registered(uint16_t type, uint16_t number) {
    PRL_Status h = PRL_Register_Card(type, number);
    EXPECT_GE(h, 0) << "card " << type << "/" << number;
    return static_cast<uint16_t>(h);
}

// Asks `done` every 200 us until it holds or `limit` has passed; gives its
// last answer.
template <class F>
bool eventually(F done, std::chrono::milliseconds limit = 5000ms) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(200us);
    }
    return done();
}

// One output code in the recording: when (simulated seconds), on which
// channel.
struct Played {
    double time;
    int channel;
    unsigned code;
};

// What the recording at `path` holds for one card, in order, flushed first.
inline std::vector<Played> recorded(const std::string& path, const char* model, int number) {
    cardsim::flush_recording();
    std::ifstream in(path);
    std::vector<Played> out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream s(line);
        Played p;
        std::string m;
        int n;
        s >> p.time >> m >> n >> p.channel >> p.code;
        if (m == model && n == number) out.push_back(p);
    }
    return out;
}

// Events as they reach the callbacks of either form, in order.
struct Events {
    std::mutex lock;
    std::vector<int> seen;
    void add(int event) {
        std::lock_guard<std::mutex> hold(lock);
        seen.push_back(event);
    }
    std::vector<int> get() {
        std::lock_guard<std::mutex> hold(lock);
        return seen;
    }
};

// A callback of the form with an argument that logs into the Events it is
// given.
inline void log_event(int event, void* events) { static_cast<Events*>(events)->add(event); }

}  // namespace simtest
