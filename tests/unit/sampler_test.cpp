// What the inputs read when the card computes them fast: the sine without a
// library call against the exact sine, the rounding against std::round, the
// codes of the input sampler (one sample at a time, stepped, and filled for
// a stretch of scans) against the codes of the exact signal, and noise and
// file signals filled against the signal's own value at each moment.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <mutex>
#include <random>
#include <vector>

#include "card_peek.h"
#include "cardsim/card.h"
#include "cardsim/convert.h"
#include "cardsim/filesignal.h"
#include "cardsim/sampler.h"
#include "cardsim/signals.h"
#include "prlio/prlio.h"
#include "sim_fixture.h"

using namespace cardsim;

namespace {

const simtest::SimEnvironment g_environment("sampler_test", "seed = 7\n");

const long double kTwoPi = 6.283185307179586476925286766559005768L;

// The code of a level computed exactly: the volts of the signal in long
// double, times the codes a volt, rounded halves away from zero and
// clamped.  `margin` is how close to halfway between two codes the exact
// value lies (the one place where a last-bit difference may round the
// other way).
struct Exact {
    int16_t code;
    long double margin;
};

Exact exact_code(long double volts, const InputRange& r) {
    long double c = volts * r.codes_per_volt;
    c = std::fmax(c, static_cast<long double>(r.lowest_code));
    c = std::fmin(c, static_cast<long double>(r.highest_code));
    long double margin = std::fabs(std::fabs(c - std::trunc(c)) - 0.5L);
    return {static_cast<int16_t>(static_cast<uint16_t>(static_cast<int32_t>(std::round(c)))),
            margin};
}

TEST(UnitSine, WithinItsBoundOfTheExactSine) {
    std::vector<double> xs = {0.0,
                              0.125,
                              0.25,
                              0.375,
                              0.5,
                              0.625,
                              0.75,
                              0.875,
                              1e-300,
                              1e-17,
                              0.25 - 1e-17,
                              0.5 - 1e-17,
                              std::nextafter(1.0, 0.0)};
    std::mt19937_64 rng(1);
    std::uniform_real_distribution<double> any(0.0, 1.0);
    for (int i = 0; i < 200000; ++i) xs.push_back(any(rng));
    for (int i = 0; i <= 100000; ++i) xs.push_back(i / 100000.0);
    double worst = 0;
    for (double x : xs) {
        long double exact = sinl(kTwoPi * x);
        double e = static_cast<double>(std::fabs(unit_sine(x) - exact));
        if (e > worst) worst = e;
        ASSERT_LE(e, 1e-15) << "at " << x;
    }
    EXPECT_EQ(unit_sine(0.0), 0.0);
    EXPECT_EQ(unit_sine(0.5), 0.0);
    RecordProperty("worst_error", std::to_string(worst));
}

TEST(Rounding, HalvesAwayFromZeroAsStdRound) {
    std::vector<double> xs = {0.0,
                              -0.0,
                              0.5,
                              -0.5,
                              1.5,
                              -1.5,
                              2.5,
                              -2.5,
                              0.49999999999999994,
                              -0.49999999999999994,
                              std::nextafter(1.5, 0.0),
                              std::nextafter(2.5, 3.0),
                              32767.5,
                              -32768.5,
                              32766.499999999996,
                              65535.49999999999,
                              1e-300,
                              -1e-300};
    std::mt19937_64 rng(2);
    std::uniform_real_distribution<double> any(-40000.0, 70000.0);
    for (int i = 0; i < 100000; ++i) {
        double x = any(rng);
        xs.push_back(x);
        double half = std::floor(x) + 0.5;  // the ties and their neighbours
        xs.push_back(half);
        xs.push_back(std::nextafter(half, 0.0));
        xs.push_back(std::nextafter(half, 1e9));
    }
    for (double x : xs) ASSERT_EQ(round_half_away(x), static_cast<int32_t>(std::round(x))) << x;
}

TEST(InputCode, ClampsAndTakesNotANumberAsTheBottom) {
    const InputRange& bipolar = kInputRanges[0];
    const InputRange& unipolar = kInputRanges[4];
    EXPECT_EQ(input_code(std::nan(""), bipolar), -32768);
    EXPECT_EQ(input_code(std::nan(""), unipolar), 0);
    EXPECT_EQ(input_code(1e300, unipolar), -1);  // 65535 in the same 16 bits
    EXPECT_EQ(input_code(-1.0, unipolar), 0);
    EXPECT_EQ(input_code(-1e300, bipolar), -32768);
    EXPECT_EQ(input_code(0.5 / 3276.8, bipolar), 1);
}

// A registered card whose channels' signals and ranges a test sets.
class Sampler : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(g_environment.ready());
        int16_t h = PRL_Register_Card(PRL_CARD_GANNET, 0);
        ASSERT_GE(h, 0);
        handle_ = static_cast<uint16_t>(h);
        card_ = find_card(handle_).get();
    }
    void TearDown() override { PRL_Release_Card(handle_); }
    void set(int channel, Shape shape, double amplitude, double offset, double frequency,
             uint16_t range = 1) {
        SignalRule& s = card_->ai_signal[channel];
        s.shape = shape;
        s.amplitude = amplitude;
        s.offset = offset;
        s.frequency = frequency;
        card_->ai_range[channel] = range;
    }
    uint16_t handle_ = 0;
    Card* card_ = nullptr;
};

