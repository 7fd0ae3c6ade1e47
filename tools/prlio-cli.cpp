// prlio-cli: acquires from and plays on a Petrel card from a shell, without
// a dialogue.
//
//   prlio-cli acquire -m MODEL [options] -o FILE   analog input to CSV, WAV
//                                                  or a library data file
//   prlio-cli play -m MODEL [options]              a shape or a file on
//                                                  analog outputs
//
// It reaches the card only through the calls of prlio.h, so that it drives
// whatever libprlio.so the dynamic linker finds: the simulated card of this
// project or a driver library of the same interface.  Exit status: 0
// success, 1 a library call or a file failed, 2 wrong usage.
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <unistd.h>

#include "prlio/prlio.h"

#ifdef PRLIO_CLI_HAVE_SNDFILE
#include <sndfile.h>
#endif

#ifndef PRLIO_CLI_VERSION
// Stands in only when the build does not define its own value; --version prints it.
#define PRLIO_CLI_VERSION "1.0.0"
#endif

namespace {

// The defaults named in this text are written again as literals in acquire() and play(), where
// get() falls back on them. A default changed in one place has to be changed in the other, or the
// help no longer matches what runs.
const char kUsage[] =
    "Usage: prlio-cli acquire -m MODEL [options] -o FILE\n"
    "       prlio-cli play -m MODEL [options]\n"
    "Acquires from or plays on a Petrel card through the card library.\n"
    "\n"
    "Both commands:\n"
    "  -m, --model MODEL      the card's model: a name (Fulmar, kestrel, ...) or its\n"
    "                         card-type code (1-12); needed\n"
    "  -n, --number N         the card number (default 0)\n"
    "\n"
    "acquire: analog input channels into a file\n"
    "  -c, --channels LIST    input channels: 0, 0-3, 0,2,5 (default 0)\n"
    "  -r, --range RANGE      input range of every channel: a code 1-8 or a name,\n"
    "                         +-10V, +-5V, +-2.5V, +-1.25V, 0-10V, 0-5V, 0-2.5V,\n"
    "                         0-1.25V (default +-10V)\n"
    "      --rate HZ          scans a second (default 1000)\n"
    "  -s, --samples N        scans to acquire\n"
    "  -t, --seconds S        or the scans of S seconds (default 1)\n"
    "      --trigger TRIGGER  none (the default: at once), external (a rising edge on\n"
    "                         the external trigger input), or analog[:VOLTS] (the\n"
    "                         first channel rising through VOLTS, default 0)\n"
    "  -o, --output FILE      FILE.csv (volts), FILE.wav (the converter codes as\n"
    "                         16-bit PCM), FILE.dat (the library's data file), or -\n"
    "                         for CSV on standard output\n"
    "  -f, --format FORMAT    csv, wav or dat, where FILE's extension does not say\n"
    "\n"
    "play: a waveform on analog outputs\n"
    "  -c, --channels LIST    output channels (default 0); every channel plays the\n"
    "                         same shape, or its own column of a CSV file\n"
    "  -g, --group GROUP      play through output group A, B or AB (Kestrel, Lapwing);\n"
    "                         the channels default to those of the group\n"
    "      --shape SHAPE      sine, square, triangle, sawtooth or dc (default sine)\n"
    "      --amplitude VOLTS  peak (default 5)\n"
    "      --offset VOLTS     (default 0)\n"
    "      --frequency HZ     (default 100)\n"
    "  -i, --input FILE       play FILE instead of a shape: CSV of volts (a column a\n"
    "                         channel, a heading line allowed) or WAV (full scale is\n"
    "                         +-10 V)\n"
    "      --rate HZ          updates a second (default 100000, a WAV file's own rate)\n"
    "  -I, --iterations N     passes through the data (default 1; 0 until interrupted)\n"
    "\n"
    "Runs longer than a second show their progress on standard error.\n"
    "Options: --help, --version.\n"
    "Exit status: 0 success, 1 a library call or a file failed, 2 wrong usage.\n";

// -- statuses and names ---------------------------------------------------------

#define PRL_STATUS_ROW(code, name, meaning) {code, name},
// One row of the status table. PRL_STATUS_ROW keeps the code and the name of each entry in the
// header's list and drops its meaning.
struct StatusName {
    int status;
    const char* name;
};
// The table is expanded from the list macro in prlio.h, so a status added there turns up here
// without an edit. The row macro is undefined straight after, having served this one table.
const StatusName kStatusNames[] = {PRL_STATUS_CODES(PRL_STATUS_ROW)};
#undef PRL_STATUS_ROW

// A linear search that falls back on a fixed text for a code outside the table, so check() can
// build its message from whatever number a call returned.
const char* status_name(int status) {
    for (const StatusName& s : kStatusNames)
        if (s.status == status) return s.name;
    return "an unknown status";
}

#define PRL_MODEL_ROW(code, name, ...) {code, name},
// PRL_MODEL_ROW is variadic because the header's rows carry more columns than the two kept here;
// those further columns are dropped.
struct ModelName {
    int code;
    const char* name;
};
const ModelName kModels[] = {PRL_CARD_MODELS(PRL_MODEL_ROW)};
#undef PRL_MODEL_ROW

#define PRL_RANGE_ROW(code, full, bipolar, name) {code, full, bipolar != 0, name},
// One input range. `full` is the top of the range in volts. `bipolar` tells whether the bottom is
// -full or 0, which decides how volts_of() and write_wav() read a code and which trigger levels
// acquire() takes.
struct Range {
    unsigned code;
    double full;
    bool bipolar;
    const char* name;
};
const Range kRanges[] = {PRL_AI_RANGES(PRL_RANGE_ROW)};
#undef PRL_RANGE_ROW

// -- failures -------------------------------------------------------------------

// Wrong usage: what was wrong, and where to read more.
struct Usage {
    std::string what;
};

// A library call that failed, or a file that could not be read or written.
struct Failure {
    std::string what;
};

// Marked as not returning, which is what lets model_code() and input_range() end in a call to it
// without a return statement of their own.
[[noreturn]] void usage(const std::string& what) { throw Usage{what}; }

// Throws for a failed call, naming it and its status.
void check(PRL_Status status, const char* call) {
    // Only negative values are failures. Zero and positive results pass, which the Card
    // constructor relies on, since a successful registration returns the handle through the same
    // status type.
    if (status < 0)
        throw Failure{std::string(call) + " failed: status " + std::to_string(status) + " (" +
                      status_name(status) + ")"};
}

// The one thing the signal handler touches. A volatile sig_atomic_t is a type that a handler may
// write while the main flow reads it. Nothing sets it back to 0, so a signal that arrives before a
// wait loop keeps that loop from being entered, and the clearing calls after it still run.
volatile std::sig_atomic_t interrupted = 0;
void on_signal(int) { interrupted = 1; }

// -- option values ---------------------------------------------------------------

std::string lower(std::string s) {
    // The cast to unsigned char is needed because tolower() is undefined for negative values other
    // than EOF, and a plain char of a non-ASCII byte may be negative.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Reads a finite decimal value, sign and exponent allowed. `option` serves only the error message.
double number(const std::string& option, const std::string& text) {
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(text.c_str(), &end);
    // strtod() stops at the first character it cannot use, so `*end` must be the terminator: "5V"
    // is refused because end points at the V. It also accepts "inf" and "nan", which isfinite()
    // turns away, and an empty text leaves end at the start, hence the separate test.
    if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(v))
        usage(option + " takes a number, not '" + text + "'");
    return v;
}

// Reads an unsigned decimal from 0 to `max`, the bound being inclusive. Callers pick `max` to fit
// the type they cast the result to, so their casts to uint16_t or uint32_t lose nothing.
unsigned long whole(const std::string& option, const std::string& text, unsigned long max) {
    char* end = nullptr;
    errno = 0;
    unsigned long v = std::strtoul(text.c_str(), &end, 10);
    // The first character must be a digit because strtoul() itself skips leading blanks and
    // accepts a sign: "-1" would come back as a huge positive number instead of an error.
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])) || *end != '\0' ||
        errno != 0 || v > max)
        usage(option + " takes a whole number from 0 to " + std::to_string(max) + ", not '" + text +
              "'");
    return v;
}

