#include "cardsim/config.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <stdexcept>

#include <toml++/toml.h>

#include "cardsim/filesignal.h"
#include "cardsim/models.h"
#include "cardsim/names.h"

namespace cardsim {
namespace {

// A problem found in the file: where it is and what is wrong.
struct ConfigError : std::runtime_error {
    toml::source_region where;
    ConfigError(const toml::source_region& at, const std::string& what)
        : std::runtime_error(what), where(at) {}
};

void check_keys(const toml::table& t, std::initializer_list<std::string_view> allowed,
                const std::string& section) {
    for (auto&& [key, value] : t) {
        (void)value;
        bool known = false;
        for (auto a : allowed) known = known || key.str() == a;
        if (!known)
            throw ConfigError(key.source(), "unknown key '" + std::string(key.str()) + "'" +
                                                  (section.empty() ? "" : " in " + section));
    }
}

const toml::table& as_table(const toml::node& n, const std::string& what) {
    if (!n.is_table()) throw ConfigError(n.source(), what + " must be a table");
    return *n.as_table();
}

double get_double(const toml::table& t, std::string_view key, double fallback) {
    const toml::node* n = t.get(key);
    if (!n) return fallback;
    if (auto v = n->value_exact<double>()) return *v;
    if (auto v = n->value_exact<int64_t>()) return static_cast<double>(*v);
    throw ConfigError(n->source(), "'" + std::string(key) + "' must be a number");
}

int64_t get_int(const toml::table& t, std::string_view key, int64_t fallback) {
    const toml::node* n = t.get(key);
    if (!n) return fallback;
    if (auto v = n->value_exact<int64_t>()) return *v;
    throw ConfigError(n->source(), "'" + std::string(key) + "' must be an integer");
}

std::optional<int64_t> get_opt_int(const toml::table& t, std::string_view key) {
    if (!t.get(key)) return std::nullopt;
    return get_int(t, key, 0);
}

bool get_bool(const toml::table& t, std::string_view key, bool fallback) {
    const toml::node* n = t.get(key);
    if (!n) return fallback;
    if (auto v = n->value_exact<bool>()) return *v;
    throw ConfigError(n->source(), "'" + std::string(key) + "' must be true or false");
}

std::string get_string(const toml::table& t, std::string_view key, std::string fallback) {
    const toml::node* n = t.get(key);
    if (!n) return fallback;
    if (auto v = n->value_exact<std::string>()) return *v;
    throw ConfigError(n->source(), "'" + std::string(key) + "' must be a text");
}

// A model given by its name or by its card-type code.
std::optional<uint16_t> get_model(const toml::table& t) {
    const toml::node* n = t.get("model");
    if (!n) return std::nullopt;
    const Model* m = nullptr;
    if (auto name = n->value_exact<std::string>()) m = find_model(std::string_view(*name));
    else if (auto code = n->value_exact<int64_t>()) {
        if (*code >= 0 && *code <= 0xffff) m = find_model(static_cast<uint16_t>(*code));
    } else
        throw ConfigError(n->source(), "'model' must be a model name or a card-type code");
    if (!m) throw ConfigError(n->source(), "unknown model");
    return m->code;
}

Shape get_shape(const toml::table& t) {
    std::string s = get_string(t, "shape", "sine");
    static const std::pair<const char*, Shape> shapes[] = {
        {"sine", Shape::Sine}, {"square", Shape::Square}, {"triangle", Shape::Triangle},
        {"sawtooth", Shape::Sawtooth}, {"dc", Shape::Dc}, {"noise", Shape::Noise},
        {"file", Shape::File}};
    for (auto& [name, shape] : shapes)
        if (s == name) return shape;
    throw ConfigError(t.get("shape")->source(),
                      "unknown shape '" + s +
                          "' (sine, square, triangle, sawtooth, dc, noise or file)");
}

// The keys of a [[signal]] entry of shape "file"; the file is read and
// checked here, so that a run never waits on it.  Its path is relative to the
// configuration file's folder.
void read_file_signal(const toml::table& t, SignalRule& r) {
    static const char* const file_keys[] = {"path", "format", "column", "rate",
                                            "scale", "loop", "start", "source_model",
                                            "source_number", "source_channel"};
    if (r.shape != Shape::File) {
        for (const char* k : file_keys)
            if (const toml::node* n = t.get(k))
                throw ConfigError(n->source(), "[[signal]] '" + std::string(k) +
                                                   "' is only for shape \"file\"");
        return;
    }
    auto at = [&](std::string_view key) { return t.get(key) ? t.get(key)->source() : t.source(); };
    auto whole = [&](std::string_view key) -> std::optional<int> {
        auto v = get_opt_int(t, key);
        if (v && (*v < 0 || *v > 0x7fffffff))
            throw ConfigError(at(key), "[[signal]] '" + std::string(key) + "' must not be negative");
        if (v) return static_cast<int>(*v);
        return std::nullopt;
    };
    FileSignalKeys keys;
    keys.path = get_string(t, "path", "");
    if (keys.path.empty())
        throw ConfigError(at("path"), "[[signal]] of shape \"file\" needs a 'path'");
    if (const auto& src = t.source().path; src && src->find('/') != std::string::npos)
        keys.folder = src->substr(0, src->rfind('/'));
    if (t.get("format")) {
        std::string name = get_string(t, "format", "");
        keys.format = file_format_named(name);
        if (!keys.format)
            throw ConfigError(at("format"), "unknown format '" + name + "' (csv, wav or recording)");
    }
    keys.column = whole("column");
    if (t.get("rate")) {
        keys.rate = get_double(t, "rate", 0);
        if (!(*keys.rate > 0) || !std::isfinite(*keys.rate))
            throw ConfigError(at("rate"), "[[signal]] 'rate' must be above 0");
    }
    r.scale = get_double(t, "scale", r.scale);
    r.loop = get_bool(t, "loop", r.loop);
    r.start = get_double(t, "start", r.start);
    if (!std::isfinite(r.scale) || !std::isfinite(r.offset))
        throw ConfigError(at("scale"), "[[signal]] 'scale' and 'offset' must be finite");
    if (!(r.start >= 0) || !std::isfinite(r.start))
        throw ConfigError(at("start"), "[[signal]] 'start' must not be negative");
    if (const toml::node* n = t.get("source_model")) {
        const Model* m = nullptr;
        if (auto name = n->value_exact<std::string>()) m = find_model(std::string_view(*name));
        else if (auto code = n->value_exact<int64_t>(); code && *code >= 0 && *code <= 0xffff)
            m = find_model(static_cast<uint16_t>(*code));
        if (!m) throw ConfigError(n->source(), "[[signal]] 'source_model' must name a model");
        keys.source_model = m->name;
    }
    keys.source_number = whole("source_number");
    keys.source_channel = whole("source_channel");
    FileSignalError problem;
    r.file = load_file_signal(keys, problem);
    if (!r.file) throw ConfigError(at(problem.key), "[[signal]] " + problem.message);
}

// Each element of an array of tables, or the one table, under `key`.
template <class Fn>
void each_entry(const toml::table& root, std::string_view key, Fn&& fn) {
    const toml::node* n = root.get(key);
    if (!n) return;
    std::string what = "'" + std::string(key) + "'";
    if (auto arr = n->as_array()) {
        for (auto& el : *arr) fn(as_table(el, "each " + what));
    } else {
        fn(as_table(*n, what));
    }
}

Config parse_table(const toml::table& root) {
    Config cfg;
    check_keys(root,
               {"time_scale", "seed", "card", "signal", "trigger", "wiring", "counter",
                "calibration", "fault"},
               "");
    cfg.time_scale = get_double(root, "time_scale", 1.0);
    if (cfg.time_scale <= 0)
        throw ConfigError(root.get("time_scale")->source(), "'time_scale' must be above 0");
    cfg.seed = static_cast<uint64_t>(get_int(root, "seed", 1));

    each_entry(root, "card", [&](const toml::table& t) {
        check_keys(t, {"model", "number"}, "[[card]]");
        auto model = get_model(t);
        if (!model) throw ConfigError(t.source(), "[[card]] needs a 'model'");
        cfg.cards_listed = true;
        cfg.cards.push_back({*model, static_cast<int>(get_int(t, "number", 0))});
    });

    each_entry(root, "signal", [&](const toml::table& t) {
        check_keys(t,
                   {"model", "number", "channel", "shape", "amplitude", "offset", "frequency",
                    "path", "format", "column", "rate", "scale", "loop", "start", "source_model",
                    "source_number", "source_channel"},
                   "[[signal]]");
        SignalRule r;
        r.model = get_model(t);
        if (auto v = get_opt_int(t, "number")) r.number = static_cast<int>(*v);
        if (auto v = get_opt_int(t, "channel")) r.channel = static_cast<int>(*v);
        r.shape = get_shape(t);
        r.amplitude = get_double(t, "amplitude", r.amplitude);
        r.offset = get_double(t, "offset", r.offset);
        r.frequency = get_double(t, "frequency", r.frequency);
        read_file_signal(t, r);
        cfg.signals.push_back(r);
    });

    if (auto n = root.get("trigger")) {
        const toml::table& t = as_table(*n, "[trigger]");
        check_keys(t, {"enabled", "first", "period", "count"}, "[trigger]");
        cfg.trigger.enabled = get_bool(t, "enabled", cfg.trigger.enabled);
        cfg.trigger.first = get_double(t, "first", cfg.trigger.first);
        cfg.trigger.period = get_double(t, "period", cfg.trigger.period);
        cfg.trigger.count = get_int(t, "count", cfg.trigger.count);
        if (cfg.trigger.first < 0 || cfg.trigger.period < 0 || cfg.trigger.count < 0)
            throw ConfigError(t.source(), "[trigger] values must not be negative");
    }

    if (auto n = root.get("wiring")) {
        const toml::table& t = as_table(*n, "[wiring]");
        check_keys(t, {"dio_loopback", "do0_trigger", "ao_to_ai"}, "[wiring]");
        cfg.wiring.dio_loopback = get_bool(t, "dio_loopback", cfg.wiring.dio_loopback);
        cfg.wiring.do0_trigger = get_bool(t, "do0_trigger", cfg.wiring.do0_trigger);
        cfg.wiring.ao_to_ai = get_bool(t, "ao_to_ai", cfg.wiring.ao_to_ai);
    }

    if (auto n = root.get("counter")) {
        const toml::table& t = as_table(*n, "[counter]");
        check_keys(t, {"gate_frequency", "gate_duty", "source_frequency"}, "[counter]");
        cfg.counter.gate_frequency = get_double(t, "gate_frequency", cfg.counter.gate_frequency);
        cfg.counter.gate_duty = get_double(t, "gate_duty", cfg.counter.gate_duty);
        cfg.counter.source_frequency =
            get_double(t, "source_frequency", cfg.counter.source_frequency);
        if (cfg.counter.gate_frequency < 0 || cfg.counter.source_frequency < 0 ||
            cfg.counter.gate_duty <= 0 || cfg.counter.gate_duty >= 1)
            throw ConfigError(t.source(),
                              "[counter] frequencies must not be negative and 'gate_duty' must "
                              "lie between 0 and 1");
    }

    each_entry(root, "calibration", [&](const toml::table& t) {
        check_keys(t, {"model", "number", "status", "scale", "values"}, "[[calibration]]");
        CalibrationRule r;
        r.model = get_model(t);
        if (auto v = get_opt_int(t, "number")) r.number = static_cast<int>(*v);
        if (auto v = get_opt_int(t, "status")) {
            if (*v < -32768 || *v > 32767)
                throw ConfigError(t.get("status")->source(),
                                  "[[calibration]] 'status' must lie between -32768 and 32767");
            r.status = static_cast<int>(*v);
        }
        if (t.get("scale")) {
            r.scale = get_double(t, "scale", 0);
            if (*r.scale < 0)
                throw ConfigError(t.get("scale")->source(),
                                  "[[calibration]] 'scale' must not be negative");
        }
        if (const toml::node* n = t.get("values")) {
            const toml::array* arr = n->as_array();
            if (!arr) throw ConfigError(n->source(), "[[calibration]] 'values' must be a list of numbers");
            std::vector<double> values;
            for (const toml::node& el : *arr) {
                if (auto d = el.value_exact<double>()) values.push_back(*d);
                else if (auto i = el.value_exact<int64_t>()) values.push_back(static_cast<double>(*i));
                else throw ConfigError(el.source(), "[[calibration]] 'values' must be a list of numbers");
            }
            r.values = std::move(values);
        }
        cfg.calibration.push_back(r);
    });

    each_entry(root, "fault", [&](const toml::table& t) {
        check_keys(t, {"call", "status", "skip", "count"}, "[[fault]]");
        FaultRule f;
        f.call = get_string(t, "call", "");
        if (!is_library_function(f.call))
            throw ConfigError(t.source(), "[[fault]] 'call' must name a function of prlio.h");
        f.status = static_cast<int>(get_int(t, "status", f.status));
        f.skip = get_int(t, "skip", 0);
        f.count = get_int(t, "count", 0);
        if (f.skip < 0 || f.count < 0)
            throw ConfigError(t.source(), "[[fault]] 'skip' and 'count' must not be negative");
        cfg.faults.push_back(f);
    });
    return cfg;
}

std::string place(std::string_view source, const toml::source_region& where) {
    std::ostringstream out;
    out << source << ":" << where.begin.line << ":" << where.begin.column;
    return out.str();
}

Config load() {
    const char* path = std::getenv("PRLIO_SIM_CONFIG");
    if (!path || !*path) return Config{};
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Config cfg;
        cfg.error = std::string("prlio: ") + path + ": cannot read the configuration file";
        return cfg;
    }
    std::stringstream text;
    text << in.rdbuf();
    return parse_config(text.str(), path);
}

}  // namespace

Config parse_config(std::string_view text, std::string_view source) {
    try {
        return parse_table(toml::parse(text, source));
    } catch (const toml::parse_error& e) {
        Config cfg;
        cfg.error = "prlio: " + place(source, e.source()) + ": " + std::string(e.description());
        return cfg;
    } catch (const ConfigError& e) {
        Config cfg;
        cfg.error = "prlio: " + place(source, e.where) + ": " + e.what();
        return cfg;
    }
}

const Config& config() {
    static const Config* loaded = [] {
        auto* cfg = new Config(load());  // kept to the end of the process
        if (!cfg->error.empty()) fprintf(stderr, "%s\n", cfg->error.c_str());
        return cfg;
    }();
    return *loaded;
}

SignalRule signal_for(const Config& cfg, uint16_t model, int number, int channel) {
    SignalRule chosen;
    for (const SignalRule& r : cfg.signals) {
        if (r.model && *r.model != model) continue;
        if (r.number && *r.number != number) continue;
        if (r.channel && *r.channel != channel) continue;
        chosen = r;
    }
    return chosen;
}

}  // namespace cardsim
