// prlio-datfile: prints a data file that the card library wrote for a
// program (<base>.dat) as volts, one line per scan: a table with a heading,
// or comma-separated values for spreadsheets and plotting tools.
//
//   prlio-datfile Fulmard.dat
//   # Fulmard.dat: Fulmar card 0, channels 0-3, 1000 scans (4000 samples)
//   # scan interval 320 ticks (125000 scans/s), sample interval 80 ticks
//   # ranges: CH0 +-10 V, CH1 +-10 V, CH2 +-10 V, CH3 +-10 V
//       scan     time_s       CH0       CH1       CH2       CH3
//          0   0.000000    0.0003   -4.9991    2.5000    0.0000
//   ...
//
//   prlio-datfile --csv --channels 0,2 Fulmard.dat
//   scan,time_s,CH0,CH2
//   0,0.000000,0.000305,2.500000
//   ...
//
// The header is read and checked first, and anything that is not a regular
// file is refused before it is read; the samples are then printed as they
// are read, a block at a time, so that memory stays the same whatever the
// file's size.
//
// Several files may be named for the table; each is printed in turn.  Exit
// status 0 when every file was printed, 1 when one could not be read or
// lacks a chosen channel, 2 for wrong usage.
#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cardsim/convert.h"
#include "cardsim/datfile.h"
#include "prlio/prlio.h"

#ifndef PRLIO_TOOLS_VERSION
#define PRLIO_TOOLS_VERSION "1.0.0"
#endif

