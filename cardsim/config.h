// The simulated card's configuration: the installed cards, what the analog
// inputs see, the external trigger pulses, the wiring at the connector, the
// counter's inputs, calibration results and injected faults.  Read from the
// TOML file that PRLIO_SIM_CONFIG names (without it the defaults hold), or
// loaded by a test through the control calls (prlio/sim.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cardsim {

enum class Shape { Sine, Square, Triangle, Sawtooth, Dc, Noise, File };

struct FileSignal;  // cardsim/filesignal.h

struct InstalledCard {
    uint16_t model;  // card-type code
    int number;
};

// What an analog input channel sees.  Rules narrow by model, card number and
// channel; of the rules that match, the last one wins.
struct SignalRule {
    std::optional<uint16_t> model;
    std::optional<int> number;
    std::optional<int> channel;
    Shape shape = Shape::Sine;
    double amplitude = 5.0;    // volts, peak
    double offset = 0.0;       // volts
    double frequency = 100.0;  // hertz
    // Shape File: a recorded signal, read when the configuration is loaded
    // and shared by every card it feeds; volts = value x scale + offset.
    std::shared_ptr<const FileSignal> file;
    double scale = 1.0;
    bool loop = true;    // after its end the file starts again; else the last value holds
    double start = 0.0;  // seconds into the file at the card's time 0
};

// Pulses on the external trigger input, timed from each start call.  Entries
// narrow by model and card number; of the entries that match a card, the last
// one wins, and a card that none matches has the default train.
struct TriggerSchedule {
    std::optional<uint16_t> model;
    std::optional<int> number;
    bool enabled = true;
    double first = 0.05;  // seconds after the start
    double period = 0.1;  // seconds between pulses; 0 for a single pulse
    int64_t count = 0;    // pulses in all; 0 for no end
};

struct Wiring {
    bool dio_loopback = true;  // A drives B, lower half of C drives upper half
    bool do0_trigger = true;   // rising edges on bit 0 of port A trigger the card
    bool ao_to_ai = false;     // output channel n drives input channel n
};

// The inputs of general-purpose counter 0.  The gate sees a square wave; the
// source input sees an external clock.
struct CounterInputs {
    double gate_frequency = 1000.0;   // hertz; 0 for no signal on the gate
    double gate_duty = 0.5;           // fraction of each period the gate is high
    double source_frequency = 1.0e6;  // hertz of the external clock; 0 for none
};

// Results of the auto-calibration of matching cards, narrowed by model and
// card number; of the rules that match, later ones win key by key.
struct CalibrationRule {
    std::optional<uint16_t> model;
    std::optional<int> number;
    std::optional<int> status;                  // the calibration call fails with this status
    std::optional<double> scale;                // size of the derived calibration errors, in codes
    std::optional<std::vector<double>> values;  // errors in readout order (cardsim/calibration.h)
};

// A call that fails.  A rule narrows by model and card number (a call that
// concerns no card matches only a rule that names none); `skip` and `count`
// count the calls of each card on their own.
struct FaultRule {
    std::optional<uint16_t> model;
    std::optional<int> number;
    std::string call;   // function name of prlio.h
    int status = -1;    // what the call returns instead of doing its work
    int64_t skip = 0;   // calls that succeed first
    int64_t count = 0;  // calls that fail; 0 for every later one
};

// What one argument of a call must be, in an [[expect]] entry's `args`:
// anything ("*"), a value, a text, or a number within [lo, hi].
struct ArgPattern {
    enum Kind { Any, Value, Text, Range } kind = Any;
    double lo = 0, hi = 0;  // a value is lo == hi
    std::string text;
};

// One [[expect]] entry: a call that must be made, or an output that must
// play something.  Checked when the process ends (cardsim/expect.h).
struct ExpectRule {
    uint32_t line = 0, column = 0;  // where the entry begins in the file
    enum class Kind { Call, Output } kind = Kind::Call;
    // Which cards it looks at: a card-type code or 0 for any model, a card
    // number or -1 for any.
    uint16_t model = 0;
    int number = -1;
    // A call: its name, the arguments as the trace shows them, how many
    // times, and the call that must come first.
    std::string call;
    std::vector<ArgPattern> args;
    uint64_t min_count = 1, max_count = UINT64_MAX;
    std::string after;
    // An output: its channel and what it must play.
    int channel = 0;
    enum class Check { Level, Codes, Frequency } check = Check::Level;
    double level = 0;            // volts held at the end
    double tolerance = 0;        // volts for a level, percent for a frequency
    std::vector<int64_t> codes;  // the codes it must play first, in order
    std::string codes_path;
    double frequency = 0;  // hertz
};

// Which registrations a card's claim keeps out (cardsim/claims.h): those of
// every process of the user, as a real card would, or only those of this
// process (for test suites that run many processes against one card).
enum class ClaimScope { Machine, Process };

// Which clock drives the simulated card (cardsim/clock.h): the monotonic
// clock sped up by time_scale, or virtual time that moves only through the
// library's calls and waits.
enum class ClockKind { Real, Virtual };

