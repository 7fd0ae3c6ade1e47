// Generated and mutated signal files through registration: CSV tables, WAV
// files with headers written byte by byte (odd sizes, chunks cut short,
// lengths far beyond the data, many channels, unusual sample widths) and
// output recordings (run lines, headings, lines cut short, times that go
// back, runs written by turns), each named by the [[signal]] entry of a
// configuration that a child process loads and registers a card with.
//
// Property: the file is refused with exactly one line on standard error and
// the registration fails with PRL_ERR_CONFIG, or the registration succeeds,
// nothing is written there and every sample read is in range.  A generated
// file left whole gives back exactly the samples it was written with, and a
// changed CSV table is held against the table's rules as written out here
// (refused, or accepted with those samples).  No
// child crashes, none outlives its time limit, none grows beyond a bounded
// size, and files far larger than a file signal may keep are refused at
// once.  PRLIO_SIGNAL_FUZZ_INPUTS sets the number of files (default 400),
// PRLIO_FUZZ_SEED the generator's seed; a run prints what it tried and what
// came of it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cardsim/config.h"
#include "cardsim/convert.h"
#include "cardsim/filesignal.h"
#include "cardsim/recording.h"
#include "prlio/prlio.h"
#include "sim_fixture.h"

using namespace cardsim;

namespace {

using Clock = std::chrono::steady_clock;

// What a file must give: unknown, or refused, or accepted with `expected`.
enum class Known { Nothing, Accepted, Refused };

// One generated file: its bytes, the extra keys of its [[signal]] entry,
// and, where the answer is known (a file left whole; a CSV table with the
// keys it was made with), what it must give.
struct Input {
    std::string kind;  // "csv", "wav", "recording"
    std::string name;  // file name, whose extension may tell the format
    std::string bytes;
    std::string keys;  // TOML lines
    bool whole = false;
    bool keys_changed = false;
    size_t column = 0;  // CSV
    Known known = Known::Nothing;
    std::vector<double> expected;
};

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// A CSV field as the table's rules have it: one optional sign, digits with
// an optional point and an optional exponent, finite.  Nothing when the
// number is beyond a double's range (the answer is then not judged).
std::optional<std::optional<double>> csv_number(std::string_view field) {
    std::string f(trimmed(field));
    size_t i = 0, digits = 0;
    auto run_of_digits = [&] {
        size_t n = 0;
        while (i < f.size() && f[i] >= '0' && f[i] <= '9') ++i, ++n;
        return n;
    };
    if (i < f.size() && (f[i] == '+' || f[i] == '-')) ++i;
    digits += run_of_digits();
    if (i < f.size() && f[i] == '.') ++i, digits += run_of_digits();
    bool exponent_ok = true;
    if (digits && i < f.size() && (f[i] == 'e' || f[i] == 'E')) {
        ++i;
        if (i < f.size() && (f[i] == '+' || f[i] == '-')) ++i;
        exponent_ok = run_of_digits() > 0;
    }
    if (!digits || !exponent_ok || i != f.size()) return std::optional<double>();
    errno = 0;
    double v = std::strtod(f.c_str(), nullptr);
    if (errno == ERANGE) return std::nullopt;
    return std::optional<double>(v);
}

// What the library must make of a CSV table, read by the rules the
// configuration page gives: the samples of `column`, or a refusal.
Known csv_model(const std::string& bytes, size_t column, std::vector<double>& values) {
    values.clear();
    std::vector<std::string_view> lines;
    std::string_view rest = bytes;
    while (!rest.empty()) {
        size_t nl = rest.find('\n');
        lines.push_back(rest.substr(0, nl));
        rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
    }
    bool first = true;
    for (std::string_view line : lines) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.size() > (size_t{1} << 20)) return Known::Refused;
        std::string_view text = trimmed(line);
        if (text.empty() || text.front() == '#') continue;
        std::vector<double> numbers;
        bool all = true;
        for (size_t at = 0;;) {
            size_t comma = line.find(',', at);
            auto n =
                csv_number(line.substr(at, comma == std::string_view::npos ? comma : comma - at));
            if (!n) return Known::Nothing;
            if (*n) numbers.push_back(**n);
            else all = false;
            if (comma == std::string_view::npos) break;
            at = comma + 1;
        }
        bool header = first && !all;
        first = false;
        if (header) continue;
        if (!all || column >= numbers.size()) return Known::Refused;
        values.push_back(numbers[column]);
    }
    return values.empty() ? Known::Refused : Known::Accepted;
}

