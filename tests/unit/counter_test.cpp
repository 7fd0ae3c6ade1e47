// The general-purpose counter: readings of every mode against the configured
// gate and source inputs, at chosen moments of the simulated clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cardsim/counter.h"
#include "prlio/prlio.h"
#include "statuses.h"

using namespace cardsim;

namespace {

constexpr Ticks kMs = 40000;  // one millisecond of the timebase

struct Fixture {
    Card card;
    Counter* k;
    explicit Fixture(CounterInputs in) {
        card.model = find_model(PRL_CARD_FULMAR);
        k = &card.engine<Counter>();
        k->inputs = in;
    }
};

CounterInputs gate(double hz, double duty, double source_hz = 1e6) {
    CounterInputs in;
    in.gate_frequency = hz;
    in.gate_duty = duty;
    in.source_frequency = source_hz;
    return in;
}

// The measurement loop of a program that extends the 16-bit reading by
// counting its falls: a read and a status call every `every` ticks from
// `start`, with every `hiccup`-th pause `hiccup_ticks` long instead, until
// status bit 3; then one more read.  Gives the extended value, or -1 if the
// measurement did not end before `limit`.
int64_t measure(Counter& k, Ticks start, Ticks every, Ticks limit, int hiccup = 0,
                Ticks hiccup_ticks = 0) {
    Ticks t = start;
    uint32_t previous = k.read(0, t);
    int64_t wraps = 0;
    for (int i = 1; t < limit; ++i) {
        t += hiccup && i % hiccup == 0 ? hiccup_ticks : every;
        uint32_t reading = k.read(0, t);
        if (reading < previous) ++wraps;
        if (k.status(0, t) & PRL_GCTR_STS_DONE) return (wraps << 16) + k.read(0, t);
        previous = reading;
    }
    return -1;
}

void start_measurement(Counter& k, uint16_t mode, uint16_t src, uint16_t polarity, Ticks at) {
    k.reset(0, at);
    ASSERT_STATUS(k.setup(0, mode, src, polarity, 0, 0, at), PRL_NO_ERROR);
    k.control(0, PRL_GCTR_PARAM_DIRECTION, 1, at);
    k.control(0, PRL_GCTR_PARAM_ENABLE, 1, at);
}

}  // namespace

