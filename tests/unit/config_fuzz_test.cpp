// Mutated configuration files against the configuration reader and the
// library's registration.  Property: a file is either refused with exactly
// one message line (and every registration fails), or accepted with every
// value inside its range.
//
// The mutations start from a few valid files and put edge values in place of
// values (huge integers, NaN, infinities, negatives, values of the wrong
// type), unknown and misspelt keys, cut the text short, throw in binary junk
// and characters beyond ASCII, swap table headers and nest arrays deeply.  PRLIO_FUZZ_INPUTS sets the
// number of inputs (default 3000), PRLIO_FUZZ_SEED the generator's seed; a
// run prints the inputs tried and what came of them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cardsim/config.h"
#include "cardsim/models.h"
#include "cardsim/names.h"
#include "prlio/prlio.h"
#include "sim_fixture.h"

using namespace cardsim;

namespace {

// The starting texts write the same tables in different ways, with [[...]] headers, inline tables,
// and models given by name or by number. An edit of one line therefore reaches the reader by
// several routes. In the inline texts a whole table stands on one line.
const char* const kSeeds[] = {
    R"(time_scale = 1.0
seed = 1

[[card]]
model = "Fulmar"
number = 0

[[signal]]
model = "Fulmar"
number = 0
channel = 0
shape = "sine"
amplitude = 5.0
offset = 0.0
frequency = 100.0

[trigger]
enabled = true
first = 0.05
period = 0.1
count = 0

[wiring]
dio_loopback = true
do0_trigger = true
ao_to_ai = false

[counter]
gate_frequency = 1000.0
gate_duty = 0.5
source_frequency = 1e6

[[calibration]]
model = "Kestrel"
number = 0
status = -17
scale = 2.0

[[fault]]
call = "PRL_AI_Config"
status = -7
skip = 0
count = 0
)",
    R"(time_scale = 20
[[card]]
model = 8
number = 3
[[card]]
model = "curlew"
[[signal]]
channel = 3
shape = "dc"
offset = -2.5
[[signal]]
model = "Lapwing"
shape = "noise"
amplitude = 0.25
[[calibration]]
values = [0.5, -1, 2.25, 0.0]
[[fault]]
call = "PRL_Register_Card"
status = -3
skip = 1
count = 1
)",
    R"(card = [{ model = "Gannet", number = 1 }]
signal = [{ channel = 1, shape = "square", frequency = 50 }]
trigger = { enabled = false, period = 0 }
counter = { gate_frequency = 0, source_frequency = 0 }
)",
    "time_scale = 0.5\n[wiring]\ndio_loopback = false\n",
};

// Each entry goes into the file as it stands, so a TOML string brings its own quotes. The last two
// hold escapes, not raw bytes: the reader itself has to decode the null or the line break, and a
// message that quotes the decoded text must still be one line.
const char* const kEdgeValues[] = {
    "4294967296",
    "65536",
    "65535",
    "-1",
    "0",
    "-0.0",
    "1",
    "9223372036854775807",
    "-9223372036854775808",
    "0x7fffffff",
    "1_000_000",
    "1e308",
    "-1e308",
    "4.9e-324",
    "1e-9",
    "nan",
    "+nan",
    "-nan",
    "inf",
    "+inf",
    "-inf",
    "0.000001",
    "86401",
    "1e4",
    "10000.5",
    "-20",
    "-21",
    "32768",
    "-32769",
    "\"text\"",
    "\"\"",
    "'Fulmar'",
    "\"Osprey\"",
    "\"PRL_AI_Confg\"",
    "true",
    "false",
    "[]",
    "[1, 2]",
    "[nan]",
    "[\"x\"]",
    "{}",
    "{ a = 1 }",
    "1979-05-27T07:32:00Z",
    "07:32:00",
    "\"\\u0000\"",
    "\"a\\nb\"",
};

// Besides real keys there are misspelt ones, one in the wrong case, a quoted key with a space and
// a dotted key, which defines a table. The table names at the end can clash with a header of the
// same name elsewhere in the text.
const char* const kKeys[] = {
    "time_scale",
    "seed",
    "model",
    "number",
    "channel",
    "shape",
    "amplitude",
    "offset",
    "frequency",
    "enabled",
    "first",
    "period",
    "count",
    "dio_loopback",
    "do0_trigger",
    "ao_to_ai",
    "gate_frequency",
    "gate_duty",
    "source_frequency",
    "status",
    "scale",
    "values",
    "call",
    "skip",
    "colour",
    "Time_Scale",
    "amplitud",
    "\"a b\"",
    "a.b",
    "card",
    "signal",
    "trigger",
    "fault",
};

