// How much faster than real time the virtual clock runs a polling program:
// a double-buffered input of one channel at 1 MS/s, halves of 65 536
// samples of a 1 kHz sine asked for and handled one after the other, for
// `seconds` of the card (60 by default).  Prints the simulated and the real seconds and
// their ratio as one line of JSON (bench/measure.py reads it).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "prlio/prlio.h"

int main(int argc, char** argv) {
    double seconds = argc > 1 ? atof(argv[1]) : 60.0;
    // The clock is chosen from the configuration at the first call.
    std::string config = "/tmp/prlio-virtual-speed-" + std::to_string(getpid()) + ".toml";
    if (FILE* f = fopen(config.c_str(), "w")) {
        fputs(
            "clock = \"virtual\"\nclaims = \"process\"\n"
            "[[signal]]\nshape = \"sine\"\namplitude = 5.0\nfrequency = 1000.0\n",
            f);
        fclose(f);
    }
    setenv("PRLIO_SIM_CONFIG", config.c_str(), 1);
    int16_t card = PRL_Register_Card(PRL_CARD_GANNET, 0);
    remove(config.c_str());
    if (card < 0) {
        fprintf(stderr, "virtual-speed: registration failed: %d\n", card);
        return 1;
    }
    constexpr uint32_t kHalf = 65536;
    std::vector<int16_t> a(kHalf), b(kHalf);
    uint16_t id;
    PRL_AI_AsyncDblBufferMode(card, 1);
    PRL_AI_ContBufferSetup(card, a.data(), kHalf, &id);
    PRL_AI_ContBufferSetup(card, b.data(), kHalf, &id);
    auto start = std::chrono::steady_clock::now();
    // 40 ticks: 1 MS/s.
    if (PRL_AI_ContReadChannel(card, 0, id, kHalf, 40, 40, PRL_ASYNCH_OP) != 0) return 1;
    long checksum = 0;
    long halves = 0, wanted = static_cast<long>(seconds * 1e6 / kHalf);
    while (halves < wanted) {
        uint32_t ready = 0, stopped = 0;
        if (PRL_AI_AsyncDblBufferHalfReady(card, &ready, &stopped) != 0) return 1;
        if (!ready) continue;
        ++halves;
        checksum += (halves % 2 ? a : b)[kHalf / 3];
        PRL_AI_AsyncDblBufferHandled(card);
    }
    double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    uint16_t overrun = 0;
    PRL_AI_AsyncDblBufferOverrun(card, 0, &overrun);
    uint32_t pos, count;
    PRL_AI_AsyncClear(card, &pos, &count);
    PRL_Release_Card(static_cast<uint16_t>(card));
    double simulated = halves * static_cast<double>(kHalf) / 1e6;
    printf(
        "{\"simulated\": %.3f, \"real\": %.3f, \"ratio\": %.1f, \"overrun\": %u, "
        "\"checksum\": %ld}\n",
        simulated, real, simulated / real, overrun, checksum);
    return 0;
}
