// A storm of library calls from several threads for a bounded time: random
// calls with random handles (live, released, never given), random arguments
// and null pointers, registrations and releases, and callbacks that call
// back into the library on their own card and on others, releases included.
// The process must stay alive, no call may hang, and (under the thread
// sanitizer) no data race may show.
//
// A second storm releases cards from callbacks, their own and other cards',
// frees each registration's buffers as soon as its release has returned, or
// registers the card again with the same buffers as soon as the library
// lets it: nothing of a released card may touch its buffers once the
// release has returned, nor once the card can be registered again (under
// the address sanitizer a use after free, under the thread sanitizer a race
// with the free or with the new registration's card).
//
// PRLIO_STORM_SECONDS sets how long the storm lasts (default 3 s);
// PRLIO_STORM_THREADS how many threads make calls (default 6).
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "prlio/prlio.h"
#include "prlio/sim.h"
#include "sim_fixture.h"

namespace {

// Twenty times real time makes the cards' events come thick and fast.
// Under ThreadSanitizer the process runs many times slower, and at that
// pace sixteen cards converting every microsecond would fall ever further
// behind their own clock: there the storm runs at real time.
#if defined(__SANITIZE_THREAD__)
#define STORM_TIME_SCALE "1.0"
#else
#define STORM_TIME_SCALE "20.0"
#endif
const char* kConfig = "time_scale = " STORM_TIME_SCALE R"(
[trigger]
first = 0.01
period = 0.05
)";

// Constructed before main, so the configuration is in place before the first library call. kConfig
// is a constant-initialized pointer and is valid by then. The constructor cannot fail a test, so
// the test asks ready() first.
const simtest::SimEnvironment g_environment("call_storm_test", kConfig);

using Clock = std::chrono::steady_clock;

// Reads a positive number from the environment. An unset, empty, zero, negative or NaN value gives
// the fallback, and so does text after the number.
double env_number(const char* name, double fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    char* end = nullptr;
    double d = std::strtod(v, &end);
    // The end pointer must have reached the terminator: "2.5" gives 2.5, but "5s" stops at the s
    // and gives the fallback.
    return end && *end == '\0' && d > 0 ? d : fallback;
}

// The cards of the storm: four models, four numbers each.  Every card has
// input buffers of its own (the library writes them), so that two cards
// never write the same memory; the output codes are shared and only read.
constexpr std::array<uint16_t, 4> kModels = {PRL_CARD_FULMAR, PRL_CARD_GANNET, PRL_CARD_KESTREL,
                                             PRL_CARD_LAPWING};
// In samples. The largest size passed to PRL_AI_ContBufferSetup is this same constant, so a
// registered size never exceeds the array behind it. kAoSize plays the same part for the output
// codes.
constexpr uint32_t kAiSize = 1024;
constexpr uint32_t kAoSize = 4096;

// One card of the storm. type and number are written before the workers start and only read
// afterwards, so they need no lock. The slots are static, so a Slot pointer handed to the library
// as a callback argument stays valid however late the callback comes.
struct Slot {
    uint16_t type = 0;
    uint16_t number = 0;
    // The handle last given out for this slot, or -1 before the first registration. A release
    // leaves it in place on purpose: that is how later calls come to use released handles.
    std::atomic<int> handle{-1};
    int16_t ai[2][kAiSize];
};
std::array<Slot, 16> g_slots;
// Filled before the first worker starts and never written again, which is what lets all cards read
// it at once.
uint16_t g_codes[2][kAoSize];
// The slot of every handle given out, so that input buffers are registered
// only with their own card.
std::array<std::atomic<int>, 0x8000> g_slot_of;
// Also taken for handles of 0x8000 and above, which lie outside g_slot_of.
int16_t g_spare[2][kAiSize];  // for handles never given out

// Counts every random call, those made from inside callbacks included.
std::atomic<uint64_t> g_calls{0};
// Counts callback invocations, not the calls made from them: one invocation makes zero, one or two
// calls.
std::atomic<uint64_t> g_callback_calls{0};
std::atomic<uint64_t> g_registrations{0};
// Only releases that returned 0; releasing a dead or invented handle is not counted.
std::atomic<uint64_t> g_releases{0};
std::atomic<bool> g_stop{false};