// Several names come with both single and double brackets, so that a table turns up where an array
// of tables is expected and the reverse. The last entry is a header that never closes.
const char* const kHeaders[] = {
    "[[card]]", "[card]",    "[[signal]]",      "[signal]",  "[trigger]", "[[trigger]]",
    "[wiring]", "[counter]", "[[calibration]]", "[[fault]]", "[fault]",   "[trigger.more]",
    "[[x]]",    "[",
};

// Gives an endless row of texts that depends only on the seed, so a reported input comes back when
// the same build runs with that seed and at least as many inputs. One more draw, or another entry
// in a list, changes the texts that follow.
class Mutator {
public:
    explicit Mutator(uint64_t seed) : rng_(seed) {}

    std::string next() {
        std::string text = kSeeds[pick(std::size(kSeeds))];
        size_t roll = pick(10);  // one change mostly, so that many files stay valid
        // Rolls 0 to 5 give one round, 6 to 8 two and 9 three. Each round works on the result of
        // the one before, so a later round may meet an empty or already broken text.
        int rounds = roll < 6 ? 1 : roll < 9 ? 2 : 3;
        for (int i = 0; i < rounds; ++i) text = mutate(std::move(text));
        return text;
    }

private:
    // Both bounds of the distribution are inclusive, hence n - 1. n must be at least 1, since 0
    // would wrap round to the largest size_t; callers whose text may be empty pass size() + 1 or
    // test for it first.
    size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

