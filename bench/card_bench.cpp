// What the simulated card costs: processor time per simulated sample (the
// whole library at 1 MS/s, service threads and wake-ups included, and the
// acquisition loop alone for each signal shape), the overhead of the calls a
// program makes most, and for comparison what the storing programs spend on
// formatting a line of their data files.
//
// The per-sample figures are counters: ns_per_sample is processor time of
// the whole process (every thread) divided by the samples converted.
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "cardsim/acquisition.h"
#include "cardsim/card.h"
#include "prlio/prlio.h"

using namespace cardsim;

namespace {

constexpr uint32_t kOneMicrosecond = 40;  // ticks: 1 MS/s

double process_cpu_seconds() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

// The sixteen cards of the many-card case: numbers 0 to 3 of four
// multiplexing models.
std::vector<std::pair<uint16_t, uint16_t>> cards_to_use(int n) {
    const uint16_t models[] = {PRL_CARD_FULMAR, PRL_CARD_GANNET, PRL_CARD_EGRET, PRL_CARD_HERON};
    std::vector<std::pair<uint16_t, uint16_t>> cards;
    for (int i = 0; i < n; ++i) cards.push_back({models[i / 4], static_cast<uint16_t>(i % 4)});
    return cards;
}

void hand_back_half(int, void* card) {
    PRL_AI_AsyncDblBufferHandled(static_cast<uint16_t>(reinterpret_cast<uintptr_t>(card)));
}

// N cards each run a double-buffered acquisition of channel 0 at 1 MS/s with
// halves of 10 ms, every half handed back from its callback, while the
// program's own thread sleeps: the processor time of the process per
// sample converted.  The inputs see the default sine, or a dc level (what
// the wake-ups and calls cost without the signal).
void BM_CardsAt1MSps(benchmark::State& state, Shape shape) {
    int n = static_cast<int>(state.range(0));
    constexpr uint32_t kHalf = 10000;
    std::vector<uint16_t> handles;
    std::vector<std::vector<int16_t>> buffers(2 * n, std::vector<int16_t>(kHalf));
    for (auto [model, number] : cards_to_use(n)) {
        int16_t h = PRL_Register_Card(model, number);
        if (h < 0) {
            state.SkipWithError("registration failed");
            return;
        }
        handles.push_back(static_cast<uint16_t>(h));
        std::shared_ptr<Card> card = find_card(static_cast<uint16_t>(h));
        std::lock_guard<std::mutex> hold(card->mutex);
        for (SignalRule& s : card->ai_signal) s.shape = shape;
    }
    for (int i = 0; i < n; ++i) {
        uint16_t h = handles[i];
        uint16_t id;
        PRL_AI_AsyncDblBufferMode(h, 1);
        PRL_AI_ContBufferSetup(h, buffers[2 * i].data(), kHalf, &id);
        PRL_AI_ContBufferSetup(h, buffers[2 * i + 1].data(), kHalf, &id);
        PRL_AI_EventCallBackEx(h, 1, PRL_AI_EVT_DBHALF, hand_back_half,
                               reinterpret_cast<void*>(static_cast<uintptr_t>(h)));
    }
    double cpu = 0, seconds = 0;
    for (auto _ : state) {
        for (uint16_t h : handles)
            PRL_AI_ContReadChannel(h, 0, 0, kHalf, kOneMicrosecond, kOneMicrosecond, PRL_ASYNCH_OP);
        double c0 = process_cpu_seconds();
        auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        cpu += process_cpu_seconds() - c0;
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        for (uint16_t h : handles) {
            uint32_t pos, count;
            PRL_AI_AsyncClear(h, &pos, &count);
        }
    }
    for (uint16_t h : handles) PRL_Release_Card(h);
    double samples = seconds * 1e6 * n;
    state.counters["ns_per_sample"] = cpu / samples * 1e9;
    state.counters["core_share_pct"] = cpu / seconds * 100;
}
BENCHMARK_CAPTURE(BM_CardsAt1MSps, sine, Shape::Sine)
    ->ArgName("cards")
    ->Arg(1)
    ->Arg(16)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_CardsAt1MSps, dc, Shape::Dc)
    ->ArgName("cards")
    ->Arg(1)
    ->Arg(16)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The acquisition loop alone: one card's engine brought forward 1000
