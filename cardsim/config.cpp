/*
 * Turns TOML text into a Config and keeps the configuration in force for the process. Text is
 * first scanned by unsafe_character, then parsed by toml++, then walked by Reader, which notes
 * problems and carries on so that one run reports as many as it can. If a problem was noted,
 * parse_config drops the settings read and returns defaults with the list of problems. config()
 * loads the file named by the environment at first use, and install_config puts another in its
 * place; a replaced configuration stays alive, so references to it remain valid. Signal rules
 * added later are kept beside the configuration and tied to its address.
 */
#include "cardsim/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <mutex>
#include <system_error>

#include <toml++/toml.h>

#include "cardsim/calibration.h"
#include "cardsim/filesignal.h"
#include "cardsim/models.h"
#include "cardsim/names.h"
#include "cardsim/sync.h"

namespace cardsim {
namespace {

using namespace limits;

// The shapes of a [[signal]] by their names in the file.
const std::pair<const char*, Shape> kShapes[] = {
    {"sine", Shape::Sine},         {"square", Shape::Square}, {"triangle", Shape::Triangle},
    {"sawtooth", Shape::Sawtooth}, {"dc", Shape::Dc},         {"noise", Shape::Noise},
    {"file", Shape::File}};

// A value as messages show it: "%g" (nan, inf, 1e+300 and 0.25 alike).
std::string number_text(double v) {
    // "%g" writes six significant digits, so even -1.79769e+308 takes 13 characters and the buffer
    // is ample.
    char buf[40];
    snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// A limit of a range as messages show it, in plain decimals: 10000000,
// 0.000001.
std::string limit_text(double v) {
    char buf[64];
    snprintf(buf, sizeof buf, "%.9f", v);
    // Nine decimals are written and the idle zeros cut: 0.000001000 becomes 0.000001. For
    // 10000000.000000000 the loop stops at the point, so the zeros of the whole number stay, and
    // the point itself goes next. A limit smaller than half of the ninth decimal would show as 0.
    std::string s = buf;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

// The accepted values of a floating-point setting.
struct Range {
    double lo, hi;
    bool zero_too = false;  // 0 is accepted as well ("none")
    bool open = false;      // lo and hi themselves are not accepted
    const char* unit = "";

    bool holds(double v) const {
        // NaN and the infinities go first, so no range has to think of them. With zero_too and lo
        // = 5, 0 and 5 are accepted but 3 is not; with open and the limits 0 and 1, 0.5 is
        // accepted but 0 and 1 are not.
        if (!std::isfinite(v)) return false;
        if (zero_too && v == 0) return true;
        return open ? v > lo && v < hi : v >= lo && v <= hi;
    }
    std::string text() const {
        std::string unit_text = *unit ? std::string(" ") + unit : "";
        if (open) return "a number above " + limit_text(lo) + " and below " + limit_text(hi);
        return std::string(zero_too ? "0 or " : "") + "a number from " + limit_text(lo) + " to " +
               limit_text(hi) + unit_text;
    }
};

// A problem, kept with its place so that the list comes out in file order.
struct Problem {
    uint32_t line, column;
    std::string text;
};

bool read_file(const std::string& path, std::string& text, std::string& problem);

// The keys each table may hold.
const std::initializer_list<std::string_view> kTopKeys = {
    "time_scale",  "seed",  "card",   "signal", "trigger", "wiring",        "counter",
    "calibration", "fault", "claims", "expect", "strict",  "expect_status", "clock"};

// Reads the settings out of a parsed TOML document, noting every problem and
// going on with the default in place of a bad value.
class Reader {
public:
    explicit Reader(std::string_view source) : source_(printable(source, 4096)) {}

    Config read(const toml::table& root);
    // One [[signal]] entry, added to cfg.signals when it is good.
    void signal(const toml::table& t, Config& cfg);

    void problem(const toml::source_region& at, const std::string& what) {
        problem(at.begin.line, at.begin.column, what);
    }
    // The message is built whole here, in the form source:line:column: what, for example
    // run.toml:12:5: and then the words. The place is stored beside it for the sort in problems().
    void problem(uint32_t line, uint32_t column, const std::string& what) {
        problems_.push_back(
            {line, column,
             source_ + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + what});
    }

    // Call this once, when reading is done: the texts are moved out of the reader's list. Sorting
    // is needed because read() goes through the sections in its own order, not the file's; being
    // stable, the sort leaves problems of one place in the order they were noted.
    std::vector<std::string> problems() {
        std::stable_sort(problems_.begin(), problems_.end(),
                         [](const Problem& a, const Problem& b) {
                             return a.line != b.line ? a.line < b.line : a.column < b.column;
                         });
        std::vector<std::string> out;
        for (Problem& p : problems_) out.push_back(std::move(p.text));
        return out;
    }

private:
    // "'key'" or "'key' in [section]", as messages name a setting.
    static std::string setting(std::string_view key, std::string_view section) {
        std::string s = "'" + printable(key) + "'";
        if (!section.empty()) s += " in " + std::string(section);
        return s;
    }

    void check_keys(const toml::table& t, std::initializer_list<std::string_view> allowed,
                    std::string_view section) {
        // An unknown key is reported where it stands and otherwise ignored. Without this check a
        // misspelt optional key would pass as a missing one, and the default would be used with no
        // word to the user.
        for (auto&& [key, value] : t) {
            (void)value;
            if (std::find(allowed.begin(), allowed.end(), key.str()) != allowed.end()) continue;
            std::string list;
            for (auto a : allowed) list += (list.empty() ? "" : ", ") + std::string(a);
            problem(key.source(), "unknown key '" + printable(key.str()) + "'" +
                                      (section.empty() ? "" : " in " + std::string(section)) +
                                      " (keys: " + list + ")");
        }
    }

    // Each reader leaves `out` as it is when the key is missing or its value
    // bad, and says whether it took a value.
    bool number(const toml::table& t, std::string_view key, std::string_view section,
                const Range& range, double& out) {
        const toml::node* n = t.get(key);
        if (!n) return false;
        double v;
        // value_exact does not convert, so both number types of TOML are asked for in turn: `rate
        // = 2` is taken like `rate = 2.0`, while a text or a boolean ends in the problem below.
        if (auto d = n->value_exact<double>()) v = *d;
        else if (auto i = n->value_exact<int64_t>()) v = static_cast<double>(*i);
        else {
            problem(n->source(), setting(key, section) + " must be a number");
            return false;
        }
        if (!range.holds(v)) {
            problem(n->source(), setting(key, section) + " must be " + range.text() + " (got " +
                                     number_text(v) + ")");
            return false;
        }
        out = v;
        return true;
    }

    bool integer(const toml::table& t, std::string_view key, std::string_view section, int64_t lo,
                 int64_t hi, int64_t& out, const std::string& range_text = "") {
        const toml::node* n = t.get(key);
        if (!n) return false;
        // Exact as well: 3.0 is a floating-point value in TOML and is refused here, not rounded to
        // 3.
        auto v = n->value_exact<int64_t>();
        if (!v) {
            problem(n->source(), setting(key, section) + " must be an integer");
            return false;
        }
        if (*v < lo || *v > hi) {
            // Callers pass range_text when the bare limits would not explain themselves, for
            // example to say which model sets the highest channel.
            std::string text = range_text.empty() ? "an integer from " + std::to_string(lo) +
                                                        " to " + std::to_string(hi)
                                                  : range_text;
            problem(n->source(), setting(key, section) + " must be " + text + " (got " +
                                     std::to_string(*v) + ")");
            return false;
        }
        out = *v;
        return true;
    }

    template <class Int>
    bool integer_into(const toml::table& t, std::string_view key, std::string_view section,
                      int64_t lo, int64_t hi, Int& out, const std::string& range_text = "") {
        // `v` has no value until integer() succeeds, so it is read after the test and not before.
        // The caller must pass limits that the type of `out` can hold, since the cast below does
        // not check again.
        int64_t v;
        if (!integer(t, key, section, lo, hi, v, range_text)) return false;
        out = static_cast<Int>(v);  // the range fits the field
        return true;
    }

    void boolean(const toml::table& t, std::string_view key, std::string_view section, bool& out) {
        const toml::node* n = t.get(key);
        if (!n) return;
        // Exact again: 1 or "true" in quotes is a problem, and `out` keeps its default.
        if (auto v = n->value_exact<bool>()) out = *v;
        else problem(n->source(), setting(key, section) + " must be true or false");
    }

    bool text(const toml::table& t, std::string_view key, std::string_view section,
              std::string& out) {
        const toml::node* n = t.get(key);
        if (!n) return false;
        if (auto v = n->value_exact<std::string>()) {
            // An empty text is taken too and gives true; a caller for which it makes no sense has
            // to test for it, as file_signal does for its path.
            out = *v;
            return true;
        }
        problem(n->source(), setting(key, section) + " must be a text");
        return false;
    }

    // A table under `key` of the root, or nothing (a problem when it is there
    // but no table).
    const toml::table* section_table(const toml::table& root, std::string_view key,
                                     std::string_view section) {
        const toml::node* n = root.get(key);
        if (!n) return nullptr;
        // A section written with double brackets is an array in TOML, not a table, so [[wiring]]
        // ends here.
        if (!n->is_table()) {
            problem(n->source(), std::string(section) + " must be a table");
            return nullptr;
        }
        return n->as_table();
    }

    // Each table of an array of tables under `key` (or the one table).
    template <class Fn>
    void each_entry(const toml::table& root, std::string_view key, std::string_view section,
                    Fn&& fn) {
        const toml::node* n = root.get(key);
        if (!n) return;
        // Entries in double brackets and an inline array of tables both arrive as an array. A
        // single table, as from [card], counts as one entry. An element that is no table is
        // reported and the rest are still read.
        if (auto arr = n->as_array()) {
            for (const toml::node& el : *arr) {
                if (el.is_table()) fn(*el.as_table());
                else
                    problem(el.source(),
                            "each entry of " + std::string(section) + " must be a table");
            }
        } else if (n->is_table()) {
            fn(*n->as_table());
        } else {
            problem(n->source(), std::string(section) + " must be a table");
        }
    }

    // A model given by its name or by its card-type code.
    std::optional<uint16_t> model(const toml::table& t, std::string_view section, bool& bad) {
        // There are three outcomes. No key gives nothing with `bad` false; a known model gives its
        // code; an unknown one gives nothing with `bad` true. Callers must look at `bad`, because
        // a rule without a model applies to every model, and a mistyped name must not widen a rule
        // that way.
        const toml::node* n = t.get("model");
        bad = false;
        if (!n) return std::nullopt;
        std::string names;
        for (const Model* m = models_begin(); m != models_end(); ++m)
            names += (names.empty() ? "" : ", ") + std::string(m->name);
        std::string known = " (models: " + names + "; or a card-type code from 1 to 12)";
        // Set ahead of the tests, so that each path that finds no model leaves it true without
        // saying so; the two that succeed clear it.
        bad = true;
        if (auto name = n->value_exact<std::string>()) {
            if (const Model* m = find_model(std::string_view(*name))) {
                bad = false;
                return m->code;
            }
            // A name a letter or two off is most likely the one meant.
            std::string guess;
            // The name is cut to 64 characters to bound the work of the comparison. Where several
            // models lie within two edits, the last of the table is suggested.
            for (const Model* m = models_begin(); m != models_end(); ++m)
                if (edit_distance(name->substr(0, 64), m->name) <= 2) guess = m->name;
            problem(n->source(), "unknown model '" + printable(*name) + "'" +
                                     (guess.empty() ? "" : "; did you mean '" + guess + "'?") +
                                     known);
        } else if (auto code = n->value_exact<int64_t>()) {
            // The range is checked before the cast to 16 bits: 65537 would otherwise wrap to 1 and
            // be taken for the model with that code.
            if (*code >= 0 && *code <= 0xffff) {
                if (const Model* m = find_model(static_cast<uint16_t>(*code))) {
                    bad = false;
                    return m->code;
                }
            }
            problem(n->source(), "unknown card-type code " + std::to_string(*code) + known);
        } else {
            problem(n->source(),
                    setting("model", section) + " must be a model name or a card-type code");
        }
        return std::nullopt;
    }

    void card(const toml::table& t, Config& cfg);
    void file_signal(const toml::table& t, SignalRule& r);
    void calibration(const toml::table& t, Config& cfg);
    void fault(const toml::table& t, Config& cfg);
    void trigger(const toml::table& t, const char* section, Config& cfg);
    bool selectors(const toml::table& t, std::string_view section, std::optional<uint16_t>& model,
                   std::optional<int>& number);
    void expect(const toml::table& t, Config& cfg);
    bool call_name(const toml::table& t, std::string_view key, std::string_view section,
                   std::string& out);
    bool expected_codes(const toml::table& t, ExpectRule& e);

    std::string source_;
    std::vector<Problem> problems_;
    // Filled by card() with the line where a model and number were first listed; a second entry
    // for the same pair is found through it.
    std::map<std::pair<uint16_t, int>, uint32_t> card_lines_;  // listed cards, by line
    FileSignalLoader files_;  // one load for the entries that name one file alike
};

void Reader::card(const toml::table& t, Config& cfg) {
    const char* section = "[[card]]";
    check_keys(t, {"model", "number"}, section);
    cfg.cards_listed = true;  // a bad entry still means: only the listed cards
    bool bad = false;
    auto code = model(t, section, bad);
    // `bad` tells a missing model from one that model() has already reported, so that one mistake
    // gives one message.
    if (!code && !bad) problem(t.source(), "[[card]] needs a 'model'");
    int number = 0;
    // A missing number is fine and leaves 0; a number that is present must be read without a
    // problem.
    bool number_ok = !t.get("number") ||
                     integer_into(t, "number", section, 0, kCardNumberMax, number);
    if (!code || !number_ok) return;
    // emplace leaves an existing entry alone, so `at` still points to the first listing. An entry
    // without a number and one of the same model with number = 0 are the same card and clash here.
    auto [at, fresh] = card_lines_.emplace(std::make_pair(*code, number), t.source().begin.line);
    if (!fresh) {
        problem(t.source(), std::string("card ") + find_model(*code)->name + " " +
                                std::to_string(number) + " is listed twice (first at line " +
                                std::to_string(at->second) + ")");
        return;
    }
    cfg.cards.push_back({*code, number});
}

// The number of analog inputs a signal rule can reach: those of its model, or
// the most that an installed card (of its card number) has.
int reachable_inputs(const Config& cfg, std::optional<uint16_t> model, std::optional<int> number,
                     std::string& which) {
    // A named model settles the answer, whatever number the rule carries. `which` gets the words
    // that explain the limit in the caller's message.
    if (model) {
        const Model* m = find_model(*model);
        which = std::string(m->name) + " has " + std::to_string(m->ai_channels) + " analog inputs";
        return m->ai_channels;
    }
    int most = 0;
    // Codes in cfg.cards came from model(), so find_model finds them again. The cards must have
    // been read before the signals, or this list would still be empty.
    if (cfg.cards_listed) {
        for (const InstalledCard& c : cfg.cards)
            if (!number || c.number == *number)
                most = std::max(most, find_model(c.model)->ai_channels);
    }
    // No listing, or no listed card that fits with an analog input, leaves `most` at 0; the
    // largest count among all the models is then the limit.
    if (most == 0)
        for (const Model* m = models_begin(); m != models_end(); ++m)
            most = std::max(most, m->ai_channels);
    which = "no card it applies to has more analog inputs";
    return most;
}

// What an analog input channel sees.  Every key of [[signal]] is read here.
void Reader::signal(const toml::table& t, Config& cfg) {
    // The shape is read before file_signal is called, since that looks at r.shape to decide
    // whether the file keys belong here at all.
    const char* section = "[[signal]]";
    check_keys(t,
               {"model", "number", "channel", "shape", "amplitude", "offset", "frequency", "path",
                "format", "column", "rate", "scale", "loop", "start", "source_model",
                "source_number", "source_channel", "run"},
               section);
    SignalRule r;
    bool bad_model = false;
    r.model = model(t, section, bad_model);
    int v = 0;
    if (integer_into(t, "number", section, 0, kCardNumberMax, v)) r.number = v;
    if (t.get("channel")) {
        std::string which;
        // When the model is bad its inputs are unknown; the channel is then held to 0 to 15 and
        // the message names no card.
        int inputs = bad_model ? 16 : reachable_inputs(cfg, r.model, r.number, which);
        std::string text = "an integer from 0 to " + std::to_string(inputs - 1) +
                           (which.empty() ? "" : " (" + which + ")");
        if (integer_into(t, "channel", section, 0, inputs - 1, v, text)) r.channel = v;
    }
    std::string shape;
    if (text(t, "shape", section, shape)) {
        bool known = false;
        // The names are compared exactly, so "Sine" is unknown. An unknown shape leaves r.shape at
        // its default.
        for (auto& [name, s] : kShapes) {
            if (shape == name) {
                r.shape = s;
                known = true;
            }
        }
        if (!known)
            problem(t.get("shape")->source(),
                    "unknown shape '" + printable(shape) +
                        "' (sine, square, triangle, sawtooth, dc, noise or file)");
    }
    number(t, "amplitude", section, {0, kAmplitudeMax, false, false, "volts"}, r.amplitude);
    number(t, "offset", section, {-kOffsetMax, kOffsetMax, false, false, "volts"}, r.offset);
    number(t, "frequency", section, {0, kFrequencyMax, false, false, "hertz"}, r.frequency);
    file_signal(t, r);
    // The entry is added even when a problem was noted. That is harmless to the result, because
    // parse_config and parse_signal_rule keep nothing that was read once the list of problems is
    // not empty.
    cfg.signals.push_back(r);
}

// The keys of a [[signal]] entry of shape "file"; the file is read and
// checked here, so that a run never waits on it.  Its path is relative to the
// configuration file's folder.
void Reader::file_signal(const toml::table& t, SignalRule& r) {
    const char* section = "[[signal]]";
    static const char* const file_keys[] = {
        "path",  "format",       "column",        "rate",           "scale", "loop",
        "start", "source_model", "source_number", "source_channel", "run"};
    // For the other shapes each file key present is reported, since it would have no effect, and
    // nothing is loaded.
    if (r.shape != Shape::File) {
        for (const char* k : file_keys)
            if (const toml::node* n = t.get(k))
                problem(n->source(), setting(k, section) + " is only for shape \"file\"");
        return;
    }
    // The place for a message: the key's own when the entry has it, else the start of the entry.
    auto at = [&](std::string_view key) { return t.get(key) ? t.get(key)->source() : t.source(); };
    bool ok = true;
    // Reads an optional whole number. A missing key gives nothing and leaves `ok` alone; a bad
    // value gives nothing too but clears `ok`, which keeps the file from being loaded with that
    // key silently dropped.
    auto whole = [&](std::string_view key) -> std::optional<int> {
        int v = 0;
        if (!t.get(key)) return std::nullopt;
        if (integer_into(t, key, section, 0, 0x7fffffff, v)) return v;
        ok = false;
        return std::nullopt;
    };
    FileSignalKeys keys;
    // text() has already reported a path of the wrong type; clearing `ok` here also keeps the test
    // below from reporting it a second time as empty.
    if (!text(t, "path", section, keys.path) && t.get("path")) ok = false;
    if (keys.path.empty()) {
        if (!t.get("path")) problem(at("path"), "[[signal]] of shape \"file\" needs a 'path'");
        else if (ok) problem(at("path"), setting("path", section) + " must not be empty");
        ok = false;
    }
    // For a configuration read from conf/run.toml the folder is conf. A source without a slash
    // leaves keys.folder as it was.
    if (const auto& src = t.source().path; src && src->find('/') != std::string::npos)
        keys.folder = src->substr(0, src->rfind('/'));
    std::string format;
    if (text(t, "format", section, format)) {
        keys.format = file_format_named(format);
        if (!keys.format) {
            problem(at("format"),
                    "unknown format '" + printable(format) + "' (csv, wav or recording)");
            ok = false;
        }
    } else if (t.get("format")) {
        ok = false;
    }
    // The optional keys below are stored in `keys` only when given, so that the loader can tell a
    // missing one from one set to 0.
    keys.column = whole("column");
    if (t.get("rate")) {
        double rate = 0;
        if (number(t, "rate", section, {1e-3, kFrequencyMax, false, false, "samples per second"},
                   rate))
            keys.rate = rate;
        else ok = false;
    }
    if (t.get("scale") && !number(t, "scale", section, {-kOffsetMax, kOffsetMax}, r.scale))
        ok = false;
    boolean(t, "loop", section, r.loop);
    if (t.get("start") &&
        !number(t, "start", section, {0, 86400.0, false, false, "seconds"}, r.start))
        ok = false;
    // Name and code are both accepted, and either way the name from the model table is stored, so
    // the loader has one form to deal with. The code is range-checked before its cast, as in
    // model().
    if (const toml::node* n = t.get("source_model")) {
        const Model* m = nullptr;
        if (auto name = n->value_exact<std::string>()) m = find_model(std::string_view(*name));
        else if (auto code = n->value_exact<int64_t>(); code && *code >= 0 && *code <= 0xffff)
            m = find_model(static_cast<uint16_t>(*code));
        if (m) {
            keys.source_model = m->name;
        } else {
            problem(n->source(), setting("source_model", section) + " must name a model");
            ok = false;
        }
    }
    keys.source_number = whole("source_number");
    keys.source_channel = whole("source_channel");
    if (t.get("run")) {
        int run = 0;
        if (integer_into(t, "run", section, 1, 0x7fffffff, run)) keys.run = run;
        else ok = false;
    }
    if (!ok) return;  // the file is read only with keys that are right
    FileSignalError error;
    // The loader reports the key at fault in error.key, and at() turns it into a place in the
    // configuration. A failed load leaves r.file empty.
    r.file = files_.load(keys, error);
    if (!r.file) problem(at(error.key), "[[signal]] " + error.message);
}

void Reader::calibration(const toml::table& t, Config& cfg) {
    const char* section = "[[calibration]]";
    check_keys(t, {"model", "number", "status", "scale", "values"}, section);
    CalibrationRule r;
    bool bad_model = false;
    r.model = model(t, section, bad_model);
    int v = 0;
    if (integer_into(t, "number", section, 0, kCardNumberMax, v)) r.number = v;
    // 0 is allowed here, unlike the status of a [[fault]], which must be negative.
    if (integer_into(
            t, "status", section, kLowestStatus, 0, v,
            "0 or a status of the library from " + std::to_string(kLowestStatus) + " to -1"))
        r.status = v;
    double scale = 0;
    if (number(t, "scale", section, {0, kCalibrationMax, false, false, "codes"}, scale))
        r.scale = scale;
    const toml::node* n = t.get("values");
    // An entry without values is complete at this point; what follows deals with the list alone.
    if (!n) {
        cfg.calibration.push_back(r);
        return;
    }
    size_t most = 0;
    std::string which = "a card";
    // With a model the list may be as long as that model's read-out. Without one the entry can
    // meet different models, so the longest read-out among them is the limit.
    if (r.model) {
        most = calibration_value_count(*find_model(*r.model));
        which = find_model(*r.model)->name;
    } else {
        for (const Model* m = models_begin(); m != models_end(); ++m)
            most = std::max(most, calibration_value_count(*m));
    }
    const toml::array* arr = n->as_array();
    if (!arr) {
        problem(n->source(), "'values' in [[calibration]] must be a list of numbers");
    } else if (arr->size() > most) {
        problem(n->source(), "'values' in [[calibration]] lists " + std::to_string(arr->size()) +
                                 " values; " + which + " reads out at most " +
                                 std::to_string(most));
    } else {
        std::vector<double> values;
        bool good = true;
        Range range{-kCalibrationMax, kCalibrationMax};
        // The loop goes on after a bad element so that the user sees all of them at once. An
        // out-of-range number may still be pushed, because `good` is false by then and the list is
        // not used.
        for (const toml::node& el : *arr) {
            double d;
            if (auto f = el.value_exact<double>()) d = *f;
            else if (auto i = el.value_exact<int64_t>()) d = static_cast<double>(*i);
            else {
                problem(el.source(), "'values' in [[calibration]] must be a list of numbers");
                good = false;
                continue;
            }
            if (!range.holds(d)) {
                problem(el.source(), "each of 'values' in [[calibration]] must be " + range.text() +
                                         " (got " + number_text(d) + ")");
                good = false;
            }
            values.push_back(d);
        }
        if (good) r.values = std::move(values);
    }
    cfg.calibration.push_back(r);
}

// The cards an entry is for: `model` (a name or a card-type code) and
// `number`, each optional.  False when either is bad.
bool Reader::selectors(const toml::table& t, std::string_view section,
                       std::optional<uint16_t>& model_out, std::optional<int>& number_out) {
    bool bad = false;
    // A selector that is absent stays empty, and trigger_for, fault_applies and signal_for take an
    // empty one as a match for every card.
    model_out = model(t, section, bad);
    int n = 0;
    if (t.get("number")) {
        if (integer_into(t, "number", section, 0, kCardNumberMax, n)) number_out = n;
        else bad = true;
    }
    return !bad;
}

void Reader::trigger(const toml::table& t, const char* section, Config& cfg) {
    check_keys(t, {"model", "number", "enabled", "first", "period", "count"}, section);
    TriggerSchedule s;
    bool good = selectors(t, section, s.model, s.number);
    boolean(t, "enabled", section, s.enabled);
    number(t, "first", section, {0, kSecondsMax, false, false, "seconds"}, s.first);
    // zero_too makes 0 valid beside the range that starts at kPeriodMin; a value between the two
    // is refused.
    number(t, "period", section, {kPeriodMin, kSecondsMax, true, false, "seconds"}, s.period);
    integer(t, "count", section, 0, kCountMax, s.count);
    // Only bad selectors hold the entry back. A bad value in another key leaves its default in the
    // entry, but the problem noted for it makes parse_config drop the configuration anyway.
    if (good) cfg.triggers.push_back(s);
}

void Reader::fault(const toml::table& t, Config& cfg) {
    const char* section = "[[fault]]";
    check_keys(t, {"model", "number", "call", "status", "skip", "count"}, section);
    FaultRule f;
    bool good = selectors(t, section, f.model, f.number);
    // Three cases are told apart: no call, a call that is not a text (reported by text() itself),
    // and a name that is no library function, for which the three closest are offered.
    if (!t.get("call")) {
        problem(t.source(), "[[fault]] needs a 'call', a function name of prlio.h");
        good = false;
    } else if (!text(t, "call", section, f.call)) {
        good = false;
    } else if (!is_library_function(f.call)) {
        std::string near;
        for (std::string_view name : closest_library_functions(f.call, 3))
            near += (near.empty() ? "" : ", ") + std::string(name);
        problem(t.get("call")->source(),
                "unknown call '" + printable(f.call) + "' in [[fault]] (closest: " + near + ")");
        good = false;
    }
    std::string status_range =
        "a negative status of the library, from " + std::to_string(kLowestStatus) + " to -1";
    // This pattern lets a missing key pass and requires a present one to be good. `&=` evaluates
    // its right side even when `good` is already false, so the later keys are still checked and
    // reported.
    good &= !t.get("status") ||
            integer_into(t, "status", section, kLowestStatus, -1, f.status, status_range);
    good &= !t.get("skip") || integer_into(t, "skip", section, 0, kCountMax, f.skip);
    good &= !t.get("count") || integer_into(t, "count", section, 0, kCountMax, f.count);
    if (good) cfg.faults.push_back(f);
}

// A function name of prlio.h under `key`; an unknown one is a problem that
// names the closest.
bool Reader::call_name(const toml::table& t, std::string_view key, std::string_view section,
                       std::string& out) {
    // A missing key gives false without a message. Callers therefore test for the key first when
    // it is optional, as expect() does for `after`.
    if (!text(t, key, section, out)) return false;
    if (is_library_function(out)) return true;
    std::string near;
    for (std::string_view name : closest_library_functions(out, 3))
        near += (near.empty() ? "" : ", ") + std::string(name);
    problem(t.get(key)->source(), "unknown call '" + printable(out) + "' in " +
                                      std::string(section) + " (closest: " + near + ")");
    return false;
}

// The codes an output must play, from the file `codes` names (relative to
// the configuration's folder): integers separated by blanks, commas or line
// ends; '#' begins a comment.
bool Reader::expected_codes(const toml::table& t, ExpectRule& e) {
    const char* section = "[[expect]]";
    if (!text(t, "codes", section, e.codes_path)) return false;
    // e.codes_path keeps the path as written, for messages; `path` is the one opened. With the
    // configuration runs/a.toml, out.txt becomes runs/out.txt, while a path that begins with a
    // slash is left alone.
    std::string path = e.codes_path;
    if (const auto& src = t.source().path;
        !path.empty() && path[0] != '/' && src && src->find('/') != std::string::npos)
        path = src->substr(0, src->rfind('/')) + "/" + path;
    std::string text, why;
    auto at = t.get("codes")->source();
    // read_file brings its own rules along: the codes must be in a regular file no larger than
    // kConfigFileLimit.
    if (!read_file(path, text, why)) {
        // The reader's words are for the configuration itself.
        for (auto [from, to] : {std::pair{"the configuration file", "the file"},
                                std::pair{"the configuration must", "it must"}})
            if (size_t i = why.find(from); i != std::string::npos) why.replace(i, strlen(from), to);
        problem(at, "[[expect]] " + why);
        return false;
    }
    size_t line = 1, i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '\n') ++line;
        // The skip stops on the line end, not past it, so that the next turn of the loop counts
        // the line.
        if (c == '#') {
            while (i < text.size() && text[i] != '\n') ++i;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r' || c == ',' || c == '\n') {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < text.size() && !strchr(" \t\r\n,#", text[end])) ++end;
        std::string word = text.substr(i, end - i);
        char* stop = nullptr;
        errno = 0;
        long long v = strtoll(word.c_str(), &stop, 10);
        // The whole word must be a decimal number: 12x stops at the x and 0x10 does too. errno
        // catches a number too long for the type, which strtoll would give as its largest value,
        // and the last two tests hold the code to 16 bits.
        if (*stop != '\0' || errno != 0 || v < 0 || v > 0xffff) {
            problem(at, "[[expect]] '" + printable(e.codes_path) + "' line " +
                            std::to_string(line) + ": '" + printable(word, 40) +
                            "' is not a code from 0 to 65535");
            return false;
        }
        // Tested before the push, so the list never grows past the limit.
        if (e.codes.size() >= kExpectedCodesMax) {
            problem(at, "[[expect]] '" + printable(e.codes_path) + "' holds more than " +
                            std::to_string(kExpectedCodesMax) + " codes");
            return false;
        }
        e.codes.push_back(v);
        i = end;
    }
    if (e.codes.empty()) {
        problem(at, "[[expect]] '" + printable(e.codes_path) + "' holds no codes");
        return false;
    }
    return true;
}

// An [[expect]] entry: a call (call, model, number, args, count or
// min_count/max_count, after) or an output (output = { model, number,
// channel } and one of level, codes, frequency; tolerance).
void Reader::expect(const toml::table& t, Config& cfg) {
    const char* section = "[[expect]]";
    check_keys(t,
               {"call", "model", "number", "args", "count", "min_count", "max_count", "after",
                "output", "level", "codes", "frequency", "tolerance"},
               section);
    ExpectRule e;
    e.line = t.source().begin.line;
    e.column = t.source().begin.column;
    bool good = true;
    bool is_call = t.get("call") != nullptr, is_output = t.get("output") != nullptr;
    // Equal means both or neither. Which keys are allowed depends on the kind, so nothing further
    // can be checked and the entry is dropped at once.
    if (is_call == is_output) {
        problem(t.source(), "[[expect]] needs either a 'call' or an 'output'");
        return;
    }
    // Used for both kinds: a call names its card in the entry itself, an output inside its own
    // table. A key that is absent leaves the default of `e` in place.
    auto card_keys = [&](const toml::table& where, std::string_view in) {
        bool bad = false;
        if (auto code = model(where, in, bad)) e.model = *code;
        good &= !bad;
        good &= !where.get("number") ||
                integer_into(where, "number", in, 0, kCardNumberMax, e.number);
    };
    // Reports the keys of the other kind. check_keys cannot do this, since it allows the keys of
    // both.
    auto only = [&](std::initializer_list<const char*> keys, const char* kind) {
        for (const char* k : keys)
            if (const toml::node* n = t.get(k)) {
                problem(n->source(), setting(k, section) + " is only for " + kind);
                good = false;
            }
    };
    if (is_call) {
        e.kind = ExpectRule::Kind::Call;
        only({"level", "codes", "frequency", "tolerance"}, "an 'output'");
        good &= call_name(t, "call", section, e.call);
        card_keys(t, section);
        if (const toml::node* n = t.get("args")) {
            if (const toml::array* arr = n->as_array()) {
                for (const toml::node& el : *arr) {
                    ArgPattern a;
                    if (auto txt = el.value_exact<std::string>()) {
                        // The text "*" stands for any value, so it cannot be used to ask for a
                        // literal asterisk.
                        a.kind = *txt == "*" ? ArgPattern::Any : ArgPattern::Text;
                        a.text = *txt;
                    } else if (auto num = el.value<double>(); num && !el.is_array()) {
                        a.kind = ArgPattern::Value;
                        // A single number is kept as a range of one value: 5 gives lo = hi = 5,
                        // and the pair [1, 10] below gives lo = 1, hi = 10. A pair such as [10, 1]
                        // fails the comparison and is reported as malformed.
                        a.lo = a.hi = *num;
                    } else if (const toml::array* pair = el.as_array();
                               pair && pair->size() == 2 && pair->get(0)->value<double>() &&
                               pair->get(1)->value<double>() &&
                               *pair->get(0)->value<double>() <= *pair->get(1)->value<double>()) {
                        a.kind = ArgPattern::Range;
                        a.lo = *pair->get(0)->value<double>();
                        a.hi = *pair->get(1)->value<double>();
                    } else {
                        problem(el.source(),
                                "each of 'args' in [[expect]] must be a value, \"*\" "
                                "or a pair [min, max] with min <= max");
                        good = false;
                    }
                    // TOML can write nan and inf as numbers, and a pair such as [0, inf] passes
                    // the ordering test, so finiteness is checked apart.
                    if (a.kind != ArgPattern::Text && a.kind != ArgPattern::Any &&
                        (!std::isfinite(a.lo) || !std::isfinite(a.hi))) {
                        problem(el.source(), "each of 'args' in [[expect]] must be finite");
                        good = false;
                    }
                    e.args.push_back(a);
                }
            } else {
                problem(n->source(), setting("args", section) + " must be an array");
                good = false;
            }
        }
        // `count` sets both limits, so together with either of the others it would leave two
        // answers to one question.
        if (t.get("count") && (t.get("min_count") || t.get("max_count"))) {
            problem(t.get("count")->source(),
                    "[[expect]] takes 'count' or 'min_count'/'max_count', not both");
            good = false;
        }
        if (t.get("count")) {
            good &= integer_into(t, "count", section, 0, kCountMax, e.min_count);
            // count = 3 becomes min_count 3 and max_count 3, so an exact count needs no form of
            // its own.
            e.max_count = e.min_count;
        }
        good &= !t.get("min_count") ||
                integer_into(t, "min_count", section, 0, kCountMax, e.min_count);
        good &= !t.get("max_count") ||
                integer_into(t, "max_count", section, 0, kCountMax, e.max_count);
        // An upper limit given alone must not bring in a default lower one: max_count = 2 means 0,
        // 1 or 2 calls.
        if (t.get("max_count") && !t.get("min_count") && !t.get("count")) e.min_count = 0;
        if (good && e.min_count > e.max_count) {
            problem(t.get("max_count")->source(),
                    "'max_count' in [[expect]] must not be below 'min_count'");
            good = false;
        }
        if (t.get("after")) good &= call_name(t, "after", section, e.after);
    } else {
        e.kind = ExpectRule::Kind::Output;
        only({"call", "args", "count", "min_count", "max_count", "after", "model", "number"},
             "a 'call' (an output names its card inside 'output')");
        const toml::node* n = t.get("output");
        if (const toml::table* out = n->as_table()) {
            check_keys(*out, {"model", "number", "channel"}, "'output' of [[expect]]");
            card_keys(*out, "'output' of [[expect]]");
            // Without a model the channel is held to 0 to 7; with one, to the outputs which that
            // model has.
            int most = 8;
            if (e.model) most = find_model(e.model)->ao_channels;
            if (!out->get("channel")) {
                problem(n->source(), "'output' of [[expect]] needs a 'channel'");
                good = false;
            } else if (most == 0) {
                problem(n->source(),
                        std::string(find_model(e.model)->name) + " has no analog outputs");
                good = false;
            } else {
                good &=
                    integer_into(*out, "channel", "'output' of [[expect]]", 0, most - 1, e.channel);
            }
        } else {
            problem(n->source(),
                    "'output' in [[expect]] must be a table: { model, number, channel }");
            good = false;
        }
        // Counts how many of the three checks the entry names. With none or several there is no
        // telling which value to read, so the entry ends here.
        int checks = (t.get("level") != nullptr) + (t.get("codes") != nullptr) +
                     (t.get("frequency") != nullptr);
        if (checks != 1) {
            problem(t.source(),
                    "an 'output' of [[expect]] needs one of 'level', 'codes' or 'frequency'");
            return;
        }
        if (t.get("level")) {
            e.check = ExpectRule::Check::Level;
            // Set before the key is read, so that a tolerance in the file replaces it and a
            // missing one leaves it: 20 / 4095 is about 0.0049 V.
            e.tolerance = 20.0 / 4095.0;  // one code of the +-10 V range
            good &= number(t, "level", section, {-kOffsetMax, kOffsetMax, false, false, "volts"},
                           e.level);
            good &= !t.get("tolerance") ||
                    number(t, "tolerance", section, {0, kOffsetMax, false, false, "volts"},
                           e.tolerance);
        } else if (t.get("codes")) {
            e.check = ExpectRule::Check::Codes;
            // Codes are given without a tolerance, so one written beside them is refused and not
            // ignored.
            only({"tolerance"}, "a 'level' or a 'frequency'");
            good &= expected_codes(t, e);
        } else {
            e.check = ExpectRule::Check::Frequency;
            // In percent, as the range below says, where the tolerance of a level is in volts.
            e.tolerance = 1.0;
            // The range is open, so a frequency of 0 is refused, as is kFrequencyMax itself.
            good &= number(t, "frequency", section, {0, kFrequencyMax, false, true, "hertz"},
                           e.frequency);
            good &= !t.get("tolerance") ||
                    number(t, "tolerance", section, {0, 100, false, false, "percent"}, e.tolerance);
        }
    }
    // Moved, not copied, because a rule can hold up to kExpectedCodesMax codes.
    if (good) cfg.expects.push_back(std::move(e));
}

Config Reader::read(const toml::table& root) {
    Config cfg;
    // Only the names at the top level are checked here; each section checks its own keys when it
    // is read.
    check_keys(root, kTopKeys, "");
    number(root, "time_scale", "", {kTimeScaleMin, kTimeScaleMax}, cfg.time_scale);
    std::string clock;
    if (text(root, "clock", "", clock)) {
        // "real" needs no action, since it is what cfg starts with as far as this test goes; other
        // words are reported and change nothing.
        if (clock == "virtual") cfg.clock = ClockKind::Virtual;
        else if (clock != "real")
            problem(root.get("clock")->source(),
                    "'clock' must be \"real\" or \"virtual\" (got '" + printable(clock) + "')");
        // The time scale paces the real clock only; the virtual clock runs
        // as fast as the work.
        if (cfg.clock == ClockKind::Virtual && root.get("time_scale"))
            problem(root.get("time_scale")->source(),
                    "'time_scale' belongs to the real clock and cannot be set with clock = "
                    "\"virtual\"");
    }
    // TOML integers are signed 64-bit, so this takes every seed a file can write except the
    // negative ones.
    integer_into(root, "seed", "", 0, INT64_MAX, cfg.seed);
    boolean(root, "strict", "", cfg.strict);
    integer_into(root, "expect_status", "", 1, 255, cfg.expect_status);
    // Expectations are checked against the model table and not against the listed cards, so they
    // may be read before the cards.
    each_entry(root, "expect", "[[expect]]", [&](const toml::table& t) { expect(t, cfg); });
    std::string scope;
    if (text(root, "claims", "", scope)) {
        if (scope == "process") cfg.claims = ClaimScope::Process;
        else if (scope != "machine")
            problem(root.get("claims")->source(),
                    "'claims' must be \"machine\" or \"process\" (got '" + printable(scope) + "')");
    }

    // The cards first: signal rules are checked against them.
    each_entry(root, "card", "[[card]]", [&](const toml::table& t) { card(t, cfg); });
    each_entry(root, "signal", "[[signal]]", [&](const toml::table& t) { signal(t, cfg); });

    // A single [trigger] table or [[trigger]] entries, named in messages as
    // the file writes them.
    const char* trigger_section =
        root.get("trigger") && root.get("trigger")->is_array() ? "[[trigger]]" : "[trigger]";
    each_entry(root, "trigger", trigger_section,
               [&](const toml::table& t) { trigger(t, trigger_section, cfg); });

    // A missing section is a null pointer here and leaves the defaults of cfg.wiring.
    if (const toml::table* t = section_table(root, "wiring", "[wiring]")) {
        const char* section = "[wiring]";
        check_keys(*t, {"dio_loopback", "do0_trigger", "ao_to_ai"}, section);
        boolean(*t, "dio_loopback", section, cfg.wiring.dio_loopback);
        boolean(*t, "do0_trigger", section, cfg.wiring.do0_trigger);
        boolean(*t, "ao_to_ai", section, cfg.wiring.ao_to_ai);
    }

    if (const toml::table* t = section_table(root, "counter", "[counter]")) {
        const char* section = "[counter]";
        CounterInputs& c = cfg.counter;
        check_keys(*t, {"gate_frequency", "gate_duty", "source_frequency"}, section);
        number(*t, "gate_frequency", section,
               {kGateFrequencyMin, kFrequencyMax, true, false, "hertz"}, c.gate_frequency);
        // Both ends are left out: a duty of 0 or 1 would be a gate that never changes, and 0.5 is
        // fine.
        number(*t, "gate_duty", section, {0, 1, false, true}, c.gate_duty);
        number(*t, "source_frequency", section,
               {kSourceFrequencyMin, kFrequencyMax, true, false, "hertz"}, c.source_frequency);
    }

    each_entry(root, "calibration", "[[calibration]]",
               [&](const toml::table& t) { calibration(t, cfg); });
    each_entry(root, "fault", "[[fault]]", [&](const toml::table& t) { fault(t, cfg); });
    return cfg;
}

// The place of the first character that the TOML reader must not be given,
// if any.  toml++ 3.3 has undefined behaviour (it reaches an "unreachable"
// point) when it asks whether some non-ASCII characters are whitespace: it
// asks wherever a token may begin, and after a backslash in a string.  TOML
// allows non-ASCII text only inside strings and comments, so such a
// character anywhere else, or escaped by a backslash, is refused here, before
// the reader sees it.
struct Place {
    uint32_t line = 0, column = 0;
    std::string what;
};

std::optional<Place> unsafe_character(std::string_view text) {
    enum class In { Toml, Comment, Basic, Literal, MultiBasic, MultiLiteral } in = In::Toml;
    uint32_t line = 1, column = 0;
    auto starts = [&](size_t i, std::string_view s) { return text.substr(i, s.size()) == s; };
    auto place = [&](const char* what) { return Place{line, column, what}; };
    // A byte-order mark at the start is no part of the text.
    for (size_t i = text.substr(0, 3) == "\xef\xbb\xbf" ? 3 : 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c & 0xc0) != 0x80) ++column;  // columns count characters, not bytes
        if (c == '\n') {
            ++line;
            column = 0;
            // A one-line string that runs into the line end is a syntax
            // error; the reader stops there.
            if (in == In::Basic || in == In::Literal) return std::nullopt;
            if (in == In::Comment) in = In::Toml;
            continue;
        }
        switch (in) {
            case In::Toml:
                if (c >= 0x80)
                    return place("a character that is not ASCII outside a string or comment");
                // Triple quotes are tried before single ones; the other way round, three quotes
                // would read as an empty string and the start of another. The branch steps over
                // two of them and the loop's own step takes the third.
                if (c == '#') in = In::Comment;
                else if (starts(i, "\"\"\"")) in = In::MultiBasic, i += 2, column += 2;
                else if (starts(i, "'''")) in = In::MultiLiteral, i += 2, column += 2;
                else if (c == '"') in = In::Basic;
                else if (c == '\'') in = In::Literal;
                break;
            case In::Comment: break;
            case In::Literal:
                // A literal string has no escapes, so a backslash before the quote does not keep
                // it open.
                if (c == '\'') in = In::Toml;
                break;
            case In::MultiLiteral:
                // `i` stands on the first closing quote and the loop takes the others along. Of
                // five quotes in a row, the first two are text and the last three close the
                // string; either way the string ends after the fifth.
                if (starts(i, "'''")) {
                    while (i + 1 < text.size() && text[i + 1] == '\'')
                        ++i, ++column;  // up to two more quotes belong to the text
                    in = In::Toml;
                }
                break;
            case In::Basic:
            case In::MultiBasic:
                if (c == '\\') {
                    // What follows a backslash: an escape letter, or (in a
                    // multi-line string) the whitespace up to the next text.
                    size_t j = i + 1;
                    // In a multi-line string a backslash at the line end swallows the blanks and
                    // line ends after it, so the character to look at is the next one that is
                    // neither.
                    if (in == In::MultiBasic)
                        while (j < text.size() && (text[j] == ' ' || text[j] == '\t' ||
                                                   text[j] == '\r' || text[j] == '\n'))
                            ++j;
                    if (j < text.size() && static_cast<unsigned char>(text[j]) >= 0x80) {
                        for (; i + 1 < j; ++i) {  // to the place of that character
                            if (text[i + 1] == '\n') ++line, column = 0;
                            else ++column;
                        }
                        ++column;
                        return place("a character that is not ASCII after a backslash");
                    }
                    if (i + 1 < text.size() && text[i + 1] != '\n')
                        ++i, ++column;  // the escaped character
                } else if (in == In::Basic && c == '"') {
                    in = In::Toml;
                } else if (in == In::MultiBasic && starts(i, "\"\"\"")) {
                    while (i + 1 < text.size() && text[i + 1] == '"') ++i, ++column;
                    in = In::Toml;
                }
                break;
        }
    }
    return std::nullopt;
}

// The list must not be empty, since its first entry becomes the error line. The settings of the
// result are the defaults.
Config failed(std::vector<std::string> problems) {
    Config cfg;
    cfg.problems = std::move(problems);
    cfg.error = "prlio: " + cfg.problems.front();
    return cfg;
}

const char* file_kind(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a plain file";
}

// The whole text of the file at `path`, or the problem that kept it from
// being read.
bool read_file(const std::string& path, std::string& text, std::string& problem) {
    std::string name = printable(path, 4096);
    auto reason = [](int err) { return std::error_code(err, std::generic_category()).message(); };
    // Without O_NONBLOCK, opening a FIFO that has no writer would wait for one.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        problem = name + ": cannot open the configuration file: " + reason(errno);
        return false;
    }
    struct stat st;
    bool ok = false;
    // Asks about the file that was opened, not about the path, which could name another file by
    // now.
    if (fstat(fd, &st) != 0) {
        problem = name + ": cannot read the configuration file: " + reason(errno);
    } else if (!S_ISREG(st.st_mode)) {
        problem =
            name + ": the configuration must be a regular file; this is " + file_kind(st.st_mode);
    } else {
        std::string too_large = name + ": the configuration file is larger than " +
                                std::to_string(kConfigFileLimit) + " bytes";
        ok = true;
        char buf[16384];
        for (;;) {
            ssize_t n = read(fd, buf, sizeof buf);
            // A signal that interrupts the read is no failure; the read is simply tried again.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                problem = name + ": cannot read the configuration file: " + reason(errno);
                ok = false;
                break;
            }
            if (n == 0) break;
            text.append(buf, static_cast<size_t>(n));
            // The size is checked on what was really read, so a file that grows meanwhile is
            // caught too. The text can pass the limit by at most one buffer before the loop ends.
            // After a failure `text` may hold a part of the file, so callers must go by the
            // result.
            if (text.size() > kConfigFileLimit) {
                problem = too_large;
                ok = false;
                break;
            }
        }
    }
    close(fd);
    return ok;
}

}  // namespace

