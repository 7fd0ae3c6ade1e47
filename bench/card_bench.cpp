// What the simulated card costs: processor time per simulated sample for
// every kind of input signal (the engine's own work, stepped as the service
// thread steps it, from 1 to 32 cards and from 10 kS/s to each model's
// fastest; and the whole library at 1 MS/s, service threads and wake-ups
// included), the overhead of the calls a program makes most, and for
// comparison what the storing programs spend on formatting a line of their
// data files.
//
// The per-sample figures are counters: ns_per_sample is processor time
// divided by the samples converted (for the whole library, of every thread
// of the process).
#include <benchmark/benchmark.h>

#include <time.h>

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cardsim/acquisition.h"
#include "cardsim/card.h"
#include "cardsim/config.h"
#include "prlio/prlio.h"

using namespace cardsim;

namespace {

constexpr uint32_t kOneMicrosecond = 40;  // ticks: 1 MS/s

double process_cpu_seconds() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

// ---------------------------------------------------------------------------
// The signals an input may see.  The files are written once, in a scratch
// directory, and loaded through the configuration reader as a [[signal]]
// entry loads them: a second of CSV numbers at 44.1 kHz, a second of 16-bit
// WAV at 48 kHz, and a recording of an output that changed every 10 us for a
// second, each looped.  Wired: output 0 plays a ramp at the input's own rate
// (a new level for every sample) and input 0 reads it; unwired_output is the
// same pair with the input seeing the default sine, the floor of the wired
// figure.  WiredGroup and UnwiredGroup are the same pairs on Lapwing cards,
// the ramp played by the group output (group A, channel 0).

enum class Feed {
    Sine,
    Square,
    Triangle,
    Sawtooth,
    Dc,
    Noise,
    Csv,
    Wav,
    Recording,
    Wired,
    UnwiredOutput,
    WiredGroup,
    UnwiredGroup
};

bool wired(Feed feed) { return feed == Feed::Wired || feed == Feed::WiredGroup; }
bool group_feed(Feed feed) { return feed == Feed::WiredGroup || feed == Feed::UnwiredGroup; }
bool output_feed(Feed feed) { return feed == Feed::Wired || feed == Feed::UnwiredOutput; }

struct Scratch {
    std::string dir;
    Scratch() {
        char templ[] = "/tmp/card-bench-XXXXXX";
        if (mkdtemp(templ)) dir = templ;
    }
    ~Scratch() {
        std::error_code ignored;
        if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
    }
};

Scratch& scratch() {
    static Scratch s;
    return s;
}

void write_files(const std::string& dir) {
    std::ofstream csv(dir + "/tone.csv");
    for (int i = 0; i < 44100; ++i) csv << 5.0 * std::sin(2 * M_PI * 441.0 * i / 44100) << "\n";
    // A 16-bit mono PCM WAV file: the header and the samples, little-endian.
    const uint32_t frames = 48000, rate = 48000;
    std::ofstream wav(dir + "/tone.wav", std::ios::binary);
    auto put = [&](uint32_t v, int bytes) {
        for (int b = 0; b < bytes; ++b) wav.put(static_cast<char>((v >> (8 * b)) & 0xff));
    };
    wav.write("RIFF", 4);
    put(36 + 2 * frames, 4);
    wav.write("WAVEfmt ", 8);
    put(16, 4);
    put(1, 2);  // PCM
    put(1, 2);  // one channel
    put(rate, 4);
    put(2 * rate, 4);
    put(2, 2);
    put(16, 2);
    wav.write("data", 4);
    put(2 * frames, 4);
    for (uint32_t i = 0; i < frames; ++i)
        put(static_cast<uint16_t>(static_cast<int16_t>(20000 * std::sin(i * 0.031))), 2);
    std::ofstream rec(dir + "/play.rec");
    rec << "# time_s model number channel code\n";
    char line[64];
    for (int i = 0; i < 100000; ++i) {
        int code = 2048 + static_cast<int>(2047 * std::sin(i * M_PI / 512));
        snprintf(line, sizeof line, "%.9f Fulmar 0 0 %d\n", i * 1e-5, code);
        rec << line;
    }
}

// The signal rule of a feed: the shape, or the file's [[signal]] entry.
SignalRule rule_of(Feed feed) {
    std::string keys;
    switch (feed) {
        case Feed::Sine:
        case Feed::Wired:
        case Feed::UnwiredOutput:
        case Feed::WiredGroup:
        case Feed::UnwiredGroup: keys = "shape = \"sine\"\n"; break;
        case Feed::Square: keys = "shape = \"square\"\n"; break;
        case Feed::Triangle: keys = "shape = \"triangle\"\n"; break;
        case Feed::Sawtooth: keys = "shape = \"sawtooth\"\n"; break;
        case Feed::Dc: keys = "shape = \"dc\"\noffset = 1.0\n"; break;
        case Feed::Noise: keys = "shape = \"noise\"\n"; break;
        case Feed::Csv: keys = "shape = \"file\"\npath = \"tone.csv\"\nrate = 44100\n"; break;
        case Feed::Wav: keys = "shape = \"file\"\npath = \"tone.wav\"\nscale = 10\n"; break;
        case Feed::Recording: keys = "shape = \"file\"\npath = \"play.rec\"\n"; break;
    }
    Config c = parse_config("[[signal]]\n" + keys, scratch().dir + "/sim.toml");
    if (!c.error.empty() || c.signals.empty()) {
        fprintf(stderr, "card-bench: %s\n", c.error.c_str());
        exit(1);
    }
    return c.signals.back();
}

// The outputs wired to the inputs while the cards of a wired case are
// registered.  The wiring is read from the configuration as samplers are
// made and outputs driven; no other card is registered meanwhile.
struct Wiring {
    bool on;
    explicit Wiring(bool wired) : on(wired) { set(on); }
    ~Wiring() { set(false); }
    static void set(bool wired) { const_cast<Config&>(config()).wiring.ao_to_ai = wired; }
};

// N cards of eight multiplexing models, numbers 0 to 3 (32 at most); with
// `simultaneous`, of the four models that convert their inputs at once.
std::vector<std::pair<uint16_t, uint16_t>> cards_to_use(int n, bool simultaneous = false) {
    std::vector<uint16_t> models;
    for (const Model* m = models_begin(); m != models_end(); ++m)
        if (m->simultaneous == simultaneous) models.push_back(m->code);
    std::vector<std::pair<uint16_t, uint16_t>> cards;
    for (int i = 0; i < n && i / 4 < static_cast<int>(models.size()); ++i)
        cards.push_back({models[i / 4], static_cast<uint16_t>(i % 4)});
    return cards;
}

// Cards that each acquire `channels` inputs (from 0) into a double buffer
// at `rate` samples a second each, seeing `feed`; for the wired feeds with
// output 0 playing a ramp of 4096 codes at the same rate.
struct BenchCards {
    std::vector<uint16_t> handles;
    std::vector<std::vector<int16_t>> inputs;
    std::vector<uint16_t> ramp = std::vector<uint16_t>(4096);
    Ticks interval = 0;
    bool group = false;  // the ramp played by the group output
    bool ok = true;