// Sines stepped and filled, inside their range and clipped by it, bipolar
// and unipolar: every code is that of the exact sine (but for levels within
// a millionth of a code of halfway), one at a time as the trigger search
// takes them and filled as a run takes them, over runs of many anchors.
TEST_F(Sampler, SineCodesAreThoseOfTheExactSine) {
    struct Case {
        double amplitude, offset, frequency;
        Ticks interval;
        uint16_t range;
    } cases[] = {
        {5.0, 0.0, 100.0, 40, 1},                                    // the default signal at 1 MS/s
        {9.99, 0.0, 1234.567, 400, 1}, {12.0, 1.0, 50000.0, 40, 1},  // beyond the range: clipped
        {2.0, 2.5, 333.3, 4000, 5},                                  // unipolar 0 .. 10 V
        {1.0, -0.3, 0.5, 40000, 3},    {3.0, 0.0, 19999.0, 1000, 2},
    };
    const auto hold = simtest::hold_card(*card_);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "f " << c.frequency << " interval " << c.interval);
        set(0, Shape::Sine, c.amplitude, c.offset, c.frequency, c.range);
        const InputRange& r = kInputRanges[c.range - 1];
        Ticks first = 123456789;  // some seconds into the run
        for (int64_t n :
             {int64_t{5}, int64_t{16}, 3 * int64_t{InputSampler::kStepsPerAnchor} + 7}) {
            std::vector<int16_t> filled(n);
            InputSampler(*card_, 0, c.interval).fill(filled.data(), 1, n, first);
            InputSampler one(*card_, 0, c.interval);
            for (int64_t k = 0; k < n; ++k) {
                Ticks at = first + k * c.interval;
                long double t = static_cast<long double>(at) / 40e6L;
                long double volts = c.offset + c.amplitude * sinl(kTwoPi * c.frequency * t);
                Exact e = exact_code(volts, r);
                // Stepping adds less than 1e-12 of the amplitude to the error
                // of the phase itself, which a double holds to 1e-16 of the
                // cycles elapsed (as for a value from the clock).
                double cycles = static_cast<double>(c.frequency * t);
                double bound = c.amplitude * (1e-12 + 2 * M_PI * cycles * 2.3e-16);
                double stepped = one.volts_at(at);
                double from_clock = InputSampler(*card_, 0).volts_at(at);
                ASSERT_NEAR(stepped, static_cast<double>(volts), bound) << k;
                ASSERT_NEAR(from_clock, static_cast<double>(volts), bound) << k;
                if (e.margin < 1e-6) continue;
                ASSERT_EQ(filled[k], e.code) << "filled sample " << k;
                ASSERT_EQ(input_code(stepped, r), e.code) << "stepped sample " << k;
            }
        }
    }
}