namespace {

// Parses `text` and hands the document to `read`, noting every problem; the
// problems in file order.
template <class Read>
std::vector<std::string> parse_with(std::string_view text, std::string_view source, Read&& read) {
    Reader reader(source);
    // Done before toml++ is called; the branch with `unsafe` set never hands the parser the line
    // that holds the character.
    std::optional<Place> unsafe = unsafe_character(text);
    try {
        if (unsafe) {
            // The text before that character, for a syntax error that comes
            // first; the character is the problem otherwise.
            size_t end = 0;
            for (uint32_t line = 1; line < unsafe->line; ++line) end = text.find('\n', end) + 1;
            std::string_view before = text.substr(0, end);
            try {
                (void)toml::parse(before, source);
            } catch (const toml::parse_error& e) {
                // Running out of text (an array or string still open) is
                // no error of the file, only of the cut.
                if (e.description().find("end-of-file") == std::string_view::npos) throw;
            }
            reader.problem(unsafe->line, unsafe->column, unsafe->what);
        } else {
            read(reader, toml::parse(text, source));
        }
    } catch (const toml::parse_error& e) {
        // Reached from either branch. The parser stops at its first syntax error, so no settings
        // are read and this is the one problem in the list.
        reader.problem(e.source(), printable(e.description(), 200));
    }
    return reader.problems();
}

}  // namespace