// A source of random choices for one thread. The generator has no lock, so an Rng must never be
// shared between threads; each worker and each callback thread keeps its own.
struct Rng {
    std::mt19937 gen;
    explicit Rng(uint32_t seed) : gen(seed) {}
    // Gives 0 to n - 1; n must not be 0.
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(gen() % n); }
    // chance(3) is true for the draws 0, 1 and 2 out of 0 to 99, so 3 % of the time.
    bool chance(int percent) { return below(100) < static_cast<uint32_t>(percent); }
    template <class T>
    T pick(std::initializer_list<T> values) {
        // Repeating a value weights it: {1, 1, 2} gives 1 two times in three. The list must not be
        // empty.
        return *(values.begin() + below(static_cast<uint32_t>(values.size())));
    }
};

Slot& any_slot(Rng& r) { return g_slots[r.below(g_slots.size())]; }

// A handle: mostly of a card of the storm (live or released), sometimes one
// never given out.
uint16_t any_handle(Rng& r, const Slot& s) {
    // Draws 0 to 5 take the slot's own handle, 6 to 8 that of a random slot, and 9 none: 60, 30
    // and 10 %. A slot not yet registered also yields -1 and so falls through to an invented
    // handle.
    int pick = static_cast<int>(r.below(10));
    int h = pick < 6 ? s.handle.load() : pick < 9 ? any_slot(r).handle.load() : -1;
    // 0x7FFF is the largest value a non-negative int16_t handle can have; 0x8000 and 0xFFFF are
    // negative when read as int16_t, which a successful registration never returns.
    if (h < 0) h = r.pick<int>({0x7FFF, 0x8000, 0xFFFF});
    return static_cast<uint16_t>(h);
}

// Swaps the pointer for null in 3 % of calls, so most calls get past the null check and reach the
// code behind it.
template <class T>
T* maybe_null(Rng& r, T* p) {
    return r.chance(3) ? nullptr : p;
}

// Declared ahead because the table in operations() refers to the callbacks, while the callbacks
// reach that table again through random_call().
void storm_callback(int event, void* arg);
void storm_plain_callback(int event);

// Sets the state of one card: the input and output configuration words
// keep delays and counts small, so that every synchronous start and every
// clear at the end of a pass ends within a fraction of a second.
using Op = std::function<int(Rng&, uint16_t, Slot&)>;

// Registration and release, made far less often than the other calls: a
// handle is never given out twice, and the process has 32767 of them.
const std::vector<Op>& registrations() {
    // Built once by whichever thread comes first; the language makes the others wait for it. After
    // that the table is only read, so the threads share it without a lock.
    static const std::vector<Op> ops = {
        [](Rng& r, uint16_t, Slot& s) {
            // One time in ten the model is not the slot's, and one time in twenty the number is 7,
            // outside the 0 to 3 that the slots use.
            int16_t h = PRL_Register_Card(r.chance(90) ? s.type : r.pick<uint16_t>({0, 13, 0xFFFF}),
                                          r.chance(95) ? s.number : 7);
            if (h >= 0) {
                ++g_registrations;
                // Stored before the handle is published in the slot. In the other order a second
                // thread could pick up the new handle, find no slot for it and register a spare
                // buffer with a live card.
                g_slot_of[static_cast<size_t>(h)] = static_cast<int>(&s - g_slots.data());
                s.handle = h;
            }
            return int{h};
        },
        [](Rng&, uint16_t h, Slot&) {
            int st = PRL_Release_Card(h);
            if (st == 0) ++g_releases;
            return st;
        },
    };
    return ops;
}

