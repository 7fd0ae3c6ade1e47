// The simulated card's configuration: defaults, every section, and the one
// error line for a file that cannot be used.
#include <gtest/gtest.h>

#include "cardsim/config.h"
#include "cardsim/models.h"
#include "sim_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

using namespace cardsim;

// An empty text is a valid configuration, so success shows as an empty error string and the fields
// keep their built-in values. The second argument of parse_config is the name that error messages
// put before the line and column.
TEST(Config, EmptyTextGivesTheDefaults) {
    Config c = parse_config("", "sim.toml");
    EXPECT_EQ(c.error, "");
    EXPECT_EQ(c.time_scale, 1.0);
    EXPECT_EQ(c.clock, ClockKind::Real);
    // The virtual clock needs a text of its own, because c above stands for a file that sets
    // nothing.
    EXPECT_EQ(parse_config("clock = \"virtual\"\n", "s").clock, ClockKind::Virtual);
    EXPECT_FALSE(c.cards_listed);
    // The arguments are the card-type code and the card number. With no trigger entry to match,
    // the lookup still gives a usable schedule, so callers need no case for a missing one.
    EXPECT_TRUE(trigger_for(c, 2, 0).enabled);
    EXPECT_TRUE(c.wiring.dio_loopback);
    EXPECT_TRUE(c.wiring.do0_trigger);
    EXPECT_FALSE(c.wiring.ao_to_ai);
    // The arguments are card-type code, card number and channel, in that order. They are plain
    // integers, so swapped ones would still compile.
    SignalRule s = signal_for(c, 2, 0, 0);
    EXPECT_EQ(s.shape, Shape::Sine);
    EXPECT_EQ(s.amplitude, 5.0);
}

TEST(Config, ReadsEverySection) {
    // One text sets a value in each of several sections, mostly different from the defaults, so a
    // key that was parsed but not stored would show up below. Keys left out, such as do0_trigger
    // and the second card's number, check that a partly filled section keeps its other defaults.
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
    // This is an assertion rather than an expectation because the lines below index into vectors,
    // which stay empty when the text is refused.
    ASSERT_EQ(c.error, "");
    EXPECT_EQ(c.time_scale, 4.0);
    EXPECT_EQ(c.seed, 7u);
    ASSERT_EQ(c.cards.size(), 2u);
    // A model may be given by name or by code: "Fulmar" is stored as 2, and the second card's 8 is
    // kept as it stands.
    EXPECT_EQ(c.cards[0].model, 2);
    EXPECT_EQ(c.cards[0].number, 2);
    EXPECT_EQ(c.cards[1].model, 8);
    // The second card gives no number and so gets 0.
    EXPECT_EQ(c.cards[1].number, 0);
    // Channel 3 alone is not enough for the square rule, which also asks for a Gannet. Model 2 is
    // a Fulmar, so the first entry, which names no card or channel, supplies the signal.
    EXPECT_EQ(signal_for(c, 2, 0, 3).shape, Shape::Dc);
    EXPECT_EQ(signal_for(c, 2, 0, 3).offset, 1.5);
    SignalRule g = signal_for(c, 3, 1, 3);  // the later, narrower rule wins
    EXPECT_EQ(g.shape, Shape::Square);
    EXPECT_EQ(g.frequency, 50.0);
    // The card is the same as for g, but channel 2 misses the narrower rule and falls back to the
    // general one.
    EXPECT_EQ(signal_for(c, 3, 1, 2).shape, Shape::Dc);
    EXPECT_FALSE(trigger_for(c, 2, 0).enabled);
    // The schedule keeps its times even when it is disabled, so enabled has to be tested
    // separately from first, period and count.
    EXPECT_EQ(trigger_for(c, 2, 0).first, 0.25);
    EXPECT_EQ(trigger_for(c, 2, 0).count, 1);
    EXPECT_FALSE(c.wiring.dio_loopback);
    EXPECT_TRUE(c.wiring.do0_trigger);
    EXPECT_TRUE(c.wiring.ao_to_ai);
    EXPECT_EQ(c.counter.gate_frequency, 20.0);
    EXPECT_EQ(c.counter.gate_duty, 0.25);
    ASSERT_EQ(c.calibration.size(), 1u);
    // A calibration status is an optional value and is dereferenced here because the entry sets
    // it. The status of a fault, further down, is a plain integer.
    EXPECT_EQ(*c.calibration[0].status, -17);
    ASSERT_EQ(c.faults.size(), 1u);
    EXPECT_EQ(c.faults[0].call, "PRL_AI_Config");
    EXPECT_EQ(c.faults[0].status, -7);
    EXPECT_EQ(c.faults[0].skip, 1);
    EXPECT_EQ(c.faults[0].count, 2);
}