Config parse_config(std::string_view text, std::string_view source) {
    Config cfg;
    std::vector<std::string> problems = parse_with(
        text, source, [&](Reader& reader, const toml::table& root) { cfg = reader.read(root); });
    // One problem is enough to drop everything that was read, so a run never goes on with half a
    // configuration.
    if (!problems.empty()) cfg = failed(std::move(problems));
    // Set after failed(), which returns a fresh Config and would lose it.
    cfg.source = std::string(source);
    return cfg;
}

std::vector<std::string> parse_signal_rule(std::string_view text, std::string_view source,
                                           const Config& cfg, SignalRule& rule) {
    // The entry is checked against the installed cards, as in a file.
    Config scratch;
    // These two fields are what reachable_inputs looks at, so the channel limit comes out as it
    // would in the file. The rest of `scratch` stays at its defaults.
    scratch.cards_listed = cfg.cards_listed;
    scratch.cards = cfg.cards;
    std::vector<std::string> problems =
        parse_with(text, source,
                   [&](Reader& reader, const toml::table& root) { reader.signal(root, scratch); });
    // On a problem `rule` is left untouched. The text holds the keys of the entry at the top
    // level, without a [[signal]] line, as the reader is given the root table itself.
    if (problems.empty() && !scratch.signals.empty()) rule = scratch.signals.back();
    return problems;
}