class Generator {
public:
    explicit Generator(uint64_t seed) : rng_(seed) {}

    Input next() {
        Input in;
        switch (pick(3)) {
            case 0: in = csv(); break;
            case 1: in = wav(); break;
            default: in = recording(); break;
        }
        // Two files in three are changed once or more; the rest stay whole.
        if (pick(3) != 0) {
            in.whole = false;
            in.expected.clear();
            size_t rounds = 1 + pick(3);
            for (size_t i = 0; i < rounds; ++i) mutate(in);
        }
        if (in.whole) in.known = Known::Accepted;
        else if (in.kind == "csv" && !in.keys_changed)
            in.known = csv_model(in.bytes, in.column, in.expected);
        return in;
    }

private:
    // Drawn as 64-bit numbers in every build (the 32-bit build's floating
    // point still rounds some generated numbers otherwise, so that its
    // files differ a little).
    uint64_t pick64(uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(rng_); }
    size_t pick(size_t n) { return static_cast<size_t>(pick64(n)); }
    double uniform(double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(rng_);
    }

    Input csv() {
        Input in{"csv", pick(4) ? "in.csv" : "in.txt", "", "", true, false, 0, Known::Nothing, {}};
        if (in.name != "in.csv") in.keys += "format = \"csv\"\n";
        size_t columns = 1 + pick(4), column = pick(columns), rows = 1 + pick(300);
        in.column = column;
        in.keys += "rate = " + std::to_string(1 + pick(100000)) + "\n";
        if (column || pick(2)) in.keys += "column = " + std::to_string(column) + "\n";
        const char* end = pick(4) ? "\n" : "\r\n";
        if (pick(2)) {
            for (size_t c = 0; c < columns; ++c) in.bytes += (c ? ",v" : "v") + std::to_string(c);
            in.bytes += end;
        }
        for (size_t r = 0; r < rows; ++r) {
            if (pick(20) == 0) in.bytes += pick(2) ? std::string(end) : "# note" + std::string(end);
            for (size_t c = 0; c < columns; ++c) {
                char text[64];
                double v = 0;
                switch (pick(4)) {
                    case 0: v = static_cast<double>(static_cast<int>(pick(2001)) - 1000); break;
                    case 1: v = uniform(-10, 10); break;
                    case 2: v = uniform(-1, 1) * std::pow(10.0, uniform(-300, 300)); break;
                    default: v = uniform(-1e6, 1e6); break;
                }
                snprintf(text, sizeof text, pick(5) ? "%.17g" : "%+.17g", v);
                v = std::strtod(text, nullptr);
                if (c) in.bytes += pick(4) ? "," : ", ";
                in.bytes += text;
                if (c == column) in.expected.push_back(v);
            }
            in.bytes += end;
        }
        return in;
    }

    static void put16(std::string& s, uint32_t v) {
        s += static_cast<char>(v & 0xff);
        s += static_cast<char>((v >> 8) & 0xff);
    }
    static void put32(std::string& s, uint32_t v) {
        put16(s, v & 0xffff);
        put16(s, v >> 16);
    }