// [[trigger]] and [[fault]] entries narrow by model and card number as
// [[signal]] entries do: of the trigger entries that match a card the last
// one wins, and a card that none matches has the default train.
TEST(Config, TriggersAndFaultsForSomeCards) {
    // The entries overlap on purpose: the first fits any card, the second any Fulmar, the third
    // just Fulmar 1. Fulmar 1 therefore matches three entries, Fulmar 0 two and a Gannet one.
    Config c = parse_config(R"(
[[trigger]]
first = 0.5
[[trigger]]
model = "Fulmar"
enabled = false
[[trigger]]
model = 2
number = 1
period = 0.25
[[fault]]
model = "Gannet"
number = 3
call = "PRL_AI_Config"
)",
                            "sim.toml");
    ASSERT_EQ(c.error, "");
    EXPECT_EQ(trigger_for(c, PRL_CARD_GANNET, 0).first, 0.5);
    // Fulmar 0 matches the first two entries, and the second, being later, switches the train off.
    // The third asks for number 1 and does not count here.
    EXPECT_FALSE(trigger_for(c, PRL_CARD_FULMAR, 0).enabled);
    // The winning entry is taken whole and not merged with earlier matches. Otherwise Fulmar 1
    // would inherit enabled = false from the second entry and first = 0.5 from the first, instead
    // of true and 0.05.
    const TriggerSchedule& f1 = trigger_for(c, PRL_CARD_FULMAR, 1);
    EXPECT_TRUE(f1.enabled);  // an entry's keys left out take the defaults
    EXPECT_EQ(f1.first, 0.05);
    EXPECT_EQ(f1.period, 0.25);
    // The Config here is a temporary that lives until the end of this full expression, so period
    // is read at once. A reference kept from such a call, as f1 is kept from c, could dangle.
    EXPECT_EQ(trigger_for(parse_config("", "sim.toml"), PRL_CARD_FULMAR, 1).period, 0.1);

    ASSERT_EQ(c.faults.size(), 1u);
    const FaultRule& f = c.faults[0];
    // A rule that gives both model and number needs both to match; the next two lines change one
    // of them at a time.
    EXPECT_TRUE(fault_applies(f, PRL_CARD_GANNET, 3));
    EXPECT_FALSE(fault_applies(f, PRL_CARD_GANNET, 2));
    EXPECT_FALSE(fault_applies(f, PRL_CARD_FULMAR, 3));
    // Model 0 with number -1 is how a call without a card is passed in. Neither can be written in
    // a file, where codes start at 1 and numbers at 0, so a rule narrowed to a card cannot match
    // it by accident.
    EXPECT_FALSE(fault_applies(f, 0, -1));  // a call that concerns no card
    // A default-constructed rule has no model or number to compare, so it also covers calls that
    // concern no card.
    FaultRule any;
    EXPECT_TRUE(fault_applies(any, 0, -1));
}