// Names are compared first, without regard to case. A text that starts with a digit is then taken
// as a card-type code, which goes on to PRL_Register_Card without being looked up in kModels.
uint16_t model_code(const std::string& text) {
    for (const ModelName& m : kModels)
        if (lower(text) == lower(m.name)) return static_cast<uint16_t>(m.code);
    if (!text.empty() && std::isdigit(static_cast<unsigned char>(text[0]))) {
        unsigned long code = whole("--model", text, 65535);
        return static_cast<uint16_t>(code);
    }
    // Reached when the text is neither a known name nor starts with a digit. The message lists the
    // names from the table, so it follows the header's list.
    std::string names;
    for (const ModelName& m : kModels) names += std::string(names.empty() ? "" : ", ") + m.name;
    usage("no model '" + text + "' (" + names + ", or a card-type code)");
}

// Both sides are brought to one spelling before they are compared: lower case, no blanks, no
// closing v. "+/- 10 V" becomes "+-10", as the slash is dropped too, and so matches the table's
// name. The result refers to an element of kRanges, which lasts as long as the program.
const Range& input_range(const std::string& text) {
    std::string key;
    for (char c : lower(text))
        if (c != ' ' && c != '/') key += c;
    if (!key.empty() && key.back() == 'v') key.pop_back();
    for (const Range& r : kRanges) {
        std::string name;
        for (char c : lower(r.name))
            if (c != ' ') name += c;
        name.pop_back();  // the "v"
        // Three spellings are matched: the name, the range code as digits, and for bipolar ranges
        // the name with its two leading sign characters replaced. substr(2) cuts those two off, so
        // "±10" is compared with "±" plus "10".
        if (key == name || key == std::to_string(r.code) ||
            (r.bipolar && (key == "+/-" + name.substr(2) || key == "±" + name.substr(2))))
            return r;
    }
    usage("no input range '" + text + "' (a code 1-8, or +-10V, ... 0-1.25V)");
}