Config load_config_file(const std::string& path) {
    std::string text, problem;
    if (!read_file(path, text, problem)) {
        // The message begins with the path and has no line or column, since no text was parsed.
        Config cfg = failed({problem});
        cfg.source = path;
        return cfg;
    }
    return parse_config(text, path);
}

Config load_config_from_environment() {
    const char* path = std::getenv("PRLIO_SIM_CONFIG");
    // Unset and empty are treated alike: the defaults, with no error.
    if (!path || !*path) return Config{};
    return load_config_file(path);
}

namespace {

// The configuration in force.  Readers take it without a lock; a new one is
// put in place (under the lock) only as a whole, and the one it replaces is
// never freed.
Mutex g_config_lock;
// Stored with release after the object is complete and loaded with acquire, so a thread that sees
// the pointer also sees the whole configuration behind it.
std::atomic<const Config*> g_config{nullptr};
// Lets config_loaded() answer without calling config(), which would itself load one.
std::atomic<bool> g_config_loaded{false};

// Signal rules added to the configuration in force, with the configuration
// they belong to (configurations are never freed, so the address stays its
// own).
struct AddedSignals {
    Mutex lock;
    // Compared by address, not by content; null until the first rule is added.
    const Config* owner GUARDED_BY(lock) = nullptr;
    std::vector<SignalRule> rules GUARDED_BY(lock);
};

AddedSignals& added_signals() {
    static AddedSignals* a = new AddedSignals;  // kept to the end of the process
    return *a;
}

}  // namespace