    BenchCards(Feed feed, int n, double rate, uint32_t half, int channels = 1,
               bool simultaneous = false) {
        interval = static_cast<Ticks>(std::llround(kTicksPerSecond / rate));
        for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<uint16_t>(i);
        SignalRule rule = rule_of(feed);
        std::vector<std::pair<uint16_t, uint16_t>> use = cards_to_use(n, simultaneous);
        group = group_feed(feed);
        if (group) {
            use.clear();
            for (int i = 0; i < n; ++i) use.push_back({PRL_CARD_LAPWING, static_cast<uint16_t>(i)});
        }
        for (auto [model, number] : use) {
            int16_t h = PRL_Register_Card(model, number);
            if (h < 0) {
                ok = false;
                return;
            }
            handles.push_back(static_cast<uint16_t>(h));
            std::shared_ptr<Card> card = find_card(static_cast<uint16_t>(h));
            std::lock_guard hold(card->monitor.mutex);
            for (SignalRule& s : card->ai_signal) s = rule;
        }
        ok = static_cast<int>(handles.size()) == n;
        inputs.assign(2 * handles.size(), std::vector<int16_t>(half));
        const uint32_t iv = static_cast<uint32_t>(interval);
        for (size_t i = 0; i < handles.size(); ++i) {
            uint16_t h = handles[i], id;
            PRL_AI_AsyncDblBufferMode(h, 1);
            PRL_AI_ContBufferSetup(h, inputs[2 * i].data(), half, &id);
            PRL_AI_ContBufferSetup(h, inputs[2 * i + 1].data(), half, &id);
            if (output_feed(feed)) {
                PRL_AO_ContBufferSetup(h, ramp.data(), static_cast<uint32_t>(ramp.size()), &id);
                PRL_AO_ContWriteChannel(h, 0, id, static_cast<uint32_t>(ramp.size()), 0, iv, 0,
                                        PRL_ASYNCH_OP);
            }
            if (group_feed(feed)) {
                const uint16_t channel = 0;
                PRL_AO_ContBufferSetup(h, ramp.data(), static_cast<uint32_t>(ramp.size()), &id);
                PRL_AO_Group_Setup(h, PRL_AO_GROUP_A, 1, &channel);
                PRL_AO_Group_WFM_Start(h, PRL_AO_GROUP_A, id, 0, static_cast<uint32_t>(ramp.size()),
                                       0, iv, PRL_AO_GROUP_START);
            }
            uint32_t scans = half / static_cast<uint32_t>(channels);
            if (simultaneous)
                PRL_AI_ContScanChannels(h, static_cast<uint16_t>(channels - 1), 0, scans, iv, iv,
                                        PRL_ASYNCH_OP);
            else
                PRL_AI_ContScanChannels(h, static_cast<uint16_t>(channels - 1), 0, scans,
                                        iv * static_cast<uint32_t>(channels), iv, PRL_ASYNCH_OP);
        }
    }
    ~BenchCards() {
        for (uint16_t h : handles) {
            uint32_t pos, count;
            PRL_AI_AsyncClear(h, &pos, &count);
            PRL_AO_AsyncClear(h, &count, 0);
            if (group) PRL_AO_Group_WFM_AsyncClear(h, PRL_AO_GROUP_A, &count, 0);
            PRL_Release_Card(h);
        }
    }
};

// The engines alone: every card's engines brought forward a slice of 10 ms
// at a time, as the service thread steps them (ahead of the clock, with the
// card's lock held, so that the service thread stays out of it): the
// processor time of the steps per sample.  Arguments: cards, samples a
// second of each input, channels a card (from 0; converted at once on the
// simultaneous models).
void BM_Signal(benchmark::State& state, Feed feed) {
    const int n = static_cast<int>(state.range(0));
    const double rate = static_cast<double>(state.range(1));
    const int channels = static_cast<int>(state.range(2));
    const bool simultaneous = channels > 1;
    Wiring wiring(wired(feed));
    BenchCards cards(feed, n, rate, 1 << 16, channels, simultaneous);
    if (!cards.ok) {
        state.SkipWithError("registration failed");
        return;
    }
    std::vector<std::shared_ptr<Card>> held;
    Ticks t = 0;
    for (uint16_t h : cards.handles) {
        held.push_back(find_card(h));
        std::lock_guard hold(held.back()->monitor.mutex);
        t = std::max(t, acquisition(*held.back()).view().conv_start);
    }
    // A first step (not counted) to a second in, from which every step
    // computes all of its samples.
    t += seconds_to_ticks(1.0);
    for (auto& card : held) {
        std::lock_guard hold(card->monitor.mutex);
        card->advance_all(t);
    }
    const Ticks slice = seconds_to_ticks(0.01);
    int64_t samples = 0;
    for (auto _ : state) {
        t += slice;
        for (auto& card : held) {
            std::lock_guard hold(card->monitor.mutex);
            int64_t before = acquisition(*card).view().produced;
            card->advance_all(t);
            samples += acquisition(*card).view().produced - before;
        }
    }
    state.counters["ns_per_sample"] = benchmark::Counter(
        static_cast<double>(samples), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// At 1 MS/s: 1, 4, 16 and 32 cards; one card at 10 kS/s and 100 kS/s; one
// simultaneous card converting its four inputs at 1 MS/s each.
void signal_cases(benchmark::internal::Benchmark* b) {
    b->ArgNames({"cards", "rate", "channels"});
    for (int cards : {1, 4, 16, 32}) b->Args({cards, 1000000, 1});
    for (int rate : {10000, 100000}) b->Args({1, rate, 1});
    b->Args({1, 1000000, 4});
}
BENCHMARK_CAPTURE(BM_Signal, sine, Feed::Sine)->Apply(signal_cases);
BENCHMARK_CAPTURE(BM_Signal, square, Feed::Square)->Apply(signal_cases);
BENCHMARK_CAPTURE(BM_Signal, triangle, Feed::Triangle)->Apply(signal_cases);
BENCHMARK_CAPTURE(BM_Signal, sawtooth, Feed::Sawtooth)->Apply(signal_cases);
BENCHMARK_CAPTURE(BM_Signal, dc, Feed::Dc)->Apply(signal_cases);
BENCHMARK_CAPTURE(BM_Signal, noise, Feed::Noise)->Apply(signal_cases);
BENCHMARK_CAPTURE(BM_Signal, csv, Feed::Csv)->Apply(signal_cases);
BENCHMARK_CAPTURE(BM_Signal, wav, Feed::Wav)->Apply(signal_cases);
BENCHMARK_CAPTURE(BM_Signal, recording, Feed::Recording)->Apply(signal_cases);
BENCHMARK_CAPTURE(BM_Signal, wired, Feed::Wired)->Apply(signal_cases);
BENCHMARK_CAPTURE(BM_Signal, unwired_output, Feed::UnwiredOutput)->Apply(signal_cases);
// The group output: 1 and 4 Lapwing cards at 1 MS/s.
void group_cases(benchmark::internal::Benchmark* b) {
    b->ArgNames({"cards", "rate", "channels"});
    for (int cards : {1, 4}) b->Args({cards, 1000000, 1});
}
BENCHMARK_CAPTURE(BM_Signal, wired_group, Feed::WiredGroup)->Apply(group_cases);
BENCHMARK_CAPTURE(BM_Signal, unwired_group, Feed::UnwiredGroup)->Apply(group_cases);

void hand_back_half(int, void* card) {
    PRL_AI_AsyncDblBufferHandled(static_cast<uint16_t>(reinterpret_cast<uintptr_t>(card)));
}

// The whole library: N cards each run a double-buffered acquisition of
// channel 0 at 1 MS/s with halves of 10 ms, every half handed back from its
// callback, while the program's own thread sleeps: the processor time of the
// process per sample converted.  The dc level is the floor: what the
// wake-ups and calls cost without a signal to compute.
void BM_CardsAt1MSps(benchmark::State& state, Feed feed) {
    const int n = static_cast<int>(state.range(0));
    constexpr uint32_t kHalf = 10000;
    Wiring wiring(feed == Feed::Wired);
    // The runs are started (and their outputs) for each second measured.
    std::vector<uint16_t> handles;
    std::vector<std::vector<int16_t>> buffers(2 * n, std::vector<int16_t>(kHalf));
    std::vector<uint16_t> ramp(4096);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<uint16_t>(i);
    const bool output = feed == Feed::Wired || feed == Feed::UnwiredOutput;
    SignalRule rule = rule_of(feed);
    for (auto [model, number] : cards_to_use(n)) {
        int16_t h = PRL_Register_Card(model, number);
        if (h < 0) {
            state.SkipWithError("registration failed");
            for (uint16_t r : handles) PRL_Release_Card(r);
            return;
        }
        handles.push_back(static_cast<uint16_t>(h));
        std::shared_ptr<Card> card = find_card(static_cast<uint16_t>(h));
        std::lock_guard hold(card->monitor.mutex);
        for (SignalRule& s : card->ai_signal) s = rule;
    }
    uint16_t ramp_id = 0;
    for (int i = 0; i < n; ++i) {
        uint16_t h = handles[i];
        uint16_t id;
        PRL_AI_AsyncDblBufferMode(h, 1);
        PRL_AI_ContBufferSetup(h, buffers[2 * i].data(), kHalf, &id);
        PRL_AI_ContBufferSetup(h, buffers[2 * i + 1].data(), kHalf, &id);
        PRL_AI_EventCallBackEx(h, 1, PRL_AI_EVT_DBHALF, hand_back_half,
                               reinterpret_cast<void*>(static_cast<uintptr_t>(h)));
        if (output)
            PRL_AO_ContBufferSetup(h, ramp.data(), static_cast<uint32_t>(ramp.size()), &ramp_id);
    }
    double cpu = 0, seconds = 0;
    for (auto _ : state) {
        for (uint16_t h : handles) {
            if (output)
                PRL_AO_ContWriteChannel(h, 0, ramp_id, static_cast<uint32_t>(ramp.size()), 0,
                                        kOneMicrosecond, 0, PRL_ASYNCH_OP);
            PRL_AI_ContReadChannel(h, 0, 0, kHalf, kOneMicrosecond, kOneMicrosecond, PRL_ASYNCH_OP);
        }
        double c0 = process_cpu_seconds();
        auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        cpu += process_cpu_seconds() - c0;
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        for (uint16_t h : handles) {
            uint32_t pos, count;
            PRL_AI_AsyncClear(h, &pos, &count);
            if (output) PRL_AO_AsyncClear(h, &count, 0);
        }
    }
    for (uint16_t h : handles) PRL_Release_Card(h);
    double samples = seconds * 1e6 * n;
    state.counters["ns_per_sample"] = cpu / samples * 1e9;
    state.counters["core_share_pct"] = cpu / seconds * 100;
}
void whole_library_cases(benchmark::internal::Benchmark* b) {
    b->ArgName("cards")
        ->Arg(1)
        ->Arg(16)
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}
BENCHMARK_CAPTURE(BM_CardsAt1MSps, sine, Feed::Sine)->Apply(whole_library_cases);
BENCHMARK_CAPTURE(BM_CardsAt1MSps, dc, Feed::Dc)->Apply(whole_library_cases);
BENCHMARK_CAPTURE(BM_CardsAt1MSps, noise, Feed::Noise)->Apply(whole_library_cases);
BENCHMARK_CAPTURE(BM_CardsAt1MSps, csv, Feed::Csv)->Apply(whole_library_cases);
BENCHMARK_CAPTURE(BM_CardsAt1MSps, wav, Feed::Wav)->Apply(whole_library_cases);
BENCHMARK_CAPTURE(BM_CardsAt1MSps, recording, Feed::Recording)->Apply(whole_library_cases);
BENCHMARK_CAPTURE(BM_CardsAt1MSps, wired, Feed::Wired)->Apply(whole_library_cases);
BENCHMARK_CAPTURE(BM_CardsAt1MSps, unwired_output, Feed::UnwiredOutput)->Apply(whole_library_cases);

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

int main(int argc, char** argv) {
    if (scratch().dir.empty()) {
        fprintf(stderr, "card-bench: no scratch directory: %s\n", strerror(errno));
        return 1;
    }
    write_files(scratch().dir);
    // The cards are held against this process only, so that the benchmark
    // runs beside a program or another benchmark that holds the same cards.
    const_cast<Config&>(config()).claims = ClaimScope::Process;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