// "0", "0-3", "0,2,5-7": channel numbers in the order given.
std::vector<uint16_t> channel_list(const std::string& option, const std::string& text) {
    std::vector<uint16_t> out;
    size_t pos = 0;
    // The test is <= so that a trailing comma is seen: for "0," the second pass starts at the end
    // of the text, yields an empty part, and whole() refuses it. An empty list fails in the same
    // way, so the result holds at least one channel and callers may divide by its size.
    while (pos <= text.size()) {
        size_t comma = text.find(',', pos);
        std::string part =
            text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        // Without a dash, find() gives npos and substr(0, npos) is the whole part, so "5" is read
        // as the range 5 to 5. A part such as "3-" fails in whole(), as its second half is empty.
        size_t dash = part.find('-');
        unsigned long first = whole(option, part.substr(0, dash), 255);
        unsigned long last = dash == std::string::npos ? first
                                                       : whole(option, part.substr(dash + 1), 255);
        if (last < first) usage(option + ": the range '" + part + "' runs backwards");
        for (unsigned long c = first; c <= last; ++c) out.push_back(static_cast<uint16_t>(c));
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
    // A channel may appear once only, also across ranges: "0-3,2" is refused. The lists are short,
    // at most 256 different numbers, so comparing each pair is cheap enough.
    for (size_t i = 0; i < out.size(); ++i)
        for (size_t j = i + 1; j < out.size(); ++j)
            if (out[i] == out[j])
                usage(option + " names channel " + std::to_string(out[i]) + " twice");
    return out;
}

// Ticks of the 40 MHz timebase between two samples at `rate` a second.
uint32_t interval(double rate) {
    if (!(rate > 0)) usage("--rate must be above 0");
    // The card counts whole ticks, so the rate that runs is the nearest one the timebase can
    // divide to. 1000 Hz gives exactly 40000 ticks; 3 Hz gives 13333333.33, rounded to 13333333.
    // Later times are worked out from the ticks, not from the rate asked for.
    double ticks = std::round(PRL_TIMEBASE_HZ / rate);
    // The result must fit 32 bits and be at least one tick. The test is made on the double, before
    // the cast, because converting an out-of-range double to an integer is undefined.
    if (ticks < 1 || ticks > 4294967295.0)
        usage("--rate must be from 0.01 Hz to " + std::to_string(PRL_TIMEBASE_HZ) + " Hz");
    return static_cast<uint32_t>(ticks);
}

// The options of one command line: each option once, with its value.
struct Options {
    // Pairs of long name and value, in command-line order. parse() stores the long name even where
    // the short one was typed, so has() and get() are asked with long names only.
    std::vector<std::pair<std::string, std::string>> given;

    bool has(const char* name) const {
        for (const auto& g : given)
            if (g.first == name) return true;
        return false;
    }
    // Returns the stored text unparsed, or `otherwise` when the option was not given. Defaults
    // pass through the same parsing as typed values, which is why they are strings.
    std::string get(const char* name, const std::string& otherwise) const {
        for (const auto& g : given)
            if (g.first == name) return g.second;
        return otherwise;
    }
};

// An option that a command accepts. A shortName of 0 means there is none: it cannot match, since
// an argument of two or more characters has no zero byte in it.
struct OptionName {
    const char* longName;
    char shortName;
};

// Reads argv from `first` on against the options of one command. Each option takes a value, in one
// of four forms: "--rate 500", "--rate=500", "-c 0-3" or "-c0-3". Whatever is not an option or its
// value is wrong usage, and so is an option given twice, whether by its short or its long name.
Options parse(int argc, char** argv, int first, const std::vector<OptionName>& known) {
    Options o;
    for (int i = first; i < argc; ++i) {
        std::string a = argv[i];
        std::string name, value;
        bool inline_value = false;
        const OptionName* found = nullptr;
        if (a.rfind("--", 0) == 0) {
            size_t eq = a.find('=');
            // With an equals sign the name lies between the two dashes and the sign. For
            // "--rate=500", eq is 6 and the name is the 4 characters from position 2.
            name = a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
            if (eq != std::string::npos) {
                value = a.substr(eq + 1);
                inline_value = true;
            }
            for (const OptionName& k : known)
                if (name == k.longName) found = &k;
        } else if (a.size() >= 2 && a[0] == '-') {
            for (const OptionName& k : known)
                if (k.shortName == a[1]) found = &k;
            // Anything after the letter is the value itself, so short options cannot be bundled:
            // "-n1" is card number 1.
            if (found && a.size() > 2) {
                value = a.substr(2);
                inline_value = true;
            }
        } else {
            usage("unexpected argument '" + a + "'");
        }
        if (!found) usage("unknown option '" + a + "'");
        name = found->longName;
        if (!inline_value) {
            if (i + 1 >= argc) usage("--" + name + " needs a value");
            // The next argument is taken as it stands, even with a leading dash. This is what
            // makes "--offset -2.5" and "-o -" work.
            value = argv[++i];
        }
        if (o.has(found->longName)) usage("--" + name + " is given twice");
        o.given.emplace_back(name, value);
    }
    return o;
}

// -- progress --------------------------------------------------------------------

double now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Shows how far a run has come on standard error, once it has lasted a
// second: on a terminal one line that is written over, elsewhere a line a
// second.
class Progress {
public:
    // `what` is kept as a pointer, not copied, so it has to outlive the object; both commands pass
    // a string literal.
    explicit Progress(const char* what) : what_(what), start_(now()), tty_(isatty(2) != 0) {}

    // Meant to be called on every turn of a wait loop: it limits its own output, to five updates a
    // second on a terminal and one a second elsewhere. A `total` of 0 means that no end is known,
    // as in an endless play, and leaves out the total and the percentage, which also avoids
    // dividing by zero.
    void show(double done, double total, const char* unit) {
        double t = now();
        if (t - start_ < 1.0 || t - last_ < (tty_ ? 0.2 : 1.0)) return;
        last_ = t;
        char line[160];
        if (total > 0)
            snprintf(line, sizeof line, "%s: %.0f of %.0f %s (%.0f%%)", what_, done, total, unit,
                     100.0 * done / total);
        else snprintf(line, sizeof line, "%s: %.0f %s", what_, done, unit);
        // The carriage return and the erase sequence clear the old line first, so that a shorter
        // text leaves no remains of a longer one. No newline follows, which is why done() has to
        // clear the line at the end.
        if (tty_) fprintf(stderr, "\r\033[K%s", line);
        else fprintf(stderr, "%s\n", line);
        shown_ = true;
    }

    // Clears the progress line on a terminal, so that a message after it starts on an empty line.
    // It writes nothing if no progress was shown, and lines sent to a file or pipe stay.
    void done() {
        if (shown_ && tty_) fprintf(stderr, "\r\033[K");
    }

private:
    const char* what_;
    double start_;
    double last_ = 0;
    bool tty_;
    bool shown_ = false;
};

// The card of a run: registered on construction, released once at the end.
class Card {
public:
    // The returned status doubles as the handle when it is not negative, so it is checked before
    // the cast. If check() throws here, the destructor does not run, and no release is tried for a
    // card that was not registered.
    Card(uint16_t model, uint16_t number) {
        PRL_Status h = PRL_Register_Card(model, number);
        check(h, "PRL_Register_Card");
        handle_ = static_cast<uint16_t>(h);
    }
    // On a failure's way out the card is released without a further report.
    ~Card() {
        // The status is dropped because a destructor may run while an exception is already under
        // way, and a second one thrown from here would end the program.
        if (held_) PRL_Release_Card(handle_);
    }
    // A copy would release the same handle a second time.
    Card(const Card&) = delete;
    Card& operator=(const Card&) = delete;

    uint16_t handle() const { return handle_; }

    // The regular way to give the card back, which does report a failure. Calling it again does
    // nothing.
    void release() {
        if (!held_) return;
        // Cleared before the call, so that a release that fails and throws is not tried again by
        // the destructor.
        held_ = false;
        check(PRL_Release_Card(handle_), "PRL_Release_Card");
    }

private:
    uint16_t handle_ = 0;
    bool held_ = true;
};

// -- acquire ---------------------------------------------------------------------

enum class Format { Csv, Wav, Dat };

// `tail` has to be in lower case, as only the end of `s` is lowered before the comparison:
// "RUN.WAV" ends with ".wav".
bool ends_with(const std::string& s, const char* tail) {
    size_t n = std::strlen(tail);
    return s.size() >= n && lower(s.substr(s.size() - n)) == tail;
}

// Turns a converter code into volts. In a bipolar range the code is signed: with full = 10, 16384
// is 5 V and -32768 is -10 V. In a unipolar range the same 16 bits are read as unsigned: the
// stored value -32768 is 32768, half of full scale.
double volts_of(int16_t code, const Range& r) {
    if (r.bipolar) return code * r.full / 32768.0;
    return static_cast<uint16_t>(code) * r.full / 65536.0;
}

// Writes a heading and then a row a scan. `samples` holds scan after scan, with the channels in
// list order inside each, and `scans` may be smaller than the buffer allows after an interrupted
// run. read_csv() recognises the two leading columns by their heading names and leaves them out.
void write_csv(const std::string& path, const std::vector<int16_t>& samples, size_t scans,
               const std::vector<uint16_t>& channels, const Range& range, uint32_t scanTicks) {
    FILE* f = path == "-" ? stdout : std::fopen(path.c_str(), "w");
    if (!f) throw Failure{"cannot write " + path + ": " + std::strerror(errno)};
    std::fprintf(f, "scan,time_s");
    for (uint16_t c : channels) std::fprintf(f, ",CH%u", static_cast<unsigned>(c));
    std::fprintf(f, "\n");
    for (size_t s = 0; s < scans; ++s) {
        // The time comes from the tick count, so it matches the rate the card really ran at. Scan
        // 5 at 40000 ticks is 5 x 40000 / 40000000 = 0.005 s.
        std::fprintf(f, "%zu,%.6f", s, static_cast<double>(s) * scanTicks / PRL_TIMEBASE_HZ);
        for (size_t c = 0; c < channels.size(); ++c)
            std::fprintf(f, ",%.6f", volts_of(samples[s * channels.size() + c], range));
        std::fprintf(f, "\n");
    }
    // Output is buffered, so a full disk may show only when the buffer is flushed. The result of
    // the fprintf calls is not looked at one by one; ferror() reports whether any of them failed.
    bool ok = std::fflush(f) == 0 && !std::ferror(f);
    // Saved at once, because the fclose() below may change errno.
    int err = errno;
    // The order of the tests matters: fclose() comes before `ok`, so the file is closed even after
    // a write error, while the first error remains the one reported. Standard output is left open.
    if (f != stdout && std::fclose(f) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) throw Failure{"cannot write " + path + ": " + std::strerror(err)};
}

// Writes the converter codes as they are, without scaling to volts, so the range is not recorded
// in the samples. acquire() has made sure that `rate` is a whole number, as the file's sample rate
// is an int.
void write_wav(const std::string& path, const std::vector<int16_t>& samples, size_t scans,
               size_t channels, const Range& range, double rate) {
#ifdef PRLIO_CLI_HAVE_SNDFILE
    SF_INFO info{};
    info.samplerate = static_cast<int>(std::lround(rate));
    info.channels = static_cast<int>(channels);
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* sf = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!sf) throw Failure{"cannot write " + path + ": " + sf_strerror(nullptr)};
    // A unipolar range's codes are unsigned: 0 V is the file's lowest value.
    std::vector<short> frames(scans * channels);
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = static_cast<short>(range.bipolar ? samples[i] : samples[i] ^ 0x8000);
    sf_count_t written = sf_writef_short(sf, frames.data(), static_cast<sf_count_t>(scans));
    // The error text is fetched before sf_close(), as the handle is gone after it.
    std::string problem = written == static_cast<sf_count_t>(scans) ? "" : sf_strerror(sf);
    if (sf_close(sf) != 0 && problem.empty()) problem = "the file could not be closed";
    if (!problem.empty()) throw Failure{"cannot write " + path + ": " + problem};
#else
    (void)samples, (void)scans, (void)channels, (void)range, (void)rate;
    throw Failure{"cannot write " + path + ": this build has no WAV files (no libsndfile)"};
#endif
}