// The other shapes are evaluated at every sample: filled and one by one
// they give the same codes, those of their formulas, across their edges.
TEST_F(Sampler, OtherShapesFilledAsReadOneByOne) {
    struct Case {
        Shape shape;
        double amplitude, offset, frequency;
    } cases[] = {
        {Shape::Square, 4.0, 1.0, 1000.0},    {Shape::Triangle, 9.0, 0.0, 777.0},
        {Shape::Sawtooth, 11.0, -2.0, 250.0}, {Shape::Dc, 0.0, 3.3, 0.0},
        {Shape::Noise, 9.0, 0.0, 0.0},
    };
    const auto hold = simtest::hold_card(*card_);
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.shape));
        set(1, c.shape, c.amplitude, c.offset, c.frequency);
        const int64_t n = 5003;
        const Ticks interval = 400, first = 98765;
        std::vector<int16_t> filled(n);
        InputSampler(*card_, 1, interval).fill(filled.data(), 1, n, first);
        for (int64_t k = 0; k < n; ++k) {
            Ticks at = first + k * interval;
            double volts = signal_value(card_->ai_signal[1], ticks_to_seconds(at), config().seed,
                                        (uint64_t{PRL_CARD_GANNET} << 40) ^ 1);
            ASSERT_EQ(filled[k], input_code_at(*card_, 1, at)) << k;
            ASSERT_NEAR(input_volts(*card_, 1, at), volts, 1e-9) << k;
        }
    }
}

