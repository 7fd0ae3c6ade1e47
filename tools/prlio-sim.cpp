// prlio-sim: looks at the simulated card's configuration the way the card
// library will read it.
//
//   prlio-sim cards [FILE]   the installed cards, one line each
//   prlio-sim check FILE     every problem of a configuration file
//   prlio-sim show [FILE]    the effective settings, defaults filled in
//   prlio-sim verify CONFIG TRACE [RECORDING]
//                            the expectations of CONFIG against the runs of
//                            a call trace (and an output recording)
//
// FILE takes the place of PRLIO_SIM_CONFIG; without either the defaults
// hold.  Exit status: 0 success, 1 a problem found (an expectation not met),
// 2 wrong usage or a file that cannot be read.
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "cardsim/calibration.h"
#include "cardsim/config.h"
#include "cardsim/convert.h"
#include "cardsim/expect.h"
#include "cardsim/filesignal.h"
#include "cardsim/models.h"
#include "cardsim/names.h"

#ifndef PRLIO_SIM_VERSION
// Used only when the build does not define PRLIO_SIM_VERSION itself; a value given on the
// compiler's command line wins.
#define PRLIO_SIM_VERSION "1.0.0"
#endif

using namespace cardsim;

namespace {

const char kUsage[] =
    "Usage: prlio-sim COMMAND [FILE]\n"
    "Looks at a configuration of the simulated Petrel card (a TOML file).\n"
    "\n"
    "Commands:\n"
    "  cards [FILE]   list the cards installed, one line each: model, card-type\n"
    "                 code, card number, analog inputs and outputs, digital\n"
    "                 ports, counters\n"
    "  check FILE     check FILE and print every problem with its place\n"
    "  show [FILE]    print the effective settings, defaults filled in: signals\n"
    "                 per channel, trigger pulses, wiring, counter inputs,\n"
    "                 calibration results, faults\n"
    "  verify CONFIG TRACE [RECORDING]\n"
    "                 check the [[expect]] entries of CONFIG against each run of\n"
    "                 the call trace TRACE (PRLIO_SIM_TRACE) and, for outputs,\n"
    "                 the output recording RECORDING (PRLIO_SIM_RECORD)\n"
    "\n"
    "FILE takes the place of PRLIO_SIM_CONFIG; without either, the defaults.\n"
    "Options: --help, --version.\n"
    "Exit status: 0 success (every expectation met), 1 a problem found (an\n"
    "expectation not met), 2 wrong usage or a file that cannot be read.\n";

// Returns the exit status as well as printing, so that a caller can write "return
// usage_error(...)". Both lines go to stderr, which keeps stdout free for a command's own output.
int usage_error(const std::string& what) {
    fprintf(stderr, "prlio-sim: %s\n", what.c_str());
    fprintf(stderr, "Try 'prlio-sim --help' for more information.\n");
    return 2;
}

// The file to read: the one named, else PRLIO_SIM_CONFIG ("" for none).
std::string chosen_file(const std::vector<std::string>& args) {
    // Expects the command word to be gone from args already. An argument wins over the environment
    // variable, even an empty one, which then selects the defaults.
    if (!args.empty()) return args[0];
    const char* env = std::getenv("PRLIO_SIM_CONFIG");
    // getenv gives null for an unset variable, and a std::string must not be built from null.
    return env ? env : "";
}

// An empty path gives a default Config without opening any file. Problems come back inside the
// Config, so every caller passes the result to report_problems before using its settings.
Config load(const std::string& path) { return path.empty() ? Config{} : load_config_file(path); }

// Writes the problems of a configuration on `out`; false when there are any.
bool report_problems(const Config& cfg, FILE* out) {
    // The caller picks the stream: check prints to stdout because the problems are its result,
    // while the other commands use stderr.
    for (const std::string& p : cfg.problems) fprintf(out, "%s\n", p.c_str());
    return cfg.problems.empty();
}

// The cards that registration accepts, in card-type code and number order
// for the defaults, in file order for a listed set.
std::vector<InstalledCard> installed_cards(const Config& cfg) {
    // The flag, not the size of the list, decides: a configuration that lists no cards at all
    // yields an empty set here and not the defaults.
    if (cfg.cards_listed) return cfg.cards;
    std::vector<InstalledCard> all;
    for (const Model* m = models_begin(); m != models_end(); ++m)
        for (int n = 0; n <= 3; ++n) all.push_back({m->code, n});
    return all;
}

int cards(const Config& cfg) {
    for (const InstalledCard& c : installed_cards(cfg)) {
        // The dereference needs every code to be in the model table. Default cards take their code
        // from that table; a listed card has to name one of its models too.
        const Model& m = *find_model(c.model);
        std::string extra = m.simultaneous ? "  simultaneous sampling" : "";
        if (m.ao_groups == 1) extra += "  output group A";
        if (m.ao_groups == 2) extra += "  output groups A, B, AB";
        printf("%-8s code %2u  number %-5d  inputs %2d  outputs %d  ports A B C  counters %d%s\n",
               m.name, static_cast<unsigned>(m.code), c.number, m.ai_channels, m.ao_channels,
               kCounters, extra.c_str());
    }
    return 0;
}

std::string format(const char* fmt, double v) {
    // fmt must hold exactly one conversion for a double, such as "%g" or " %.4f". A result longer
    // than 63 characters is cut to fit the buffer.
    char buf[64];
    snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

// A file signal: its format, its length and how it is read.
std::string file_signal_text(const SignalRule& s) {
    // Without loaded file data there is nothing to describe, and the dereference below would be
    // invalid.
    if (!s.file) return "file";
    const FileSignal& f = *s.file;
    // Indexed by the numeric value of FileFormat, so the order here must follow the enumerators; a
    // new format needs its entry at the matching place.
    static const char* const formats[] = {"CSV", "WAV", "recording"};
    // A recording holds codes and shows no sample rate; the other formats show one. A CSV of 1000
    // values with rate 100 and period 10 reads "file (CSV, 1000 samples at 100 Hz, 10 s a pass)".
    std::string text = std::string("file (") + formats[static_cast<int>(f.format)] + ", " +
                       std::to_string(f.values.size()) +
                       (f.format == FileFormat::Recording
                            ? " codes"
                            : " samples at " + format("%g", f.rate) + " Hz") +
                       ", " + format("%g", f.period) + " s a pass)";
    // Scale, offset and start appear only when they differ from the values that change nothing: 1,
    // 0 and 0.
    if (s.scale != 1) text += ", scale " + format("%g", s.scale);
    if (s.offset != 0) text += ", offset " + format("%g", s.offset) + " V";
    if (s.start != 0) text += ", from " + format("%g", s.start) + " s";
    text += s.loop ? ", looped" : ", last value held";
    return text;
}

// The result is also the key by which show_signals joins channels and cards: equal text means one
// shared line. A property that should keep channels apart therefore has to show up in this text.
std::string signal_text(const SignalRule& s) {
    if (s.shape == Shape::File) return file_signal_text(s);
    // A constant level is described by its offset alone, so it leaves before the amplitude and
    // frequency text is built.
    if (s.shape == Shape::Dc) return "dc " + format("%g", s.offset) + " V";
    std::string text =
        std::string(shape_name(s.shape)) + " " + format("%g", s.amplitude) + " V peak";
    if (s.shape != Shape::Noise) text += ", " + format("%g", s.frequency) + " Hz";
    if (s.offset != 0) text += ", offset " + format("%g", s.offset) + " V";
    return text;
}

// "0-3", "0, 5, 7-9": a sorted list of numbers with runs joined.
std::string runs(const std::vector<int>& numbers) {
    // For {0, 5, 7, 8, 9} the outer loop emits "0", then "5", then "7-9", giving "0, 5, 7-9". Two
    // neighbours are joined as well, as in "7-8". A repeated number does not extend a run, so {1,
    // 1} gives "1, 1", and an empty list gives an empty string.
    std::string out;
    for (size_t i = 0; i < numbers.size();) {
        // j moves to the last number of the run that starts at i; j == i means that the number
        // stands alone.
        size_t j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
        if (!out.empty()) out += ", ";
        out += std::to_string(numbers[i]);
        if (j > i) out += "-" + std::to_string(numbers[j]);
        i = j + 1;
    }
    return out;
}

// What each input channel of each card sees; cards of one model that see
// the same on every channel share their lines, and so do neighbouring
// channels that see the same.
void show_signals(const Config& cfg) {
    printf("\n[signals]  what each analog input sees\n");
    // Cards of one model whose channel lines are identical; numbers collects their card numbers in
    // ascending order for runs().
    struct Group {
        uint16_t model;
        std::vector<std::string> lines;
        std::vector<int> numbers;
    };
    std::vector<Group> groups;
    std::vector<InstalledCard> list = installed_cards(cfg);
    // Sorts a copy, so the configuration keeps its file order. The sort is needed because a card
    // is compared only with the last group, and runs() expects ascending numbers.
    std::stable_sort(list.begin(), list.end(), [](const InstalledCard& a, const InstalledCard& b) {
        return a.model != b.model ? a.model < b.model : a.number < b.number;
    });
    for (const InstalledCard& c : list) {
        const Model& m = *find_model(c.model);
        std::vector<std::string> lines;
        for (int ch = 0; ch < m.ai_channels;) {
            std::string text = signal_text(signal_for(cfg, c.model, c.number, ch));
            int last = ch;
            // Extends the range while the next channel has the same text. If channels 0 to 3 see
            // one signal and 4 to 15 another, the card gets two lines, "CH0-3: ..." and "CH4-15:
            // ...".
            while (last + 1 < m.ai_channels &&
                   signal_text(signal_for(cfg, c.model, c.number, last + 1)) == text)
                ++last;
            std::string chans = last > ch ? "CH" + std::to_string(ch) + "-" + std::to_string(last)
                                          : "CH" + std::to_string(ch);
            lines.push_back(chans + ": " + text);
            ch = last + 1;
        }
        // Only the latest group can take a card. If card 1 differs from cards 0 and 2, three
        // groups result; if only 0 and 2 are installed and agree, they share the heading "0, 2".
        if (!groups.empty() && groups.back().model == c.model && groups.back().lines == lines)
            groups.back().numbers.push_back(c.number);
        else groups.push_back({c.model, lines, {c.number}});
    }
    for (const Group& g : groups) {
        std::string who = std::string(find_model(g.model)->name) + " " + runs(g.numbers);
        // The model and numbers stand only before the first line of a group, with blanks of the
        // same width below. A model without analog inputs has no lines and so prints nothing.
        for (size_t i = 0; i < g.lines.size(); ++i)
            printf("  %-16s %s\n", i == 0 ? who.c_str() : "", g.lines[i].c_str());
    }
}

void show_calibration(const Config& cfg) {
    printf("\n[calibration]  what the auto-calibration finds\n");
    bool any = false;
    for (const InstalledCard& c : installed_cards(cfg)) {
        const Model& m = *find_model(c.model);
        // Models without such readouts are passed over; any remembers whether at least one card
        // was shown, so that the section is never left empty.
        if (!has_calibration_readouts(m)) continue;
        any = true;
        CalibrationResult r = calibration_result(cfg, m, c.number);
        std::string values;
        for (float v : r.values) values += format(" %.4f", v);
        // Status 0 means that the calibration finishes. The error values are printed either way,
        // since a failing calibration has them too.
        if (r.status == 0)
            printf("  %-8s %-5d finishes; errors:%s\n", m.name, c.number, values.c_str());
        else
            printf("  %-8s %-5d fails with %s; errors:%s\n", m.name, c.number,
                   status_text(r.status).c_str(), values.c_str());
    }
    if (!any) printf("  no installed card reads out calibration errors\n");
}

// printf into a string.
__attribute__((format(printf, 1, 2))) std::string text_of(const char* fmt, ...) {
    // Longer results are cut at 255 characters. The format attribute on the function makes the
    // compiler check the arguments against fmt, as it does for printf.
    char buf[256];
    va_list args;
    va_start(args, fmt);
    vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    return buf;
}

std::string trigger_text(const TriggerSchedule& t) {
    // Tested first because a disabled schedule gives no pulses whatever its other fields say.
    if (!t.enabled) return "none (enabled = false)";
    // Without a period there is nothing to repeat, and a count of 1 ends after the first pulse, so
    // both read as a single pulse.
    if (t.period == 0 || t.count == 1) return text_of("one pulse %g s after the start", t.first);
    // A count of 0 stands for no end. With first 0.5, period 2 and count 3 the text is "first 0.5
    // s after the start, then every 2 s, 3 pulses in all". The temporary string behind c_str()
    // lives until the whole call has returned.
    return text_of(
        "first %g s after the start, then every %g s, %s", t.first, t.period,
        t.count == 0 ? "with no end" : (std::to_string(t.count) + " pulses in all").c_str());
}

// The trigger pulses: one line when every card has the same, else the
// cards of one model that have the same share a line.
void show_triggers(const Config& cfg) {
    printf("\n[trigger]  pulses on the external trigger input, timed from each start\n");
    // A schedule that names a model or a card number may make cards differ; without one, a single
    // line speaks for all of them.
    bool per_card = std::any_of(cfg.triggers.begin(), cfg.triggers.end(),
                                [](const TriggerSchedule& t) { return t.model || t.number; });
    if (!per_card) {
        // The model 0 and number -1 are only placeholders: no schedule is tied to a card here, so
        // the answer does not depend on them.
        printf("  %s\n", trigger_text(trigger_for(cfg, 0, -1)).c_str());
        return;
    }
    // Sorted as in show_signals, so that the cards of one model are neighbours and their numbers
    // ascend for runs().
    std::vector<InstalledCard> list = installed_cards(cfg);
    std::stable_sort(list.begin(), list.end(), [](const InstalledCard& a, const InstalledCard& b) {
        return a.model != b.model ? a.model < b.model : a.number < b.number;
    });
    for (size_t i = 0; i < list.size();) {
        std::string text = trigger_text(trigger_for(cfg, list[i].model, list[i].number));
        std::vector<int> numbers;
        size_t j = i;
        // Starts at card i itself, which matches its own text, so numbers gets at least one entry
        // and i moves forward on every round.
        for (; j < list.size() && list[j].model == list[i].model &&
               trigger_text(trigger_for(cfg, list[j].model, list[j].number)) == text;
             ++j)
            numbers.push_back(list[j].number);
        std::string who = std::string(find_model(list[i].model)->name) + " " + runs(numbers);
        printf("  %-16s %s\n", who.c_str(), text.c_str());
        i = j;
    }
}

// The cards a fault rule is for, as " on ..." (empty for every card).
std::string fault_cards(const FaultRule& f) {
    // These tests ask whether a model or number was given, not what its value is, so a rule for
    // card number 0 is still shown as such. The case with both must come first, or the model alone
    // would match it.
    if (f.model && f.number) return text_of(" on %s %d", find_model(*f.model)->name, *f.number);
    if (f.model) return text_of(" on every %s", find_model(*f.model)->name);
    if (f.number) return text_of(" on card number %d of every model", *f.number);
    return "";
}

void show_faults(const Config& cfg) {
    printf("\n[faults]\n");
    if (cfg.faults.empty()) printf("  none: every call does its work\n");
    for (const FaultRule& f : cfg.faults) {
        // skip counts the calls let through before the fault starts, and a count of 0 means that
        // it never stops. With skip 2 and count 1 the line ends "after 2 calls that succeed, 1
        // time".
        std::string when = f.skip == 0 ? "from the first call"
                                       : "after " + std::to_string(f.skip) + " call" +
                                             (f.skip == 1 ? "" : "s") + " that succeed";
        std::string times = f.count == 0
                                ? "every time"
                                : std::to_string(f.count) + " time" + (f.count == 1 ? "" : "s");
        printf("  %s%s fails with %s %s, %s\n", f.call.c_str(), fault_cards(f).c_str(),
               status_text(f.status).c_str(), when.c_str(), times.c_str());
    }
}

int show(const Config& cfg, const std::string& path) {
    printf("# the simulated card's settings from %s\n",
           path.empty() ? "the defaults (no configuration file)" : path.c_str());
    printf("time_scale = %g  (simulated seconds per real second)\n", cfg.time_scale);
    // The cast makes the argument match %llu whatever integer type the seed has on the platform.
    printf("seed = %llu\n", static_cast<unsigned long long>(cfg.seed));

    printf("\n[cards]\n");
    if (!cfg.cards_listed) printf("  card numbers 0 to 3 of every model\n");
    else if (cfg.cards.empty()) printf("  none\n");
    // The empty vector makes the loop do nothing for the default set, which the line above has
    // already described. The range-based for keeps the temporary alive while it runs.
    for (const InstalledCard& c : cfg.cards_listed ? cfg.cards : std::vector<InstalledCard>{})
        printf("  %s %d\n", find_model(c.model)->name, c.number);

    show_signals(cfg);

    show_triggers(cfg);

    const Wiring& w = cfg.wiring;
    printf("\n[wiring]\n");
    printf("  dio_loopback = %s  (port A drives port B, lower half of C the upper half)\n",
           w.dio_loopback ? "true" : "false");
    printf("  do0_trigger = %s  (rising edges on bit 0 of port A trigger the card)\n",
           w.do0_trigger ? "true" : "false");
    printf("  ao_to_ai = %s  (analog output n drives analog input n)\n",
           w.ao_to_ai ? "true" : "false");

    const CounterInputs& c = cfg.counter;
    printf("\n[counter]  inputs of the counters\n");
    // A frequency of 0 means that nothing is connected. %.10g keeps the digits of high
    // frequencies: 1000001 is printed in full, where %g would give 1e+06.
    if (c.gate_frequency == 0) printf("  gate: no signal\n");
    else
        printf("  gate: square wave of %.10g Hz, high %g of each period\n", c.gate_frequency,
               c.gate_duty);
    if (c.source_frequency == 0) printf("  source: no clock\n");
    else printf("  source: clock of %.10g Hz\n", c.source_frequency);

    show_calibration(cfg);
    show_faults(cfg);
    return 0;
}

// -- verify ------------------------------------------------------------------

// The lines of a trace or a recording, each with the run it belongs to: the
// latest run line ("# program (pid N) started ...") above it; two run lines
// of the same text are one run.
struct Run {
    // The text of the run line without its "# ", or empty for lines that stand above any run line.
    // verify pairs trace and recording by this name.
    std::string name;
    std::vector<std::string> lines;
};

bool run_line(const std::string& l) {
    // rfind with position 0 can match only at the start of the line, which makes it a prefix test.
    return l.rfind("# ", 0) == 0 && l.find(" (pid ") != std::string::npos &&
           l.find(") started ") != std::string::npos;
}

bool read_runs(const std::string& path, std::vector<Run>& runs, std::string& why) {
    FILE* f = fopen(path.c_str(), "r");
    if (!f) {
        why = path + ": " + strerror(errno);
        return false;
    }
    // Maps a run's name to its position in runs. A position stays valid when push_back moves the
    // elements, which a pointer would not.
    std::map<std::string, size_t> index;
    // SIZE_MAX means that no run has begun yet.
    size_t current = SIZE_MAX;
    // getline allocates this buffer and enlarges it as needed; it is reused for every line and
    // freed once after the loop.
    char* buf = nullptr;
    size_t cap = 0;
    ssize_t n;
    while ((n = getline(&buf, &cap, f)) > 0) {
        std::string l(buf, static_cast<size_t>(n));
        if (!l.empty() && l.back() == '\n') l.pop_back();
        if (run_line(l)) {
            std::string name = l.substr(2);
            // emplace leaves an existing entry alone, so a repeated run line leads back to its
            // first run and later lines are added there. For a new name, runs.size() is the
            // position that the push_back below fills.
            auto [it, fresh] = index.emplace(name, runs.size());
            if (fresh) runs.push_back({name, {}});
            current = it->second;
            continue;
        }
        // Blank lines and other comment lines are dropped; this has to follow the run line test,
        // because run lines start with '#' as well.
        if (l.empty() || l[0] == '#') continue;
        // A call above the first run line opens the unnamed run. This happens at most once, since
        // current never returns to SIZE_MAX.
        if (current == SIZE_MAX) {
            index.emplace("", runs.size());
            current = runs.size();
            runs.push_back({"", {}});
        }
        runs[current].lines.push_back(l);
    }
    free(buf);
    // getline ends the loop in the same way at the end of the file and on a read error, so the
    // error flag tells them apart. It must be read before fclose, after which the stream may not
    // be used.
    bool bad = ferror(f);
    fclose(f);
    if (bad) why = path + ": " + strerror(errno);
    return !bad;
}

// One call line of the trace: NAME(ARGS) = STATUS..., its arguments as the
// trace shows them.  What follows the status (its name, the time of the
// call, the values it wrote) is no concern of the expectations and is passed
// over.  False for a line that is not one.
bool parse_call(const std::string& l, std::string& name, std::vector<CallArg>& args, long& status) {
    // "PRL_Register_Card(7, 0) = 3" gives that name, the numbers 7 and 0, and status 3. When the
    // result is false the outputs may be partly filled or unset, so a caller must not use them.
    size_t open = l.find('(');
    if (open == std::string::npos || open == 0) return false;
    name = l.substr(0, open);
    args.clear();
    size_t i = open + 1;
    while (i < l.size() && l[i] != ')') {
        CallArg a;
        if (l[i] == '"') {
            // A text argument runs to the next quote, so commas and parentheses inside it do not
            // end it. No escape sequence is recognised.
            size_t end = l.find('"', i + 1);
            if (end == std::string::npos) return false;
            a.kind = CallArg::Text;
            a.text = l.substr(i + 1, end - i - 1);
            i = end + 1;
        } else {
            size_t end = l.find_first_of(",)", i);
            if (end == std::string::npos) return false;
            std::string word = l.substr(i, end - i);
            // Pointers appear in the trace as "*" or "NULL"; the word is kept so that the two can
            // still be told apart.
            if (word == "*" || word == "NULL") {
                a.kind = CallArg::Pointer;
                a.text = word;
            } else {
                char* stop = nullptr;
                a.number = strtod(word.c_str(), &stop);
                // The whole word must be a number: "12" passes, while "12ab" and an empty word
                // make the line count as no call.
                if (stop == word.c_str() || *stop != '\0') return false;
            }
            i = end;
        }
        args.push_back(a);
        if (i < l.size() && l[i] == ',') i += 2;  // ", "
    }
    if (l.compare(i, 4, ") = ") != 0) return false;
    char* stop = nullptr;
    status = strtol(l.c_str() + i + 4, &stop, 10);
    // If strtol stops where it began, no status was there. Negative statuses are read like any
    // others.
    return stop != l.c_str() + i + 4;
}

int verify(const std::vector<std::string>& args) {
    if (args.size() < 2 || args.size() > 3)
        return usage_error("verify takes CONFIG TRACE [RECORDING]");
    Config cfg = load(args[0]);
    // Problems in the configuration return 2 here, unlike in the other commands, because 1 is kept
    // for expectations that are not met.
    if (!report_problems(cfg, stderr)) return 2;
    std::vector<Run> trace, recording;
    std::string why;
    if (!read_runs(args[1], trace, why) ||
        (args.size() == 3 && !read_runs(args[2], recording, why))) {
        fprintf(stderr, "prlio-sim: %s\n", why.c_str());
        return 2;
    }
    if (trace.empty()) {
        fprintf(stderr, "prlio-sim: %s: no call in the trace\n", args[1].c_str());
        return 2;
    }
    // Output expectations can be judged only from a recording, so its absence is an error of use
    // and not an unmet expectation.
    bool outputs = std::any_of(cfg.expects.begin(), cfg.expects.end(), [](const ExpectRule& e) {
        return e.kind == ExpectRule::Kind::Output;
    });
    if (outputs && args.size() < 3) {
        fprintf(stderr, "prlio-sim: output expectations need the output recording\n");
        return 2;
    }
    bool all_met = true;
    for (const Run& run : trace) {
        // Each run gets a new check, card map and range map, so that nothing seen in one run
        // counts for another, where handles may be given out again.
        ExpectationCheck check(cfg, args[0]);
        // The cards of the run's handles, and each output channel's polarity
        // and reference, from the calls.
        std::map<long, CallCard> cards;
        struct OutputRange {
            // A channel that the run never configures is taken as bipolar with a 10 V reference.
            bool bipolar = true;
            double ref = 10.0;
        };
        std::map<std::tuple<uint16_t, int, int>, OutputRange> ranges;
        for (const std::string& l : run.lines) {
            std::string name;
            std::vector<CallArg> call_args;
            long status;
            if (!parse_call(l, name, call_args, status)) continue;
            CallCard card;
            if (name == "PRL_Register_Card" && call_args.size() == 2) {
                card.model = static_cast<uint16_t>(call_args[0].number);
                card.number = static_cast<int>(call_args[1].number);
                // A status of 0 or more from registration is the card's handle; a negative one is
                // a failure and maps nothing. Assigning replaces the card of a handle that is used
                // again.
                if (status >= 0) cards[status] = card;
            } else if (!call_args.empty() && call_args[0].kind == CallArg::Number) {
                // Other calls are tied to a card through a handle in their first argument. If it
                // is unknown, card keeps its default values and the call is still passed to the
                // check.
                auto it = cards.find(static_cast<long>(call_args[0].number));
                if (it != cards.end()) card = it->second;
            }
            check.call(name, card, call_args);
            // Argument 1 is the channel, argument 2 is 1 for bipolar, and argument 4 is the
            // reference voltage. Only a call that succeeded changes the range.
            if (name == "PRL_AO_CH_Config" && status == 0 && call_args.size() == 5)
                ranges[{card.model, card.number, static_cast<int>(call_args[1].number)}] = {
                    call_args[2].number == 1, call_args[4].number};
            // The handle is dropped only after check.call, so that the release itself still counts
            // for its card.
            if (name == "PRL_Release_Card" && status == 0 && !call_args.empty())
                cards.erase(static_cast<long>(call_args[0].number));
        }
        // This must follow the loop over the calls, which fills ranges. Recorded runs whose name
        // does not equal that of the trace's run are passed over.
        for (const Run& rec : recording) {
            if (rec.name != run.name) continue;
            for (const std::string& l : rec.lines) {
                char model[32];
                double seconds;
                int number, channel;
                long long code;
                // The width 31 leaves room for the terminating zero in model[32]. A line without
                // all five fields, or with an unknown model name below, is skipped.
                if (sscanf(l.c_str(), "%lf %31s %d %d %lld", &seconds, model, &number, &channel,
                           &code) != 5)
                    continue;
                const Model* m = find_model(std::string_view(model));
                if (!m) continue;
                // operator[] inserts the default range for a channel that has no entry.
                OutputRange r = ranges[{m->code, number, channel}];
                // Passes both the code as recorded and its voltage; the conversion uses the low 16
                // bits, so a code of -1 is converted as 65535.
                check.output(m->code, number, channel, code,
                             output_volts(static_cast<uint16_t>(code), r.bipolar, r.ref), seconds);
            }
        }
        std::vector<std::string> unmet = check.unmet();
        // The unnamed run is reported under the path of the trace.
        std::string who = run.name.empty() ? args[1] : run.name;
        if (unmet.empty()) {
            printf("%s: every expectation met\n", who.c_str());
            continue;
        }
        // The loop goes on after a failure, so that every run is reported; one unmet expectation
        // in any of them sets the exit status to 1.
        all_met = false;
        printf("%s: %zu not met\n", who.c_str(), unmet.size());
        for (const std::string& u : unmet) printf("  %s\n", u.c_str());
    }
    return all_met ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    skip_exit_check();  // this process checks other runs' expectations
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--version") {
            printf("prlio-sim %s\n", PRLIO_SIM_VERSION);
            return 0;
        }
        // A lone "-" is not an option and goes on as an ordinary argument. Options are recognised
        // at any position, and the first one met ends the program.
        if (a.size() > 1 && a[0] == '-') return usage_error("unknown option '" + a + "'");
        args.push_back(a);
    }
    if (args.empty()) return usage_error("a command is needed: cards, check, show or verify");
    std::string command = args[0];
    // From here args holds only the operands, which is what verify and chosen_file count from
    // index 0.
    args.erase(args.begin());
    // Handled before the limit of one FILE, since it takes two or three operands and does not use
    // PRLIO_SIM_CONFIG.
    if (command == "verify") return verify(args);
    if (command != "cards" && command != "check" && command != "show")
        return usage_error("unknown command '" + command + "' (cards, check, show or verify)");
    if (args.size() > 1) return usage_error(command + " takes one FILE at most");

    std::string path = chosen_file(args);
    if (command == "check") {
        // The defaults alone give check nothing to read, so unlike cards and show it insists on a
        // file.
        if (path.empty()) return usage_error("check needs a FILE (or PRLIO_SIM_CONFIG)");
        Config cfg = load(path);
        if (!report_problems(cfg, stdout)) return 1;
        printf("%s: no problems found\n", path.c_str());
        return 0;
    }
    Config cfg = load(path);
    // cards and show run only on a configuration without problems.
    if (!report_problems(cfg, stderr)) return 1;
    return command == "cards" ? cards(cfg) : show(cfg, path);
}