    // An empty text gives no lines at all, and a last line without a line break looks like one
    // that has it. join() then ends every line with a break, so a line edit also completes a text
    // that was cut short.
    static std::vector<std::string> lines_of(const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    static std::string join(const std::vector<std::string>& lines) {
        std::string out;
        for (const std::string& l : lines) out += l + "\n";
        return out;
    }

    // The cases work in two ways. Those that edit `lines` break out of the switch and are joined
    // at the end; those that edit `text` return it themselves, because a change to `text` followed
    // by a break would be lost.
    std::string mutate(std::string text) {
        std::vector<std::string> lines = lines_of(text);
        // Keeps pick() in range when an earlier round has left an empty text.
        if (lines.empty()) lines.push_back("");
        size_t at = pick(lines.size());
        switch (pick(11)) {
            case 0:
            case 1: {  // an edge value in place of a value
                // Takes the first '=' of the line, so on a line such as `trigger = { enabled =
                // false, period = 0 }` the whole inline table gives way to the edge value. A
                // header or blank line has no '=' and passes through unchanged.
                size_t eq = lines[at].find('=');
                if (eq == std::string::npos) break;
                lines[at] =
                    lines[at].substr(0, eq + 1) + " " + kEdgeValues[pick(std::size(kEdgeValues))];
                break;
            }
            case 2:  // a key of any table, with an edge value, anywhere
                // The new line goes before line `at` and so belongs to whichever table is open
                // there, or to the top level if no header stands above it.
                lines.insert(lines.begin() + at, std::string(kKeys[pick(std::size(kKeys))]) +
                                                     " = " +
                                                     kEdgeValues[pick(std::size(kEdgeValues))]);
                break;
            case 3: {  // another key for a value
                size_t eq = lines[at].find('=');
                if (eq == std::string::npos) break;
                // The '=' is kept with the value: `number = 0` may become `shape = 0`, a value of
                // the wrong type, or repeat a key the table already has.
                lines[at] = std::string(kKeys[pick(std::size(kKeys))]) + " " + lines[at].substr(eq);
                break;
            }
            case 4:  // a table header
                // The keys below the inserted header move into the new table, while those above
                // stay where they were.
                lines.insert(lines.begin() + at, kHeaders[pick(std::size(kHeaders))]);
                break;
            case 5:  // a line lost or doubled
                // Doubling a key line gives a duplicate key, and doubling a [[...]] header gives
                // one more element. The inserted value refers into the vector itself, which
                // insert() has to allow for.
                if (pick(2)) lines.erase(lines.begin() + at);
                else lines.insert(lines.begin() + at, lines[at]);
                break;
            case 6:  // cut short
                // The length runs from 0 to the full size, so the result may be empty, unchanged,
                // or end inside a string or a header.
                return text.substr(0, pick(text.size() + 1));
            case 7: {  // binary junk
                std::string junk;
                size_t n = 1 + pick(8);
                // Covers all byte values, including null and bytes that are not valid UTF-8.
                // std::string carries its length, so a null does not end the text.
                for (size_t i = 0; i < n; ++i) junk += static_cast<char>(pick(256));
                text.insert(pick(text.size() + 1), junk);
                return text;
            }
            case 8: {  // one byte changed
                if (text.empty()) return text;
                // The literal has 18 characters, so index 18 is its terminating null and a null
                // byte is among the replacements. The number must follow the literal if that is
                // edited.
                text[pick(text.size())] = "=[]{}\"'#.,\n\\ 0x-+e"[pick(19)];
                return text;
            }
            case 10: {  // a character beyond ASCII, alone or escaped, anywhere
                static const char* const wide[] = {"\u00b5", "\u00e9",    "\u00a0", "\u0499",
                                                   "\u3000", "\u3001",    "\u2028", "\ufb50",
                                                   "\ufeff", "\U0001f600"};
                std::string w = wide[pick(std::size(wide))];
                // One time in three the character gets a backslash in front: half of these
                // directly, as an unknown escape, and half with a line break and two spaces
                // between, in the form of a line continuation.
                if (pick(3) == 0) w = (pick(2) ? "\\" : "\\\n  ") + w;
                text.insert(pick(text.size() + 1), w);
                return text;
            }
            case 9: {  // deep nesting, beyond what a reader may recurse into
                // The depth is 1 to 600 and the brackets always balance, so the value is well
                // formed however deep it goes. Depth 2 gives `[[]]` or `{ a = { a = 1}}`.
                size_t depth = 1 + pick(600);
                std::string deep = "deep = ";
                if (pick(2)) {
                    deep += std::string(depth, '[') + std::string(depth, ']');
                } else {
                    for (size_t i = 0; i < depth; ++i) deep += "{ a = ";
                    deep += "1" + std::string(depth, '}');
                }
                lines.insert(lines.begin() + at, deep);
                break;
            }
        }
        return join(lines);
    }

    std::mt19937_64 rng_;
};

// Every value of an accepted configuration inside its range; the first one
// that is not, described, or "".
std::string outside_range(const Config& c) {
    using namespace limits;
    // Written as what must hold, so that a NaN fails; a test for v < lo or v > hi would let it
    // through.
    auto in = [](double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; };
    auto number_ok = [](std::optional<int> n) { return !n || (*n >= 0 && *n <= kCardNumberMax); };
    if (!in(c.time_scale, kTimeScaleMin, kTimeScaleMax)) return "time_scale";
    // A negative seed stored unsigned wraps above INT64_MAX, -1 becoming 2^64 - 1, and is caught
    // here.
    if (c.seed > uint64_t{INT64_MAX}) return "seed";
    for (const InstalledCard& k : c.cards)
        if (!find_model(k.model) || k.number < 0 || k.number > kCardNumberMax) return "card";
    for (const SignalRule& s : c.signals) {
        if (s.model && !find_model(*s.model)) return "signal model";
        if (!number_ok(s.number)) return "signal number";
        // The model was looked up two lines above, so the result can be dereferenced. A rule
        // without a model is held to 16 channels instead of a model's own count.
        int most = s.model ? find_model(*s.model)->ai_channels : 16;
        if (s.channel && (*s.channel < 0 || *s.channel >= most)) return "signal channel";
        if (!in(s.amplitude, 0, kAmplitudeMax) || !in(s.offset, -kOffsetMax, kOffsetMax) ||
            !in(s.frequency, 0, kFrequencyMax))
            return "signal value";
    }
    for (const TriggerSchedule& t : c.triggers) {
        if (t.model && !find_model(*t.model)) return "trigger model";
        if (!number_ok(t.number)) return "trigger number";
        // A period of exactly 0 is allowed beside the range; anything between 0 and kPeriodMin is
        // not.
        if (!in(t.first, 0, kSecondsMax) ||
            !(t.period == 0 || in(t.period, kPeriodMin, kSecondsMax)) || t.count < 0 ||
            t.count > kCountMax)
            return "trigger";
    }
    const CounterInputs& k = c.counter;
    // The two frequencies may be 0 as well, like the trigger period. The duty must lie strictly
    // between 0 and 1, which in() cannot express because it accepts its bounds.
    if (!(k.gate_frequency == 0 || in(k.gate_frequency, kGateFrequencyMin, kFrequencyMax)) ||
        !(k.source_frequency == 0 || in(k.source_frequency, kSourceFrequencyMin, kFrequencyMax)) ||
        !(std::isfinite(k.gate_duty) && k.gate_duty > 0 && k.gate_duty < 1))
        return "counter";
    for (const CalibrationRule& r : c.calibration) {
        if (r.model && !find_model(*r.model)) return "calibration model";
        if (!number_ok(r.number)) return "calibration number";
        // A calibration status may be 0, whereas a fault's status below must be -1 or lower.
        if (r.status && (*r.status < kLowestStatus || *r.status > 0)) return "calibration status";
        if (r.scale && !in(*r.scale, 0, kCalibrationMax)) return "calibration scale";
        if (r.values)
            for (double v : *r.values)
                if (!in(v, -kCalibrationMax, kCalibrationMax)) return "calibration value";
    }
    for (const FaultRule& f : c.faults) {
        if (f.model && !find_model(*f.model)) return "fault model";
        if (!number_ok(f.number)) return "fault number";
        if (!is_library_function(f.call)) return "fault call";
        if (f.status < kLowestStatus || f.status > -1) return "fault status";
        if (f.skip < 0 || f.skip > kCountMax || f.count < 0 || f.count > kCountMax)
            return "fault count";
    }
    return "";
}

// What is wrong with the reader's answer to one file, or "".
std::string violation(const Config& c) {
    // An empty problem list is what counts as accepted, here and in both tests; the error line
    // must then be empty too.
    if (c.problems.empty()) {
        if (!c.error.empty()) return "an error without problems";
        std::string out = outside_range(c);
        return out.empty() ? "" : "accepted with " + out + " out of range";
    }
    if (c.error != "prlio: " + c.problems.front()) return "error line is not the first problem";
    // A test for a prefix: the name is the one the first test hands to parse_config(), so the two
    // must change together.
    if (c.error.rfind("prlio: fuzz.toml:", 0) != 0) return "error line names no place";
    for (const std::string& p : c.problems)
        if (p.find('\n') != std::string::npos || p.find('\r') != std::string::npos)
            return "a problem of more than one line";
    return "";
}

// Unset or empty gives the fallback. Base 0 also takes hexadecimal and octal, so "0x10" is 16 and
// "010" is 8; text that is no number gives 0.
uint64_t env_number(const char* name, uint64_t fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtoull(v, nullptr, 0) : fallback;
}

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One file through the library, in a child process (the library reads its
// configuration once per process): registrations, with standard error
// caught.  Exit status of the child: 10 when every registration was refused
// for the configuration, 11 otherwise.
struct LibraryRun {
    bool finished = false;  // no crash, no hang
    int exit_code = -1;
    std::string stderr_text;
};

// The parent must not have registered a card before this, or the child would inherit a library
// that has already read its configuration. A failed fork or a timeout returns with `finished`
// still false, which the caller counts as a wrong answer.
LibraryRun run_library(const std::string& config_path, const std::string& err_path) {
    LibraryRun out;
    pid_t pid = fork();
    if (pid < 0) return out;
    if (pid == 0) {
        // Truncated for each run, so the text read back is this child's alone. Redirecting the
        // descriptor catches output written past stdio as well.
        int fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        setenv("PRLIO_SIM_CONFIG", config_path.c_str(), 1);
        // Dropped so that a setting in the shell that runs the tests does not carry over into the
        // child.
        unsetenv("PRLIO_SIM_TRACE");
        unsetenv("PRLIO_SIM_RECORD");
        // Two registrations, so that a message printed for each of them, not once for the process,
        // shows up as a second line.
        int16_t a = PRL_Register_Card(PRL_CARD_FULMAR, 0);
        int16_t b = PRL_Register_Card(PRL_CARD_GANNET, 1);
        if (a >= 0) PRL_Release_Card(static_cast<uint16_t>(a));
        if (b >= 0) PRL_Release_Card(static_cast<uint16_t>(b));
        // _exit() leaves out the exit handlers and the stdio buffers copied from the parent, whose
        // pending output would otherwise appear twice.
        _exit(a == PRL_ERR_CONFIG && b == PRL_ERR_CONFIG ? 10 : 11);
    }
    int status = 0;
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        // Polled, because a blocking wait could not notice a child that hangs.
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (std::chrono::steady_clock::now() > give_up) {
            kill(pid, SIGKILL);
            // The killed child still has to be reaped, or it would stay behind as a zombie.
            waitpid(pid, &status, 0);
            return out;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    out.finished = WIFEXITED(status);
    out.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    out.stderr_text = read_all(err_path);
    return out;
}

}  // namespace

TEST(ConfigFuzz, EveryFileRefusedWithOneLineOrAcceptedInRange) {
    uint64_t seed = env_number("PRLIO_FUZZ_SEED", 1);
    uint64_t inputs = env_number("PRLIO_FUZZ_INPUTS", 3000);
    Mutator mutator(seed);
    uint64_t accepted = 0, refused = 0, violations = 0;
    for (uint64_t i = 0; i < inputs; ++i) {
        std::string text = mutator.next();
        Config c = parse_config(text, "fuzz.toml");
        (c.problems.empty() ? accepted : refused)++;
        std::string wrong = violation(c);
        // Only the first five violations are printed in full, but all are counted, and the total
        // is checked at the end.
        if (!wrong.empty() && ++violations <= 5)
            ADD_FAILURE() << wrong << " (input " << i << ", seed " << seed << "):\n"
                          << simtest::shown(text, 400) << "\nfirst problem: " << c.error;
    }
    printf(
        "configuration fuzz: seed %llu, %llu inputs: %llu accepted, %llu refused, %llu "
        "property violations\n",
        static_cast<unsigned long long>(seed), static_cast<unsigned long long>(inputs),
        static_cast<unsigned long long>(accepted), static_cast<unsigned long long>(refused),
        static_cast<unsigned long long>(violations));
    EXPECT_EQ(violations, 0u);
}

// A sample of the mutated files, and files that are no configuration at all,
// through the library itself: a refused file makes every registration fail
// and gives its one line on standard error, once; an accepted one writes
// nothing there.  No file crashes the library or keeps it waiting.
TEST(ConfigFuzz, RegistrationRefusesEachBadFileWithOneLine) {
    simtest::ScratchDir scratch("config_fuzz");
    const std::string& dir = scratch.path();
    ASSERT_FALSE(dir.empty());
    std::string path = dir + "/fuzz.toml", err = dir + "/stderr.txt", fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    // One above the first test's seed, so this test does not simply repeat the texts that one
    // begins with.
    uint64_t seed = env_number("PRLIO_FUZZ_SEED", 1) + 1;
    // Each file costs a fork, so only a thirtieth of the inputs are tried: 100 for the default
    // 3000, and at least one for small numbers.
    uint64_t files = std::max<uint64_t>(1, env_number("PRLIO_FUZZ_INPUTS", 3000) / 30);
    Mutator mutator(seed);
    uint64_t tried = 0, refused = 0, broken = 0;
    // `expected` is the reader's own answer, found in this process, and the child has to agree
    // with it. The comparison with the error plus a single line break fails if the line is
    // missing, repeated or followed by more.
    auto check = [&](const std::string& config_path, const Config& expected,
                     const std::string& what) {
        ++tried;
        LibraryRun run = run_library(config_path, err);
        bool bad = !expected.problems.empty();
        refused += bad;
        bool right = run.finished &&
                     (bad ? run.exit_code == 10 && run.stderr_text == expected.error + "\n"
                          : run.exit_code == 11 && run.stderr_text.empty());
        if (!right && ++broken <= 5)
            ADD_FAILURE() << what << ": finished " << run.finished << ", exit " << run.exit_code
                          << ", stderr: " << run.stderr_text << "expected: " << expected.error;
    };

    // Paths that are no ordinary file: a directory, a fifo without a writer, on which a plain open
    // for reading blocks, a device that never ends, a file whose start cannot be read, and one
    // that does not exist.
    for (const std::string& special : {dir, fifo, std::string("/dev/zero"),
                                       std::string("/proc/self/mem"), dir + "/missing.toml"})
        check(special, load_config_file(special), special);
    for (uint64_t i = 0; i < files; ++i) {
        std::string text = mutator.next();
        {
            // The inner block closes the stream, so the whole text is on disk before either side
            // reads it.
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << text;
        }
        check(path, load_config_file(path),
              "input " + std::to_string(i) + ":\n" + simtest::shown(text, 400));
    }
    printf(
        "configuration fuzz through registration: seed %llu, %llu files: %llu refused, %llu "
        "wrong answers, crashes or hangs\n",
        static_cast<unsigned long long>(seed), static_cast<unsigned long long>(tried),
        static_cast<unsigned long long>(refused), static_cast<unsigned long long>(broken));
    EXPECT_EQ(broken, 0u);
}
