#include "cardsim/expect.h"

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "cardsim/card.h"
#include "cardsim/models.h"

namespace cardsim {
namespace {

std::string number_text(double v) {
    char buf[40];
    snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

std::string args_text(const std::vector<CallArg>& args) {
    std::string out;
    for (const CallArg& a : args) {
        if (!out.empty()) out += ", ";
        if (a.kind == CallArg::Number) out += number_text(a.number);
        else if (a.kind == CallArg::Text) out += "\"" + a.text + "\"";
        else out += a.text;
    }
    return out;
}

std::string pattern_text(const std::vector<ArgPattern>& args) {
    std::string out;
    for (const ArgPattern& a : args) {
        if (!out.empty()) out += ", ";
        switch (a.kind) {
            case ArgPattern::Any: out += "*"; break;
            case ArgPattern::Value: out += number_text(a.lo); break;
            case ArgPattern::Text: out += "\"" + a.text + "\""; break;
            case ArgPattern::Range:
                out += "[" + number_text(a.lo) + ", " + number_text(a.hi) + "]";
                break;
        }
    }
    return out;
}

bool arg_matches(const ArgPattern& p, const CallArg& a) {
    switch (p.kind) {
        case ArgPattern::Any: return true;
        case ArgPattern::Value: return a.kind == CallArg::Number && a.number == p.lo;
        case ArgPattern::Range:
            return a.kind == CallArg::Number && a.number >= p.lo && a.number <= p.hi;
        case ArgPattern::Text: return a.kind != CallArg::Number && a.text == p.text;
    }
    return false;
}

bool card_matches(const ExpectRule& e, uint16_t model, int number) {
    return (e.model == 0 || e.model == model) && (e.number < 0 || e.number == number);
}

std::string card_text(uint16_t model, int number) {
    if (model == 0) return number < 0 ? "" : " on card number " + std::to_string(number);
    const Model* m = find_model(model);
    std::string name = m ? m->name : std::to_string(model);
    return " on " + name + (number < 0 ? "" : " " + std::to_string(number));
}

std::string times_text(uint64_t n) { return n == 1 ? "once" : std::to_string(n) + " times"; }

std::string count_text(const ExpectRule& e) {
    if (e.min_count == e.max_count) return "exactly " + times_text(e.min_count);
    if (e.max_count == UINT64_MAX) return "at least " + times_text(e.min_count);
    if (e.min_count == 0) return "at most " + times_text(e.max_count);
    return "from " + std::to_string(e.min_count) + " to " + times_text(e.max_count);
}

}  // namespace

ExpectationCheck::ExpectationCheck(const Config& cfg, std::string source)
    : source_(std::move(source)), strict_(cfg.strict) {
    for (const ExpectRule& e : cfg.expects) {
        Rule r;
        r.e = &e;
        rules_.push_back(r);
        if (e.kind == ExpectRule::Kind::Call) named_.insert(e.call);
    }
}

void ExpectationCheck::call(const std::string& name, const CallCard& card,
                            const std::vector<CallArg>& args) {
    for (Rule& r : rules_) {
        const ExpectRule& e = *r.e;
        if (e.kind != ExpectRule::Kind::Call || e.call != name) continue;
        bool matches = card_matches(e, card.model, card.number) && args.size() >= e.args.size();
        for (size_t i = 0; matches && i < e.args.size(); ++i)
            matches = arg_matches(e.args[i], args[i]);
        if (!matches) {
            if (r.others++ == 0) r.first_other = name + "(" + args_text(args) + ")";
            continue;
        }
        ++r.matched;
        if (!e.after.empty() && !seen_calls_.count(e.after) && r.too_early.empty())
            r.too_early = name + "(" + args_text(args) + ")";
    }
    seen_calls_.insert(name);
    if (strict_ && !named_.count(name)) ++unnamed_[name];
}

bool ExpectationCheck::watches_outputs() const {
    for (const Rule& r : rules_)
        if (r.e->kind == ExpectRule::Kind::Output) return true;
    return false;
}

void ExpectationCheck::output(uint16_t model, int number, int channel, int64_t code, double volts,
                              double seconds) {
    for (Rule& r : rules_) {
        const ExpectRule& e = *r.e;
        if (e.kind != ExpectRule::Kind::Output || e.channel != channel ||
            !card_matches(e, model, number))
            continue;
        ++r.played;
        r.volts = volts;
        if (e.check == ExpectRule::Check::Codes && r.wrong_code < 0 &&
            r.codes_matched < e.codes.size()) {
            if (e.codes[r.codes_matched] == code) ++r.codes_matched;
            else r.wrong_code = code;
        }
        if (e.check == ExpectRule::Check::Frequency) {
            if (r.high < r.low || code < r.low || code > r.high) {
                if (r.high < r.low) r.low = r.high = code;
                r.low = std::min(r.low, code);
                r.high = std::max(r.high, code);
                r.crossings = 0;  // the middle moved: count again
            }
            double mid = (r.low + r.high) / 2.0, band = (r.high - r.low) / 10.0;
            if (code > mid + band) {
                if (r.state < 0) {
                    if (r.crossings++ == 0) r.first_cross = seconds;
                    r.last_cross = seconds;
                }
                r.state = 1;
            } else if (code < mid - band) {
                r.state = -1;
            }
        }
    }
}

std::vector<std::string> ExpectationCheck::unmet() const {
    std::vector<std::string> lines;
    for (const Rule& r : rules_) {
        const ExpectRule& e = *r.e;
        std::string where = "prlio: " + source_ + ":" + std::to_string(e.line) + ":" +
                            std::to_string(e.column) + ": expected ";
        if (e.kind == ExpectRule::Kind::Call) {
            std::string what = e.call + "(" + pattern_text(e.args) + (e.args.empty() ? "" : ", ") +
                               "...)" + card_text(e.model, e.number);
            if (e.args.empty()) what = e.call + card_text(e.model, e.number);
            if (r.matched < e.min_count || r.matched > e.max_count) {
                std::string line =
                    where + what + " " + count_text(e) + "; it was called " + times_text(r.matched);
                if (r.matched == 0)
                    line = where + what + " " + count_text(e) + "; it was not called";
                if (r.others > 0)
                    line += " (" + std::to_string(r.others) + " other call" +
                            (r.others == 1 ? "" : "s") + " of " + e.call + ", the first " +
                            r.first_other + ")";
                lines.push_back(line);
            } else if (!r.too_early.empty()) {
                lines.push_back(where + what + " after " + e.after + "; " + r.too_early +
                                " came before any call of " + e.after);
            }
            continue;
        }
        std::string what = "output " + std::to_string(e.channel) + card_text(e.model, e.number);
        if (r.played == 0) {
            lines.push_back(where + what + " to play; it played nothing");
            continue;
        }
        switch (e.check) {
            case ExpectRule::Check::Level:
                if (std::fabs(r.volts - e.level) > e.tolerance)
                    lines.push_back(where + what + " to hold " + number_text(e.level) + " V (" +
                                    number_text(e.tolerance) +
                                    " V either way) at the end; it held " + number_text(r.volts) +
                                    " V");
                break;
            case ExpectRule::Check::Codes:
                if (r.codes_matched < e.codes.size()) {
                    std::string line = where + what + " to play the " +
                                       std::to_string(e.codes.size()) + " codes of '" +
                                       e.codes_path + "' first; ";
                    if (r.wrong_code >= 0)
                        line += "code " + std::to_string(r.codes_matched + 1) + " was " +
                                std::to_string(r.wrong_code) + ", not " +
                                std::to_string(e.codes[r.codes_matched]);
                    else line += "it played only " + std::to_string(r.played) + " codes";
                    lines.push_back(line);
                }
                break;
            case ExpectRule::Check::Frequency: {
                std::string want = " to play " + number_text(e.frequency) + " Hz (" +
                                   number_text(e.tolerance) + " % either way)";
                if (r.crossings < 2 || r.last_cross <= r.first_cross) {
                    lines.push_back(where + what + want + "; it played no whole period");
                    break;
                }
                double hz = (r.crossings - 1) / (r.last_cross - r.first_cross);
                if (std::fabs(hz - e.frequency) > e.frequency * e.tolerance / 100.0)
                    lines.push_back(where + what + want + "; it played " + number_text(hz) + " Hz");
                break;
            }
        }
    }
    for (const auto& [name, n] : unnamed_)
        lines.push_back("prlio: " + source_ + ": strict: " + name + " was called " + times_text(n) +
                        " and no expectation names it");
    return lines;
}

namespace {

bool g_skip_exit_check = false;

ExpectationCheck* make_live(const Config& cfg) {
    if (!cfg.error.empty() || (cfg.expects.empty() && !cfg.strict)) return nullptr;
    return new ExpectationCheck(cfg, cfg.source);
}

// The library's own check, made from the configuration on first use and
// replaced with it (reset_expectations).  Replaced and freed only under
// expectations_lock(), which every use of the check holds.
std::atomic<ExpectationCheck*> g_live{nullptr};
std::atomic<bool> g_watches_outputs{false};
std::once_flag g_live_made;

void make_first_live() {
    std::call_once(g_live_made, [] {
        ExpectationCheck* check = make_live(config());
        g_watches_outputs = check && check->watches_outputs();
        g_live.store(check, std::memory_order_release);
    });
}

// At the end of the process: the unmet expectations, and the status.
void check_at_exit(int status, void*) {
    if (g_skip_exit_check) return;
    static const Config* quiet = nullptr;  // a configuration no call loaded
    bool checked = false;
    std::vector<std::string> lines;
    if (config_loaded()) {
        make_first_live();
        MutexLock hold(expectations_lock());
        if (ExpectationCheck* check = g_live.load(std::memory_order_acquire)) {
            lines = check->unmet();
            checked = true;
        }
    } else if (getenv("PRLIO_SIM_CONFIG")) {
        quiet = new Config(load_config_from_environment());
        if (ExpectationCheck* check = make_live(*quiet)) {
            MutexLock hold(expectations_lock());
            lines = check->unmet();
            checked = true;
        }
    }
    if (!checked) return;
    for (const std::string& l : lines) fprintf(stderr, "%s\n", l.c_str());
    if (!lines.empty() && status == 0) {
        fflush(nullptr);
        int code = config_loaded() ? config().expect_status : quiet->expect_status;
        _exit(code);
    }
}

// Registered when the library is loaded, so that it runs after the handlers
// the program registers (they run in the reverse order of registration).
[[maybe_unused]] const int g_registered = on_exit(check_at_exit, nullptr);

}  // namespace

ExpectationCheck* live_expectations() {
    make_first_live();
    return g_live.load(std::memory_order_acquire);
}

bool output_expectations() {
    make_first_live();
    return g_watches_outputs.load(std::memory_order_relaxed);
}

Mutex& expectations_lock() {
    static Mutex* m = new Mutex;  // kept to the end of the process
    return *m;
}

void reset_expectations(const Config& cfg) {
    make_first_live();
    ExpectationCheck* fresh = make_live(cfg);
    MutexLock hold(expectations_lock());
    ExpectationCheck* old = g_live.exchange(fresh, std::memory_order_acq_rel);
    g_watches_outputs = fresh && fresh->watches_outputs();
    delete old;
}

std::vector<std::string> unmet_expectations() {
    make_first_live();
    MutexLock hold(expectations_lock());
    ExpectationCheck* check = g_live.load(std::memory_order_acquire);
    return check ? check->unmet() : std::vector<std::string>{};
}

void skip_exit_check() { g_skip_exit_check = true; }

namespace expect_detail {

CallCard card_of(uint16_t handle) {
    CallCard c;
    if (std::shared_ptr<Card> card = find_card(handle)) {
        c.model = card->model->code;
        c.number = card->number;
    }
    return c;
}

}  // namespace expect_detail

}  // namespace cardsim