// Each bad file gives one line naming the file, the place and the problem,
// with the accepted values where a value is out of its range.
TEST(Config, RejectsBadFilesWithOneLine) {
    // Lines and columns count from 1. The place is the key when the key is unknown, the value when
    // the value is wrong, and the table's header when something required is missing. In "seed =
    // -1" the value starts at column 8; in args = [1, [3, 2]] the place is column 12, the inner
    // pair, whose minimum 3 exceeds its maximum 2.
    struct Case {
        const char* text;
        const char* expected;  // the line, from the place on
    } cases[] = {
        {"time_scale = \n", "sim.toml:1:"},
        {"colour = 3\n", "sim.toml:1:1: unknown key 'colour' (keys: time_scale, seed, card,"},
        {"[wiring]\nloopback = true\n",
         "sim.toml:2:1: unknown key 'loopback' in [wiring] (keys: dio_loopback, do0_trigger, ao_to_ai)"},
        {"\"a\\nb\" = 1\n", "sim.toml:1:1: unknown key 'a\\x0ab'"},
        {"seed = \"one\"\n", "sim.toml:1:8: 'seed' must be an integer"},
        {"seed = -1\n",
         "sim.toml:1:8: 'seed' must be an integer from 0 to 9223372036854775807 (got -1)"},
        {"[[signal]]\nshape = \"ramp\"\n", "sim.toml:2:9: unknown shape 'ramp'"},
        {"claims = \"user\"\n",
         "sim.toml:1:10: 'claims' must be \"machine\" or \"process\" (got 'user')"},
        {"claims = true\n", "sim.toml:1:10: 'claims' must be a text"},
        {"[[expect]]\nmodel = 2\n",
         "sim.toml:1:1: [[expect]] needs either a 'call' or an 'output'"},
        {"[[expect]]\ncall = \"PRL_AO_Write\"\n",
         "sim.toml:2:8: unknown call 'PRL_AO_Write' in [[expect]] (closest: "},
        {"[[expect]]\ncall = \"PRL_AO_WriteChannel\"\nargs = [1, [3, 2]]\n",
         "sim.toml:3:12: each of 'args' in [[expect]] must be a value, \"*\" or a pair [min, max] "
         "with min <= max"},
        {"[[expect]]\ncall = \"PRL_AO_WriteChannel\"\ncount = 1\nmax_count = 2\n",
         "sim.toml:3:9: [[expect]] takes 'count' or 'min_count'/'max_count', not both"},
        {"[[expect]]\ncall = \"PRL_AO_WriteChannel\"\nlevel = 1.0\n",
         "sim.toml:3:9: 'level' in [[expect]] is only for an 'output'"},
        {"[[expect]]\noutput = { channel = 0 }\n",
         "sim.toml:1:1: an 'output' of [[expect]] needs one of 'level', 'codes' or 'frequency'"},
        {"[[expect]]\noutput = { model = \"Fulmar\", channel = 2 }\nlevel = 0.0\n",
         "sim.toml:2:40: 'channel' in 'output' of [[expect]] must be an integer from 0 to 1 (got 2)"},
        {"[[expect]]\noutput = { channel = 0 }\ncodes = \"/nonexistent/codes.txt\"\n",
         "sim.toml:3:9: [[expect]] /nonexistent/codes.txt: cannot open the file"},
        {"expect_status = 0\n", "sim.toml:1:17: 'expect_status' must be an integer from 1 to 255"},
        {"[[card]]\nmodel = \"Fulmer\"\n",
         "sim.toml:2:9: unknown model 'Fulmer'; did you mean 'Fulmar'? (models: Curlew, Fulmar, Gannet, Avocet, Egret, "
         "Bittern, Kestrel, Lapwing, Heron, Ibis, Jacana, Dunlin; or a card-type code from 1 to 12)"},
        {"[[card]]\nmodel = 13\n", "sim.toml:2:9: unknown card-type code 13 (models: Curlew,"},
        {"[[card]]\nnumber = 1\n", "sim.toml:1:1: [[card]] needs a 'model'"},
        {"[[fault]]\ncall = \"PRL_Nothing\"\n",
         "sim.toml:2:8: unknown call 'PRL_Nothing' in [[fault]]"},
        {"[[fault]]\ncall = \"prl_ai_confg\"\n",
         "sim.toml:2:8: unknown call 'prl_ai_confg' in [[fault]] (closest: PRL_AI_Config, "},
        {"[[fault]]\nstatus = -7\n", "sim.toml:1:1: [[fault]] needs a 'call'"},
        {"[wiring]\nao_to_ai = 1\n", "sim.toml:2:12: 'ao_to_ai' in [wiring] must be true or false"},
        {"trigger = 1\n", "sim.toml:1:11: [trigger] must be a table"},
        // The cards a fault or a trigger train is for, as for signals.
        {"[[fault]]\nmodel = \"Fulmer\"\ncall = \"PRL_AI_Config\"\n",
         "sim.toml:2:9: unknown model 'Fulmer'; did you mean 'Fulmar'?"},
        {"[[fault]]\nmodel = 0\ncall = \"PRL_AI_Config\"\n",
         "sim.toml:2:9: unknown card-type code 0 (models:"},
        {"[[fault]]\nnumber = 65536\ncall = \"PRL_AI_Config\"\n",
         "sim.toml:2:10: 'number' in [[fault]] must be an integer from 0 to 65535 (got 65536)"},
        {"[[fault]]\nnumber = \"1\"\ncall = \"PRL_AI_Config\"\n",
         "sim.toml:2:10: 'number' in [[fault]] must be an integer"},
        {"[trigger]\nmodel = true\n",
         "sim.toml:2:9: 'model' in [trigger] must be a model name or a card-type code"},
        {"[[trigger]]\nmodel = \"Kestrel\"\n[[trigger]]\nnumber = -1\n",
         "sim.toml:4:10: 'number' in [[trigger]] must be an integer from 0 to 65535 (got -1)"},
        {"[[trigger]]\nchannel = 1\n",
         "sim.toml:2:1: unknown key 'channel' in [[trigger]] (keys: model, number, enabled,"},
        {"trigger = [1]\n", "sim.toml:1:12: each entry of [[trigger]] must be a table"},
        {"card = [1]\n", "sim.toml:1:9: each entry of [[card]] must be a table"},
        // Beyond ASCII only in strings and comments; the TOML reader is
        // never given such a character anywhere else.
        {"# \u00b5s\nseed = 1 \u00b5\n",
         "sim.toml:2:10: a character that is not ASCII outside a string or comment"},
        {"\u3001 = 1\n", "sim.toml:1:1: a character that is not ASCII outside a string or comment"},
        {"a = \"\\\u00e9\"\n", "sim.toml:1:7: a character that is not ASCII after a backslash"},
        {"a = \"\"\"x\\\n  \ufb50\"\"\"\n",
         "sim.toml:2:3: a character that is not ASCII after a backslash"},
        {"seed = = 1\n\u00b5 = 1\n", "sim.toml:1:8:"},  // the earlier syntax error first
        {"'\u00b5' = 1 # \u00b5\n", "sim.toml:1:1: unknown key '\u00b5'"},
        {"\xef\xbb\xbf[[signal]]\nshape = \"\u00b5\"\n", "sim.toml:2:9: unknown shape '\u00b5'"},
    };
    for (const Case& c : cases) {
        Config cfg = parse_config(c.text, "sim.toml");
        // A find result of 0 means the error begins with the expected text. A case may therefore
        // stop early, for instance before a long list of keys or suggestions, but the place and
        // the start of the wording must match exactly.
        EXPECT_EQ(cfg.error.find(std::string("prlio: ") + c.expected), 0u)
            << "for " << c.text << "got: " << cfg.error;
        // The message has to stay on one line even when the file's own text is quoted in it. The
        // key "a\nb" in the table holds a real line break, which is shown as \x0a.
        EXPECT_EQ(cfg.error.find('\n'), std::string::npos);
    }
}