// samples at a time (ahead of the clock, with the library lock held so that
// the service thread stays out of it), for each signal shape.
void BM_AcquisitionLoop(benchmark::State& state, Shape shape, int channels) {
    constexpr uint32_t kHalf = 1 << 16;
    std::vector<int16_t> a(kHalf), b(kHalf);
    int16_t h = PRL_Register_Card(PRL_CARD_GANNET, 0);
    if (h < 0) {
        state.SkipWithError("registration failed");
        return;
    }
    uint16_t id;
    PRL_AI_AsyncDblBufferMode(h, 1);
    PRL_AI_ContBufferSetup(h, a.data(), kHalf, &id);
    PRL_AI_ContBufferSetup(h, b.data(), kHalf, &id);
    {
        std::shared_ptr<Card> card = find_card(h);
        std::lock_guard<std::mutex> hold(card->mutex);
        for (SignalRule& s : card->ai_signal) s.shape = shape;
    }
    PRL_AI_ContScanChannels(h, static_cast<uint16_t>(channels - 1), 0, kHalf / channels,
                            kOneMicrosecond * channels, kOneMicrosecond, PRL_ASYNCH_OP);
    {
        std::shared_ptr<Card> held = find_card(h);
        std::lock_guard<std::mutex> hold(held->mutex);
        Card& card = *held;
        Acquisition& acq = acquisition(card);
        Ticks t = acq.run.conv_start + seconds_to_ticks(10.0);
        for (auto _ : state) {
            t += 1000 * kOneMicrosecond;
            acq.advance(card, t);
        }
        benchmark::DoNotOptimize(a.data());
    }
    uint32_t pos, count;
    PRL_AI_AsyncClear(h, &pos, &count);
    PRL_Release_Card(h);
    state.SetItemsProcessed(state.iterations() * 1000);
    state.counters["ns_per_sample"] = benchmark::Counter(
        state.iterations() * 1000.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK_CAPTURE(BM_AcquisitionLoop, sine, Shape::Sine, 1);
BENCHMARK_CAPTURE(BM_AcquisitionLoop, sine_4ch, Shape::Sine, 4);
BENCHMARK_CAPTURE(BM_AcquisitionLoop, square, Shape::Square, 1);
BENCHMARK_CAPTURE(BM_AcquisitionLoop, triangle, Shape::Triangle, 1);
BENCHMARK_CAPTURE(BM_AcquisitionLoop, sawtooth, Shape::Sawtooth, 1);
BENCHMARK_CAPTURE(BM_AcquisitionLoop, dc, Shape::Dc, 1);
BENCHMARK_CAPTURE(BM_AcquisitionLoop, noise, Shape::Noise, 1);

// ---------------------------------------------------------------------------
// Per-call overhead of the calls programs make in their loops.

struct OneCard {
    uint16_t h = 0;
    bool ok = false;
    OneCard() {
        int16_t r = PRL_Register_Card(PRL_CARD_KESTREL, 0);
        ok = r >= 0;
        h = static_cast<uint16_t>(r);
    }
    ~OneCard() {
        if (ok) PRL_Release_Card(h);
    }
};

void BM_Call_AI_ReadChannel(benchmark::State& state) {
    OneCard c;
    int16_t code;
    for (auto _ : state) benchmark::DoNotOptimize(PRL_AI_ReadChannel(c.h, 0, &code));
}
BENCHMARK(BM_Call_AI_ReadChannel);

void BM_Call_AI_VReadChannel(benchmark::State& state) {
    OneCard c;
    double v;
    for (auto _ : state) benchmark::DoNotOptimize(PRL_AI_VReadChannel(c.h, 0, &v));
}
BENCHMARK(BM_Call_AI_VReadChannel);

void BM_Call_AI_ScanReadChannels4(benchmark::State& state) {
    OneCard c;
    const uint16_t channels[] = {0, 1, 2, 3};
    int16_t codes[4];
    for (auto _ : state) benchmark::DoNotOptimize(PRL_AI_ScanReadChannels(c.h, 4, channels, codes));
}
BENCHMARK(BM_Call_AI_ScanReadChannels4);

void BM_Call_AO_WriteChannel(benchmark::State& state) {
    OneCard c;
    uint16_t code = 0;
    for (auto _ : state) benchmark::DoNotOptimize(PRL_AO_WriteChannel(c.h, 0, code++ & 4095));
}
BENCHMARK(BM_Call_AO_WriteChannel);

void BM_Call_DI_ReadPort(benchmark::State& state) {
    OneCard c;
    uint32_t value;
    for (auto _ : state) benchmark::DoNotOptimize(PRL_DI_ReadPort(c.h, 1, &value));
}
BENCHMARK(BM_Call_DI_ReadPort);

// A call on a card whose double-buffered acquisition runs at 10 kHz: the
// call brings the engine up to the present first.
void BM_Call_AI_Overrun_WhileRunning(benchmark::State& state) {
    OneCard c;
    std::vector<int16_t> a(4000), b(4000);
    uint16_t id, overrun;
    PRL_AI_AsyncDblBufferMode(c.h, 1);
    PRL_AI_ContBufferSetup(c.h, a.data(), 4000, &id);
    PRL_AI_ContBufferSetup(c.h, b.data(), 4000, &id);
    PRL_AI_ContReadChannel(c.h, 0, 0, 4000, 4000, 4000, PRL_ASYNCH_OP);
    for (auto _ : state)
        benchmark::DoNotOptimize(PRL_AI_AsyncDblBufferOverrun(c.h, PRL_DB_OVERRUN_QUERY, &overrun));
    uint32_t pos, count;
    PRL_AI_AsyncClear(c.h, &pos, &count);
}
BENCHMARK(BM_Call_AI_Overrun_WhileRunning);

// ---------------------------------------------------------------------------
// What the storing programs spend on their own lines, with or without a
// card: the processor share of their waits holds this work too, 10 000
// lines a second at their rate.  The formats are theirs: ai-ext-post-dbuf
// writes each code with its volts, fulmar-ai-post (through the volts field
// of its text writer) the volts alone.

int16_t sine_code(int64_t i) {
    return static_cast<int16_t>(30000.0 * std::sin(static_cast<double>(i) * 0.0157));
}

void BM_ProgramLine_HexAndVolts(benchmark::State& state) {
    FILE* sink = fopen("/dev/null", "w");
    int64_t i = 0;
    for (auto _ : state) {
        int16_t code = sine_code(i++);
        fprintf(sink, "0x%04x(%4.2fV)\n", static_cast<unsigned>(static_cast<uint16_t>(code)),
                code * (10.0 / 32768.0));
    }
    fclose(sink);
}
BENCHMARK(BM_ProgramLine_HexAndVolts);

void BM_ProgramLine_Volts(benchmark::State& state) {
    FILE* sink = fopen("/dev/null", "w");
    char field[32];
    int64_t i = 0;
    for (auto _ : state) {
        int len = snprintf(field, sizeof field, "%4.4f  ", sine_code(i++) * (10.0 / 32768.0));
        fwrite(field, 1, static_cast<size_t>(len), sink);
    }
    fclose(sink);
}
BENCHMARK(BM_ProgramLine_Volts);

}  // namespace

BENCHMARK_MAIN();