namespace {

const char kUsage[] =
    "Usage: prlio-datfile [--csv] [--channels LIST] FILE.dat ...\n"
    "Prints a data file that the card library wrote for a program (<base>.dat)\n"
    "as volts, one line per scan.\n"
    "\n"
    "  --csv            comma-separated values: a header line, then one row per\n"
    "                   scan (scan, time_s, then one column per channel); one FILE\n"
    "  --channels LIST  only these channels, in this order: numbers and ranges\n"
    "                   separated by commas, e.g. 0,2 or 1-3 (default: all)\n"
    "  -h, --help       print this help and exit\n"
    "      --version    print the version and exit\n"
    "\n"
    "Exit status: 0 when every file was printed, 1 when a file cannot be read\n"
    "or lacks a chosen channel, 2 for wrong usage.\n";

int usage_error(const std::string& message) {
    fprintf(stderr, "prlio-datfile: %s\nTry 'prlio-datfile --help'.\n", message.c_str());
    return 2;
}

// The model's name from the interface's list of models, or null for a code
// the list does not hold.
const char* model_name(uint16_t code) {
#define MODEL_NAME_OF(model_code, name, ...) \
    if (code == (model_code)) return name;
    PRL_CARD_MODELS(MODEL_NAME_OF)
#undef MODEL_NAME_OF
    return nullptr;
}

std::string range_name(uint16_t range) {
    if (const cardsim::InputRange* r = cardsim::find_input_range(range)) return r->name;
    return "range " + std::to_string(range) + " (unknown)";
}

// Reads a channel list ("0,2", "1-3", "3,0-1"); false with `error` set when
// it is not one.  A channel named twice is an error.
bool parse_channels(const char* text, std::vector<size_t>& out, std::string& error) {
    const std::string list = text;
    size_t at = 0;
    while (true) {
        size_t end = list.find(',', at);
        std::string item = list.substr(at, end == std::string::npos ? std::string::npos : end - at);
        unsigned long first = 0, last = 0;
        char* rest = nullptr;
        bool ok = !item.empty() && isdigit(static_cast<unsigned char>(item[0]));
        if (ok) {
            errno = 0;
            first = last = strtoul(item.c_str(), &rest, 10);
            if (*rest == '-' && isdigit(static_cast<unsigned char>(rest[1])))
                last = strtoul(rest + 1, &rest, 10);
            ok = *rest == '\0' && errno == 0 && first <= last && last <= 0xFFFF;
        }
        if (!ok) {
            error = "--channels: '" + item + "' in '" + list +
                    "' is not a channel or a range of channels (e.g. 0,2 or 1-3)";
            return false;
        }
        for (unsigned long c = first; c <= last; ++c) {
            for (size_t seen : out)
                if (seen == c) {
                    error = "--channels: channel " + std::to_string(c) + " is named twice in '" +
                            list + "'";
                    return false;
                }
            out.push_back(c);
        }
        if (end == std::string::npos) return true;
        at = end + 1;
    }
}

// The most channels a scan of the card library holds; a header that
// declares more is damaged.
constexpr size_t kMaxScanChannels = 256;

// An open data file whose header has been read; the samples are read as
// they are printed, so that memory stays the same whatever the file's size.
struct OpenDatFile {
    FILE* file = nullptr;
    cardsim::DatHeader header;
    uint32_t stored = 0;  // the count the header gives
    uint64_t held = 0;    // samples the file holds, at most `stored`
    ~OpenDatFile() {
        if (file) fclose(file);
    }
};

// True when the first bytes of a file read as text: a program's text data
// file, named where a data file of the library was meant.
bool looks_like_text(const unsigned char* head, size_t n) {
    if (n == 0) return false;
    for (size_t i = 0; i < n; ++i)
        if (head[i] < 0x20 && head[i] != '\n' && head[i] != '\r' && head[i] != '\t') return false;
    return true;
}

// Opens a data file and reads its header, looking at the magic before
// anything else; false with `error` saying why the file cannot be printed.
bool open_datfile(const char* path, OpenDatFile& dat, std::string& error) {
    using namespace cardsim::dat_detail;
    const std::string name = path;
    // Opened without waiting, so that a named pipe or a device is turned
    // away before anything is read from it.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = name + ": " + strerror(errno);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        error = name + ": " + strerror(errno);
        close(fd);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = name + (S_ISDIR(st.st_mode) ? ": a directory" : ": not a regular file") +
                ", not a data file of the card library";
        close(fd);
        return false;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    dat.file = fdopen(fd, "rb");
    if (!dat.file) {
        error = name + ": " + strerror(errno);
        close(fd);
        return false;
    }
    unsigned char head[64];
    size_t n = fread(head, 1, sizeof head, dat.file);
    if (ferror(dat.file)) {
        error = name + ": " + strerror(errno ? errno : EIO);
        return false;
    }
    if (n < sizeof cardsim::kDatMagic ||
        memcmp(head, cardsim::kDatMagic, sizeof cardsim::kDatMagic) != 0) {
        error = looks_like_text(head, n)
                    ? name +
                          ": a text file, not a data file of the card library (a program's "
                          "text data file reads as it is)"
                    : name + ": not a Petrel data file";
        return false;
    }
    if (n < cardsim::kDatFixedHeader) {
        error =
            name + ": damaged header: " + std::to_string(n) + " bytes, a header takes 32 or more";
        return false;
    }
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    const uint16_t channels = u16(head + 12);
    const uint32_t data_at = u32(head + 28);
    if (channels == 0 || channels > kMaxScanChannels) {
        error = name + ": damaged header: it declares " + std::to_string(channels) +
                " channels, a scan holds 1 to " + std::to_string(kMaxScanChannels);
        return false;
    }
    if (data_at != cardsim::kDatFixedHeader + 2u * channels || size < data_at) {
        error = name + ": damaged header";
        return false;
    }
    dat.header.card_type = u16(head + 8);
    dat.header.card_number = u16(head + 10);
    dat.header.scan_interval = u32(head + 16);
    dat.header.samp_interval = u32(head + 20);
    dat.stored = u32(head + 24);
    std::vector<unsigned char> ranges(2u * channels);
    if (fseek(dat.file, static_cast<long>(cardsim::kDatFixedHeader), SEEK_SET) != 0 ||
        fread(ranges.data(), 1, ranges.size(), dat.file) != ranges.size()) {
        error = name + ": damaged header";
        return false;
    }
    for (uint16_t i = 0; i < channels; ++i) dat.header.ranges.push_back(u16(&ranges[2 * i]));
    dat.held = std::min<uint64_t>((size - data_at) / 2, dat.stored);
    return true;
}

// Output gathered in a large block and written out whole; the first write
// that fails stops the printing.
class Out {
public:
    Out() { buf_.resize(kSize); }
    ~Out() { flush(); }
    // Room for at least `n` more bytes; false once a write has failed.
    bool reserve(size_t n) {
        if (used_ + n > kSize) flush();
        return ok_;
    }
    char* at() { return buf_.data() + used_; }
    void advance(size_t n) { used_ += n; }
    void put(const char* s, size_t n) {
        if (!reserve(n)) return;
        memcpy(at(), s, n);
        used_ += n;
    }
    void put(char c) { put(&c, 1); }
    bool flush() {
        errno = 0;
        if (used_ && ok_ && fwrite(buf_.data(), 1, used_, stdout) != used_) {
            ok_ = false;
            error_ = errno ? errno : EIO;
        }
        used_ = 0;
        return ok_;
    }
    bool ok() const { return ok_; }
    // The system's reason for the failed write.
    int error() const { return error_; }

private:
    static constexpr size_t kSize = 1 << 18;
    std::vector<char> buf_;
    size_t used_ = 0;
    bool ok_ = true;
    int error_ = 0;
};

// Writes an unsigned number in decimal, right-aligned in `width` (0: as
// long as it is); returns the bytes written.
size_t put_unsigned(char* p, uint64_t v, int width) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    int pad = width > n ? width - n : 0;
    memset(p, ' ', static_cast<size_t>(pad));
    for (int i = 0; i < n; ++i) p[pad + i] = digits[n - 1 - i];
    return static_cast<size_t>(pad + n);
}