// A number out of its range, NaN, an infinity or an integer too large for its
// field is refused, never cut down or replaced by a default.
TEST(Config, RejectsValuesOutOfTheirRange) {
    // The texts sit at, just past or far past a limit. 4294967296 is 2^32 and 65536 is 2^16: cut
    // down to 32 or 16 bits both become 0, a valid channel or card number, so the range must be
    // checked before narrowing. Some limits depend on other entries: channel goes up to 15 in
    // general but to 3 for a Curlew or when the listed card is a Dunlin. A card without a number
    // counts as 0, which makes the two Fulmar entries duplicates.
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"time_scale = 0", "1:14: 'time_scale' must be a number from 0.001 to 10000 (got 0)"},
        {"time_scale = 1e5",
         "1:14: 'time_scale' must be a number from 0.001 to 10000 (got 100000)"},
        {"time_scale = inf", "1:14: 'time_scale' must be a number from 0.001 to 10000 (got inf)"},
        {"time_scale = nan", "(got nan)"},
        {"time_scale = -inf", "(got -inf)"},
        {"clock = \"fast\"", "1:9: 'clock' must be \"real\" or \"virtual\" (got 'fast')"},
        {"clock = 1", "1:9: 'clock' must be a text"},
        {"clock = \"virtual\"\ntime_scale = 2",
         "2:14: 'time_scale' belongs to the real clock and cannot be set with clock = \"virtual\""},
        {"[[card]]\nmodel = 2\nnumber = 4294967296",
         "3:10: 'number' in [[card]] must be an integer from 0 to 65535 (got 4294967296)"},
        {"[[card]]\nmodel = 2\nnumber = -1",
         "3:10: 'number' in [[card]] must be an integer from 0"},
        {"[[card]]\nmodel = 2\nnumber = 65536", "(got 65536)"},
        {"[[card]]\nmodel = 2\n[[card]]\nmodel = \"fulmar\"\nnumber = 0",
         "3:1: card Fulmar 0 is listed twice (first at line 1)"},
        {"[[signal]]\nchannel = 4294967296",
         "2:11: 'channel' in [[signal]] must be an integer from 0 to 15"},
        {"[[signal]]\nmodel = \"Curlew\"\nchannel = 4",
         "3:11: 'channel' in [[signal]] must be an integer from 0 to 3 (Curlew has 4 analog inputs) "
         "(got 4)"},
        {"[[card]]\nmodel = \"Dunlin\"\n[[signal]]\nchannel = 8",
         "4:11: 'channel' in [[signal]] must be an integer from 0 to 3 (no card it applies to"},
        {"[[signal]]\nchannel = -1", "'channel' in [[signal]] must be an integer from 0 to 15"},
        {"[[signal]]\nnumber = 70000", "'number' in [[signal]] must be an integer from 0 to 65535"},
        {"[[signal]]\namplitude = nan",
         "2:13: 'amplitude' in [[signal]] must be a number from 0 to 100 volts (got nan)"},
        {"[[signal]]\namplitude = -1", "(got -1)"},
        {"[[signal]]\noffset = -inf",
         "2:10: 'offset' in [[signal]] must be a number from -100 to 100 volts (got -inf)"},
        {"[[signal]]\nfrequency = 1e8",
         "2:13: 'frequency' in [[signal]] must be a number from 0 to 10000000 hertz"},
        {"[trigger]\nfirst = -0.5",
         "2:9: 'first' in [trigger] must be a number from 0 to 86400 seconds"},
        {"[trigger]\nperiod = 1e-9",
         "2:10: 'period' in [trigger] must be 0 or a number from 0.000000025 to 86400 seconds (got 1e-09)"},
        {"[trigger]\nperiod = inf", "(got inf)"},
        {"[trigger]\ncount = -1",
         "2:9: 'count' in [trigger] must be an integer from 0 to 4294967295"},
        {"[counter]\ngate_duty = 1.0",
         "2:13: 'gate_duty' in [counter] must be a number above 0 and below 1 (got 1)"},
        {"[counter]\ngate_duty = 0", "(got 0)"},
        {"[counter]\ngate_frequency = -5",
         "2:18: 'gate_frequency' in [counter] must be 0 or a number from 0.001 to 10000000 hertz"},
        {"[counter]\nsource_frequency = 0.5",
         "2:20: 'source_frequency' in [counter] must be 0 or a number from 1 to 10000000 hertz"},
        {"[[calibration]]\nstatus = 40000",
         "2:10: 'status' in [[calibration]] must be 0 or a status of the library from -20 to -1"},
        {"[[calibration]]\nstatus = 1", "(got 1)"},
        {"[[calibration]]\nscale = -1",
         "2:9: 'scale' in [[calibration]] must be a number from 0 to 1000"},
        {"[[calibration]]\nvalues = 3",
         "2:10: 'values' in [[calibration]] must be a list of numbers"},
        {"[[calibration]]\nvalues = [1, \"x\"]",
         "2:14: 'values' in [[calibration]] must be a list"},
        {"[[calibration]]\nvalues = [1, nan]",
         "2:14: each of 'values' in [[calibration]] must be a number from -1000 to 1000 (got nan)"},
        {"[[calibration]]\nmodel = \"Fulmar\"\nvalues = [0,0,0,0,0,0,0,0,0,0,0,0,0]",
         "3:10: 'values' in [[calibration]] lists 13 values; Fulmar reads out at most 12"},
        {"[[fault]]\ncall = \"PRL_AI_Config\"\nstatus = 65536",
         "3:10: 'status' in [[fault]] must be a negative status of the library, from -20 to -1 "
         "(got 65536)"},
        {"[[fault]]\ncall = \"PRL_AI_Config\"\nstatus = 0", "(got 0)"},
        {"[[fault]]\ncall = \"PRL_AI_Config\"\nstatus = -21", "(got -21)"},
        {"[[fault]]\ncall = \"PRL_AI_Config\"\nskip = -1",
         "3:8: 'skip' in [[fault]] must be an integer"},
        {"[[fault]]\ncall = \"PRL_AI_Config\"\ncount = 4294967296", "(got 4294967296)"},
    };
    for (const Case& c : cases) {
        Config cfg = parse_config(c.text, "sim.toml");
        // A single mistake must give a single problem, so a refused value may not set off
        // follow-up complaints about the same entry.
        EXPECT_EQ(cfg.problems.size(), 1u) << "for " << c.text;
        // Calling rfind with position 0 tests for a prefix, since no match can start later than
        // that.
        EXPECT_EQ(cfg.error.rfind("prlio: sim.toml:", 0), 0u) << "for " << c.text;
        // The expected text may stand anywhere in the line, unlike in the test above, because some
        // cases give just the tail, such as "(got nan)".
        EXPECT_NE(cfg.error.find(c.expected), std::string::npos)
            << "for " << c.text << "\ngot: " << cfg.error;
    }
}