struct Config {
    double time_scale = 1.0;
    ClockKind clock = ClockKind::Real;
    ClaimScope claims = ClaimScope::Machine;
    uint64_t seed = 1;
    bool cards_listed = false;  // any [[card]]: only those are installed
    std::vector<InstalledCard> cards;
    std::vector<SignalRule> signals;
    std::vector<TriggerSchedule> triggers;  // [trigger] or [[trigger]] entries, in file order
    Wiring wiring;
    CounterInputs counter;
    std::vector<CalibrationRule> calibration;
    std::vector<FaultRule> faults;
    // The expectations, and what a process whose expectations are not all met
    // ends with instead of 0.  strict: a call that no expectation names is
    // not met either.
    std::vector<ExpectRule> expects;
    bool strict = false;
    int expect_status = 3;
    // Every problem found in the file, in file order, one line each naming
    // the file and the place: "sim.toml:3:14: 'time_scale' must be ...".  A
    // syntax error of the TOML text ends the reading, so it comes alone.
    std::vector<std::string> problems;
    // Empty when the file is good; otherwise the one line the library writes
    // on standard error, "prlio: " and the first problem; every registration
    // then fails.
    std::string error;
    // What the problems and the unmet expectations name it by: the file's
    // path, or the control call that loaded the text.
    std::string source;
};

// The accepted range of every number of the file.  A value outside its range,
// NaN or an infinity is a problem; so is an integer that does not fit.
namespace limits {
constexpr double kTimeScaleMin = 1e-3, kTimeScaleMax = 1e4;
constexpr int kCardNumberMax = 65535;          // card numbers are 16-bit: 0 to 65535
constexpr double kAmplitudeMax = 100.0;        // volts, peak: 0 to 100
constexpr double kOffsetMax = 100.0;           // volts: -100 to 100
constexpr double kFrequencyMax = 1e7;          // hertz of a signal, the gate or the source
constexpr double kSecondsMax = 86400.0;        // trigger first and period
constexpr double kPeriodMin = 25e-9;           // a trigger period is 0 or at least one tick (25 ns)
constexpr int64_t kCountMax = 4294967295;      // trigger pulses, fault skip and count
constexpr double kGateFrequencyMin = 1e-3;     // 0, or at least this
constexpr double kSourceFrequencyMin = 1.0;    // 0, or at least this
constexpr double kCalibrationMax = 1000.0;     // scale 0 to this; values -this to this
constexpr size_t kExpectedCodesMax = 1 << 24;  // codes in an [[expect]] codes file
constexpr int kLowestStatus = -20;             // PRL_ERR_RESOURCE, the lowest status of prlio.h
}  // namespace limits

// Largest accepted configuration file.
constexpr size_t kConfigFileLimit = 1 << 20;

// Parses configuration text; `source` names it in the problems.
Config parse_config(std::string_view text, std::string_view source);

// Reads and parses the file at `path`.  It must be a regular file of at most
// kConfigFileLimit bytes; one that cannot be opened or read gives the
// system's reason as its problem.  Never blocks on a FIFO or a device.
Config load_config_file(const std::string& path);

// The configuration PRLIO_SIM_CONFIG names, or the defaults without it.
Config load_config_from_environment();

// The process's configuration in force: loaded on first use from
// PRLIO_SIM_CONFIG (a bad file's first problem is written once on standard
// error), or the one install_config put in place since.
const Config& config();

// True once config() has loaded the configuration.
bool config_loaded();

// Puts `cfg` in force in place of the configuration before, and returns it.
// The one before stays in memory until the process ends: engines, threads
// and calls under way may still hold it, and none of them is ever left
// holding freed memory.  Its signal rules set at run time (add_signal_rule)
// go with it.  The caller makes sure that no card is registered, and makes
// the fault rules and the expectations follow.
const Config& install_config(Config cfg);

// Reads the body of one [[signal]] entry (its keys at the top of `text`),
// checked as the entries of a file are, against the cards of `cfg`.  The
// problems, one line each, are empty when `rule` was read.
std::vector<std::string> parse_signal_rule(std::string_view text, std::string_view source,
                                           const Config& cfg, SignalRule& rule);

// Adds a signal rule to the configuration in force, after its own rules and
// those added before (signal_for then gives it where it matches).
void add_signal_rule(const SignalRule& rule);

// The name of a shape, as a [[signal]] entry gives it.
const char* shape_name(Shape shape);

// The signal an input channel of a card sees: of the rules of `cfg` that
// match it, and then of the rules added to it while it is in force, the
// last.
SignalRule signal_for(const Config& cfg, uint16_t model, int number, int channel);

// The trigger pulses a card's external trigger input carries: the last entry
// that matches it, or the default train.  The reference lasts as long as
// `cfg`.
const TriggerSchedule& trigger_for(const Config& cfg, uint16_t model, int number);

// True when the fault rule `f` is for a call on the card `model`, `number`
// (a card-type code of 0 and a number of -1: a call that concerns no card).
bool fault_applies(const FaultRule& f, uint16_t model, int number);

}  // namespace cardsim