TEST(Counter, MeasurementsGiveTheConfiguredGate) {
    struct Case {
        const char* what;
        CounterInputs in;
        uint16_t mode, src, polarity;
        int64_t expected;
    };
    const Case cases[] = {
        {"period of 1 kHz", gate(1000, 0.5), 2, 4, 0, 40000},
        {"pulse width of 1 kHz, half high", gate(1000, 0.5), 3, 4, 0, 20000},
        {"period of 50 Hz, 12 wraps", gate(50, 0.25), 2, 4, 0, 800000},
        {"pulse width of 50 Hz, quarter high", gate(50, 0.25), 3, 4, 0, 200000},
        {"low pulse of an active-low gate", gate(50, 0.25), 3, 4, 1, 600000},
        {"period in source edges of 1 MHz", gate(1000, 0.5), 2, 12, 0, 1000},
        {"period of 25 Hz, 24 wraps", gate(25, 0.5), 2, 4, 0, 1600000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Polled back to back; then with a pause of 3 ms - several wraps of
        // the count - after every 20th poll, as when the host does not run
        // the program for a while.
        for (int hiccup : {0, 20}) {
            Fixture f(c.in);
            Ticks t0 = 12345;  // not on a gate edge: the measurement waits for one
            start_measurement(*f.k, c.mode, c.src, c.polarity, t0);
            EXPECT_EQ(measure(*f.k, t0, 400, t0 + 4000 * kMs, hiccup, 3 * kMs), c.expected)
                << "hiccup " << hiccup;
        }
    }
}

TEST(Counter, RarelyPolledMeasurementEndsInRealTime) {
    Fixture f(gate(10, 0.5));  // 4 000 000 counts
    start_measurement(*f.k, PRL_GCTR_SINGLE_PERIOD_MSR, 4, 0, 1000);
    Ticks t = 1000;
    uint16_t status = 0;
    for (int polls = 0; polls < 20 && !(status & PRL_GCTR_STS_DONE); ++polls) {
        t += 100 * kMs;
        status = f.k->status(0, t);
    }
    EXPECT_TRUE(status & PRL_GCTR_STS_DONE);
    EXPECT_LE(t, 1000 + 1600 * kMs);
    EXPECT_EQ(f.k->read(0, t), 4000000u % 65536);
}

TEST(Counter, FinishedMeasurementHoldsItsCountAndStatusBit3) {
    Fixture f(gate(1000, 0.5));
    // Enabled at 400: the measured period runs from the edge at 1 ms to the
    // one at 2 ms.
    start_measurement(*f.k, PRL_GCTR_SINGLE_PERIOD_MSR, 4, 0, 400);
    Ticks done_at = 0;
    for (Ticks t = 800; t <= 3 * kMs; t += 400) {
        uint32_t reading = f.k->read(0, t);
        uint16_t status = f.k->status(0, t);
        if (t < kMs) {
            EXPECT_EQ(reading, 0u) << t;
        }
        if (t == kMs + 1200) {
            EXPECT_EQ(reading, 1200u);
        }
        if (t > kMs && t < 2 * kMs) {
            EXPECT_TRUE(status & PRL_GCTR_STS_COUNTING) << t;
        }
        if (status & PRL_GCTR_STS_DONE) {
            if (!done_at) done_at = t;
            EXPECT_EQ(reading, 40000u) << t;
            EXPECT_FALSE(status & PRL_GCTR_STS_COUNTING);
        }
    }
    EXPECT_EQ(done_at, 2 * kMs);
    // A new setup clears it.
    f.k->setup(0, PRL_GCTR_SINGLE_PULSE_WIDTH_MSR, 4, 0, 0, 0, 4 * kMs);
    EXPECT_FALSE(f.k->status(0, 4 * kMs) & PRL_GCTR_STS_DONE);
}

TEST(Counter, WithoutGateSignalAMeasurementNeverEnds) {
    Fixture f(gate(0, 0.5));
    start_measurement(*f.k, PRL_GCTR_SINGLE_PERIOD_MSR, 4, 0, 0);
    EXPECT_EQ(measure(*f.k, 0, kMs, 1000 * kMs), -1);
    EXPECT_EQ(f.k->quiet_until(0, 5 * kMs), kNever);
}

TEST(Counter, EventCountingCountsWhileTheGateIsActive) {
    struct Case {
        const char* what;
        CounterInputs in;
        uint16_t src, polarity, count1, up;
        Ticks after;
        uint32_t expected;
    };
    const Case cases[] = {
        // 1 ms of a 1 kHz gate, half high: 20000 ticks of the timebase.
        {"down from 4096, wrapping", gate(1000, 0.5), 4, 0, 4096, 0, kMs, (4096 + 65536 - 20000)},
        {"up from 4096", gate(1000, 0.5), 4, 0, 4096, 1, kMs, 24096},
        {"active-low gate", gate(1000, 0.25), 4, 1, 0, 1, kMs, 30000},
        {"gate not used: every tick", gate(1000, 0.5), 0, 0, 4096, 1, kMs, 44096},
        {"source edges while gated", gate(1000, 0.5, 1e6), 12, 0, 4096, 0, kMs, 3596},
        {"up past 65535", gate(0, 0.5), 0, 0, 65000, 1, 1000, 464},
        {"no gate signal: nothing", gate(0, 0.5), 4, 0, 4096, 0, 5 * kMs, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f(c.in);
        f.k->setup(0, PRL_GCTR_SIMPLE_GATED_EVENT_CNT, c.src, c.polarity, c.count1, 0, 0);
        f.k->control(0, PRL_GCTR_PARAM_DIRECTION, c.up, 0);
        EXPECT_EQ(f.k->read(0, c.after), c.count1) << "stopped until enabled";
        f.k->control(0, PRL_GCTR_PARAM_ENABLE, 1, 0);
        EXPECT_EQ(f.k->read(0, c.after), c.expected);
        // Disabled, it holds the count.
        f.k->control(0, PRL_GCTR_PARAM_ENABLE, 0, c.after);
        EXPECT_EQ(f.k->read(0, c.after + 7 * kMs), c.expected);
    }
}

TEST(Counter, ResetStopsAndClears) {
    Fixture f(gate(1000, 0.5));
    f.k->setup(0, PRL_GCTR_SIMPLE_GATED_EVENT_CNT, 0, 0, 100, 0, 0);
    f.k->control(0, PRL_GCTR_PARAM_ENABLE, 1, 0);
    EXPECT_NE(f.k->read(0, 500), 100u);
    f.k->reset(0, 500);
    EXPECT_EQ(f.k->read(0, 900), 0u);
    EXPECT_EQ(f.k->status(0, 900) & ~PRL_GCTR_STS_GATE, 0);
}

TEST(Counter, PulseModesDriveTheOutput) {
    // A 1 kHz gate, a quarter high: active edges at whole milliseconds, the
    // gate active for the first 10000 ticks of each.  The counter is enabled
    // at 0.5 ms; pulses of 1000 ticks inactive, then 2500 active.
    struct Case {
        const char* what;
        uint16_t mode;
        Ticks at;
        bool output;
        bool done;
    };
    const Ticks e = kMs;  // the first gate edge after the enable
    const Case cases[] = {
        {"gated: waits for the gate", 4, e - 1, false, false},
        {"gated: inactive part", 4, e + 999, false, false},
        {"gated: active part", 4, e + 1001, true, false},
        {"gated: ended", 4, e + 3501, false, true},
        {"triggered: before the edge", 5, e + 500, false, false},
        {"triggered: the pulse", 5, e + 1500, true, false},
        {"triggered: one pulse only", 5, 2 * e + 1500, false, true},
        {"re-triggered: again after the next edge", 6, 2 * e + 1500, true, false},
        {"re-triggered: between pulses", 6, 2 * e + 3700, false, false},
        {"train: second pulse", 7, e + 3500 + 1500, true, false},
        {"train: between pulses", 7, e + 3500 + 500, false, false},
        // 10000 gated edges (2 pulses and 3000 of the third) by the end of
        // the first gate period; the next period goes on from there.
        {"gated train: holds its level while the gate is inactive", 8, e + 20000, true, false},
        {"gated train: counts on in the next gate period", 8, 2 * e + 600, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f(gate(1000, 0.25));
        Ticks t0 = kMs / 2;
        ASSERT_STATUS(f.k->setup(0, c.mode, 4, 0, 1000, 2500, t0), PRL_NO_ERROR);
        f.k->control(0, PRL_GCTR_PARAM_ENABLE, 1, t0);
        uint16_t s = f.k->status(0, c.at);
        EXPECT_EQ(bool(s & PRL_GCTR_STS_OUTPUT), c.output);
        EXPECT_EQ(bool(s & PRL_GCTR_STS_DONE), c.done);
    }
}

TEST(Counter, ActiveLowOutputAndStop) {
    Fixture f(gate(1000, 0.5));
    f.k->setup(0, PRL_GCTR_SINGLE_TRIG_CONT_PULSE_GEN, 4, PRL_GCTR_POL_OUT_LOW, 1000, 1000, 0);
    f.k->control(0, PRL_GCTR_PARAM_ENABLE, 1, 1);
    EXPECT_TRUE(f.k->status(0, kMs + 500) & PRL_GCTR_STS_OUTPUT);    // inactive: high
    EXPECT_FALSE(f.k->status(0, kMs + 1500) & PRL_GCTR_STS_OUTPUT);  // pulse: low
    f.k->control(0, PRL_GCTR_PARAM_ENABLE, 0, kMs + 1500);
    EXPECT_TRUE(f.k->status(0, kMs + 1600) & PRL_GCTR_STS_OUTPUT);  // stopped: inactive
}

TEST(CounterCalls, CheckTheirArguments) {
    CounterInputs defaults;
    Fixture f(defaults);
    EXPECT_STATUS(f.k->setup(0, 0, 4, 0, 1, 1, 0), PRL_ERR_INVALID_ARGUMENT);
    EXPECT_STATUS(f.k->setup(0, 9, 4, 0, 1, 1, 0), PRL_ERR_INVALID_ARGUMENT);
    EXPECT_STATUS(f.k->setup(0, 1, 0x10, 0, 1, 1, 0), PRL_ERR_INVALID_ARGUMENT);
    EXPECT_STATUS(f.k->setup(0, 1, 4, 4, 1, 1, 0), PRL_ERR_INVALID_ARGUMENT);
    EXPECT_STATUS(f.k->setup(0, 7, 12, 0, 0, 2, 0), PRL_ERR_INVALID_ARGUMENT);
    EXPECT_STATUS(f.k->control(0, 3, 0, 0), PRL_ERR_INVALID_ARGUMENT);
    EXPECT_STATUS(f.k->control(0, 2, 2, 0), PRL_ERR_INVALID_ARGUMENT);

    int16_t card = PRL_Register_Card(PRL_CARD_FULMAR, 0);
    ASSERT_GE(card, 0);
    uint32_t value = 0;
    uint16_t status = 0;
    EXPECT_STATUS(PRL_GCTR_Read(card, 2, &value), PRL_ERR_INVALID_CHANNEL);
    EXPECT_STATUS(PRL_GCTR_Read(card, 0, static_cast<uint32_t*>(nullptr)), PRL_ERR_NULL_POINTER);
    EXPECT_STATUS(PRL_GCTR_Status(card, 1, static_cast<uint16_t*>(nullptr)), PRL_ERR_NULL_POINTER);
    EXPECT_STATUS(PRL_GCTR_Setup(card, 0, 1, 0, 0, 1000, 0), PRL_NO_ERROR);
    EXPECT_STATUS(PRL_GCTR_Control(card, 0, 1, 1), PRL_NO_ERROR);
    EXPECT_STATUS(PRL_GCTR_Control(card, 0, 2, 1), PRL_NO_ERROR);
    EXPECT_STATUS(PRL_GCTR_Read(card, 0, &value), PRL_NO_ERROR);
    EXPECT_LE(value, 0xffffu);
    EXPECT_STATUS(PRL_GCTR_Status(card, 0, &status), PRL_NO_ERROR);
    EXPECT_TRUE(status & PRL_GCTR_STS_COUNTING);
    PRL_Release_Card(static_cast<uint16_t>(card));
    EXPECT_STATUS(PRL_GCTR_Reset(static_cast<uint16_t>(card), 0), PRL_ERR_INVALID_CARD);
}