    Input wav() {
        Input in{"wav", pick(5) ? "in.wav" : "in.bin", "", "", true, false, 0, Known::Nothing, {}};
        if (in.name != "in.wav") in.keys += "format = \"wav\"\n";
        static const unsigned widths[] = {8, 16, 24, 32, 32, 64};  // the last two float
        size_t w = pick(std::size(widths));
        unsigned bits = widths[w];
        bool floating = w >= 4;
        static const unsigned channel_counts[] = {1, 1, 2, 3, 8, 64, 255, 1024};
        unsigned channels = channel_counts[pick(std::size(channel_counts))];
        unsigned column = static_cast<unsigned>(pick(channels));
        if (column || pick(2)) in.keys += "column = " + std::to_string(column) + "\n";
        uint32_t rate = static_cast<uint32_t>(1 + pick(192000));
        size_t frames = channels > 64 ? 1 + pick(8) : 1 + pick(400);
        unsigned bytes_per = bits / 8;
        std::string data;
        for (size_t f = 0; f < frames; ++f)
            for (unsigned c = 0; c < channels; ++c) {
                double v = 0;
                if (floating) {
                    v = uniform(-2, 2);
                    if (bits == 32) {
                        float x = static_cast<float>(v);
                        v = x;
                        uint32_t u;
                        memcpy(&u, &x, 4);
                        put32(data, u);
                    } else {
                        uint64_t u;
                        memcpy(&u, &v, 8);
                        put32(data, static_cast<uint32_t>(u));
                        put32(data, static_cast<uint32_t>(u >> 32));
                    }
                } else if (bits == 8) {
                    unsigned b = static_cast<unsigned>(pick(256));
                    data += static_cast<char>(b);
                    v = (static_cast<double>(b) - 128) / 128;
                } else {
                    double full = std::ldexp(1.0, static_cast<int>(bits) - 1);
                    int64_t x = static_cast<int64_t>(pick64(static_cast<uint64_t>(2 * full))) -
                                static_cast<int64_t>(full);
                    for (unsigned i = 0; i < bytes_per; ++i)
                        data += static_cast<char>((static_cast<uint64_t>(x) >> (8 * i)) & 0xff);
                    v = static_cast<double>(x) / full;
                }
                if (c == column) in.expected.push_back(v);
            }
        std::string fmt;
        put16(fmt, floating ? 3 : 1);
        put16(fmt, channels);
        put32(fmt, rate);
        put32(fmt, rate * channels * bytes_per);
        put16(fmt, channels * bytes_per);
        put16(fmt, bits);
        std::string body = "WAVE";
        body += "fmt ";
        put32(body, static_cast<uint32_t>(fmt.size()));
        body += fmt;
        if (pick(4) == 0) {  // a chunk of another kind first, of odd size, padded
            body += "LIST";
            put32(body, 5);
            body += std::string("INFOx") + '\0';
        }
        body += "data";
        put32(body, static_cast<uint32_t>(data.size()));
        body += data;
        if (data.size() % 2) body += '\0';
        in.bytes = "RIFF";
        put32(in.bytes, static_cast<uint32_t>(body.size()));
        in.bytes += body;
        return in;
    }

    Input recording() {
        Input in{
            "recording", pick(3) ? "rec.txt" : "rec.dat", "", "", true, false, 0, Known::Nothing,
            {}};
        size_t run_count = 1 + pick(4);
        std::vector<std::string> run_lines;
        for (size_t r = 0; r < run_count; ++r)
            run_lines.push_back("# prog" + std::to_string(r) + " (pid " + std::to_string(100 + r) +
                                ") started 2026-12-18T10:0" + std::to_string(r) + ":00+00:00");
        size_t chosen = pick(run_count);
        bool by_number = pick(2);
        if (by_number) in.keys += "run = " + std::to_string(chosen + 1) + "\n";
        else chosen = run_count - 1;  // the last run plays channel 0 below
        if (pick(2)) in.keys += "source_channel = 0\n";
        // Runs written by turns: stretches of one run after its run line.
        std::vector<double> clock(run_count, uniform(0, 5));
        std::vector<bool> headed(run_count, false);
        std::vector<double> last_time;
        size_t stretches = run_count + pick(6);
        for (size_t s = 0; s < stretches; ++s) {
            size_t r = s < run_count ? s : pick(run_count);
            in.bytes += run_lines[r] + "\n";
            if (!headed[r]) in.bytes += std::string(kRecordingHeading) + "\n";
            headed[r] = true;
            size_t lines = 1 + pick(40);
            for (size_t i = 0; i < lines; ++i) {
                if (pick(4))
                    clock[r] += pick(10) ? uniform(1e-6, 0.01) : 0.0;  // some moments twice
                unsigned channel = r == chosen || pick(2) ? 0 : 1;
                unsigned code = static_cast<unsigned>(pick(4096));
                char text[96];
                snprintf(text, sizeof text, "%.9f Fulmar 0 %u %u\n", clock[r], channel, code);
                in.bytes += text;
                if (r == chosen && channel == 0) {
                    double t = std::strtod(text, nullptr);
                    double volts = output_volts(static_cast<uint16_t>(code), true, 10.0);
                    if (!last_time.empty() && last_time.back() == t) {
                        in.expected.back() = volts;
                    } else {
                        last_time.push_back(t);
                        in.expected.push_back(volts);
                    }
                }
            }
        }
        return in;
    }