const std::vector<Op>& operations() {
    static const std::vector<Op> ops = {
        // Single-point input and output, digital ports.
        [](Rng& r, uint16_t h, Slot&) {
            return int{PRL_AI_CH_Config(h, r.pick<uint16_t>({0, 3, 15, 16, 0xFFFF}),
                                        r.pick<uint16_t>({0, 1, 2, 5, 9}))};
        },
        [](Rng& r, uint16_t h, Slot&) {
            int16_t code;
            return int{PRL_AI_ReadChannel(h, r.pick<uint16_t>({0, 1, 16}), maybe_null(r, &code))};
        },
        [](Rng& r, uint16_t h, Slot&) {
            double v;
            return int{PRL_AI_VReadChannel(h, r.pick<uint16_t>({0, 2, 0xFFFF}), maybe_null(r, &v))};
        },
        [](Rng& r, uint16_t h, Slot&) {
            static const uint16_t list[4] = {0, 1, 2, 3};
            int16_t codes[4];
            return r.chance(50) ? int{PRL_AI_ScanReadChannels(h, r.pick<uint16_t>({0, 1, 4}), list,
                                                              maybe_null(r, codes))}
                                : int{PRL_AI_SimuReadChannel(h, r.pick<uint16_t>({1, 4}),
                                                             maybe_null(r, list), codes)};
        },
        [](Rng& r, uint16_t h, Slot&) {
            return int{PRL_AO_CH_Config(h, r.pick<uint16_t>({0, 1, 8, 0xFFFF}),
                                        r.pick<uint16_t>({0, 1, 2}), 0,
                                        r.pick<double>({10.0, 5.0, 0.0, NAN, 11.0}))};
        },
        [](Rng& r, uint16_t h, Slot&) {
            return r.chance(50) ? int{PRL_AO_WriteChannel(h, r.pick<uint16_t>({0, 1, 7}),
                                                          r.pick<uint16_t>({0, 2048, 0xFFFF}))}
                                : int{PRL_AO_VWriteChannel(
                                      h, r.pick<uint16_t>({0, 1}),
                                      r.pick<double>({1.0, -10.0, 1e9, NAN, INFINITY}))};
        },
        [](Rng& r, uint16_t h, Slot&) {
            return int{
                PRL_AO_SimuWriteChannel(h, r.pick<uint16_t>({0, 2, 9}), maybe_null(r, g_codes[0]))};
        },
        [](Rng& r, uint16_t h, Slot&) {
            return int{
                PRL_DIO_PortConfig(h, r.pick<uint16_t>({0, 1, 2, 5}), r.pick<uint16_t>({1, 2, 3}))};
        },
        [](Rng& r, uint16_t h, Slot&) {
            uint32_t v;
            return int{PRL_DI_ReadPort(h, r.pick<uint16_t>({0, 1, 4, 9}), maybe_null(r, &v))};
        },
        [](Rng& r, uint16_t h, Slot&) {  // edges on bit 0 of port A trigger the card
            return int{PRL_DO_WritePort(h, r.pick<uint16_t>({0, 0, 2, 6}), r.below(2))};
        },
        // Counters and calibration.
        [](Rng& r, uint16_t h, Slot&) {
            uint16_t n = r.pick<uint16_t>({0, 1, 2});
            switch (r.below(5)) {
                case 0: return int{PRL_GCTR_Reset(h, n)};
                case 1:
                    return int{PRL_GCTR_Setup(h, n, static_cast<uint16_t>(r.below(10)),
                                              r.pick<uint16_t>({0, 4, 8, 12, 0xFFFF}), r.below(4),
                                              r.pick<uint16_t>({0, 1, 100, 0xFFFF}),
                                              r.pick<uint16_t>({0, 1, 100, 0xFFFF}))};
                case 2:
                    return int{
                        PRL_GCTR_Control(h, n, static_cast<uint16_t>(r.below(4)), r.below(3))};
                case 3: {
                    uint32_t v;
                    return int{PRL_GCTR_Read(h, n, maybe_null(r, &v))};
                }
                default: {
                    uint16_t v;
                    return int{PRL_GCTR_Status(h, n, maybe_null(r, &v))};
                }
            }
        },
        [](Rng& r, uint16_t h, Slot&) {
            if (r.chance(90)) {
                float a, b, c, d;
                return int{Plover_Acquire_DA_Error(h, r.below(9), r.below(3), &a,
                                                   maybe_null(r, &b))} +
                       int{Fulmar_Acquire_AD_Error(h, &a, &b, &c, maybe_null(r, &d))};
            }
            return int{PRL_DB_Auto_Calibration_ALL(h)};  // 3 s of card time
        },
        // Analog input.
        [](Rng& r, uint16_t h, Slot&) {
            uint32_t trig =
                r.pick<uint32_t>({0, 1, 2, 0x0a, 0x1a, 0x12, 0x82, 0x81, 0x10a, 0xFFFFFFFF});
            return int{PRL_AI_Config(
                h, r.pick<uint16_t>({0, 0x40, 0xFFFF}), trig, r.pick<uint32_t>({0, 1, 100, 1000}),
                r.pick<uint32_t>({0, 1, 2}), 0, static_cast<uint16_t>(r.below(3)))};
        },
        [](Rng& r, uint16_t h, Slot&) {
            return int{PRL_AIO_Config(h, r.below(2), static_cast<uint16_t>(r.below(6) << 8),
                                      r.pick<uint16_t>({0, 128, 200, 300}),
                                      r.pick<uint16_t>({0, 100, 128}))};
        },
        [](Rng& r, uint16_t h, Slot&) { return int{PRL_AI_AsyncDblBufferMode(h, r.below(3))}; },
        [](Rng& r, uint16_t h, Slot&) {
            uint16_t id;
            uint32_t size = r.pick<uint32_t>({16, 64, kAiSize});
            int slot = h < g_slot_of.size() ? g_slot_of[h].load() : -1;
            int16_t* buf = slot >= 0 ? g_slots[static_cast<size_t>(slot)].ai[r.below(2)]
                                     : g_spare[r.below(2)];
            return int{PRL_AI_ContBufferSetup(h, maybe_null(r, buf), size, maybe_null(r, &id))};
        },
        [](Rng&, uint16_t h, Slot&) { return int{PRL_AI_ContBufferReset(h)}; },
        [](Rng& r, uint16_t h, Slot&) {
            // Synchronous runs short, asynchronous ones of any length.
            bool sync = r.chance(20);
            uint32_t count = sync ? r.pick<uint32_t>({1, 16, 64})
                                  : r.pick<uint32_t>({0, 1, 16, 64, 1024, 5000});
            uint32_t interval = sync ? r.pick<uint32_t>({40, 400})
                                     : r.pick<uint32_t>({0, 39, 40, 400, 40000, 0xFFFFFFFF});
            uint16_t mode = sync ? PRL_SYNCH_OP
                                 : r.pick<uint16_t>({PRL_ASYNCH_OP, PRL_ASYNCH_OP, 3});
            switch (r.below(4)) {
                case 0:
                    return int{PRL_AI_ContReadChannel(h, r.pick<uint16_t>({0, 1, 16}), r.below(3),
                                                      count, interval, interval, mode)};
                case 1:
                    return int{PRL_AI_ContScanChannels(h, r.pick<uint16_t>({0, 3}), r.below(2),
                                                       count / 4, interval * 4, interval, mode)};
                case 2: {
                    static const uint16_t list[2] = {1, 0};
                    return int{PRL_AI_ContReadMultiChannels(h, 2, maybe_null(r, list), 0, count / 2,
                                                            interval * 2, interval, mode)};
                }
                default:
                    return int{PRL_AI_ContScanChannelsToFile(h, 0, 0, maybe_null(r, "storm"), count,
                                                             interval, interval, mode)};
            }
        },
        [](Rng& r, uint16_t h, Slot&) {
            uint32_t a, b;
            uint16_t blk;
            switch (r.below(7)) {
                case 0: return int{PRL_AI_AsyncCheck(h, maybe_null(r, &a), &b)};
                case 1: return int{PRL_AI_AsyncClear(h, &a, maybe_null(r, &b))};
                case 2: return int{PRL_AI_AsyncDblBufferHalfReady(h, &a, maybe_null(r, &b))};
                case 3: return int{PRL_AI_AsyncDblBufferHandled(h)};
                case 4: return int{PRL_AI_AsyncDblBufferToFile(h)};
                case 5:
                    return int{PRL_AI_AsyncDblBufferOverrun(h, r.below(3), maybe_null(r, &blk))};
                default: return int{PRL_AI_AsyncReTrigNextReady(h, &a, &b, maybe_null(r, &blk))};
            }
        },
        [](Rng& r, uint16_t h, Slot&) {
            int16_t* p;
            uint32_t n;
            return int{PRL_AI_GetActiveBuffer(h, maybe_null(r, &p), &n)};
        },
        [](Rng& r, uint16_t h, Slot& s) {
            uint16_t event = static_cast<uint16_t>(r.below(4));
            if (r.chance(40))
                return int{PRL_AI_EventCallBackEx(h, PRL_EVT_REMOVE, event, nullptr, nullptr)};
            return int{PRL_AI_EventCallBackEx(h, r.pick<uint16_t>({1, 1, 2}), event,
                                              r.chance(95) ? storm_callback : nullptr, &s)};
        },
        // Analog output.
        [](Rng& r, uint16_t h, Slot&) {
            uint32_t trig = r.pick<uint32_t>({0, 2, 6, 0x22, 0x26, 0x20, 0xFFFF});
            return int{PRL_AO_Config(h, r.pick<uint16_t>({0, 4, 8, 0x10, 0xFFFF}), trig,
                                     r.pick<uint32_t>({0, 1, 2}), r.pick<uint32_t>({0, 40, 1000}),
                                     0, static_cast<uint16_t>(r.below(3)))};
        },
        [](Rng& r, uint16_t h, Slot&) { return int{PRL_AO_AsyncDblBufferMode(h, r.below(3))}; },
        [](Rng& r, uint16_t h, Slot&) {
            uint16_t id;
            return int{PRL_AO_ContBufferSetup(h, maybe_null(r, g_codes[r.below(2)]),
                                              r.pick<uint32_t>({1, 16, kAoSize}),
                                              maybe_null(r, &id))};
        },
        [](Rng&, uint16_t h, Slot&) { return int{PRL_AO_ContBufferReset(h)}; },
        [](Rng& r, uint16_t h, Slot&) {
            bool sync = r.chance(15);
            uint32_t count = sync ? r.pick<uint32_t>({1, 16, 64})
                                  : r.pick<uint32_t>({0, 1, 16, 1024, 4096});
            uint32_t iterations = sync ? r.pick<uint32_t>({1, 2}) : r.pick<uint32_t>({0, 1, 5});
            uint32_t interval = sync ? r.pick<uint32_t>({40, 400})
                                     : r.pick<uint32_t>({39, 40, 400, 40000});
            uint16_t mode = sync ? PRL_SYNCH_OP : PRL_ASYNCH_OP;
            static const uint16_t list[2] = {0, 1};
            if (r.chance(50))
                return int{PRL_AO_ContWriteChannel(h, r.pick<uint16_t>({0, 1, 9}), r.below(3),
                                                   count, iterations, interval, r.below(100),
                                                   mode)};
            return int{PRL_AO_ContWriteMultiChannels(h, r.pick<uint16_t>({1, 2}),
                                                     maybe_null(r, list), 0, count / 2, iterations,
                                                     interval, 0, mode)};
        },
        [](Rng& r, uint16_t h, Slot&) {
            uint32_t a, b;
            switch (r.below(3)) {
                case 0: return int{PRL_AO_AsyncCheck(h, &a, maybe_null(r, &b))};
                case 1:
                    return int{
                        PRL_AO_AsyncClear(h, maybe_null(r, &a), r.pick<uint16_t>({0, 1, 1, 2}))};
                default: return int{PRL_AO_AsyncDblBufferHalfReady(h, maybe_null(r, &a))};
            }
        },
        [](Rng& r, uint16_t h, Slot& s) {
            uint16_t event = static_cast<uint16_t>(r.below(8));
            if (r.chance(40))
                return int{PRL_AO_EventCallBackEx(h, PRL_EVT_REMOVE, event, nullptr, nullptr)};
            if (r.chance(50)) return int{PRL_AO_EventCallBack(h, 1, event, storm_plain_callback)};
            return int{PRL_AO_EventCallBackEx(h, 1, event, storm_callback, &s)};
        },
        // Output groups.
        [](Rng& r, uint16_t h, Slot&) {
            static const uint16_t a[4] = {0, 1, 2, 3}, b[2] = {4, 5}, ab[3] = {0, 4, 7};
            switch (r.below(3)) {
                case 0: return int{PRL_AO_Group_Setup(h, 0, r.pick<uint16_t>({1, 4, 5}), a)};
                case 1: return int{PRL_AO_Group_Setup(h, 4, 2, b)};
                default: return int{PRL_AO_Group_Setup(h, 8, 3, maybe_null(r, ab))};
            }
        },
        [](Rng& r, uint16_t h, Slot&) {
            return int{PRL_AO_Group_FIFOLoad(h, r.pick<uint16_t>({0, 4, 8, 1}), r.below(3),
                                             r.pick<uint32_t>({0, 16, 1024, 5000}))};
        },
        [](Rng& r, uint16_t h, Slot&) {
            return int{PRL_AO_Group_WFM_Start(
                h, r.pick<uint16_t>({0, 4, 8}), r.pick<uint32_t>({0, 1, 0xFFFF}), r.below(2),
                r.pick<uint32_t>({0, 16, 512}), r.pick<uint32_t>({0, 1, 3}),
                r.pick<uint32_t>({0, 40, 400, 40000}), r.below(2))};
        },
        [](Rng& r, uint16_t h, Slot&) {
            uint8_t fin;
            uint32_t n;
            uint16_t g = r.pick<uint16_t>({0, 4, 8});
            if (r.chance(50))
                return int{PRL_AO_Group_WFM_AsyncCheck(h, g, maybe_null(r, &fin), &n)};
            return int{
                PRL_AO_Group_WFM_AsyncClear(h, g, maybe_null(r, &n), r.pick<uint16_t>({0, 1, 2}))};
        },
        // A test moving time on, as sim.h lets it (refused on the real
        // clock); from a callback too.
        [](Rng& r, uint16_t, Slot&) {
            return int{PRLSIM_Advance(r.pick<double>({0, 1e-6, 1e-4, 2e-3}))};
        },
    };
    return ops;
}