// Checks all options before the card is touched, so wrong usage is reported without registering
// it. Then the order is: configure, hand over the buffer, start, poll until the end or a signal,
// clear, reset the buffers, release the card, write the file. An interrupted run takes the same
// path and keeps the scans it has, but ends as a failure.
int acquire(int argc, char** argv) {
    Options o = parse(argc, argv, 2,
                      {{"model", 'm'},
                       {"number", 'n'},
                       {"channels", 'c'},
                       {"range", 'r'},
                       {"rate", 0},
                       {"samples", 's'},
                       {"seconds", 't'},
                       {"trigger", 0},
                       {"output", 'o'},
                       {"format", 'f'}});
    if (!o.has("model")) usage("acquire needs --model");
    if (!o.has("output")) usage("acquire needs --output FILE (- for standard output)");
    uint16_t model = model_code(o.get("model", ""));
    auto cardNumber = static_cast<uint16_t>(whole("--number", o.get("number", "0"), 65535));
    std::vector<uint16_t> channels = channel_list("--channels", o.get("channels", "0"));
    const Range& range = input_range(o.get("range", "1"));
    double rate = number("--rate", o.get("rate", "1000"));
    uint32_t scanTicks = interval(rate);
    if (o.has("samples") && o.has("seconds")) usage("give --samples or --seconds, not both");
    unsigned long scans;
    if (o.has("samples")) {
        scans = whole("--samples", o.get("samples", ""), 4294967295UL);
    } else {
        double seconds = number("--seconds", o.get("seconds", "1"));
        if (seconds <= 0) usage("--seconds must be above 0");
        // Worked out from the rounded tick count, so that the scans span the time asked for at the
        // rate that runs: 1 s at 40000 ticks a scan is 1000 scans.
        scans = static_cast<unsigned long>(std::llround(seconds * PRL_TIMEBASE_HZ / scanTicks));
    }
    // The whole run is held in memory before it is written: at most 2^26
    // samples (128 MiB).
    const unsigned long kMaxSamples = 1UL << 26;
    if (scans == 0) usage("nothing to acquire: 0 scans");
    // Dividing the limit, instead of multiplying scans by channels, cannot overflow. With 4
    // channels the limit is 16777216 scans. It also keeps `total` small enough for the 32-bit
    // counts that the library calls take.
    if (scans > kMaxSamples / channels.size())
        usage("at most " + std::to_string(kMaxSamples / channels.size()) + " scans of " +
              std::to_string(channels.size()) + " channels in one run");

    std::string output = o.get("output", "");
    Format format = Format::Csv;
    std::string f = lower(o.get("format", ""));
    // Without --format the extension decides, and "-" stays CSV. Any other name is refused, not
    // guessed at. An explicit --format wins over the extension.
    if (f.empty()) {
        if (ends_with(output, ".wav")) format = Format::Wav;
        else if (ends_with(output, ".dat")) format = Format::Dat;
        else if (output != "-" && !ends_with(output, ".csv"))
            usage("say with --format what '" + output + "' is to be (csv, wav or dat)");
    } else if (f == "wav") {
        format = Format::Wav;
    } else if (f == "dat") {
        format = Format::Dat;
    } else if (f != "csv") {
        usage("no format '" + f + "' (csv, wav or dat)");
    }
    if (output == "-" && format != Format::Csv) usage("only CSV goes to standard output");
    std::string base = output;
    if (format == Format::Dat) {
        // PRL_AI_ContScanChannelsToFile is given the last channel number, not a list, so the list
        // must be exactly 0, 1, 2 and so on in that order. "1,0" or a lone "2" cannot be expressed
        // by that call.
        for (size_t i = 0; i < channels.size(); ++i)
            if (channels[i] != i)
                usage("a library data file holds channels 0 to N: --channels 0-" +
                      std::to_string(channels.size() - 1) + ", not '" + o.get("channels", "0") +
                      "'");
        // The library adds ".dat" itself.
        if (ends_with(base, ".dat")) base.resize(base.size() - 4);
    }
    if (format == Format::Wav && std::fabs(rate - std::round(rate)) > 1e-9)
        usage("a WAV file takes a whole --rate");

    uint32_t triggerWord = PRL_AI_TRGSRC_SOFT;
    bool analog = false;
    double level = 0;
    std::string trigger = lower(o.get("trigger", "none"));
    if (trigger == "external") {
        triggerWord = PRL_AI_TRGSRC_EXTD;
    } else if (trigger.rfind("analog", 0) == 0 && (trigger.size() == 6 || trigger[6] == ':')) {
        triggerWord = PRL_AI_TRGSRC_ANALOG;
        analog = true;
        if (trigger.size() > 6) level = number("--trigger", trigger.substr(7));
    } else if (trigger != "none") {
        usage("no trigger '" + trigger + "' (none, external, analog[:VOLTS])");
    }
    // The analog trigger's level word: volts = (level - 128) / 128 x full
    // scale of the range.
    double lo = range.bipolar ? -range.full : 0.0;
    // A level of 5 V in the +-10 V range gives 5 / 10 x 128 + 128 = 192, and -10 V gives 0. In a
    // unipolar range the words start at 128, for 0 V.
    double word = std::round(level / range.full * 128 + 128);
    // The word test is needed beside the range test: full scale itself gives 256, which does not
    // fit the 8-bit scale, so the highest levels are refused although they lie in the range.
    if (analog && (level < lo || level > range.full || word > 255))
        usage("the trigger level must lie inside the input range");

    // The channels of a scan are converted one after the other as fast as
    // a multiplexed card can (1 us apart), so that a scan is near one
    // instant.  A scan too short for that is left to the library to refuse
    // (a simultaneous-sampling card does not use the sample interval).
    uint32_t sampTicks = 40;
    // Shares the scan interval out among the channels when 1 us each does not fit. With 100 ticks
    // a scan and 4 channels, 160 ticks are needed, so the channels go 25 ticks apart. The lower
    // bound of 1 keeps the division from giving 0.
    if (scanTicks < sampTicks * channels.size())
        sampTicks = std::max<uint32_t>(1, static_cast<uint32_t>(scanTicks / channels.size()));

    // The buffer outlives the card: the library may write it until the
    // release (also the one on a failure's way out) has returned.
    size_t total = scans * channels.size();
    // Sized once, here. The library is given the address of its data, so the vector must not grow
    // or be reassigned while the card is held.
    std::vector<int16_t> buffer(total);
    Card card(model, cardNumber);
    uint16_t h = card.handle();
    // The same range goes to each channel, which is why a single Range is enough to convert the
    // whole buffer later.
    for (uint16_t c : channels)
        check(PRL_AI_CH_Config(h, c, static_cast<uint16_t>(range.code)), "PRL_AI_CH_Config");
    if (analog)
        check(PRL_AIO_Config(h, PRL_AIO_TIMEBASE_INTERNAL, PRL_AIO_ANATRIG_ABOVE_HIGH,
                             static_cast<uint16_t>(word), static_cast<uint16_t>(word)),
              "PRL_AIO_Config");
    check(PRL_AI_Config(h, 0, triggerWord, 0, 0, 0, 0), "PRL_AI_Config");
    uint16_t bufId = 0;
    check(PRL_AI_ContBufferSetup(h, buffer.data(), static_cast<uint32_t>(total), &bufId),
          "PRL_AI_ContBufferSetup");
    if (format == Format::Dat)
        check(PRL_AI_ContScanChannelsToFile(h, static_cast<uint16_t>(channels.size() - 1), bufId,
                                            base.c_str(), static_cast<uint32_t>(scans), scanTicks,
                                            sampTicks, PRL_ASYNCH_OP),
              "PRL_AI_ContScanChannelsToFile");
    else
        check(PRL_AI_ContReadMultiChannels(h, static_cast<uint16_t>(channels.size()),
                                           channels.data(), bufId, static_cast<uint32_t>(scans),
                                           scanTicks, sampTicks, PRL_ASYNCH_OP),
              "PRL_AI_ContReadMultiChannels");

    Progress progress("acquire");
    uint32_t stopped = 0, count = 0;
    // Polls about every 10 ms. A signal also cuts the usleep() short, so an interrupt is noticed
    // without waiting the full time.
    while (!interrupted) {
        check(PRL_AI_AsyncCheck(h, &stopped, &count), "PRL_AI_AsyncCheck");
        if (stopped) break;
        progress.show(count / channels.size(), static_cast<double>(scans), "scans");
        usleep(10000);
    }
    progress.done();
    uint32_t startPos = 0;
    // Called after a normal end as well as after an interrupt. It refreshes `count`, and that
    // final value, not the last one polled, decides how many scans are written.
    check(PRL_AI_AsyncClear(h, &startPos, &count), "PRL_AI_AsyncClear");
    check(PRL_AI_ContBufferReset(h), "PRL_AI_ContBufferReset");
    card.release();

    // `count` is in samples over all channels. The integer division drops a scan that was cut off
    // in the middle: 10 samples of 4 channels are 2 full scans.
    size_t got = count / channels.size();
    if (format == Format::Csv) write_csv(output, buffer, got, channels, range, scanTicks);
    // For the data file format neither writer runs, as the library has written that file itself
    // during the run.
    if (format == Format::Wav) write_wav(output, buffer, got, channels.size(), range, rate);
    if (interrupted)
        throw Failure{"interrupted after " + std::to_string(got) + " of " + std::to_string(scans) +
                      " scans (" + output + " holds them)"};
    return 0;
}

