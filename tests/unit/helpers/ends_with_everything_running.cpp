// A process that leaves everything running and ends: input and output
// double-buffered with callbacks that are slow, a group playing from the
// FIFO, a library-written data file still open and a counter counting, then
// exit() from the middle of it all.  Started by the robustness test, which
// checks that it ends cleanly and writes no error.  Exit statuses 10 to 14
// tell which setup step failed.
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "prlio/prlio.h"

namespace {

std::atomic<int> g_events{0};
void slow_handler(int, void*) {
    ++g_events;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}
void slow_plain_handler(int) {
    ++g_events;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

int16_t ai_buf[4096];
int16_t ai_buf2[4096];
uint16_t ao_buf[4096];
uint16_t ao_buf2[4096];
int16_t file_buf[1000];

}  // namespace

int main() {
    // The default cards, no trace file.
    unsetenv("PRLIO_SIM_CONFIG");
    unsetenv("PRLIO_SIM_TRACE");
    int16_t lap = PRL_Register_Card(PRL_CARD_LAPWING, 0);
    int16_t ful = PRL_Register_Card(PRL_CARD_FULMAR, 0);
    if (lap < 0 || ful < 0) _exit(10);
    const uint16_t h = static_cast<uint16_t>(lap), f = static_cast<uint16_t>(ful);
    uint16_t id;
    // Input double-buffered with a callback on every half (a half each 0.2 ms).
    PRL_AI_AsyncDblBufferMode(h, 1);
    PRL_AI_ContBufferSetup(h, ai_buf, 20, &id);
    PRL_AI_ContBufferSetup(h, ai_buf2, 20, &id);
    PRL_AI_EventCallBackEx(h, 1, 1, slow_handler, nullptr);
    if (PRL_AI_ContReadChannel(h, 0, 0, 20, 400, 400, 2) != 0) _exit(11);
    // Output double-buffered with a plain callback, and a group from the FIFO.
    PRL_AO_AsyncDblBufferMode(h, 1);
    PRL_AO_ContBufferSetup(h, ao_buf, 16, &id);
    PRL_AO_ContBufferSetup(h, ao_buf2, 16, &id);
    PRL_AO_EventCallBack(h, 1, 1, slow_plain_handler);
    if (PRL_AO_ContWriteChannel(h, 0, 0, 16, 0, 400, 0, 2) != 0) _exit(12);
    static const uint16_t side_b[1] = {4};
    PRL_AO_Group_Setup(h, 4, 1, side_b);
    PRL_AO_Group_FIFOLoad(h, 4, 1, 16);
    PRL_AO_Group_WFM_Start(h, 4, 0xFFFF, 0, 0, 0, 400, 1);
    // A library-written file still open (in a buffer of its own: the two
    // cards write at the same time), and the counter counting.
    PRL_AI_ContBufferSetup(f, file_buf, 1000, &id);
    if (PRL_AI_ContScanChannelsToFile(f, 0, id, "robustness", 1000, 4000000, 400, 2) != 0)
        _exit(13);
    PRL_GCTR_Setup(f, 0, 1, 0, 0, 0, 0);
    PRL_GCTR_Control(f, 0, 2, 1);
    for (int i = 0; i < 200 && g_events < 20; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (g_events < 2) _exit(14);
    exit(0);
}