// The ends of each range are accepted.
TEST(Config, TakesTheEndsOfEachRange) {
    // The limits are inclusive. Channel 3 is the last of the Curlew's four inputs, and the second
    // signal entry reaches the same card through its number 65535, so the same limit holds there.
    // Moving a limit means changing this text as well as the refusals above.
    Config c = parse_config(R"(
time_scale = 0.001
seed = 0
[[card]]
model = "Curlew"
number = 65535
[[signal]]
model = "Curlew"
channel = 3
amplitude = 100
offset = -100
frequency = 1e7
[[signal]]
number = 65535
channel = 3
[trigger]
first = 0
period = 0.000000025
count = 4294967295
[counter]
gate_frequency = 0.001
source_frequency = 0
[[calibration]]
status = -20
scale = 1000
values = [-1000, 1000]
[[fault]]
call = "PRL_Register_Card"
status = -20
skip = 4294967295
)",
                            "sim.toml");
    ASSERT_EQ(c.error, "");
    EXPECT_EQ(c.time_scale, 0.001);
    EXPECT_EQ(c.cards[0].number, 65535);
    // A single [trigger] table lands in the same list as [[trigger]] entries. Both spellings of
    // the value, 0.000000025 and 25e-9, round to the same double, so an exact comparison works.
    EXPECT_EQ(c.triggers[0].period, 25e-9);
    // 4294967295 is 2^32 - 1, which a signed 32-bit field could not hold; the same goes for skip
    // below.
    EXPECT_EQ(c.triggers[0].count, 4294967295);
    EXPECT_EQ(c.faults[0].status, -20);
    EXPECT_EQ(c.faults[0].skip, 4294967295);
    // TOML allows a key once per table, so the upper end of time_scale needs a second text. A
    // period of 0 is accepted although it lies below the smallest nonzero period, 0.000000025.
    EXPECT_EQ(parse_config("time_scale = 10000\n[trigger]\nperiod = 0", "s").error, "");
}

