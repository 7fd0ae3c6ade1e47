// The simulated card's configuration: the installed cards, what the analog
// inputs see, the external trigger pulses, the wiring at the connector, the
// counter's inputs, calibration results and injected faults.  Read once from
// the TOML file that PRLIO_SIM_CONFIG names; without it the defaults hold.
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
    double amplitude = 5.0;  // volts, peak
    double offset = 0.0;     // volts
    double frequency = 100.0;  // hertz
    // Shape File: a recorded signal, read when the configuration is loaded
    // and shared by every card it feeds; volts = value x scale + offset.
    std::shared_ptr<const FileSignal> file;
    double scale = 1.0;
    bool loop = true;    // after its end the file starts again; else the last value holds
    double start = 0.0;  // seconds into the file at the card's time 0
};

// Pulses on the external trigger input, timed from each start call.
struct TriggerSchedule {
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
    std::optional<int> status;       // the calibration call fails with this status
    std::optional<double> scale;     // size of the derived calibration errors, in codes
    std::optional<std::vector<double>> values;  // errors in readout order (cardsim/calibration.h)
};

struct FaultRule {
    std::string call;   // function name of prlio.h
    int status = -1;    // what the call returns instead of doing its work
    int64_t skip = 0;   // calls that succeed first
    int64_t count = 0;  // calls that fail; 0 for every later one
};

struct Config {
    double time_scale = 1.0;
    uint64_t seed = 1;
    bool cards_listed = false;  // any [[card]]: only those are installed
    std::vector<InstalledCard> cards;
    std::vector<SignalRule> signals;
    TriggerSchedule trigger;
    Wiring wiring;
    CounterInputs counter;
    std::vector<CalibrationRule> calibration;
    std::vector<FaultRule> faults;
    // Non-empty when the file could not be read or parsed: the one line,
    // naming the file, the place and the problem, that the library writes on
    // standard error; every registration then fails.
    std::string error;
};

// Parses configuration text; `source` names it in error messages.
Config parse_config(std::string_view text, std::string_view source);

// The process's configuration, loaded on first use from PRLIO_SIM_CONFIG.
const Config& config();

// The signal an input channel of a card sees.
SignalRule signal_for(const Config& cfg, uint16_t model, int number, int channel);

}  // namespace cardsim
