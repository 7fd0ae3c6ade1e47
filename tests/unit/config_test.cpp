// The simulated card's configuration: defaults, every section, and the one
// error line for a file that cannot be used.
#include <gtest/gtest.h>

#include "cardsim/config.h"
#include "cardsim/models.h"

using namespace cardsim;

TEST(Config, EmptyTextGivesTheDefaults) {
    Config c = parse_config("", "sim.toml");
    EXPECT_EQ(c.error, "");
    EXPECT_EQ(c.time_scale, 1.0);
    EXPECT_FALSE(c.cards_listed);
    EXPECT_TRUE(c.trigger.enabled);
    EXPECT_TRUE(c.wiring.dio_loopback);
    EXPECT_TRUE(c.wiring.do0_trigger);
    EXPECT_FALSE(c.wiring.ao_to_ai);
    SignalRule s = signal_for(c, 2, 0, 0);
    EXPECT_EQ(s.shape, Shape::Sine);
    EXPECT_EQ(s.amplitude, 5.0);
}

TEST(Config, ReadsEverySection) {
    Config c = parse_config(R"(
time_scale = 4
seed = 7
[[card]]
model = "Fulmar"
number = 2
[[card]]
model = 8
[[signal]]
shape = "dc"
offset = 1.5
[[signal]]
model = "gannet"
channel = 3
shape = "square"
amplitude = 2.0
frequency = 50
[trigger]
enabled = false
first = 0.25
period = 0
count = 1
[wiring]
dio_loopback = false
ao_to_ai = true
[counter]
gate_frequency = 20.0
gate_duty = 0.25
[[calibration]]
model = "Kestrel"
status = -17
[[fault]]
call = "PRL_AI_Config"
status = -7
skip = 1
count = 2
)",
                            "sim.toml");
    ASSERT_EQ(c.error, "");
    EXPECT_EQ(c.time_scale, 4.0);
    EXPECT_EQ(c.seed, 7u);
    ASSERT_EQ(c.cards.size(), 2u);
    EXPECT_EQ(c.cards[0].model, 2);
    EXPECT_EQ(c.cards[0].number, 2);
    EXPECT_EQ(c.cards[1].model, 8);
    EXPECT_EQ(c.cards[1].number, 0);
    EXPECT_EQ(signal_for(c, 2, 0, 3).shape, Shape::Dc);
    EXPECT_EQ(signal_for(c, 2, 0, 3).offset, 1.5);
    SignalRule g = signal_for(c, 3, 1, 3);  // the later, narrower rule wins
    EXPECT_EQ(g.shape, Shape::Square);
    EXPECT_EQ(g.frequency, 50.0);
    EXPECT_EQ(signal_for(c, 3, 1, 2).shape, Shape::Dc);
    EXPECT_FALSE(c.trigger.enabled);
    EXPECT_EQ(c.trigger.first, 0.25);
    EXPECT_EQ(c.trigger.count, 1);
    EXPECT_FALSE(c.wiring.dio_loopback);
    EXPECT_TRUE(c.wiring.do0_trigger);
    EXPECT_TRUE(c.wiring.ao_to_ai);
    EXPECT_EQ(c.counter.gate_frequency, 20.0);
    EXPECT_EQ(c.counter.gate_duty, 0.25);
    ASSERT_EQ(c.calibration.size(), 1u);
    EXPECT_EQ(*c.calibration[0].status, -17);
    ASSERT_EQ(c.faults.size(), 1u);
    EXPECT_EQ(c.faults[0].call, "PRL_AI_Config");
    EXPECT_EQ(c.faults[0].status, -7);
    EXPECT_EQ(c.faults[0].skip, 1);
    EXPECT_EQ(c.faults[0].count, 2);
}

// Each bad file gives one line naming the file, the line and the problem.
TEST(Config, RejectsBadFilesWithOneLine) {
    struct Case {
        const char* text;
        const char* expected;  // the line, from the place on
    } cases[] = {
        {"time_scale = \n", "sim.toml:1:"},
        {"colour = 3\n", "sim.toml:1:1: unknown key 'colour'"},
        {"[wiring]\nloopback = true\n", "sim.toml:2:1: unknown key 'loopback' in [wiring]"},
        {"seed = \"one\"\n", "sim.toml:1:8: 'seed' must be an integer"},
        {"[[signal]]\nshape = \"ramp\"\n", "sim.toml:2:9: unknown shape 'ramp'"},
        {"[[card]]\nmodel = \"Osprey\"\n", "sim.toml:2:9: unknown model"},
        {"[[fault]]\ncall = \"PRL_Nothing\"\n", "sim.toml:1:1: [[fault]] 'call' must name"},
        {"[wiring]\nao_to_ai = 1\n", "sim.toml:2:12: 'ao_to_ai' must be true or false"},
        {"time_scale = 0\n", "sim.toml:1:14: 'time_scale' must be above 0"},
    };
    for (const Case& c : cases) {
        Config cfg = parse_config(c.text, "sim.toml");
        EXPECT_EQ(cfg.error.find(std::string("prlio: ") + c.expected), 0u)
            << "for " << c.text << "got: " << cfg.error;
        EXPECT_EQ(cfg.error.find('\n'), std::string::npos);
    }
}

TEST(Config, CounterInputsAndCalibrationResults) {
    Config c = parse_config(R"(
[counter]
source_frequency = 0
[[calibration]]
scale = 0.5
[[calibration]]
model = "Lapwing"
number = 1
values = [0.5, -1, 2.25]
)",
                            "sim.toml");
    ASSERT_EQ(c.error, "");
    EXPECT_EQ(c.counter.gate_frequency, 1000.0);  // the defaults stay
    EXPECT_EQ(c.counter.gate_duty, 0.5);
    EXPECT_EQ(c.counter.source_frequency, 0.0);
    ASSERT_EQ(c.calibration.size(), 2u);
    EXPECT_EQ(*c.calibration[0].scale, 0.5);
    EXPECT_FALSE(c.calibration[0].model);
    EXPECT_FALSE(c.calibration[0].values);
    EXPECT_EQ(*c.calibration[1].model, 8);
    EXPECT_EQ(*c.calibration[1].number, 1);
    EXPECT_EQ(*c.calibration[1].values, (std::vector<double>{0.5, -1.0, 2.25}));
    EXPECT_FALSE(c.calibration[1].status);

    struct Case {
        const char* text;
        const char* expected;
    } bad[] = {
        {"[counter]\ngate_duty = 1.0\n", "sim.toml:1:1: [counter] frequencies must not be"},
        {"[counter]\ngate_frequency = -5\n", "sim.toml:1:1: [counter] frequencies must not be"},
        {"[counter]\nsource = 5\n", "sim.toml:2:1: unknown key 'source' in [counter]"},
        {"[[calibration]]\nstatus = 40000\n", "sim.toml:2:10: [[calibration]] 'status' must lie"},
        {"[[calibration]]\nscale = -1\n", "sim.toml:2:9: [[calibration]] 'scale' must not be"},
        {"[[calibration]]\nvalues = 3\n", "sim.toml:2:10: [[calibration]] 'values' must be a list"},
        {"[[calibration]]\nvalues = [1, \"x\"]\n", "sim.toml:2:14: [[calibration]] 'values' must"},
    };
    for (const Case& b : bad) {
        Config cfg = parse_config(b.text, "sim.toml");
        EXPECT_EQ(cfg.error.find(std::string("prlio: ") + b.expected), 0u)
            << "for " << b.text << "got: " << cfg.error;
    }
}