// -- play ------------------------------------------------------------------------

// Volts to an output code: 0 is -10 V, 4095 is +10 V (the outputs' default
// range), beyond the range the nearest end.
uint16_t code_of(double volts) {
    // Examples: 5 V gives 15 / 20 x 4095 = 3071.25, so code 3071. 0 V gives 2047.5, which rounds
    // away from zero to 2048. 12 V gives more than 4095 and is held at 4095. The limits are
    // applied before the cast, so that it stays within range.
    double code = std::round((volts + 10.0) / 20.0 * 4095.0);
    return static_cast<uint16_t>(std::min(4095.0, std::max(0.0, code)));
}

// One period of a shape, `n` updates long: values in volts.
std::vector<double> shape_period(const std::string& shape, size_t n, double amplitude,
                                 double offset) {
    std::vector<double> v(n);
    for (size_t k = 0; k < n; ++k) {
        // The phase runs from 0 up to but not including 1. The first update of the next pass takes
        // the place of phase 1, so repeated passes join without a doubled value.
        double phase = static_cast<double>(k) / static_cast<double>(n);
        double unit;
        if (shape == "sine") unit = std::sin(2 * M_PI * phase);
        else if (shape == "square") unit = phase < 0.5 ? 1.0 : -1.0;
        else if (shape == "triangle") unit = phase < 0.5 ? 4 * phase - 1 : 3 - 4 * phase;
        else if (shape == "sawtooth") unit = 2 * phase - 1;
        else unit = 0;  // dc
        v[k] = offset + amplitude * unit;
    }
    return v;
}