const Config& config() {
    if (const Config* cfg = g_config.load(std::memory_order_acquire)) return *cfg;
    MutexLock hold(g_config_lock);
    // A second look under the lock: another thread may have loaded the configuration while this
    // one waited. Without it the file could be read twice, and the threads would hold
    // configurations at different addresses.
    if (const Config* cfg = g_config.load(std::memory_order_acquire)) return *cfg;
    auto* cfg = new Config(load_config_from_environment());  // kept to the end of the process
    // Printed by the one thread that loads. The process then goes on with the default settings
    // that failed() gives.
    if (!cfg->error.empty()) fprintf(stderr, "%s\n", cfg->error.c_str());
    g_config.store(cfg, std::memory_order_release);
    g_config_loaded = true;
    return *cfg;
}

bool config_loaded() { return g_config_loaded; }

const Config& install_config(Config cfg) {
    // Every configuration put in force stays on this list, reachable to the
    // end of the process.
    static auto* kept = new std::vector<std::unique_ptr<const Config>>;
    auto fresh = std::make_unique<const Config>(std::move(cfg));
    // The reference stays good when `fresh` moves into the list, and when the list grows, because
    // the pointer moves and not the object.
    const Config& now = *fresh;
    MutexLock hold(g_config_lock);
    kept->push_back(std::move(fresh));
    // If this comes before the first call of config(), the environment is not read at all, since
    // config() finds the pointer set.
    g_config.store(&now, std::memory_order_release);
    g_config_loaded = true;
    return now;
}