// Noise and the file signals are filled by loops of their own, which count
// noise's microseconds from the tick count and read a file from where the
// sample before left it: their codes are those of the signal's value at
// each moment, across the whole microseconds where the seconds' rounding
// decides, the wrap of a looped file, the end of one played once, and for
// stretches that go back in time.
TEST_F(Sampler, NoiseAndFileSignalsFilledAsTheirValueAtEachMoment) {
    simtest::ScratchDir dir("sampler_files");
    std::string csv, rec = "# time_s model number channel code\n";
    for (int i = 0; i < 400; ++i) csv += std::to_string(9.0 * std::sin(i * 0.05) + 0.01 * i) + "\n";
    // Codes at uneven moments, two of them 1 ns apart.
    double t = 0.25;
    for (int i = 0; i < 3000; ++i, t += (i % 5 + 1) * 7e-6 + (i == 1500 ? 1e-9 : 0)) {
        char line[64];
        snprintf(line, sizeof line, "%.9f Fulmar 0 0 %d\n", t, i * 37 % 4096);
        rec += line;
    }
    auto load = [&](const std::string& name, const std::string& text, std::optional<double> rate) {
        cardsim::FileSignalKeys keys;
        keys.path = dir.write(name, text);
        keys.rate = rate;
        cardsim::FileSignalError error;
        auto f = load_file_signal(keys, error);
        EXPECT_TRUE(f) << error.message;
        return f;
    };
    auto table = load("table.csv", csv, 44100.0);
    auto recording = load("played.rec", rec, std::nullopt);
    // Passes of a few samples each (10 us), and a file of one sample.
    auto brief = load("brief.csv", "1.5\n-7.25\n3.125\n", 300000.0);
    auto single = load("single.csv", "2.75\n", 1000.0);
    ASSERT_TRUE(table && recording && brief && single);

    struct Case {
        const char* name;
        Shape shape;
        std::shared_ptr<const FileSignal> file;
        bool loop;
        double start, scale, offset;
        uint16_t range;
    } cases[] = {
        {"noise", Shape::Noise, nullptr, true, 0, 1, 0.5, 1},
        {"noise, 0-2.5 V", Shape::Noise, nullptr, true, 0, 1, 1.0, 7},
        {"table looped", Shape::File, table, true, 0, 1, 0, 1},
        {"table looped, scaled, from 3 ms", Shape::File, table, true, 0.003, 1.7, -0.5, 2},
        {"table played once", Shape::File, table, false, 0.001, 1, 0, 1},
        {"three samples looped", Shape::File, brief, true, 0, 1, 0, 1},
        {"three samples played once", Shape::File, brief, false, 0, 1, 0, 1},
        {"one sample looped", Shape::File, single, true, 0.5, 1, 0, 1},
        {"recording looped", Shape::File, recording, true, 0, 1, 0, 1},
        {"recording looped, from 10 ms", Shape::File, recording, true, 0.01, 0.5, 1, 5},
        {"recording played once", Shape::File, recording, false, 0, 1, 0, 1},
    };
    const auto hold = simtest::hold_card(*card_);
    const uint64_t key = (uint64_t{PRL_CARD_GANNET} << 40) ^ 2;
    for (const Case& c : cases) {
        SignalRule& s = card_->ai_signal[2];
        s = SignalRule{};
        s.shape = c.shape;
        s.amplitude = 9.0;
        s.offset = c.offset;
        s.file = c.file;
        s.loop = c.loop;
        s.start = c.start;
        s.scale = c.scale;
        card_->ai_range[2] = c.range;
        const InputRange& r = kInputRanges[c.range - 1];
        auto expected = [&](Ticks at) {
            return input_code(signal_value(s, ticks_to_seconds(at), config().seed, key), r);
        };
        // On whole microseconds and beside them; faster and slower than
        // the file's samples and codes; past 2^50 ticks.
        for (auto [first, interval] : {std::pair<Ticks, Ticks>{0, 40},
                                       {40 * 12345, 40},
                                       {40 * 777 + 13, 40},
                                       {1000001, 1},
                                       {33, 25},
                                       {40 * 1000, 4000},
                                       {123456789, 907},
                                       {(Ticks{1} << 50) - 40 * 300, 40}}) {
            SCOPED_TRACE(::testing::Message()
                         << c.name << ", from " << first << " every " << interval);
            InputSampler sampler(*card_, 2, interval);
            // Stretches of one sampler, the third one earlier than the
            // second; then single samples out of order.
            const int64_t lengths[] = {1, 5000, 703, 20000};
            const Ticks starts[] = {first, first + interval, first + 200 * interval,
                                    first + 6000 * interval};
            for (int k = 0; k < 4; ++k) {
                std::vector<int16_t> got(lengths[k]);
                sampler.fill(got.data(), 1, lengths[k], starts[k]);
                for (int64_t j = 0; j < lengths[k]; ++j)
                    ASSERT_EQ(got[j], expected(starts[k] + j * interval))
                        << "stretch " << k << " sample " << j;
            }
            for (Ticks at : {first + 9000 * interval, first, first + 26000 * interval})
                ASSERT_EQ(sampler.code_at(at), expected(at)) << "at " << at;
        }
    }
}

// The pass through a looped file is remembered with the span it holds
// for: at every boundary between two passes, and on both sides of it, the
// pass is floor(p / d) as the division gives it, in rising order and
// back.
TEST(PassCount, AsTheDivisionGivesItAtEveryBoundary) {
#if !defined(__FLT_EVAL_METHOD__) || __FLT_EVAL_METHOD__ != 0
    GTEST_SKIP() << "quotients kept wider than a double: file signals are read by value_at";
#endif
    for (double d : {400.0, 3.0, 44100.0, 0.0210035, 7e-5, 1.0}) {
        std::vector<double> ps = {0.0, 1e-300};
        for (double k : {1.0, 2.0, 3.0, 17.0, 1000.0, 123456.0, 1e9, 0x1p40}) {
            double p = k * d;
            for (int i = 0; i < 6; ++i) p = std::nextafter(p, 0.0);
            for (int i = 0; i < 12; ++i, p = std::nextafter(p, HUGE_VAL)) ps.push_back(p);
        }
        PassCount rising(d), falling(d);
        for (double p : ps) ASSERT_EQ(rising.of(p), std::floor(p / d)) << d << " " << p;
        for (auto it = ps.rbegin(); it != ps.rend(); ++it)
            ASSERT_EQ(falling.of(*it), std::floor(*it / d)) << d << " " << *it;
    }
}