// A time of 0 or more as printf's "%<width>.6f" writes it.  The number is
// rounded by hand where the sixth decimal is plain, which is nearly always:
// x * 1e6 below 2^31 is within 2^-22 of the exact product, so a fraction
// further than 1e-6 from one half rounds as the exact value does.  Nearer
// to a half, or larger, printf decides.
size_t put_seconds(char* p, double x, int width) {
    const double y = x * 1e6;
    if (y >= 0 && y < 2147483648.0) {
        const double whole = floor(y);
        const double frac = y - whole;
        if (fabs(frac - 0.5) > 1e-6) {
            const uint64_t micro = static_cast<uint64_t>(whole) + (frac > 0.5 ? 1 : 0);
            char text[24];
            size_t n = put_unsigned(text, micro / 1000000, 0);
            text[n++] = '.';
            uint64_t f = micro % 1000000;
            for (int i = 5; i >= 0; --i, f /= 10) text[n + i] = static_cast<char>('0' + f % 10);
            n += 6;
            size_t pad = width > static_cast<int>(n) ? static_cast<size_t>(width) - n : 0;
            memset(p, ' ', pad);
            memcpy(p + pad, text, n);
            return pad + n;
        }
    }
    return static_cast<size_t>(snprintf(p, 40, "%*.6f", width, x));
}

// The time of a scan, the product rounded once to a double.  The x87 unit
// of 32-bit x86 would keep it in extended precision and round it twice,
// which a few times in a million gives the next double down: fma rounds it
// once, as the 64-bit build's multiplication does, so that both builds
// print the same times.
inline double scan_time(uint64_t index, double scan_seconds) {
#if defined(__i386__)
    return std::fma(static_cast<double>(index), scan_seconds, 0.0);
#else
    return static_cast<double>(index) * scan_seconds;
#endif
}

// The text of each code of one channel's range as a column of the table
// (" %9.4f") or of the CSV (",%.6f"), made by printf on first use and kept:
// a file has at most 65 536 codes a range, printed many times each.
class VoltsColumn {
public:
    VoltsColumn(uint16_t range, bool csv) : range_(range), csv_(csv) {}
    uint16_t range() const { return range_; }
    bool csv() const { return csv_; }
    // The text of a code: a pointer and its length.
    const char* text(int16_t code, size_t& length) {
        const size_t i = static_cast<uint16_t>(code);
        if (length_.empty()) {
            length_.assign(65536, 0);
            text_.resize(65536 * kWidth);
        }
        char* slot = &text_[i * kWidth];
        if (!length_[i]) {
            std::optional<double> v = cardsim::dat_volts(code, range_);
            int n;
            if (csv_) n = v ? snprintf(slot, kWidth, ",%.6f", *v) : snprintf(slot, kWidth, ",");
            else n = v ? snprintf(slot, kWidth, " %9.4f", *v) : snprintf(slot, kWidth, " %9s", "?");
            length_[i] = static_cast<unsigned char>(n);
        }
        length = length_[i];
        return slot;
    }

private:
    static constexpr size_t kWidth = 24;
    uint16_t range_;
    bool csv_;
    std::vector<unsigned char> length_;
    std::vector<char> text_;
};