int random_call(Rng& r, Slot& s) {
    const auto& ops = r.below(1000) < 3 ? registrations() : operations();
    const Op& op = ops[r.below(static_cast<uint32_t>(ops.size()))];
    // Counted before the call, so a call that never returns is included.
    ++g_calls;
    return op(r, any_handle(r, s), s);
}

// From inside a callback: a few calls on the callback's own card or another,
// releases and removals included.
void callback_calls(Slot* own) {
    // Callbacks may arrive on threads this test did not create, so the generator is made on a
    // thread's first callback and seeded from its id.
    thread_local Rng rng(
        static_cast<uint32_t>(std::hash<std::thread::id>()(std::this_thread::get_id())));
    ++g_callback_calls;
    // Once the storm is over, a callback returns without calling the library, so late events start
    // no new work during the shutdown.
    if (g_stop) return;
    int n = static_cast<int>(rng.below(3));
    // Six in ten calls go to the callback's own slot, the rest to a random one. Any of them may
    // release the card whose callback is still running.
    for (int i = 0; i < n; ++i) random_call(rng, own && rng.chance(60) ? *own : any_slot(rng));
}

// The argument must be a Slot; the entries that register this callback pass the address of one.
void storm_callback(int, void* arg) { callback_calls(static_cast<Slot*>(arg)); }
void storm_plain_callback(int) { callback_calls(nullptr); }