// Every problem of a file is listed, in file order; the error line is the
// first of them.
TEST(Config, ListsEveryProblemInFileOrder) {
    Config c = parse_config(R"([[fault]]
call = "PRL_AI_Confg"
[[card]]
model = "Osprey"
time_scale = 0
[[signal]]
amplitude = inf
frequency = "high"
)",
                            "sim.toml");
    // Parsing goes on after a problem, even inside one table: the signal entry adds two of the
    // five. The count is asserted first because the lines below index the list.
    ASSERT_EQ(c.problems.size(), 5u);
    EXPECT_EQ(c.problems[0].rfind("sim.toml:2:8: unknown call 'PRL_AI_Confg'", 0), 0u);
    EXPECT_EQ(c.problems[1].rfind("sim.toml:4:9: unknown model 'Osprey'", 0), 0u);
    // In TOML a key belongs to the table header above it, so time_scale is read as a key of
    // [[card]] here. It is reported as unknown there and its value 0 is not judged against the
    // range.
    EXPECT_EQ(c.problems[2].rfind("sim.toml:5:1: unknown key 'time_scale' in [[card]]", 0), 0u);
    EXPECT_EQ(c.problems[3].rfind("sim.toml:7:13: 'amplitude'", 0), 0u);
    EXPECT_EQ(c.problems[4], "sim.toml:8:13: 'frequency' in [[signal]] must be a number");
    // The entries in problems lack the "prlio: " prefix, which is added just for the error line.
    EXPECT_EQ(c.error, "prlio: " + c.problems[0]);
    // Nothing of a bad file is used: the library falls back on nothing.
    EXPECT_TRUE(c.faults.empty());
    EXPECT_TRUE(c.signals.empty());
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
    // The two entries stay separate and in file order, although the first, which names no card,
    // also covers the Lapwing of the second.
    ASSERT_EQ(c.calibration.size(), 2u);
    EXPECT_EQ(*c.calibration[0].scale, 0.5);
    // A key left out stays empty instead of becoming zero. The difference matters because 0 is
    // itself a valid calibration status, scale and card number.
    EXPECT_FALSE(c.calibration[0].model);
    EXPECT_FALSE(c.calibration[0].values);
    EXPECT_EQ(*c.calibration[1].model, 8);
    EXPECT_EQ(*c.calibration[1].number, 1);
    // Integers are accepted in the list and stored as doubles, so -1 is read back as -1.0.
    EXPECT_EQ(*c.calibration[1].values, (std::vector<double>{0.5, -1.0, 2.25}));
    EXPECT_FALSE(c.calibration[1].status);

    // The key source is the beginning of source_frequency, but shortened keys are not accepted.
    EXPECT_NE(parse_config("[counter]\nsource = 5\n", "sim.toml")
                  .error.find("unknown key 'source' in [counter]"),
              std::string::npos);
}