// The values of a CSV file: a row an update, a column a channel.  A first
// line that is not numbers is a heading; its "scan" and "time_s" columns
// (those prlio-cli acquire and prlio-datfile write) are left out.
std::vector<std::vector<double>> read_csv(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) throw Failure{"cannot read " + path + ": " + std::strerror(errno)};
    std::vector<std::vector<double>> rows;
    // One flag a column, filled by the heading line. It stays empty when there is no heading, and
    // then no column is left out.
    std::vector<bool> skip;
    char line[4096];
    int lineNo = 0;
    while (std::fgets(line, sizeof line, f)) {
        ++lineNo;
        std::vector<std::string> cells;
        std::string cell;
        // Comma, semicolon and tab all separate cells, and blanks are dropped wherever they stand.
        // Stopping at the carriage return as well lets files with CR LF line ends through.
        for (const char* p = line; *p && *p != '\n' && *p != '\r'; ++p) {
            if (*p == ',' || *p == ';' || *p == '\t') {
                cells.push_back(cell);
                cell.clear();
            } else if (*p != ' ') {
                cell += *p;
            }
        }
        // The last cell has no separator after it, so it is added here. A blank line therefore
        // gives one empty cell, which the next test skips.
        cells.push_back(cell);
        if (cells.size() == 1 && cells[0].empty()) continue;
        if (cells[0].size() && cells[0][0] == '#') continue;
        std::vector<double> values;
        bool numeric = true;
        for (const std::string& c : cells) {
            char* end = nullptr;
            double v = std::strtod(c.c_str(), &end);
            if (c.empty() || *end != '\0') numeric = false;
            values.push_back(v);
        }
        if (!numeric) {
            // Only one heading is allowed, and only ahead of the data. A second line that is not
            // numeric, or one after the first row, is an error with its line number.
            if (!rows.empty() || !skip.empty()) {
                std::fclose(f);
                throw Failure{path + ":" + std::to_string(lineNo) + ": not a row of numbers"};
            }
            for (const std::string& c : cells)
                skip.push_back(lower(c) == "scan" || lower(c) == "time_s");
            continue;
        }
        std::vector<double> kept;
        for (size_t i = 0; i < values.size(); ++i)
            if (i >= skip.size() || !skip[i]) kept.push_back(values[i]);
        // Each row must match the first in length, because play() checks the column count on the
        // first row alone and then indexes the others by channel.
        if (!rows.empty() && kept.size() != rows[0].size()) {
            std::fclose(f);
            throw Failure{path + ":" + std::to_string(lineNo) + ": " + std::to_string(kept.size()) +
                          " values, the first row has " + std::to_string(rows[0].size())};
        }
        rows.push_back(kept);
    }
    std::fclose(f);
    // Guarantees at least one row, which play() relies on when it looks at rows[0].
    if (rows.empty()) throw Failure{path + ": no values in it"};
    return rows;
}