// Prints the samples, scan after scan, reading the file a block at a time.
// False when the output could not be written; `cut` is set when the file
// held fewer samples than it did when it was opened.
bool print_scans(OpenDatFile& dat, const std::vector<size_t>& columns, bool csv, Out& out,
                 bool& cut) {
    const cardsim::DatHeader& h = dat.header;
    const size_t n = h.ranges.size();
    const double scan_seconds = h.scan_interval / 40e6;
    // One text table per range (and form) in use.
    std::vector<std::unique_ptr<VoltsColumn>> tables;
    std::vector<VoltsColumn*> column_of(columns.size());
    for (size_t i = 0; i < columns.size(); ++i) {
        const uint16_t range = h.ranges[columns[i]];
        VoltsColumn* found = nullptr;
        for (auto& t : tables)
            if (t->range() == range) found = t.get();
        if (!found) {
            tables.push_back(std::make_unique<VoltsColumn>(range, csv));
            found = tables.back().get();
        }
        column_of[i] = found;
    }
    // Whole scans a block, so that a scan never straddles two reads.
    const size_t scans_a_block = std::max<size_t>(1, 32768 / n);
    std::vector<unsigned char> block(2 * n * scans_a_block);
    std::vector<int16_t> scan(n);
    const size_t line_room = 48 + 24 * columns.size();
    uint64_t left = dat.held;
    uint64_t index = 0;
    while (left > 0) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(left, block.size() / 2));
        const size_t got = fread(block.data(), 2, want, dat.file);
        if (got == 0) {
            cut = true;
            break;
        }
        left -= got;
        for (size_t k = 0; k < got; k += n, ++index) {
            const size_t in_scan = std::min(n, got - k);
            if (!out.reserve(line_room)) return false;
            char* p = out.at();
            char* const line = p;
            if (csv) {
                p += put_unsigned(p, index, 0);
                *p++ = ',';
                p += put_seconds(p, scan_time(index, scan_seconds), 0);
            } else {
                p += put_unsigned(p, index, 10);
                *p++ = ' ';
                p += put_seconds(p, scan_time(index, scan_seconds), 10);
            }
            for (size_t i = 0; i < columns.size(); ++i) {
                const size_t c = columns[i];
                // A last scan cut short leaves its missing channels blank.
                if (c >= in_scan) {
                    if (csv) {
                        *p++ = ',';
                    } else {
                        memset(p, ' ', 10);
                        p += 10;
                    }
                    continue;
                }
                const unsigned char* s = &block[2 * (k + c)];
                size_t length;
                const char* text =
                    column_of[i]->text(static_cast<int16_t>(cardsim::dat_detail::u16(s)), length);
                memcpy(p, text, length);
                p += length;
            }
            *p++ = '\n';
            out.advance(static_cast<size_t>(p - line));
        }
        if (got < want) {
            cut = true;
            break;
        }
    }
    return out.ok();
}

