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
// Several files may be named for the table; each is printed in turn.  Exit
// status 0 when every file was printed, 1 when one could not be read or
// lacks a chosen channel, 2 for wrong usage.
#include <getopt.h>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cardsim/convert.h"
#include "cardsim/datfile.h"
#include "prlio/prlio.h"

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
#define MODEL_NAME_OF(model_code, name) \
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

// The explanation for a file that is not a data file of the library: the
// text data files of the programs are read as they are.
std::string not_a_datfile(const char* path, const std::string& error) {
    FILE* f = fopen(path, "rb");
    if (!f) return error;
    unsigned char head[64];
    size_t n = fread(head, 1, sizeof head, f);
    fclose(f);
    bool text = n > 0;
    for (size_t i = 0; i < n; ++i)
        if (head[i] < 0x20 && head[i] != '\n' && head[i] != '\r' && head[i] != '\t') text = false;
    if (!text) return error;
    return std::string(path) +
           ": a text file, not a data file of the card library (a program's text data "
           "file reads as it is)";
}

bool print(const char* path, const std::vector<size_t>& chosen, bool csv) {
    std::string error;
    auto dat = cardsim::read_datfile(path, error);
    if (!dat) {
        if (error.find("not a Petrel data file") != std::string::npos)
            error = not_a_datfile(path, error);
        fprintf(stderr, "prlio-datfile: %s\n", error.c_str());
        return false;
    }
    const cardsim::DatHeader& h = dat->header;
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

    const size_t samples = dat->samples.size();
    const double scan_seconds = h.scan_interval / 40e6;
    std::string early;
    if (samples < dat->stored)
        early = "the file ends early: " + std::to_string(dat->stored) + " samples announced, " +
                std::to_string(samples) + " held";

    if (csv) {
        if (!early.empty()) fprintf(stderr, "prlio-datfile: %s: %s\n", path, early.c_str());
        printf("scan,time_s");
        for (size_t c : columns) printf(",CH%zu", c);
        printf("\n");
        for (size_t k = 0; k < samples; k += n) {
            printf("%zu,%.6f", k / n, static_cast<double>(k / n) * scan_seconds);
            for (size_t c : columns) {
                std::optional<double> v;
                if (k + c < samples) v = cardsim::dat_volts(dat->samples[k + c], h.ranges[c]);
                if (v) printf(",%.6f", *v);
                else printf(",");
            }
            printf("\n");
        }
        return true;
    }

    const char* model = model_name(h.card_type);
    printf("# %s: ", path);
    if (model) printf("%s", model);
    else printf("card type %u", static_cast<unsigned>(h.card_type));
    printf(" card %u, ", static_cast<unsigned>(h.card_number));
    if (n == 1) printf("channel 0");
    else printf("channels 0-%zu", n - 1);
    printf(", %zu scans (%zu samples)\n", (samples + n - 1) / n, samples);
    printf("# scan interval %lu ticks (%g scans/s), sample interval %lu ticks\n",
           static_cast<unsigned long>(h.scan_interval),
           h.scan_interval ? 40e6 / h.scan_interval : 0.0,
           static_cast<unsigned long>(h.samp_interval));
    printf("# ranges:");
    for (size_t c = 0; c < n; ++c)
        printf("%s CH%zu %s", c ? "," : "", c, range_name(h.ranges[c]).c_str());
    printf("\n");
    if (!early.empty()) printf("# %s\n", early.c_str());
    printf("%10s %10s", "scan", "time_s");
    for (size_t c : columns) printf("   %7s", ("CH" + std::to_string(c)).c_str());
    printf("\n");
    for (size_t k = 0; k < samples; k += n) {
        printf("%10zu %10.6f", k / n, static_cast<double>(k / n) * scan_seconds);
        // A last scan cut short leaves its missing channels blank.
        for (size_t c : columns) {
            if (k + c >= samples) {
                printf(" %9s", "");
                continue;
            }
            std::optional<double> v = cardsim::dat_volts(dat->samples[k + c], h.ranges[c]);
            if (v) printf(" %9.4f", *v);
            else printf(" %9s", "?");
        }
        printf("\n");
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    static const option long_options[] = {
        {"csv", no_argument, nullptr, 'C'},
        {"channels", required_argument, nullptr, 'c'},
        {"help", no_argument, nullptr, 'h'},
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
    for (int i = optind; i < argc; ++i) {
        if (i > optind) printf("\n");
        ok = print(argv[i], channels, csv) && ok;
    }
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fprintf(stderr, "prlio-datfile: standard output: %s\n", strerror(errno ? errno : EIO));
        return 1;
    }
    return ok ? 0 : 1;
}