TEST(CallStorm, ManyThreadsRandomCallsCallbacksCallingBack) {
    ASSERT_TRUE(g_environment.ready());
    const double seconds = env_number("PRLIO_STORM_SECONDS", 3.0);
    const int threads = static_cast<int>(env_number("PRLIO_STORM_THREADS", 6.0));
    const simtest::ScratchDir dir("call_storm_files");
    ASSERT_FALSE(dir.path().empty());
    ASSERT_EQ(chdir(dir.path().c_str()), 0);  // where the data files go
    for (auto& slot : g_slot_of) slot = -1;
    for (size_t i = 0; i < g_slots.size(); ++i) {
        g_slots[i].type = kModels[i / 4];
        g_slots[i].number = static_cast<uint16_t>(i % 4);
    }
    for (int k = 0; k < 2; ++k)
        for (uint32_t i = 0; i < kAoSize; ++i)
            g_codes[k][i] = static_cast<uint16_t>((i * 7 + k) % 4096);

    // Each thread notes when its last call began; one that stays in a call
    // far longer than any call can take has hung.  On the virtual clock a
    // call lasts as long as the callbacks of the time it waits through
    // take (a double buffer of one sample a half calls back a million
    // times a simulated second), so there a call has hung only when
    // simulated time has stood still meanwhile too.
    std::vector<std::atomic<int64_t>> began(static_cast<size_t>(threads));
    auto ms_now = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   Clock::now().time_since_epoch())
            .count();
    };
    const char* clock_name = std::getenv("PRLIO_TEST_CLOCK");
    const bool virtual_clock = clock_name && std::string(clock_name) == "virtual";
    double sim_seconds = -1;
    int64_t time_moved_at = ms_now();
    auto watch_time = [&] {
        double now = 0;
        if (PRLSIM_Now(&now) == PRL_NO_ERROR && now != sim_seconds) {
            sim_seconds = now;
            time_moved_at = ms_now();
        }
    };
    constexpr int64_t kHungMs = 30000;
    auto hung = [&](int64_t since) {
        if (!virtual_clock) return ms_now() - since > kHungMs;
        watch_time();
        return ms_now() - since > kHungMs && ms_now() - time_moved_at > kHungMs;
    };
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        began[t] = ms_now();
        workers.emplace_back([&, t] {
            Rng rng(0x5eed0000u + static_cast<uint32_t>(t));
            while (!g_stop) {
                began[t] = ms_now();
                random_call(rng, any_slot(rng));
            }
            began[t] = -1;
        });
    }
    auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        for (int t = 0; t < threads; ++t) {
            int64_t b = began[t];
            if (b >= 0 && hung(b)) {
                fprintf(stderr, "call storm: thread %d stuck in a call for %lld ms\n", t,
                        static_cast<long long>(ms_now() - b));
                _exit(3);
            }
        }
    }
    g_stop = true;
    const int64_t stopped_at = ms_now();
    for (int t = 0; t < threads; ++t) {
        while (began[t] >= 0) {
            if (hung(stopped_at)) {
                fprintf(stderr, "call storm: thread %d did not finish its call\n", t);
                _exit(3);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        workers[t].join();
    }
    for (Slot& s : g_slots)
        if (s.handle >= 0) PRL_Release_Card(static_cast<uint16_t>(s.handle.load()));
    printf(
        "call storm: %.1f s, %d threads: %llu calls, %llu callbacks, %llu registrations, "
        "%llu releases\n",
        seconds, threads, static_cast<unsigned long long>(g_calls.load()),
        static_cast<unsigned long long>(g_callback_calls.load()),
        static_cast<unsigned long long>(g_registrations.load()),
        static_cast<unsigned long long>(g_releases.load()));
    EXPECT_GT(g_calls.load(), 0u);
    EXPECT_GT(g_registrations.load(), 0u);
    // On the real clock the storm's triggers and halves call back within
    // its seconds; on the virtual clock time moves only as far as the calls
    // take it, which a slow (sanitized, loaded) run may leave short of any
    // event with a callback.
    if (!virtual_clock) {
        EXPECT_GT(g_callback_calls.load(), 0u);
    }
    // Out of the directory before it goes.
    if (chdir("/") != 0) fprintf(stderr, "could not leave %s\n", dir.path().c_str());
}

// ---------------------------------------------------------------------------
// Releases from callbacks, buffers freed at once

constexpr uint32_t kHalf = 256;

// A card of the release storm.  `handle` is the registration's handle, -1
// while the card is free, -2 while one thread releases it (or registers a
// card with buffers of its own).  Half of the cards have buffers of their
// own per registration, on the heap, freed as soon as its release has
// returned; the other half use one pair of buffers for every registration
// (as programs with file-scope buffers do), and a thread registers the card
// again as soon as the library lets it, while its release may still be
// under way.
struct Live {
    uint16_t type = 0;
    uint16_t number = 0;
    bool own_buffers = false;
    std::atomic<int> handle{-1};
    int16_t* buf = nullptr;  // both halves; heap buffers touched only by the holder of -2
    int16_t shared[2 * kHalf];
};
std::array<Live, 8> g_live;
std::atomic<bool> g_live_stop{false};
std::atomic<uint64_t> g_own_releases{0}, g_other_releases{0}, g_thread_releases{0},
    g_live_registrations{0}, g_live_callbacks{0};

void live_callback(int event, void* arg);

// Registers the card and starts a double-buffered run on it with a callback
// for every half.
void bring_up(Live& s) {
    int free = -1;
    if (s.own_buffers && !s.handle.compare_exchange_strong(free, -2)) return;
    int16_t h = PRL_Register_Card(s.type, s.number);
    if (h < 0) {
        if (s.own_buffers) s.handle = -1;
        return;
    }
    int16_t* buf = s.shared;
    if (s.own_buffers) buf = s.buf = new int16_t[2 * kHalf];
    uint16_t id;
    PRL_AI_AsyncDblBufferMode(h, 1);
    PRL_AI_ContBufferSetup(h, buf, kHalf, &id);
    PRL_AI_ContBufferSetup(h, buf + kHalf, kHalf, &id);
    PRL_AI_EventCallBackEx(h, 1, PRL_AI_EVT_DBHALF, live_callback, &s);
    PRL_AI_ContReadChannel(h, 0, id, kHalf, 400, 400, PRL_ASYNCH_OP);
    ++g_live_registrations;
    s.handle = h;
}

// Releases a registered card, unless another thread does; frees its own
// buffers right after the release has returned.
void take_down(Live& s, std::atomic<uint64_t>& count) {
    int h = s.handle.load();
    if (h < 0 || !s.handle.compare_exchange_strong(h, -2)) return;
    EXPECT_EQ(PRL_Release_Card(static_cast<uint16_t>(h)), 0);
    if (s.own_buffers) {
        delete[] s.buf;
        s.buf = nullptr;
    }
    ++count;
    int releasing = -2;  // a new registration may have taken the card already
    s.handle.compare_exchange_strong(releasing, -1);
}

void live_callback(int, void* arg) {
    Live* own = static_cast<Live*>(arg);
    thread_local Rng rng(
        static_cast<uint32_t>(std::hash<std::thread::id>()(std::this_thread::get_id())));
    ++g_live_callbacks;
    if (g_live_stop) return;
    Live& other = g_live[rng.below(g_live.size())];
    uint32_t a, b;
    switch (rng.below(8)) {
        case 0:
            take_down(*own, g_own_releases);
            if (rng.chance(50)) bring_up(*own);
            break;
        case 1:
            take_down(other, g_other_releases);
            if (rng.chance(50)) bring_up(other);
            break;
        case 2: {  // waits for the other card's callback, unless that waits for this one
            int h = other.handle.load();
            if (h >= 0) PRL_AI_AsyncClear(static_cast<uint16_t>(h), &a, &b);
            break;
        }
        default: {
            int h = own->handle.load();
            if (h >= 0) PRL_AI_AsyncDblBufferHalfReady(static_cast<uint16_t>(h), &a, &b);
            break;
        }
    }
}

TEST(CallStorm, CallbacksReleaseCardsWhoseBuffersAreFreedOrTakenAgainAtOnce) {
    ASSERT_TRUE(g_environment.ready());
    const double seconds = env_number("PRLIO_STORM_SECONDS", 3.0);
    const int threads = static_cast<int>(env_number("PRLIO_STORM_THREADS", 6.0));
    for (size_t i = 0; i < g_live.size(); ++i) {
        g_live[i].type = i < 4 ? PRL_CARD_FULMAR : PRL_CARD_GANNET;
        g_live[i].number = static_cast<uint16_t>(i % 4);
        g_live[i].own_buffers = i % 2 == 0;
    }
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t] {
            Rng rng(0x11fe0000u + static_cast<uint32_t>(t));
            while (!g_live_stop) {
                Live& s = g_live[rng.below(g_live.size())];
                if (s.handle.load() < 0) {
                    bring_up(s);
                } else if (rng.chance(20)) {
                    take_down(s, g_thread_releases);
                    bring_up(s);  // at once
                } else {
                    std::this_thread::sleep_for(std::chrono::microseconds(rng.below(500)));
                }
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    g_live_stop = true;
    for (std::thread& w : workers) w.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // callbacks under way end
    for (Live& s : g_live) take_down(s, g_thread_releases);
    printf(
        "release storm: %.1f s, %d threads: %llu registrations, %llu callbacks; released by "
        "their own callback %llu, by another card's %llu, by a thread %llu\n",
        seconds, threads, static_cast<unsigned long long>(g_live_registrations.load()),
        static_cast<unsigned long long>(g_live_callbacks.load()),
        static_cast<unsigned long long>(g_own_releases.load()),
        static_cast<unsigned long long>(g_other_releases.load()),
        static_cast<unsigned long long>(g_thread_releases.load()));
    EXPECT_GT(g_own_releases.load(), 0u);
    EXPECT_GT(g_other_releases.load(), 0u);
    EXPECT_GT(g_thread_releases.load(), 0u);
}

}  // namespace