bool print(const char* path, const std::vector<size_t>& chosen, bool csv, Out& out) {
    std::string error;
    OpenDatFile dat;
    if (!open_datfile(path, dat, error)) {
        fprintf(stderr, "prlio-datfile: %s\n", error.c_str());
        return false;
    }
    const cardsim::DatHeader& h = dat.header;
    const size_t n = h.ranges.size();
    std::vector<size_t> columns = chosen;
    if (columns.empty())
        for (size_t c = 0; c < n; ++c) columns.push_back(c);
    for (size_t c : columns)
        if (c >= n) {
            std::string held = n == 1 ? "channel 0" : "channels 0-" + std::to_string(n - 1);
            fprintf(stderr, "prlio-datfile: %s: no channel %zu (the file holds %s)\n", path, c,
                    held.c_str());
            return false;
        }

    const uint64_t samples = dat.held;
    std::string early;
    if (samples < dat.stored)
        early = "the file ends early: " + std::to_string(dat.stored) + " samples announced, " +
                std::to_string(samples) + " held";

    char line[256];
    if (csv) {
        if (!early.empty()) fprintf(stderr, "prlio-datfile: %s: %s\n", path, early.c_str());
        out.put("scan,time_s", 11);
        for (size_t c : columns)
            out.put(line, static_cast<size_t>(snprintf(line, sizeof line, ",CH%zu", c)));
        out.put('\n');
    } else {
        std::string heading = "# " + std::string(path) + ": ";
        if (const char* model = model_name(h.card_type)) heading += model;
        else heading += "card type " + std::to_string(h.card_type);
        heading += " card " + std::to_string(h.card_number) + ", ";
        heading += n == 1 ? "channel 0" : "channels 0-" + std::to_string(n - 1);
        heading += ", " + std::to_string((samples + n - 1) / n) + " scans (" +
                   std::to_string(samples) + " samples)\n";
        out.put(heading.data(), heading.size());
        int len = snprintf(line, sizeof line,
                           "# scan interval %lu ticks (%g scans/s), sample interval %lu ticks\n",
                           static_cast<unsigned long>(h.scan_interval),
                           h.scan_interval ? 40e6 / h.scan_interval : 0.0,
                           static_cast<unsigned long>(h.samp_interval));
        out.put(line, static_cast<size_t>(len));
        std::string ranges = "# ranges:";
        for (size_t c = 0; c < n; ++c)
            ranges += std::string(c ? "," : "") + " CH" + std::to_string(c) + " " +
                      range_name(h.ranges[c]);
        ranges += "\n";
        out.put(ranges.data(), ranges.size());
        if (!early.empty()) {
            std::string note = "# " + early + "\n";
            out.put(note.data(), note.size());
        }
        out.put(line,
                static_cast<size_t>(snprintf(line, sizeof line, "%10s %10s", "scan", "time_s")));
        for (size_t c : columns)
            out.put(line, static_cast<size_t>(snprintf(line, sizeof line, "   %7s",
                                                       ("CH" + std::to_string(c)).c_str())));
        out.put('\n');
    }
    bool cut = false;
    if (!print_scans(dat, columns, csv, out, cut)) return true;  // reported by main
    if (cut) {
        fprintf(stderr, "prlio-datfile: %s: the file became shorter while it was read\n", path);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    static const option long_options[] = {
        {"csv", no_argument, nullptr, 'C'},
        {"channels", required_argument, nullptr, 'c'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    bool csv = false;
    bool channels_given = false;
    std::vector<size_t> channels;
    opterr = 0;
    int opt;
    while ((opt = getopt_long(argc, argv, "h", long_options, nullptr)) != -1) {
        switch (opt) {
            case 'h': fputs(kUsage, stdout); return fflush(stdout) == 0 ? 0 : 1;
            case 'V':
                printf("prlio-datfile %s\n", PRLIO_TOOLS_VERSION);
                return fflush(stdout) == 0 ? 0 : 1;
            case 'C': csv = true; break;
            case 'c': {
                std::string error;
                if (channels_given) return usage_error("--channels is given twice");
                channels_given = true;
                if (!parse_channels(optarg, channels, error)) return usage_error(error);
                break;
            }
            default: {
                const char* given = argv[optind - 1];
                if (optopt == 'c') return usage_error("--channels needs a list of channels");
                return usage_error(std::string("unknown option '") + given + "'");
            }
        }
    }
    if (optind >= argc) return usage_error("no data file named");
    if (csv && argc - optind > 1) return usage_error("--csv prints one file; name one");

    bool ok = true;
    Out out;
    for (int i = optind; i < argc && out.ok(); ++i) {
        if (i > optind) out.put('\n');
        ok = print(argv[i], channels, csv, out) && ok;
    }
    errno = 0;
    if (!out.flush()) {
        fprintf(stderr, "prlio-datfile: standard output: %s\n", strerror(out.error()));
        return 1;
    }
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fprintf(stderr, "prlio-datfile: standard output: %s\n", strerror(errno ? errno : EIO));
        return 1;
    }
    return ok ? 0 : 1;
}