// The frames of a WAV file in volts (full scale +-10 V), and its rate.
std::vector<std::vector<double>> read_wav(const std::string& path, double& rate) {
#ifdef PRLIO_CLI_HAVE_SNDFILE
    SF_INFO info{};
    SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &info);
    if (!sf) throw Failure{"cannot read " + path + ": " + sf_strerror(nullptr)};
    std::vector<double> data(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
    sf_count_t got = sf_readf_double(sf, data.data(), info.frames);
    sf_close(sf);
    rate = info.samplerate;
    // Sized by the frames actually read, which may be fewer than the header announced.
    std::vector<std::vector<double>> rows(static_cast<size_t>(got));
    for (size_t i = 0; i < rows.size(); ++i)
        for (int c = 0; c < info.channels; ++c)
            rows[i].push_back(
                10.0 * data[i * static_cast<size_t>(info.channels) + static_cast<size_t>(c)]);
    if (rows.empty()) throw Failure{path + ": no samples in it"};
    return rows;
#else
    (void)rate;
    throw Failure{"cannot read " + path + ": this build has no WAV files (no libsndfile)"};
#endif
}

// Prepares the whole waveform in memory before the card is registered, so a bad option or an
// unreadable file is reported without touching the card. A shape and a file both end up as `rows`,
// and from there on they are treated alike. Two ways of playing follow, by output group or by
// channel, each with its own start, check and clear calls.
int play(int argc, char** argv) {
    Options o = parse(argc, argv, 2,
                      {{"model", 'm'},
                       {"number", 'n'},
                       {"channels", 'c'},
                       {"group", 'g'},
                       {"shape", 0},
                       {"amplitude", 0},
                       {"offset", 0},
                       {"frequency", 0},
                       {"input", 'i'},
                       {"rate", 0},
                       {"iterations", 'I'}});
    if (!o.has("model")) usage("play needs --model");
    uint16_t model = model_code(o.get("model", ""));
    auto cardNumber = static_cast<uint16_t>(whole("--number", o.get("number", "0"), 65535));

    bool grouped = o.has("group");
    uint16_t group = PRL_AO_GROUP_A;
    // The group chooses a default list only; --channels still overrides it.
    std::string defaultChannels = "0";
    if (grouped) {
        std::string g = lower(o.get("group", ""));
        if (g == "a") {
            group = PRL_AO_GROUP_A;
            defaultChannels = "0-3";
        } else if (g == "b") {
            group = PRL_AO_GROUP_B;
            defaultChannels = "4-7";
        } else if (g == "ab") {
            group = PRL_AO_GROUP_AB;
            defaultChannels = "0-7";
        } else {
            usage("no output group '" + o.get("group", "") + "' (A, B or AB)");
        }
    }
    std::vector<uint16_t> channels = channel_list("--channels", o.get("channels", defaultChannels));

    if (o.has("input"))
        for (const char* name : {"shape", "amplitude", "offset", "frequency"})
            if (o.has(name)) usage(std::string("--input plays a file: no --") + name + " with it");
    std::vector<std::vector<double>> rows;  // an update each, a value a channel (or one)
    double rate = 100000;
    bool rateGiven = o.has("rate");
    if (rateGiven) rate = number("--rate", o.get("rate", ""));
    if (o.has("input")) {
        std::string path = o.get("input", "");
        if (ends_with(path, ".wav")) {
            double fileRate = 0;
            rows = read_wav(path, fileRate);
            if (!rateGiven) rate = fileRate;
        } else {
            rows = read_csv(path);
        }
        // A single column is played on all channels. Otherwise the columns must match the channel
        // list one to one, in list order.
        if (rows[0].size() != 1 && rows[0].size() != channels.size())
            throw Failure{path + " has " + std::to_string(rows[0].size()) + " columns for " +
                          std::to_string(channels.size()) + " channels"};
    } else {
        std::string shape = lower(o.get("shape", "sine"));
        if (shape != "sine" && shape != "square" && shape != "triangle" && shape != "sawtooth" &&
            shape != "dc")
            usage("no shape '" + shape + "' (sine, square, triangle, sawtooth or dc)");
        double frequency = number("--frequency", o.get("frequency", "100"));
        if (frequency <= 0) usage("--frequency must be above 0");
        // The period is a whole number of updates, so the frequency played is the rate divided by
        // n. At 100000 updates a second, 100 Hz takes 1000 updates and is exact, while 333 Hz
        // takes 300 and plays at 333.33 Hz.
        double n = std::round(rate / frequency);
        if (n < 2 || n > (1 << 20))
            usage(
                "--rate must be 2 to 1048576 times --frequency (one period is played from "
                "memory)");
        for (double v : shape_period(shape, static_cast<size_t>(n),
                                     number("--amplitude", o.get("amplitude", "5")),
                                     number("--offset", o.get("offset", "0"))))
            rows.push_back({v});
    }
    uint32_t updateTicks = interval(rate);
    unsigned long iterations = whole("--iterations", o.get("iterations", "1"), 4294967295UL);

    // The buffer: update after update, the channels' codes in list order.
    size_t updates = rows.size();
    std::vector<uint16_t> codes;
    codes.reserve(updates * channels.size());
    for (const std::vector<double>& r : rows)
        for (size_t c = 0; c < channels.size(); ++c)
            codes.push_back(code_of(r.size() == 1 ? r[0] : r[c]));

    // The codes outlive the card (declared before it), as the library reads
    // them until the release has returned.
    Card card(model, cardNumber);
    uint16_t h = card.handle();
    uint16_t bufId = 0;
    Progress progress("play");
    double passes = static_cast<double>(iterations);
    uint32_t count = 0;
    if (grouped) {
        check(PRL_AO_Group_Setup(h, group, static_cast<uint16_t>(channels.size()), channels.data()),
              "PRL_AO_Group_Setup");
        check(PRL_AO_ContBufferSetup(h, codes.data(), static_cast<uint32_t>(codes.size()), &bufId),
              "PRL_AO_ContBufferSetup");
        check(PRL_AO_Group_WFM_Start(h, group, bufId, 0, static_cast<uint32_t>(updates),
                                     static_cast<uint32_t>(iterations), updateTicks,
                                     PRL_AO_GROUP_START),
              "PRL_AO_Group_WFM_Start");
        // The group has ended when each of its sides has.
        uint8_t sides = group == PRL_AO_GROUP_A   ? PRL_AO_GROUP_DONE_A
                        : group == PRL_AO_GROUP_B ? PRL_AO_GROUP_DONE_B
                                                  : PRL_AO_GROUP_DONE_A | PRL_AO_GROUP_DONE_B;
        uint8_t finished = 0;
        while (!interrupted) {
            check(PRL_AO_Group_WFM_AsyncCheck(h, group, &finished, &count),
                  "PRL_AO_Group_WFM_AsyncCheck");
            // Masked with `sides`, so that other bits in `finished` cannot end or hold up the
            // wait.
            if ((finished & sides) == sides) break;
            // Here `count` is divided by the updates of a pass alone, while the ungrouped branch
            // divides by updates times channels; the two check calls are taken to count
            // differently. floor() leaves whole passes.
            progress.show(std::floor(count / static_cast<double>(updates)), passes, "passes");
            usleep(10000);
        }
        // Also called after a normal end, so that each start is paired with a clear before the
        // buffers are reset.
        check(PRL_AO_Group_WFM_AsyncClear(h, group, &count, PRL_AO_STOP_NOW),
              "PRL_AO_Group_WFM_AsyncClear");
    } else {
        check(PRL_AO_ContBufferSetup(h, codes.data(), static_cast<uint32_t>(codes.size()), &bufId),
              "PRL_AO_ContBufferSetup");
        // One channel goes through the single-channel call; longer lists need the call that takes
        // an array.
        if (channels.size() == 1)
            check(PRL_AO_ContWriteChannel(h, channels[0], bufId, static_cast<uint32_t>(updates),
                                          static_cast<uint32_t>(iterations), updateTicks, 0,
                                          PRL_ASYNCH_OP),
                  "PRL_AO_ContWriteChannel");
        else
            check(PRL_AO_ContWriteMultiChannels(
                      h, static_cast<uint16_t>(channels.size()), channels.data(), bufId,
                      static_cast<uint32_t>(updates), static_cast<uint32_t>(iterations),
                      updateTicks, 0, PRL_ASYNCH_OP),
                  "PRL_AO_ContWriteMultiChannels");
        uint32_t stopped = 0;
        // With 0 iterations a signal is the expected way out of this loop. The clear call below
        // then stops the output.
        while (!interrupted) {
            check(PRL_AO_AsyncCheck(h, &stopped, &count), "PRL_AO_AsyncCheck");
            if (stopped) break;
            progress.show(std::floor(count / static_cast<double>(updates * channels.size())),
                          passes, "passes");
            usleep(10000);
        }
        check(PRL_AO_AsyncClear(h, &count, PRL_AO_STOP_NOW), "PRL_AO_AsyncClear");
    }
    progress.done();
    check(PRL_AO_ContBufferReset(h), "PRL_AO_ContBufferReset");
    card.release();
    // Without an end of its own, an interrupt is how a run ends.
    if (interrupted && iterations != 0) throw Failure{"interrupted"};
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Looked for among all arguments before anything else, so both work without a command and
    // beside otherwise wrong options.
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--version") {
            std::printf("prlio-cli %s (card library interface %d.%d%s)\n", PRLIO_CLI_VERSION,
                        PRL_VERSION_MAJOR, PRL_VERSION_MINOR,
#ifdef PRLIO_CLI_HAVE_SNDFILE
                        ""
#else
                        "; without WAV files"
#endif
            );
            return 0;
        }
    }
    // Set before a command starts, so that Ctrl-C or a plain kill makes the wait loops end and the
    // card is cleared and released in order, where the default action would end the process at
    // once.
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    try {
        // Inside the try block, so that a missing command is reported like other wrong usage.
        if (argc < 2) usage("a command is needed: acquire or play");
        std::string command = argv[1];
        if (command == "acquire") return acquire(argc, argv);
        if (command == "play") return play(argc, argv);
        usage("unknown command '" + command + "' (acquire or play)");
    } catch (const Usage& u) {
        std::fprintf(stderr, "prlio-cli: %s\n", u.what.c_str());
        std::fprintf(stderr, "Try 'prlio-cli --help' for more information.\n");
        return 2;
    } catch (const Failure& f) {
        std::fprintf(stderr, "prlio-cli: %s\n", f.what.c_str());
        return 1;
    }
}
