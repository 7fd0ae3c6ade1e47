// prlio-datfile: prints a data file that the card library wrote for a
// program (<base>.dat) as a table of volts, one line per scan.
//
//   prlio-datfile Fulmard.dat
//   # Fulmard.dat: Fulmar card 0, channels 0-3, 1000 scans (4000 samples)
//   # scan interval 320 ticks (125000 scans/s), sample interval 80 ticks
//   # ranges: CH0 +-10 V, CH1 +-10 V, CH2 +-10 V, CH3 +-10 V
//       scan     time_s       CH0       CH1       CH2       CH3
//          0   0.000000    0.0003   -4.9991    2.5000    0.0000
//   ...
//
// Several files may be named; each is printed in turn.  The exit status is
// 1 when a file cannot be read.
#include <cstdio>
#include <string>

#include "cardsim/datfile.h"

namespace {

const char* model_name(uint16_t code) {
    static const char* names[] = {"Curlew", "Fulmar", "Gannet", "Avocet", "Egret",  "Bittern",
                                  "Kestrel", "Lapwing", "Heron", "Ibis",   "Jacana", "Dunlin"};
    return code >= 1 && code <= 12 ? names[code - 1] : nullptr;
}

std::string range_name(uint16_t range) {
    static const char* names[] = {"+-10 V", "+-5 V", "+-2.5 V", "+-1.25 V",
                                  "0-10 V", "0-5 V", "0-2.5 V", "0-1.25 V"};
    if (range >= 1 && range <= 8) return names[range - 1];
    return "range " + std::to_string(range) + " (unknown)";
}

bool print(const char* path) {
    std::string error;
    auto dat = cardsim::read_datfile(path, error);
    if (!dat) {
        fprintf(stderr, "prlio-datfile: %s\n", error.c_str());
        return false;
    }
    const cardsim::DatHeader& h = dat->header;
    size_t n = h.ranges.size();
    size_t samples = dat->samples.size();
    const char* model = model_name(h.card_type);
    printf("# %s: ", path);
    if (model) printf("%s", model);
    else printf("card type %u", static_cast<unsigned>(h.card_type));
    printf(" card %u, channels 0-%zu, %zu scans (%zu samples)\n",
           static_cast<unsigned>(h.card_number), n - 1, (samples + n - 1) / n, samples);
    printf("# scan interval %lu ticks (%g scans/s), sample interval %lu ticks\n",
           static_cast<unsigned long>(h.scan_interval),
           h.scan_interval ? 40e6 / h.scan_interval : 0.0,
           static_cast<unsigned long>(h.samp_interval));
    printf("# ranges:");
    for (size_t c = 0; c < n; ++c)
        printf("%s CH%zu %s", c ? "," : "", c, range_name(h.ranges[c]).c_str());
    printf("\n");
    if (samples < dat->stored)
        printf("# the file ends early: %lu samples announced, %zu held\n",
               static_cast<unsigned long>(dat->stored), samples);
    printf("%10s %10s", "scan", "time_s");
    for (size_t c = 0; c < n; ++c) printf("   %7s", ("CH" + std::to_string(c)).c_str());
    printf("\n");
    for (size_t k = 0; k < samples; k += n) {
        size_t scan = k / n;
        printf("%10zu %10.6f", scan, static_cast<double>(scan) * h.scan_interval / 40e6);
        for (size_t c = 0; c < n && k + c < samples; ++c) {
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
    if (argc < 2) {
        fprintf(stderr, "usage: prlio-datfile FILE.dat ...\n"
                        "prints a data file of the card library as a table of volts\n");
        return 2;
    }
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) printf("\n");
        ok = print(argv[i]) && ok;
    }
    return ok ? 0 : 1;
}