// A stretch of a four-channel scan that begins at its third channel and
// ends inside a scan: each sample is its channel's at its own moment.
TEST_F(Sampler, ScansFilledChannelByChannel) {
    const auto hold = simtest::hold_card(*card_);
    set(0, Shape::Noise, 9.0, 0.0, 0.0);
    set(1, Shape::Square, 5.0, 0.0, 3000.0);
    set(2, Shape::Noise, 2.0, 1.0, 0.0, 2);
    set(3, Shape::Sawtooth, 8.0, 0.0, 1500.0, 5);
    std::vector<uint16_t> channels = {0, 1, 2, 3};
    const Ticks interval = 4000, spacing = 1000, scan_time = 5000000;
    for (size_t first : {size_t{0}, size_t{2}, size_t{3}}) {
        for (int64_t count : {1, 3, 4, 4001}) {
            std::vector<InputSampler> inputs;
            make_input_samplers(*card_, channels, interval, inputs);
            std::vector<int16_t> buf(count + 1, 0x5555);
            fill_scans(inputs, buf.data(), count, first, scan_time, spacing);
            for (int64_t j = 0; j < count; ++j) {
                int64_t k = static_cast<int64_t>(first) + j;  // from the start of the scan
                int ch = static_cast<int>(k % 4);
                Ticks at = scan_time + k / 4 * interval + ch * spacing;
                ASSERT_EQ(buf[j], input_code_at(*card_, ch, at))
                    << first << " " << count << " " << j;
            }
            EXPECT_EQ(buf[count], 0x5555) << "nothing written past the stretch";
        }
    }
}

// The samplers of a run are kept from one step to the next while they read
// the same signal: each step still reads what the card's channels see then,
// after a change of shape, of amplitude, of range or of the scan list.
TEST_F(Sampler, SamplersKeptFromStepToStepFollowTheCardsChanges) {
    const auto hold = simtest::hold_card(*card_);
    std::vector<InputSampler> inputs;
    std::vector<uint16_t> channels = {0, 1};
    const Ticks interval = 400;
    Ticks scan_time = 777777;
    std::function<void()> changes[] = {
        [&] {
            set(0, Shape::Sine, 5.0, 0.0, 100.0);
            set(1, Shape::Square, 4.0, 0.0, 50.0);
        },
        [&] { set(0, Shape::Noise, 5.0, 0.0, 0.0); },
        [&] { card_->ai_signal[1].amplitude = 1.0; },
        [&] { card_->ai_range[0] = 5; },
        [] {},
        [&] { channels = {1}; },
    };
    for (auto& change : changes) {
        change();
        make_input_samplers(*card_, channels, interval, inputs);
        ASSERT_EQ(inputs.size(), channels.size());
        const int64_t count = 1000;
        std::vector<int16_t> buf(count);
        fill_scans(inputs, buf.data(), count, 0, scan_time, 100);
        for (int64_t j = 0; j < count; ++j) {
            size_t i = static_cast<size_t>(j) % channels.size();
            Ticks at = scan_time + j / static_cast<int64_t>(channels.size()) * interval +
                       static_cast<Ticks>(i) * 100;
            ASSERT_EQ(buf[j], input_code_at(*card_, channels[i], at)) << j;
        }
        scan_time += count / static_cast<int64_t>(channels.size()) * interval;
    }
}

}  // namespace