void add_signal_rule(const SignalRule& rule) {
    // Taken before a.lock: config() may lock g_config_lock, and this way the two locks are not
    // held together.
    const Config* cfg = &config();
    AddedSignals& a = added_signals();
    MutexLock hold(a.lock);
    // Another configuration has come into force since the last rule was added; the rules that
    // belonged to the former one are dropped before the new one goes in.
    if (a.owner != cfg) {
        a.owner = cfg;
        a.rules.clear();
    }
    a.rules.push_back(rule);
}

const char* shape_name(Shape shape) {
    for (auto& [name, s] : kShapes)
        if (s == shape) return name;
    // For a value that is not in the table. The names are string constants, so the pointer stays
    // valid.
    return "?";
}

const TriggerSchedule& trigger_for(const Config& cfg, uint16_t model, int number) {
    static const TriggerSchedule kDefault;
    const TriggerSchedule* chosen = &kDefault;
    // The whole list is walked and the last match wins, so order counts and not how narrow an
    // entry is. With a general entry first and one for number 1 after it, card 1 gets the second;
    // in the opposite order the general one wins for both. The result refers into cfg, or to the
    // static default when nothing matches.
    for (const TriggerSchedule& s : cfg.triggers) {
        if (s.model && *s.model != model) continue;
        if (s.number && *s.number != number) continue;
        chosen = &s;
    }
    return *chosen;
}

bool fault_applies(const FaultRule& f, uint16_t model, int number) {
    // An empty selector matches, so a rule with neither applies to every card.
    return (!f.model || *f.model == model) && (!f.number || *f.number == number);
}

SignalRule signal_for(const Config& cfg, uint16_t model, int number, int channel) {
    // Returned by value: a reference into the added rules could be left dangling once the lock is
    // released and another rule is added. With no match the caller gets the default rule.
    SignalRule chosen;
    auto pick = [&](const std::vector<SignalRule>& rules) {
        for (const SignalRule& r : rules) {
            if (r.model && *r.model != model) continue;
            if (r.number && *r.number != number) continue;
            if (r.channel && *r.channel != channel) continue;
            chosen = r;
        }
    };
    pick(cfg.signals);
    AddedSignals& a = added_signals();
    MutexLock hold(a.lock);
    // Picked after the file's rules, so an added rule overrides them wherever it matches. The
    // address test means that a copy of the configuration, or an older one, gets none of them.
    if (a.owner == &cfg) pick(a.rules);
    return chosen;
}

}  // namespace cardsim