    void mutate(Input& in) {
        std::string& b = in.bytes;
        // Text files get a field in place of a field more often than the rest.
        size_t choice = pick(in.kind == "wav" ? 14 : 13);
        if (in.kind != "wav" && choice >= 10) choice = 4;
        switch (choice) {
            case 0:  // cut short anywhere
                b.resize(pick(b.size() + 1));
                break;
            case 1: {  // one byte changed
                if (b.empty()) break;
                static const char bytes[] = "0123456789+-.eE,# \t\r\n\x00\xff";
                b[pick(b.size())] = bytes[pick(sizeof bytes - 1)];
                break;
            }
            case 2: {  // binary junk
                size_t n = 1 + pick(8);
                std::string junk;
                for (size_t i = 0; i < n; ++i) junk += static_cast<char>(pick(256));
                b.insert(pick(b.size() + 1), junk);
                break;
            }
            case 3: {  // a line beyond the longest allowed, or just inside it
                size_t at = pick(b.size() + 1);
                size_t len = (size_t{1} << 20) - 2 + pick(5);
                b.insert(at, std::string(len, pick(2) ? '1' : ' '));
                break;
            }
            case 4: {  // text that is almost a number, in a field's place or anywhere
                static const char* const odd[] = {
                    "+-2",    "-+2",   "--1",  "++1",  "1e400",
                    "1e-400", "nan",   "inf",  "-inf", "0x10",
                    "1,5",    "1;5",   "",     "1 2",  "\xc2\xb5",
                    "+2",     "-0",    "1.",   ".5",   "+.5e+1",
                    "1e",     "65536", "4096", "-1",   "18446744073709551616"};
                std::string text = odd[pick(std::size(odd))];
                size_t at = pick(b.size() + 1);
                if (pick(4) == 0) {
                    b.insert(at, text);
                    break;
                }
                static const char* const separators = ", \t\r\n";
                size_t begin = b.find_last_of(separators, at == 0 ? 0 : at - 1);
                begin = begin == std::string::npos || begin >= at ? 0 : begin + 1;
                size_t end = b.find_first_of(separators, at);
                if (end == std::string::npos) end = b.size();
                b.replace(begin, end - begin, text);
                break;
            }
            case 5: {  // a line lost or doubled
                size_t at = b.find('\n', pick(b.size() + 1));
                if (at == std::string::npos) break;
                size_t begin = b.rfind('\n', at == 0 ? 0 : at - 1);
                begin = begin == std::string::npos || begin >= at ? 0 : begin + 1;
                std::string line = b.substr(begin, at + 1 - begin);
                if (pick(2)) b.erase(begin, line.size());
                else b.insert(begin, line);
                break;
            }
            case 6:  // a NUL byte
                b.insert(pick(b.size() + 1), std::string(1, '\0'));
                break;
            case 7: {  // keys of the entry at edge values
                static const char* const keys[] = {"column = 1023\n",
                                                   "column = 70000\n",
                                                   "rate = 0.001\n",
                                                   "rate = 1e12\n",
                                                   "run = 9\n",
                                                   "run = 1\n",
                                                   "source_channel = 1\n",
                                                   "source_model = \"Gannet\"\n"};
                in.keys += keys[pick(std::size(keys))];
                in.keys_changed = true;
                break;
            }
            case 8:
                if (in.kind ==
                    "recording") {  // a time that goes back, or a cut line before a run line
                    size_t at = b.rfind(" Fulmar 0 0 ");
                    if (at == std::string::npos) break;
                    size_t begin = b.rfind('\n', at);
                    begin = begin == std::string::npos ? 0 : begin + 1;
                    if (pick(2)) b.insert(begin, "0.000000001 Fulmar 0 0 1\n");
                    else b.insert(begin, "12.5 Ful");
                } else {
                    b.append(std::string(pick(3), '\0'));
                }
                break;
            case 9:
                if (in.kind == "recording") {  // another card's codes of the same channel
                    b += "99.0 Gannet 1 0 7\n";
                } else {
                    b.insert(0, "\xef\xbb\xbf");  // a byte-order mark
                }
                break;
            default: {  // WAV header fields: lengths, channels, rate, widths
                if (b.size() < 44) break;
                auto set32 = [&](size_t at, uint32_t v) {
                    if (at + 4 > b.size()) return;
                    for (int i = 0; i < 4; ++i)
                        b[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
                };
                auto set16 = [&](size_t at, uint32_t v) {
                    if (at + 2 > b.size()) return;
                    b[at] = static_cast<char>(v & 0xff);
                    b[at + 1] = static_cast<char>((v >> 8) & 0xff);
                };
                static const uint32_t huge[] = {0xffffffffu, 0x7fffffffu, 0x80000000u, 0, 1, 3};
                size_t data = b.find("data");
                switch (pick(7)) {
                    case 0: set32(4, huge[pick(std::size(huge))]); break;  // RIFF length
                    case 1:
                        if (data != std::string::npos) set32(data + 4, huge[pick(std::size(huge))]);
                        break;
                    case 2: set16(22, pick(2) ? 0xffff : static_cast<uint32_t>(pick(3))); break;
                    case 3: set32(24, pick(2) ? 0xffffffffu : 0); break;        // rate
                    case 4: set16(34, static_cast<uint32_t>(pick(70))); break;  // bits
                    case 5: set16(20, pick(2) ? 0xfffe : static_cast<uint32_t>(pick(8))); break;
                    default: set32(16, huge[pick(std::size(huge))]); break;  // fmt length
                }
                break;
            }
        }
    }

    std::mt19937_64 rng_;
};

// What a child found, written for the parent to read.
struct Verdict {
    bool finished = false;  // exited within its time limit
    int exit_code = -1;
    int signal = 0;
    long max_rss_kib = 0;  // the child's peak size, above what it began with
    double seconds = 0;
    std::string stderr_text;
    std::string report;  // the child's own words on what was wrong
    std::string error;   // the configuration's one line, when refused
};

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// This process's resident size.
long resident_kib() {
    long pages = 0, resident = 0;
    FILE* f = fopen("/proc/self/statm", "r");
    if (!f) return 0;
    if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    fclose(f);
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Child exit statuses.
enum : int { kRefused = 10, kAccepted = 11, kWrong = 12 };

// In the child: the checks of a loaded signal, "" when they hold.
std::string out_of_range(const FileSignal& f, const std::vector<double>* expected) {
    if (f.values.empty()) return "accepted with no samples";
    if (!(std::isfinite(f.period) && f.period > 0)) return "a period not above 0";
    double lo = output_volts(0, true, 10.0), hi = output_volts(4095, true, 10.0);
    for (size_t i = 0; i < f.values.size(); ++i) {
        double v = f.values[i];
        if (!std::isfinite(v)) return "sample " + std::to_string(i) + " is not finite";
        if (f.format == FileFormat::Recording && (v < lo || v > hi))
            return "level " + std::to_string(v) + " beyond the output's range";
    }
    if (f.format == FileFormat::Recording) {
        if (f.times.size() != f.values.size() || f.times.front() != 0)
            return "times that do not start at 0";
        for (size_t i = 1; i < f.times.size(); ++i)
            if (!(f.times[i] > f.times[i - 1])) return "times that do not rise";
    } else if (!(std::isfinite(f.rate) && f.rate > 0)) {
        return "a rate not above 0";
    }
    if (expected) {
        if (f.values.size() != expected->size())
            return std::to_string(f.values.size()) + " samples, written " +
                   std::to_string(expected->size());
        for (size_t i = 0; i < expected->size(); ++i)
            if (std::fabs(f.values[i] - (*expected)[i]) >
                1e-12 * std::max(1.0, std::fabs((*expected)[i])))
                return "sample " + std::to_string(i) + " reads " + std::to_string(f.values[i]) +
                       ", written " + std::to_string((*expected)[i]);
    }
    return "";
}

// The configuration `config` loaded and a card registered in a child
// process, within `limit`.
Verdict run_child(const std::string& dir, const std::string& config, const Input* input,
                  std::chrono::seconds limit) {
    Verdict v;
    const std::string err = dir + "/stderr.txt", report = dir + "/report.txt",
                      error = dir + "/error.txt";
    auto started = Clock::now();
    // The child begins as large as this process (under AddressSanitizer
    // that is much): its growth is what counts.
    const long begun_kib = resident_kib();
    fflush(nullptr);  // nothing buffered here is written twice by the child
    pid_t pid = fork();
    if (pid < 0) return v;
    if (pid == 0) {
        int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        setenv("PRLIO_SIM_CONFIG", config.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
        unsetenv("PRLIO_SIM_TRACE");
        unsetenv("PRLIO_SIM_RECORD");
        // The child's own reading, to look at what was loaded; the library
        // makes its own.
        Config c = load_config_file(config);
        std::string wrong;
        if (c.problems.empty()) {
            const FileSignal* f = nullptr;
            for (const SignalRule& r : c.signals)
                if (r.file) f = r.file.get();
            if (!f) wrong = "accepted without a file signal";
            else if (input && input->known == Known::Refused) wrong = "accepted, to be refused";
            else
                wrong = out_of_range(
                    *f, input && input->known == Known::Accepted ? &input->expected : nullptr);
        } else if (input && input->known == Known::Accepted) {
            wrong = "refused, to be accepted: " + c.error;
        }
        write_file(error, c.error);
        int16_t card = PRL_Register_Card(PRL_CARD_FULMAR, 0);
        if (card >= 0) {
            double volts = 0;
            if (PRL_AI_VReadChannel(static_cast<uint16_t>(card), 0, &volts) != PRL_NO_ERROR ||
                !std::isfinite(volts))
                wrong += (wrong.empty() ? "" : "; ") + std::string("the input read failed");
            PRL_Release_Card(static_cast<uint16_t>(card));
        }
        if (c.problems.empty() != (card >= 0))
            wrong += (wrong.empty() ? "" : "; ") + std::string("registration gave ") +
                     std::to_string(card);
        else if (!c.problems.empty() && card != PRL_ERR_CONFIG)
            wrong += (wrong.empty() ? "" : "; ") + std::string("registration gave ") +
                     std::to_string(card);
        write_file(report, wrong);
        _exit(!wrong.empty() ? kWrong : c.problems.empty() ? kAccepted : kRefused);
    }
    int status = 0;
    struct rusage usage {};
    auto give_up = started + limit;
    for (;;) {
        pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid) break;
        if (Clock::now() > give_up) {
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            v.seconds = std::chrono::duration<double>(Clock::now() - started).count();
            return v;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    v.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    v.finished = WIFEXITED(status);
    v.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    v.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    v.max_rss_kib = std::max(0L, usage.ru_maxrss - begun_kib);
    v.stderr_text = read_all(err);
    v.report = read_all(report);
    v.error = read_all(error);
    return v;
}

// What is wrong with a child's answer, or "".
std::string judged(const Verdict& v, long rss_limit_kib) {
    if (!v.finished)
        return v.signal ? "killed by signal " + std::to_string(v.signal)
                        : "no answer within the time limit";
    if (v.exit_code == kWrong) return v.report;
    if (v.exit_code == kRefused) {
        if (v.stderr_text != v.error + "\n") return "standard error: " + v.stderr_text;
        if (std::count(v.error.begin(), v.error.end(), '\n') != 0)
            return "a message of several lines";
        if (v.error.rfind("prlio: ", 0) != 0) return "refused with " + v.error;
    } else if (v.exit_code == kAccepted) {
        if (!v.stderr_text.empty()) return "accepted, with standard error: " + v.stderr_text;
    } else {
        return "exit status " + std::to_string(v.exit_code);
    }
    if (v.max_rss_kib > rss_limit_kib) return "grew by " + std::to_string(v.max_rss_kib) + " KiB";
    return "";
}

uint64_t env_number(const char* name, uint64_t fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtoull(v, nullptr, 0) : fallback;
}

std::string config_for(const std::string& file, const std::string& keys) {
    return "claims = \"process\"\n[[signal]]\nmodel = \"Fulmar\"\nchannel = 0\nshape = \"file\"\n"
           "path = \"" +
           file + "\"\n" + keys;
}

// A child is given this long (a sanitizer build on a loaded machine is
// slow), and may grow by this much: a file signal of the sizes tried here
// needs a few MiB at most.
constexpr std::chrono::seconds kChildLimit{30};
constexpr long kRssLimitKib = 512 * 1024;

}  // namespace

TEST(SignalFuzz, EveryFileRefusedWithOneLineOrReadInRange) {
    simtest::ScratchDir scratch("signal_fuzz");
    const std::string& dir = scratch.path();
    ASSERT_FALSE(dir.empty());
    uint64_t seed = env_number("PRLIO_FUZZ_SEED", 1);
    uint64_t inputs = env_number("PRLIO_SIGNAL_FUZZ_INPUTS", 400);
    Generator gen(seed);
    uint64_t accepted = 0, refused = 0, whole = 0, known = 0, crashes = 0, hangs = 0, wrong = 0;
    long peak_kib = 0;
    const std::string config = dir + "/sim.toml";
    for (uint64_t i = 0; i < inputs; ++i) {
        Input in = gen.next();
        whole += in.whole;
        known += in.known != Known::Nothing;
        write_file(dir + "/" + in.name, in.bytes);
        write_file(config, config_for(in.name, in.keys));
        Verdict v = run_child(dir, config, &in, kChildLimit);
        std::string problem = judged(v, kRssLimitKib);
        peak_kib = std::max(peak_kib, v.max_rss_kib);
        if (!v.finished) (v.signal ? crashes : hangs)++;
        else if (v.exit_code == kAccepted) ++accepted;
        else if (v.exit_code == kRefused) ++refused;
        if (!problem.empty() && ++wrong <= 5)
            ADD_FAILURE() << problem << " (input " << i << ", seed " << seed << ", " << in.kind
                          << (in.whole ? ", whole" : ", changed") << ")\nkeys:\n"
                          << in.keys << "file:\n"
                          << simtest::shown(in.bytes, 300);
        unlink((dir + "/" + in.name).c_str());
    }
    printf(
        "signal file fuzz: seed %llu, %llu files (%llu left whole, %llu with a known answer): "
        "%llu accepted, %llu refused, "
        "%llu crashes, %llu hangs, %llu wrong answers; a child grew by %ld KiB at most\n",
        static_cast<unsigned long long>(seed), static_cast<unsigned long long>(inputs),
        static_cast<unsigned long long>(whole), static_cast<unsigned long long>(known),
        static_cast<unsigned long long>(accepted), static_cast<unsigned long long>(refused),
        static_cast<unsigned long long>(crashes), static_cast<unsigned long long>(hangs),
        static_cast<unsigned long long>(wrong), peak_kib);
    EXPECT_EQ(wrong, 0u);
}

// Files of 8 GiB (sparse: a header, then a hole) of every format are
// refused with one line, within the time limit and without reading them
// into memory: a WAV file whose frames are more than a file signal keeps, a
// CSV table and a recording whose first line never ends.
TEST(SignalFuzz, FilesFarBeyondTheLimitsAreRefusedAtOnce) {
    simtest::ScratchDir scratch("signal_fuzz_huge");
    const std::string& dir = scratch.path();
    ASSERT_FALSE(dir.empty());
    const off_t size = off_t{8} << 30;
    std::string wav = "RIFF";
    auto put32 = [](std::string& s, uint32_t v) {
        for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
    };
    put32(wav, 0xffffffffu);
    wav += "WAVEfmt ";
    put32(wav, 16);
    wav += std::string("\x01\x00\x01\x00", 4);  // PCM, one channel
    put32(wav, 44100);
    put32(wav, 88200);
    wav += std::string("\x02\x00\x10\x00", 4);  // 2 bytes a frame, 16 bits
    wav += "data";
    put32(wav, 0xffffffffu);
    struct Case {
        const char* name;
        std::string head;
        std::string keys;
    } cases[] = {
        {"huge.wav", wav, ""},
        {"huge.csv", "v0\n", "rate = 1000\n"},
        {"huge.rec",
         "# prog (pid 1) started 2026-12-18T10:00:00+00:00\n" + std::string(kRecordingHeading) +
             "\n",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir + "/" + c.name;
        write_file(path, c.head);
        if (truncate(path.c_str(), size) != 0) GTEST_SKIP() << "no sparse file of 8 GiB here";
        std::string config = dir + "/sim.toml";
        write_file(config, config_for(c.name, c.keys));
        Verdict v = run_child(dir, config, nullptr, std::chrono::seconds(60));
        EXPECT_EQ(judged(v, 64 * 1024), "");
        EXPECT_EQ(v.exit_code, kRefused) << v.stderr_text;
        printf("%s, 8 GiB: refused in %.2f s, the child grew by %ld KiB: %s", c.name, v.seconds,
               v.max_rss_kib, v.stderr_text.c_str());
        unlink(path.c_str());
    }
}