// The file must be a regular file of at most the size limit; anything else
// is refused at once (a FIFO with no writer does not block), and a file that
// cannot be read gives the system's reason.
TEST(Config, RefusesFilesThatAreNoConfiguration) {
    simtest::ScratchDir scratch("config_test");
    const std::string& dir = scratch.path();
    // With an empty directory name the paths below would point into the file system's root, for
    // example "/fifo".
    ASSERT_FALSE(dir.empty());
    std::string fifo = dir + "/fifo";
    // Nothing opens this FIFO for writing. An ordinary blocking open for reading would wait for a
    // writer, and the test would hang instead of failing.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The content is one valid TOML comment of kConfigFileLimit + 3 bytes: "# ", the filler and a
    // line feed. Its size is therefore the one reason to refuse it. The expected message spells
    // out 1048576, so it has to change together with the constant.
    std::string large =
        scratch.write("large.toml", "# " + std::string(kConfigFileLimit, 'x') + "\n");
    ASSERT_FALSE(large.empty());
    // The paths are built at run time, so the cases own their strings instead of pointing at
    // literals. /proc/self/mem passes the regular-file check on Linux but fails when read from the
    // start, which exercises the read error; /dev/zero would supply data without end.
    struct Case {
        std::string path;
        std::string expected;
    } cases[] = {
        {dir + "/missing.toml",
         dir + "/missing.toml: cannot open the configuration file: No such file or directory"},
        {dir, dir + ": the configuration must be a regular file; this is a directory"},
        {fifo, fifo + ": the configuration must be a regular file; this is a FIFO"},
        {"/dev/zero",
         "/dev/zero: the configuration must be a regular file; this is a character device"},
        {"/proc/self/mem",
         "/proc/self/mem: cannot read the configuration file: Input/output error"},
        {large, large + ": the configuration file is larger than 1048576 bytes"},
    };
    for (const Case& c : cases) {
        Config cfg = load_config_file(c.path);
        // The whole message is compared, including the system's own wording for a failed open or
        // read. No line or column appears, since the file is refused before its text is parsed.
        EXPECT_EQ(cfg.error, "prlio: " + c.expected);
        EXPECT_EQ(cfg.problems, std::vector<std::string>{c.expected});
    }
}
