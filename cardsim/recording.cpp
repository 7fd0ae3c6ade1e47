#include "cardsim/recording.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace cardsim {
namespace {

struct Recording {
    FILE* file = nullptr;
    std::mutex lock;
    Recording() {
        const char* path = std::getenv("PRLIO_SIM_RECORD");
        if (!path || !*path) return;
        file = fopen(path, "w");
        if (!file) return;
        setvbuf(file, nullptr, _IOFBF, 1 << 16);
        fprintf(file, "%s\n", kRecordingHeading);
        atexit(flush_recording);
    }
};

Recording& rec() {
    static Recording* r = new Recording;  // kept to the end of the process
    return *r;
}

// The file is made when the library is loaded, so that it exists (with its
// heading) even when nothing is played.
[[maybe_unused]] const bool g_opened = (rec(), true);

}  // namespace

bool recording() { return rec().file != nullptr; }

void record_output(const Card& card, int channel, uint16_t code, Ticks at) {
    Recording& r = rec();
    if (!r.file) return;
    std::lock_guard<std::mutex> hold(r.lock);
    fprintf(r.file, "%.9f %s %d %d %u\n", ticks_to_seconds(at), card.model->name, card.number,
            channel, static_cast<unsigned>(code));
}

void flush_recording() {
    Recording& r = rec();
    if (!r.file) return;
    std::lock_guard<std::mutex> hold(r.lock);
    fflush(r.file);
}

}  // namespace cardsim
