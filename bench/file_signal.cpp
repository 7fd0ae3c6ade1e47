// What a file signal costs the acquisition engine against a generated sine:
// the processor time of the input code of one channel, computed as the
// engine computes each sample it produces, at 100 kHz and 1 MHz.
//
//   build/bench/bench-file-signal [seconds]
//
// Each case fills `seconds` of simulated input (default 2) and prints the
// nanoseconds a sample and the share of one processor that a channel at each
// rate takes.  The files are made in a scratch folder and loaded through the
// configuration reader, as a [[signal]] entry would load them.
#include <unistd.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "cardsim/card.h"
#include "cardsim/config.h"

using namespace cardsim;

namespace {

std::string g_dir;

void write_csv(const std::string& name, int samples, double rate) {
    std::ofstream out(g_dir + "/" + name);
    for (int i = 0; i < samples; ++i) out << 5.0 * std::sin(2 * M_PI * 441.0 * i / rate) << "\n";
}

void write_recording(const std::string& name, int codes) {
    std::ofstream out(g_dir + "/" + name);
    out << "# time_s model number channel code\n";
    char line[64];
    for (int i = 0; i < codes; ++i) {
        int code = 2048 + static_cast<int>(2047 * std::sin(i * M_PI / 512));
        snprintf(line, sizeof line, "%.9f Fulmar 0 0 %d\n", 0.1 + i * 1e-5, code);
        out << line;
    }
}

SignalRule rule(const std::string& keys) {
    Config c = parse_config("[[signal]]\n" + keys, g_dir + "/sim.toml");
    if (!c.error.empty()) {
        fprintf(stderr, "%s\n", c.error.c_str());
        exit(1);
    }
    return c.signals.back();
}

// Nanoseconds a sample over `seconds` of input at `rate`.
double per_sample(Card& card, double rate, double seconds) {
    const Ticks step = static_cast<Ticks>(kTicksPerSecond / rate);
    const int64_t n = static_cast<int64_t>(seconds * rate);
    int64_t sum = 0;  // keeps the codes from being optimised away
    auto begin = std::chrono::steady_clock::now();
    Ticks t = 4000000;  // 0.1 s in
    for (int64_t k = 0; k < n; ++k, t += step) sum += input_code_at(card, 0, t);
    std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - begin;
    if (sum == 42) puts("");
    return took.count() / static_cast<double>(n);
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? atof(argv[1]) : 2.0;
    char templ[] = "/tmp/bench-file-signal-XXXXXX";
    if (!mkdtemp(templ)) return 1;
    g_dir = templ;
    write_csv("short.csv", 400, 44100);     // a few periods, looped
    write_csv("long.csv", 1 << 22, 44100);  // 95 s, 32 MiB as doubles
    write_recording("play.rec", 16384);

    struct Case {
        const char* name;
        std::string keys;
    } cases[] = {
        {"generated sine, 100 Hz", "shape = \"sine\"\n"},
        {"CSV file, 400 samples at 44.1 kHz",
         "shape = \"file\"\npath = \"short.csv\"\nrate = 44100\n"},
        {"CSV file, 4 Mi samples at 44.1 kHz",
         "shape = \"file\"\npath = \"long.csv\"\nrate = 44100\n"},
        {"recording, 16384 codes", "shape = \"file\"\npath = \"play.rec\"\n"},
    };
    Card card;
    card.model = find_model(uint16_t{2});
    card.ai_range = {1};
    card.ao_volts = {0.0};
    printf("%-38s %12s %12s %12s %12s\n", "signal", "ns @100kHz", "cpu @100kHz", "ns @1MHz",
           "cpu @1MHz");
    for (const Case& c : cases) {
        card.ai_signal = {rule(c.keys)};
        double slow = per_sample(card, 1e5, seconds);
        double fast = per_sample(card, 1e6, seconds);
        printf("%-38s %12.1f %11.2f%% %12.1f %11.2f%%\n", c.name, slow, slow * 1e5 / 1e7, fast,
               fast * 1e6 / 1e7);
    }
    (void)system(("rm -rf '" + g_dir + "'").c_str());
    return 0;
}
