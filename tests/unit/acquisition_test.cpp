// The acquisition engine through the library calls: where every sample lands
// and when, finite and double-buffered runs, the data files, triggers of
// every mode and source, re-triggered blocks, and the clear in every state.
//
// The card runs 20 times faster than real time.  Every input sees noise, so
// that each sample differs from its neighbours and a sample in the wrong
// place or taken at the wrong moment shows; the Gannet inputs see the
// default 5 V, 100 Hz sine for the analog trigger.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "card_peek.h"
#include "cardsim/acquisition.h"
#include "cardsim/card.h"
#include "cardsim/datfile.h"
#include "prlio/prlio.h"
#include "sim_fixture.h"

using namespace cardsim;

namespace {

const char* kConfig = R"(
time_scale = 20.0
[trigger]
first = 0.05
period = 0.1
[[signal]]
shape = "noise"
amplitude = 9.0
[[signal]]
model = "Gannet"
shape = "sine"
amplitude = 5.0
frequency = 100.0
[counter]
source_frequency = 1e6
)";

const simtest::SimEnvironment g_environment("acquisition_test", kConfig);

constexpr Ticks kPulse1 = 2000000;  // the first trigger pulse, 0.05 s after the start

using simtest::acquisition_view;
using simtest::peek;

// What channel `ch` read at the moment of sample k of the card's run.
int16_t expected(uint16_t handle, uint16_t ch, int64_t k) {
    return peek(handle,
                [&](Card& c) { return input_code_at(c, ch, acquisition(c).sample_time(k)); });
}

class Acq : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(g_environment.ready()); }
    void TearDown() override {
        for (uint16_t h : handles_) PRL_Release_Card(h);
    }
    uint16_t reg(uint16_t type, uint16_t number = 0) {
        uint16_t h = simtest::registered(type, number);
        handles_.push_back(h);
        return h;
    }
    // Polls the check call until the run has stopped by itself.
    static uint32_t wait_stopped(uint16_t h, double seconds = 10) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        uint32_t stopped = 0, count = 0;
        while (std::chrono::steady_clock::now() < end) {
            EXPECT_EQ(PRL_AI_AsyncCheck(h, &stopped, &count), 0);
            if (stopped) return count;
        }
        ADD_FAILURE() << "the run did not stop";
        return count;
    }
    // Polls for the next ready half.
    static bool next_half(uint16_t h, uint32_t* stopped = nullptr, double seconds = 10) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        uint32_t ready = 0, st = 0;
        while (std::chrono::steady_clock::now() < end) {
            EXPECT_EQ(PRL_AI_AsyncDblBufferHalfReady(h, &ready, &st), 0);
            if (stopped) *stopped = st;
            if (ready) return true;
            if (st) return false;
        }
        return false;
    }
    std::vector<uint16_t> handles_;
};

// ---------------------------------------------------------------------------
// Finite single-buffer runs

TEST_F(Acq, SynchronousScanLandsEverySampleInScanOrderAtItsMoment) {
    // Multiplexed: the channels of a scan one sample interval apart;
    // simultaneous: all at the start of the scan.
    for (uint16_t type : {PRL_CARD_FULMAR, PRL_CARD_AVOCET}) {
        SCOPED_TRACE(type);
        uint16_t h = reg(type);
        static int16_t buf[4000];
        uint16_t id;
        ASSERT_EQ(PRL_AI_Config(h, 0, 0, 0, 0, 0, 1), 0);
        ASSERT_EQ(PRL_AI_ContBufferSetup(h, buf, 4000, &id), 0);
        ASSERT_EQ(PRL_AI_ContScanChannels(h, 3, id, 1000, 1600, 400, PRL_SYNCH_OP), 0);
        peek(h, [&](Card& c) {
            const Acquisition& a = acquisition(c);
            // The call returned only once the last sample was due.
            EXPECT_GE(now_ticks(), a.sample_time(3999));
            Ticks scan1 = a.sample_time(4) - a.sample_time(0);
            EXPECT_EQ(scan1, 1600);
            EXPECT_EQ(a.sample_time(1) - a.sample_time(0), c.model->simultaneous ? 0 : 400);
            for (int k = 0; k < 4000; ++k)
                ASSERT_EQ(buf[k], input_code_at(c, k % 4, a.sample_time(k))) << "sample " << k;
            // Auto-reset dropped the registration when the call returned.
            EXPECT_EQ(a.view().buffers, 0u);
        });
        uint32_t pos, count;
        EXPECT_EQ(PRL_AI_AsyncClear(h, &pos, &count), PRL_ERR_NOT_RUNNING);
    }
}

TEST_F(Acq, MultiChannelListIsScannedInListOrder) {
    uint16_t h = reg(PRL_CARD_EGRET);
    static int16_t buf[400];
    const uint16_t list[] = {3, 1, 1, 0};
    uint16_t id;
    ASSERT_EQ(PRL_AI_ContBufferSetup(h, buf, 400, &id), 0);
    ASSERT_EQ(PRL_AI_ContReadMultiChannels(h, 4, list, id, 100, 1600, 400, PRL_SYNCH_OP), 0);
    for (int k = 0; k < 400; ++k) ASSERT_EQ(buf[k], expected(h, list[k % 4], k)) << k;
}

TEST_F(Acq, AsynchronousRunFillsAsTheClockPassesAndEndsByItself) {
    uint16_t h = reg(PRL_CARD_FULMAR);
    static int16_t buf[4000];
    for (int16_t& v : buf) v = 0x7fff;  // noise of 9 V never reads full scale
    uint16_t id;
    ASSERT_EQ(PRL_AI_ContBufferSetup(h, buf, 4000, &id), 0);
    // 4000 samples at 2 kS/s: 2 s of card time (0.1 s real).
    ASSERT_EQ(PRL_AI_ContReadChannel(h, 5, id, 4000, 20000, 20000, PRL_ASYNCH_OP), 0);
    uint32_t stopped = 1, count = 9999, last = 0;
    bool saw_part = false;
    do {
        ASSERT_EQ(PRL_AI_AsyncCheck(h, &stopped, &count), 0);
        ASSERT_GE(count, last);
        // The samples converted so far are in place, and nothing past them.
        peek(h, [&](Card& c) {
            const Acquisition& a = acquisition(c);
            int64_t p = a.view().produced;
            EXPECT_LE(p, a.samples_due(now_ticks()));
            for (int64_t k = 0; k < 4000; ++k) {
                if (k < p) EXPECT_EQ(buf[k], input_code_at(c, 5, a.sample_time(k)));
                else EXPECT_EQ(buf[k], 0x7fff) << "sample " << k << " ahead of the clock";
            }
        });
        if (count > 0 && count < 4000) saw_part = true;
        last = count;
    } while (!stopped);
    EXPECT_TRUE(saw_part);
    EXPECT_EQ(count, 4000u);
    for (int k = 0; k < 4000; ++k) ASSERT_EQ(buf[k], expected(h, 5, k));
    uint32_t pos = 99;
    ASSERT_EQ(PRL_AI_AsyncClear(h, &pos, &count), 0);
    EXPECT_EQ(pos, 0u);
    EXPECT_EQ(count, 4000u);
    EXPECT_EQ(PRL_AI_AsyncClear(h, &pos, &count), PRL_ERR_NOT_RUNNING);
    EXPECT_EQ(PRL_AI_AsyncCheck(h, &stopped, &count), PRL_ERR_NOT_RUNNING);
}

// The service thread writes a running run's samples a slice of real time at
// a time; a check call that naps promises a step at the end of its nap, and
// the service thread then leaves the stretch up to that step to it and steps
// halfway through the nap after it.  A step that would come just before
// something else due is made one with it, or the stretch up to it halved.
TEST_F(Acq, NappingCheckCallsTakeTheirTurnAtWritingTheSamples) {
    uint16_t h = reg(PRL_CARD_FULMAR);
    static int16_t buf[200000];
    uint16_t id;
    ASSERT_EQ(PRL_AI_ContBufferSetup(h, buf, 200000, &id), 0);
    // 10 kS/s of card time: 20 s of it, a second of real time.
    ASSERT_EQ(PRL_AI_ContReadChannel(h, 0, id, 200000, 4000, 4000, PRL_ASYNCH_OP), 0);

    // Each nap ends with the step it promised, taken back once made.
    for (int i = 0; i < 5; ++i) {
        Ticks before = now_ticks();
        uint32_t stopped = 0, count = 0;
        ASSERT_EQ(PRL_AI_AsyncCheck(h, &stopped, &count), 0);
        ASSERT_EQ(stopped, 0u);
        peek(h, [&](Card& c) {
            const Acquisition& a = acquisition(c);
            EXPECT_GE(a.view().produced, a.samples_due(before + ticks_in(kNapLimit))) << i;
            EXPECT_EQ(c.monitor.poll_step(), kNever);
        });
    }

    // The service thread's next step, by where a promised step and the next
    // thing due fall (the clock's policy, for the running acquisition).
    peek(h, [&](Card& c) {
        const Acquisition& a = acquisition(c);
        const Ticks now = now_ticks();
        const Ticks slice = ticks_in(kSlice);
        const Ticks reach = ticks_in(kPollReach);
        const Ticks half_nap = ticks_in(kNapLimit / 2);
        const Ticks room = ticks_in(kWakeRoom);
        struct Case {
            const char* what;
            Ticks promise, event, due;
        } cases[] = {
            {"no nap under way", kNever, kNever, now + slice},
            {"a step within reach", now + slice / 2, kNever, now + slice / 2 + half_nap},
            {"a step at the end of reach", now + reach, kNever, now + reach + half_nap},
            {"a step beyond reach", now + reach + 1, kNever, now + slice},
            {"a step already overdue", now - 1, kNever, now + slice},
            {"a step within reach before an event", now + slice / 2, now + slice + 1,
             now + slice / 2 + half_nap},
            {"an event within the slice", kNever, now + slice / 2, now + slice},
            {"an event within the room after it", kNever, now + slice + room, now + slice + room},
            {"an event beyond the room", kNever, now + slice + room + 2,
             now + (slice + room + 2) / 2},
            {"an event two slices on", kNever, now + 2 * slice, now + slice},
            {"an event beyond two slices", kNever, now + 2 * slice + 1, now + slice},
        };
        for (const Case& k : cases)
            EXPECT_EQ(card_clock().service_step(now, k.promise, a.stream_start(), k.event), k.due)
                << k.what;
    });
    uint32_t pos, count;
    ASSERT_EQ(PRL_AI_AsyncClear(h, &pos, &count), 0);
}

TEST_F(Acq, ClearInEveryState) {
    uint16_t h = reg(PRL_CARD_FULMAR);
    static int16_t a[4000], b[4000];
    uint32_t pos = 7, count = 7;
    // Nothing started: refused, nothing written.
    EXPECT_EQ(PRL_AI_AsyncClear(h, &pos, &count), PRL_ERR_NOT_RUNNING);
    EXPECT_EQ(pos, 7u);

    uint16_t id;
    ASSERT_EQ(PRL_AI_ContBufferSetup(h, a, 4000, &id), 0);
    ASSERT_EQ(PRL_AI_ContBufferSetup(h, b, 4000, &id), 0);

    // Running, part of the block in: the samples so far (the block lasts
    // 4 s of card time).
    ASSERT_EQ(PRL_AI_ContReadChannel(h, 0, id, 4000, 40000, 40000, PRL_ASYNCH_OP), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(PRL_AI_AsyncClear(h, &pos, &count), 0);
    EXPECT_EQ(pos, 0u);
    EXPECT_GT(count, 0u);
    EXPECT_LT(count, 4000u);
    EXPECT_EQ(count, acquisition_view(h).produced);
    // Cleared means stopped: nothing more is written.
    a[count] = 0x5555;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(PRL_AI_AsyncCheck(h, &pos, &count),
              PRL_ERR_NOT_RUNNING);  // brings the card up to date
    EXPECT_EQ(a[count], 0x5555);

    // Armed, conversion not begun (the trigger is followed by a delay of
    // 107 s): nothing.
    ASSERT_EQ(PRL_AI_Config(h, 0, 0x0a, 0xffffffffu, 0, 0, 0), 0);
    ASSERT_EQ(PRL_AI_ContReadChannel(h, 0, id, 4000, 4000, 4000, PRL_ASYNCH_OP), 0);
    ASSERT_EQ(PRL_AI_AsyncClear(h, &pos, &count), 0);
    EXPECT_EQ(count, 0u);

    // Double-buffered: the samples of the half being filled, which lie from
    // the start of the buffer after the last completed half.
    ASSERT_EQ(PRL_AI_Config(h, 0, 0, 0, 0, 0, 0), 0);
    ASSERT_EQ(PRL_AI_AsyncDblBufferMode(h, 1), 0);
    ASSERT_EQ(PRL_AI_ContReadChannel(h, 0, id, 400, 400, 400, PRL_ASYNCH_OP), 0);
    ASSERT_TRUE(next_half(h));
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    ASSERT_EQ(PRL_AI_AsyncClear(h, &pos, &count), 0);
    const Acquisition::View cleared = acquisition_view(h);
    const int64_t done = cleared.halves_done;
    const int64_t prod = cleared.produced;
    EXPECT_GE(done, 1);
    EXPECT_EQ(count, prod - done * 400);
    int16_t* partial = done % 2 ? b : a;
    for (uint32_t j = 0; j < count; ++j) ASSERT_EQ(partial[j], expected(h, 0, done * 400 + j));

    // Ended by itself and not yet cleared: still reportable once.
    ASSERT_EQ(PRL_AI_AsyncDblBufferMode(h, 0), 0);
    ASSERT_EQ(PRL_AI_ContReadChannel(h, 0, id, 100, 400, 400, PRL_ASYNCH_OP), 0);
    wait_stopped(h);
    ASSERT_EQ(PRL_AI_AsyncClear(h, &pos, &count), 0);
    EXPECT_EQ(count, 100u);
    EXPECT_EQ(PRL_AI_AsyncClear(h, &pos, &count), PRL_ERR_NOT_RUNNING);

    // Released while running: the handle is gone, the process goes on.
    ASSERT_EQ(PRL_AI_ContReadChannel(h, 0, id, 4000, 4000, 4000, PRL_ASYNCH_OP), 0);
    EXPECT_EQ(PRL_Release_Card(h), 0);
    EXPECT_EQ(PRL_AI_AsyncClear(h, &pos, &count), PRL_ERR_INVALID_CARD);
    handles_.clear();
}

TEST_F(Acq, BadArgumentsAreRefusedAndStartNothing) {
    uint16_t h = reg(PRL_CARD_FULMAR);
    uint16_t avocet = reg(PRL_CARD_AVOCET);
    static int16_t buf[1000];
    uint16_t id;
    uint32_t st, n;
    EXPECT_EQ(PRL_AI_ContReadChannel(h, 0, 0, 100, 400, 400, PRL_ASYNCH_OP),
              PRL_ERR_INVALID_BUFFER);
    EXPECT_EQ(PRL_AI_ContBufferSetup(h, nullptr, 100, &id), PRL_ERR_NULL_POINTER);
    EXPECT_EQ(PRL_AI_ContBufferSetup(h, buf, 0, &id), PRL_ERR_INVALID_ARGUMENT);
    ASSERT_EQ(PRL_AI_ContBufferSetup(h, buf, 1000, &id), 0);
    ASSERT_EQ(PRL_AI_ContBufferSetup(avocet, buf, 1000, &id), 0);
    const uint16_t bad_list[] = {0, 16};
    struct Case {
        const char* what;
        int16_t status;
        int16_t expect;
    } cases[] = {
        {"unknown buffer id", PRL_AI_ContReadChannel(h, 0, 1, 100, 400, 400, 2),
         PRL_ERR_INVALID_BUFFER},
        {"count beyond the buffer", PRL_AI_ContReadChannel(h, 0, 0, 1001, 400, 400, 2),
         PRL_ERR_BUFFER_OVERFLOW},
        {"scans beyond the buffer", PRL_AI_ContScanChannels(h, 3, 0, 251, 1600, 400, 2),
         PRL_ERR_BUFFER_OVERFLOW},
        {"no samples", PRL_AI_ContReadChannel(h, 0, 0, 0, 400, 400, 2), PRL_ERR_INVALID_ARGUMENT},
        {"channel the card lacks", PRL_AI_ContReadChannel(h, 16, 0, 100, 400, 400, 2),
         PRL_ERR_INVALID_CHANNEL},
        {"last channel the card lacks", PRL_AI_ContScanChannels(avocet, 4, 0, 10, 400, 400, 2),
         PRL_ERR_INVALID_CHANNEL},
        {"listed channel the card lacks",
         PRL_AI_ContReadMultiChannels(h, 2, bad_list, 0, 10, 800, 400, 2), PRL_ERR_INVALID_CHANNEL},
        {"no list", PRL_AI_ContReadMultiChannels(h, 2, nullptr, 0, 10, 800, 400, 2),
         PRL_ERR_NULL_POINTER},
        {"empty list", PRL_AI_ContReadMultiChannels(h, 0, bad_list, 0, 10, 800, 400, 2),
         PRL_ERR_INVALID_ARGUMENT},
        {"zero interval", PRL_AI_ContReadChannel(h, 0, 0, 100, 0, 400, 2),
         PRL_ERR_INVALID_ARGUMENT},
        {"interval under a microsecond", PRL_AI_ContReadChannel(h, 0, 0, 100, 39, 39, 2),
         PRL_ERR_INVALID_ARGUMENT},
        {"scan shorter than its samples", PRL_AI_ContScanChannels(h, 3, 0, 10, 1599, 400, 2),
         PRL_ERR_INVALID_ARGUMENT},
        {"mode word", PRL_AI_ContReadChannel(h, 0, 0, 100, 400, 400, 3), PRL_ERR_INVALID_ARGUMENT},
        {"file name missing", PRL_AI_ContScanChannelsToFile(h, 0, 0, nullptr, 10, 400, 400, 2),
         PRL_ERR_NULL_POINTER},
        {"reserved trigger bit", PRL_AI_Config(h, 0, 0x04, 0, 0, 0, 0), PRL_ERR_INVALID_ARGUMENT},
        {"reserved source", PRL_AI_Config(h, 0, 0x03, 0, 0, 0, 0), PRL_ERR_INVALID_ARGUMENT},
        {"re-trigger with middle", PRL_AI_Config(h, 0, 0x9a, 0, 0, 0, 0), PRL_ERR_INVALID_ARGUMENT},
        {"re-trigger from software", PRL_AI_Config(h, 0, 0x80, 0, 0, 0, 0),
         PRL_ERR_INVALID_ARGUMENT},
        {"reserved config bit", PRL_AI_Config(h, 1, 0, 0, 0, 0, 0), PRL_ERR_INVALID_ARGUMENT},
        {"auto-reset word", PRL_AI_Config(h, 0, 0, 0, 0, 0, 2), PRL_ERR_INVALID_ARGUMENT},
        {"timebase", PRL_AIO_Config(h, 1, 0x100, 128, 128), PRL_ERR_INVALID_ARGUMENT},
        {"trigger condition", PRL_AIO_Config(h, 0, 0x500, 128, 128), PRL_ERR_INVALID_ARGUMENT},
        {"trigger level", PRL_AIO_Config(h, 0, 0x100, 256, 128), PRL_ERR_INVALID_ARGUMENT},
        {"bus signal", PRL_SSI_SourceConn(h, 33), PRL_ERR_INVALID_ARGUMENT},
        {"check with nothing running", PRL_AI_AsyncCheck(h, &st, &n), PRL_ERR_NOT_RUNNING},
        {"half with nothing running", PRL_AI_AsyncDblBufferHalfReady(h, &st, &n),
         PRL_ERR_NOT_RUNNING},
        {"unknown handle", PRL_AI_ContReadChannel(99, 0, 0, 100, 400, 400, 2),
         PRL_ERR_INVALID_CARD},
    };
    for (const Case& c : cases) EXPECT_EQ(c.status, c.expect) << c.what;
    EXPECT_EQ(PRL_AI_AsyncCheck(h, &st, &n), PRL_ERR_NOT_RUNNING) << "a refused start ran";

    // Double-buffer mode needs two buffers, and cannot run synchronously.
    ASSERT_EQ(PRL_AI_AsyncDblBufferMode(h, 1), 0);
    EXPECT_EQ(PRL_AI_ContReadChannel(h, 0, 0, 100, 400, 400, 2), PRL_ERR_INVALID_BUFFER);
    ASSERT_EQ(PRL_AI_ContBufferSetup(h, buf, 1000, &id), 0);
    EXPECT_EQ(PRL_AI_ContReadChannel(h, 0, 0, 100, 400, 400, 1), PRL_ERR_INVALID_ARGUMENT);

    // While a run goes on, a second start and every configuration is busy.
    ASSERT_EQ(PRL_AI_ContReadChannel(h, 0, 0, 100, 400, 400, 2), 0);
    EXPECT_EQ(PRL_AI_ContReadChannel(h, 0, 0, 100, 400, 400, 2), PRL_ERR_BUSY);
    EXPECT_EQ(PRL_AI_Config(h, 0, 0, 0, 0, 0, 0), PRL_ERR_BUSY);
    EXPECT_EQ(PRL_AIO_Config(h, 0, 0x100, 128, 128), PRL_ERR_BUSY);
    EXPECT_EQ(PRL_AI_AsyncDblBufferMode(h, 0), PRL_ERR_BUSY);
    EXPECT_EQ(PRL_AI_ContBufferReset(h), PRL_ERR_BUSY);
    EXPECT_EQ(PRL_AI_AsyncCheck(h, nullptr, &n), PRL_ERR_NULL_POINTER);
    EXPECT_EQ(PRL_AI_AsyncReTrigNextReady(h, &st, &n, &id), PRL_ERR_NOT_READY);
}

// ---------------------------------------------------------------------------
// Data files

TEST_F(Acq, BlockToFileKeepsEverySampleAndHowItWasTaken) {
    const simtest::ScratchDir files("acqfiles");
    ASSERT_FALSE(files.path().empty());
    const std::string& dir = files.path();
    std::string base = dir + "/Fulmard";
    uint16_t h = reg(PRL_CARD_FULMAR, 2);
    static int16_t buf[4000];
    uint16_t id;
    ASSERT_EQ(PRL_AI_CH_Config(h, 2, 2), 0);  // one channel on the 5 V range
    ASSERT_EQ(PRL_AI_ContBufferSetup(h, buf, 4000, &id), 0);
    ASSERT_EQ(PRL_AI_ContScanChannelsToFile(h, 3, id, base.c_str(), 1000, 320, 80, PRL_SYNCH_OP),
              0);
    std::string err;
    auto dat = read_datfile((base + ".dat").c_str(), err);
    ASSERT_TRUE(dat) << err;
    EXPECT_EQ(dat->header.card_type, PRL_CARD_FULMAR);
    EXPECT_EQ(dat->header.card_number, 2);
    EXPECT_EQ(dat->header.ranges, (std::vector<uint16_t>{1, 1, 2, 1}));
    EXPECT_EQ(dat->header.scan_interval, 320u);
    EXPECT_EQ(dat->header.samp_interval, 80u);
    EXPECT_EQ(dat->stored, 4000u);
    ASSERT_EQ(dat->samples.size(), 4000u);
    for (int k = 0; k < 4000; ++k) {
        ASSERT_EQ(dat->samples[k], buf[k]);
        ASSERT_EQ(buf[k], expected(h, k % 4, k));
    }
    EXPECT_NEAR(*dat_volts(0x4000, 2), 2.5, 1e-12);
    EXPECT_NEAR(*dat_volts(-1, 5), 10.0 * 65535 / 65536, 1e-12);
}

TEST_F(Acq, DataFileThatCannotBeWrittenIsAFailure) {
    const simtest::ScratchDir files("acqfiles");
    ASSERT_FALSE(files.path().empty());
    const std::string& dir = files.path();
    ASSERT_EQ(symlink("/dev/full", (dir + "/full.dat").c_str()), 0);
    ASSERT_EQ(mkdir((dir + "/taken.dat").c_str(), 0755), 0);
    uint16_t h = reg(PRL_CARD_GANNET);
    static int16_t a[1000], b[1000];
    uint16_t id;
    uint32_t st, n, pos;
    ASSERT_EQ(PRL_AI_ContBufferSetup(h, a, 1000, &id), 0);
    // A file that cannot be made fails the start call, with the system's
    // reason, and nothing starts.
    const struct {
        std::string base;
        int reason;
    } unmade[] = {
        {dir + "/no/such/dir/x", ENOENT},
        {dir + "/taken", EISDIR},
        {dir + "/" + std::string(300, 'n'), ENAMETOOLONG},
    };
    for (const auto& c : unmade) {
        errno = 0;
        EXPECT_EQ(PRL_AI_ContScanChannelsToFile(h, 0, id, c.base.c_str(), 100, 400, 400, 2),
                  PRL_ERR_FILE)
            << c.base;
        EXPECT_EQ(errno, c.reason) << c.base;
        EXPECT_EQ(PRL_AI_AsyncCheck(h, &st, &n), PRL_ERR_NOT_RUNNING);
    }
    // A file that takes nothing: the samples of the block do not reach it.
    ASSERT_EQ(PRL_AI_ContScanChannelsToFile(h, 0, id, (dir + "/full").c_str(), 100, 400, 400, 2),
              0);
    wait_stopped(h);
    errno = 0;
    EXPECT_EQ(PRL_AI_AsyncClear(h, &pos, &n), PRL_ERR_FILE);
    EXPECT_EQ(errno, ENOSPC);
    // The checks left nothing behind in the directory.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"full.dat", "taken.dat"}));
    // A file that stops growing while a double-buffered run stores its
    // halves: room for the header and one half of 2000 bytes only.
    ASSERT_EQ(PRL_AI_ContBufferSetup(h, b, 1000, &id), 0);
    ASSERT_EQ(PRL_AI_AsyncDblBufferMode(h, 1), 0);
    struct FileSizeLimit {
        rlimit saved;
        FileSizeLimit(rlim_t bytes) {
            signal(SIGXFSZ, SIG_IGN);
            getrlimit(RLIMIT_FSIZE, &saved);
            rlimit small = saved;
            small.rlim_cur = bytes;
            setrlimit(RLIMIT_FSIZE, &small);
        }
        ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved); }
    } limit(3000);
    std::string base = dir + "/halves";
    ASSERT_EQ(PRL_AI_ContScanChannelsToFile(h, 0, id, base.c_str(), 1000, 4000, 4000, 2), 0);
    ASSERT_TRUE(next_half(h));
    EXPECT_EQ(PRL_AI_AsyncDblBufferToFile(h), 0);
    ASSERT_TRUE(next_half(h));
    errno = 0;
    EXPECT_EQ(PRL_AI_AsyncDblBufferToFile(h), PRL_ERR_FILE);
    EXPECT_EQ(errno, EFBIG);
    EXPECT_EQ(PRL_AI_AsyncClear(h, &pos, &n), PRL_ERR_FILE);
    EXPECT_EQ(PRL_AI_AsyncClear(h, &pos, &n), PRL_ERR_NOT_RUNNING)
        << "the failed clear still cleared";
}

// The library's data file is made when the first samples are stored in it:
// until then an earlier file of that name stays as it was, and a run that
// stores nothing leaves the directory as it was.  Once made, its header
// counts what it holds.
TEST_F(Acq, DataFileIsMadeWhenTheFirstSamplesAreStored) {
    const simtest::ScratchDir files("acqfiles");
    ASSERT_FALSE(files.path().empty());
    const std::string base = files.path() + "/Petreld";
    const std::string path = base + ".dat";
    const std::string earlier = "an earlier file, not data\n";
    auto contents = [&] {
        std::ifstream in(path, std::ios::binary);
        return in ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string("(none)");
    };
    uint16_t h = reg(PRL_CARD_FULMAR);
    static int16_t a[1000], b[1000];
    uint16_t id;
    uint32_t pos, partial;
    ASSERT_EQ(PRL_AI_ContBufferSetup(h, a, 1000, &id), 0);
    ASSERT_EQ(PRL_AI_ContBufferSetup(h, b, 1000, &id), 0);

    // Runs that store nothing, with an earlier file and without one.
    for (bool there : {true, false}) {
        SCOPED_TRACE(there ? "an earlier file" : "no file");
        const std::string before = there ? earlier : "(none)";
        if (there) ASSERT_EQ(files.write("Petreld.dat", earlier), path);
        else std::filesystem::remove(path);
        // Double-buffered, every half only handled; cleared with the
        // partly filled half after a half that is not in the file.  A half
        // every 0.4 s of card time (20 ms real).
        ASSERT_EQ(PRL_AI_AsyncDblBufferMode(h, 1), 0);
        ASSERT_EQ(PRL_AI_ContScanChannelsToFile(h, 0, id, base.c_str(), 1000, 16000, 16000, 2), 0);
        for (int k = 0; k < 2; ++k) {
            ASSERT_TRUE(next_half(h));
            ASSERT_EQ(PRL_AI_AsyncDblBufferHandled(h), 0);
        }
        ASSERT_EQ(PRL_AI_AsyncClear(h, &pos, &partial), 0);
        EXPECT_EQ(contents(), before) << "halves dropped";
        // Cleared before the first half was complete: the partly filled
        // half follows no stored half.
        ASSERT_EQ(PRL_AI_ContScanChannelsToFile(h, 0, id, base.c_str(), 1000, 16000, 16000, 2), 0);
        ASSERT_EQ(PRL_AI_AsyncClear(h, &pos, &partial), 0);
        EXPECT_GT(partial, 0u);
        EXPECT_EQ(contents(), before) << "no half stored";
        // A block cleared before its delay (107 s after the trigger) ended.
        ASSERT_EQ(PRL_AI_AsyncDblBufferMode(h, 0), 0);
        ASSERT_EQ(PRL_AI_Config(h, 0, 0x0a, 0xffffffffu, 0, 0, 0), 0);
        ASSERT_EQ(PRL_AI_ContScanChannelsToFile(h, 0, id, base.c_str(), 1000, 400, 400, 2), 0);
        ASSERT_EQ(PRL_AI_AsyncClear(h, &pos, &partial), 0);
        EXPECT_EQ(partial, 0u);
        EXPECT_EQ(contents(), before) << "block";
        ASSERT_EQ(PRL_AI_Config(h, 0, 0, 0, 0, 0, 0), 0);
    }

    // A block (0.5 s real) reaches the file when it is complete.
    ASSERT_EQ(files.write("Petreld.dat", earlier), path);
    ASSERT_EQ(PRL_AI_ContScanChannelsToFile(h, 0, id, base.c_str(), 1000, 400000, 400000, 2), 0);
    EXPECT_EQ(contents(), earlier) << "the block is under way";
    EXPECT_EQ(wait_stopped(h), 1000u);
    ASSERT_EQ(PRL_AI_AsyncClear(h, &pos, &partial), 0);
    std::string err;
    auto dat = read_datfile(path.c_str(), err);
    ASSERT_TRUE(dat) << err;
    EXPECT_EQ(dat->stored, 1000u);
    EXPECT_EQ(dat->samples.size(), 1000u);

    // Halves (0.2 s real each, so that none is skipped): the file is made
    // by the first one stored, and its count follows each.
    ASSERT_EQ(files.write("Petreld.dat", earlier), path);
    ASSERT_EQ(PRL_AI_AsyncDblBufferMode(h, 1), 0);
    ASSERT_EQ(PRL_AI_ContScanChannelsToFile(h, 0, id, base.c_str(), 1000, 160000, 160000, 2), 0);
    ASSERT_TRUE(next_half(h));
    EXPECT_EQ(contents(), earlier) << "a half complete, not yet stored";
    for (uint32_t stored : {1000u, 2000u}) {
        if (stored > 1000) {
            ASSERT_TRUE(next_half(h));
        }
        ASSERT_EQ(PRL_AI_AsyncDblBufferToFile(h), 0);
        dat = read_datfile(path.c_str(), err);
        ASSERT_TRUE(dat) << err;
        EXPECT_EQ(dat->stored, stored);
        EXPECT_EQ(dat->samples.size(), stored);
    }
    ASSERT_EQ(PRL_AI_AsyncClear(h, &pos, &partial), 0);
    dat = read_datfile(path.c_str(), err);
    ASSERT_TRUE(dat) << err;
    EXPECT_EQ(dat->stored, 2000u + partial);
    ASSERT_EQ(dat->samples.size(), 2000u + partial);
    for (size_t k = 0; k < dat->samples.size(); ++k)
        ASSERT_EQ(dat->samples[k], expected(h, 0, k)) << "sample " << k;
}

TEST_F(Acq, DoubleBufferFileHoldsEveryHalfThenThePartialOne) {
    const simtest::ScratchDir files("acqfiles");
    ASSERT_FALSE(files.path().empty());
    const std::string& dir = files.path();
    std::string base = dir + "/Gannetd";
    uint16_t h = reg(PRL_CARD_FULMAR, 1);
    static int16_t a[400], b[400];
    uint16_t id;
    ASSERT_EQ(PRL_AI_AsyncDblBufferMode(h, 1), 0);
    ASSERT_EQ(PRL_AI_ContBufferSetup(h, a, 400, &id), 0);
    ASSERT_EQ(PRL_AI_ContBufferSetup(h, b, 400, &id), 0);
    // 100 scans of channels 0-3 per half, a half every 0.4 s of card time.
    ASSERT_EQ(PRL_AI_ContScanChannelsToFile(h, 3, id, base.c_str(), 100, 160000, 1000, 2), 0);
    for (int half = 0; half < 5; ++half) {
        ASSERT_TRUE(next_half(h));
        ASSERT_EQ(PRL_AI_AsyncDblBufferToFile(h), 0);
    }
    uint32_t pos, partial;
    ASSERT_EQ(PRL_AI_AsyncClear(h, &pos, &partial), 0);
    ASSERT_EQ(acquisition_view(h).halves_done, 5) << "the program kept up";
    std::string err;
    auto dat = read_datfile((base + ".dat").c_str(), err);
    ASSERT_TRUE(dat) << err;
    ASSERT_EQ(dat->samples.size(), 2000u + partial);
    EXPECT_EQ(dat->stored, 2000u + partial);
    for (size_t k = 0; k < dat->samples.size(); ++k)
        ASSERT_EQ(dat->samples[k], expected(h, k % 4, k)) << "sample " << k;
}

// A program that fell behind stores a later half out of turn; the partly
// filled half still follows it, so that what the program counts (the halves
// it stored and the remaining count of the clear) is what the file holds.
TEST_F(Acq, PartialHalfFollowsAHalfStoredOutOfTurn) {
    const simtest::ScratchDir files("acqfiles");
    ASSERT_FALSE(files.path().empty());
    const std::string& dir = files.path();
    std::string base = dir + "/Petreld";
    uint16_t h = reg(PRL_CARD_FULMAR, 2);
    static int16_t a[100], b[100];
    uint16_t id;
    ASSERT_EQ(PRL_AI_AsyncDblBufferMode(h, 1), 0);
    ASSERT_EQ(PRL_AI_ContBufferSetup(h, a, 100, &id), 0);
    ASSERT_EQ(PRL_AI_ContBufferSetup(h, b, 100, &id), 0);
    // A half every 4 s of card time: 0.2 s real.
    ASSERT_EQ(PRL_AI_ContScanChannelsToFile(h, 0, id, base.c_str(), 100, 1600000, 1600000, 2), 0);
    ASSERT_TRUE(next_half(h));
    ASSERT_EQ(PRL_AI_AsyncDblBufferToFile(h), 0);
    // Three and a quarter halves later the program is more than two behind.
    std::this_thread::sleep_for(std::chrono::milliseconds(650));
    ASSERT_TRUE(next_half(h));
    ASSERT_EQ(PRL_AI_AsyncDblBufferToFile(h), 0);
    const Acquisition::View run = acquisition_view(h);
    ASSERT_EQ(run.last_reported, 3) << "the turn of the buffers is kept";
    ASSERT_EQ(run.halves_done, 4) << "cleared before the next half completed";
    uint32_t pos, partial;
    ASSERT_EQ(PRL_AI_AsyncClear(h, &pos, &partial), 0);
    std::string err;
    auto dat = read_datfile((base + ".dat").c_str(), err);
    ASSERT_TRUE(dat) << err;
    ASSERT_EQ(dat->samples.size(), 200u + partial);
    for (size_t k = 0; k < 100; ++k) ASSERT_EQ(dat->samples[k], expected(h, 0, k));
    for (size_t k = 100; k < dat->samples.size(); ++k)
        ASSERT_EQ(dat->samples[k], expected(h, 0, k + 200)) << "sample " << k;
}

// ---------------------------------------------------------------------------
// Double buffer

TEST_F(Acq, HalvesAreReportedInTurnFirstBufferFirst) {
    uint16_t h = reg(PRL_CARD_FULMAR);
    static int16_t a[1000], b[1000];
    uint16_t id;
    int16_t* half;
    uint32_t n;
    ASSERT_EQ(PRL_AI_AsyncDblBufferMode(h, 1), 0);
    ASSERT_EQ(PRL_AI_ContBufferSetup(h, a, 1000, &id), 0);
    ASSERT_EQ(PRL_AI_ContBufferSetup(h, b, 1000, &id), 0);
    // A half every 0.4 s of card time (20 ms real).
    ASSERT_EQ(PRL_AI_ContReadChannel(h, 0, id, 1000, 16000, 16000, 2), 0);
    ASSERT_EQ(PRL_AI_GetActiveBuffer(h, &half, &n), 0);
    EXPECT_EQ(half, nullptr);
    EXPECT_EQ(n, 0u);
    for (int k = 0; k < 6; ++k) {
        ASSERT_TRUE(next_half(h));
        ASSERT_EQ(PRL_AI_GetActiveBuffer(h, &half, &n), 0);
        EXPECT_EQ(half, k % 2 ? b : a) << "half " << k;
        EXPECT_EQ(n, 1000u);
        peek(h, [&](Card& c) {
            for (int j = 0; j < 1000; ++j)
                EXPECT_EQ(half[j], input_code_at(c, 0, acquisition(c).sample_time(k * 1000 + j)))
                    << j;
        });
        ASSERT_EQ(PRL_AI_AsyncDblBufferHandled(h), 0);
    }
    uint16_t over = 9;
    ASSERT_EQ(PRL_AI_AsyncDblBufferOverrun(h, 0, &over), 0);
    EXPECT_EQ(over, 0) << "every half was handled in time";
}

TEST_F(Acq, OverrunIsSetOnceForEachHalfLostAndReset) {
    uint16_t h = reg(PRL_CARD_FULMAR);
    static int16_t a[2000], b[2000];
    uint16_t id, over;
    ASSERT_EQ(PRL_AI_AsyncDblBufferMode(h, 1), 0);
    ASSERT_EQ(PRL_AI_ContBufferSetup(h, a, 2000, &id), 0);
    ASSERT_EQ(PRL_AI_ContBufferSetup(h, b, 2000, &id), 0);
    // A half every 0.8 s of card time (40 ms real).
    ASSERT_EQ(PRL_AI_ContReadChannel(h, 0, id, 2000, 16000, 16000, 2), 0);
    ASSERT_TRUE(next_half(h));
    ASSERT_EQ(PRL_AI_AsyncDblBufferHandled(h), 0);
    // Half 1 is reported but left unhandled until half 2 is in: one overrun.
    ASSERT_TRUE(next_half(h));
    ASSERT_TRUE(next_half(h));
    EXPECT_EQ(PRL_AI_AsyncDblBufferOverrun(h, PRL_DB_OVERRUN_QUERY, &over), 0);
    EXPECT_EQ(over, 1);
    EXPECT_EQ(PRL_AI_AsyncDblBufferOverrun(h, PRL_DB_OVERRUN_RESET, &over), 0);
    EXPECT_EQ(over, 1) << "the reset gives the value it had";
    EXPECT_EQ(PRL_AI_AsyncDblBufferOverrun(h, PRL_DB_OVERRUN_QUERY, &over), 0);
    EXPECT_EQ(over, 0);
    ASSERT_EQ(PRL_AI_AsyncDblBufferHandled(h), 0);
    // Kept up with again: no new indication.
    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(next_half(h));
        ASSERT_EQ(PRL_AI_AsyncDblBufferHandled(h), 0);
    }
    EXPECT_EQ(PRL_AI_AsyncDblBufferOverrun(h, PRL_DB_OVERRUN_QUERY, &over), 0);
    EXPECT_EQ(over, 0);
    // Far behind: the program goes on with recent halves and the turn of
    // the two buffers is kept.
    int64_t reported = acquisition_view(h).last_reported;
    std::this_thread::sleep_for(std::chrono::milliseconds(220));
    ASSERT_TRUE(next_half(h));
    const Acquisition::View behind = acquisition_view(h);
    const int64_t last = behind.last_reported;
    const int64_t done = behind.halves_done;
    EXPECT_GE(done - last, 1);
    EXPECT_LE(done - last, 2);
    EXPECT_EQ((last - reported) % 2, 1) << "the next report names the other buffer";
    EXPECT_EQ(PRL_AI_AsyncDblBufferOverrun(h, PRL_DB_OVERRUN_QUERY, &over), 0);
    EXPECT_EQ(over, 1);
}

// ---------------------------------------------------------------------------
// Triggers

TEST_F(Acq, PostAndDelayTriggersStartConversionWhereTheyShould) {
    struct Case {
        const char* what;
        uint16_t config_word;
        uint32_t trigger_word;
        uint32_t count1;
        Ticks min_delay, max_delay;  // from the trigger to the first sample
    } cases[] = {
        {"post, external", 0, 0x02, 0, 0, 0},
        {"delay in ticks", 0, 0x0a, 1000, 1000, 1000},
        {"delay in scans", 0, 0x10a, 10, 10 * 800, 10 * 800},
        // Ten edges of the 1 MHz delay-counter source: 9 to 10 us.
        {"delay on the counter source", 16, 0x0a, 10, 360, 400},
    };
    uint16_t h = reg(PRL_CARD_FULMAR);
    static int16_t buf[1000];
    uint16_t id;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(PRL_AI_Config(h, c.config_word, c.trigger_word, c.count1, 0, 0, 0), 0);
        ASSERT_EQ(PRL_AI_ContBufferSetup(h, buf, 1000, &id), 0);
        ASSERT_EQ(PRL_AI_ContReadChannel(h, 0, id, 1000, 800, 800, 2), 0);
        uint32_t count = wait_stopped(h);
        EXPECT_EQ(count, 1000u);
        peek(h, [&](Card& card) {
            const Acquisition::View a = acquisition(card).view();
            EXPECT_EQ(a.trigger_at - a.armed_at, kPulse1) << "the first pulse";
            Ticks delay = a.conv_start - a.trigger_at;
            EXPECT_GE(delay, c.min_delay);
            EXPECT_LE(delay, c.max_delay);
            for (int k = 0; k < 1000; ++k)
                EXPECT_EQ(buf[k], input_code_at(card, 0, a.conv_start + k * 800));
        });
        uint32_t pos;
        ASSERT_EQ(PRL_AI_AsyncClear(h, &pos, &count), 0);
        ASSERT_EQ(PRL_AI_ContBufferReset(h), 0);
    }
}

TEST_F(Acq, MiddleTriggerKeepsTheRingAndGivesTheOldestSample) {
    struct Case {
        const char* what;
        uint32_t interval;
        uint32_t expect_start, expect_count;
    } cases[] = {
        // 10 us samples: the trigger is sample 5000, the run stops at 6024,
        // so the ring has wrapped and its oldest sample is at 6024 % 4096.
        {"wrapped", 400, 6024 % 4096, 4096},
        // 100 us samples: trigger at 500, stop at 1524, no wrap.
        {"not full", 4000, 0, 1524},
    };
    uint16_t h = reg(PRL_CARD_FULMAR);
    static int16_t ring[4096];
    uint16_t id;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(PRL_AIO_Config(h, 0, 256, 128, 128), 0);
        ASSERT_EQ(PRL_AI_Config(h, 0, 26, 1024, 0, 0, 1), 0);
        ASSERT_EQ(PRL_AI_ContBufferSetup(h, ring, 4096, &id), 0);
        ASSERT_EQ(PRL_AI_ContReadChannel(h, 0, id, 4096, c.interval, c.interval, 2), 0);
        uint32_t count = wait_stopped(h);
        EXPECT_EQ(count, c.expect_count);
        uint32_t pos = 0;
        ASSERT_EQ(PRL_AI_AsyncClear(h, &pos, &count), 0);
        EXPECT_EQ(pos, c.expect_start);
        EXPECT_EQ(count, c.expect_count);
        int64_t total = acquisition_view(h).produced;
        EXPECT_EQ(total, kPulse1 / c.interval + 1024);
        // From the start position on, through the end of the ring to its
        // start: the last `count` samples in the order taken.
        for (uint32_t i = 0; i < count; ++i)
            ASSERT_EQ(ring[(pos + i) % 4096], expected(h, 0, total - count + i)) << i;
    }
}

TEST_F(Acq, AboutTriggerStopsTheDoubleBufferedRunByItself) {
    uint16_t h = reg(PRL_CARD_GANNET);
    static int16_t a[4000], b[4000];
    uint16_t id;
    ASSERT_EQ(PRL_AI_Config(h, 0, 0x1a, 2000, 0, 0, 0), 0);
    ASSERT_EQ(PRL_AI_AsyncDblBufferMode(h, 1), 0);
    ASSERT_EQ(PRL_AI_ContBufferSetup(h, a, 4000, &id), 0);
    ASSERT_EQ(PRL_AI_ContBufferSetup(h, b, 4000, &id), 0);
    // 10 us samples: half 0 ends at sample 4000, the trigger comes at 5000,
    // the run stops at 7000 with 3000 samples in the second buffer.
    ASSERT_EQ(PRL_AI_ContReadChannel(h, 0, id, 4000, 400, 400, 2), 0);
    uint32_t stopped = 0;
    ASSERT_TRUE(next_half(h, &stopped));
    ASSERT_FALSE(next_half(h, &stopped));
    EXPECT_EQ(stopped, 1u);
    uint32_t pos, count;
    ASSERT_EQ(PRL_AI_AsyncClear(h, &pos, &count), 0);
    EXPECT_EQ(count, 3000u);
    for (uint32_t j = 0; j < count; ++j) ASSERT_EQ(b[j], expected(h, 0, 4000 + j));
}

TEST_F(Acq, AnalogTriggerFollowsTheTriggerChannelThroughItsLevel) {
    struct Case {
        const char* what;
        uint16_t condition, high, low;
        double level;  // volts
        bool rising;
    } cases[] = {
        {"rising through 0 V", 0x100, 128, 128, 0.0, true},
        {"rising through +1.72 V", 0x100, 150, 128, 1.71875, true},
        {"falling through -2.5 V", 0x000, 128, 96, -2.5, false},
    };
    uint16_t h = reg(PRL_CARD_GANNET);
    static int16_t buf[500];
    uint16_t id;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(PRL_AIO_Config(h, 0, c.condition, c.high, c.low), 0);
        ASSERT_EQ(PRL_AI_Config(h, 0, PRL_AI_TRGSRC_ANALOG, 0, 0, 0, 1), 0);
        ASSERT_EQ(PRL_AI_ContBufferSetup(h, buf, 500, &id), 0);
        ASSERT_EQ(PRL_AI_ContReadChannel(h, 0, id, 500, 400, 400, PRL_SYNCH_OP), 0);
        peek(h, [&](Card& card) {
            const Acquisition::View a = acquisition(card).view();
            // The first sample is the conversion that met the condition; the
            // scan before it had not.
            double v0 = buf[0] * 10.0 / 32768;
            double before = input_code_at(card, 0, a.conv_start - 400) * 10.0 / 32768;
            if (c.rising) {
                EXPECT_GT(v0, c.level);
                EXPECT_LE(before, c.level);
            } else {
                EXPECT_LT(v0, c.level);
                EXPECT_GE(before, c.level);
            }
            EXPECT_EQ((a.conv_start - a.armed_at) % 400, 0) << "on the scan clock";
        });
    }
}

TEST_F(Acq, PortAEdgeTriggersAtTheMomentItIsWritten) {
    uint16_t h = reg(PRL_CARD_FULMAR);
    static int16_t buf[100];
    uint16_t id;
    ASSERT_EQ(PRL_AI_Config(h, 0, PRL_AI_TRGSRC_EXTD, 0, 0, 0, 0), 0);
    ASSERT_EQ(PRL_AI_ContBufferSetup(h, buf, 100, &id), 0);
    ASSERT_EQ(PRL_DIO_PortConfig(h, PRL_PORT_A, PRL_DIO_OUTPUT), 0);
    ASSERT_EQ(PRL_DO_WritePort(h, PRL_PORT_A, 1), 0);  // before the start: no trigger
    ASSERT_EQ(PRL_AI_ContReadChannel(h, 0, id, 100, 400, 400, 2), 0);
    Ticks before = now_ticks();
    ASSERT_EQ(PRL_DO_WritePort(h, PRL_PORT_A, 0), 0);
    ASSERT_EQ(PRL_DO_WritePort(h, PRL_PORT_A, 1), 0);
    Ticks after = now_ticks();
    wait_stopped(h);
    const Acquisition::View a = acquisition_view(h);
    if (after - a.armed_at < kPulse1) {  // else too slow: the pulse came first
        EXPECT_GE(a.trigger_at, before);
        EXPECT_LE(a.trigger_at, after);
    }
}

TEST_F(Acq, RetriggerTakesOneBlockPerTriggerAndIgnoresThoseDuringABlock) {
    uint16_t h = reg(PRL_CARD_FULMAR);
    static int16_t a[4000], b[4000];
    uint16_t id, block = 0;
    uint32_t ready, stopped;
    // Blocks of 4000 samples at 10 us last 0.04 s: each pulse (every 0.1 s)
    // makes one.  Three blocks, then the run ends.
    ASSERT_EQ(PRL_AI_Config(h, 0, 0x82, 0, 3, 0, 0), 0);
    ASSERT_EQ(PRL_AI_ContBufferSetup(h, a, 4000, &id), 0);
    ASSERT_EQ(PRL_AI_ContBufferSetup(h, b, 4000, &id), 0);
    ASSERT_EQ(PRL_AI_ContReadChannel(h, 0, id, 4000, 400, 400, 2), 0);
    uint32_t pos, count;
    ASSERT_EQ(PRL_AI_AsyncCheck(h, &stopped, &count), 0);
    ASSERT_EQ(PRL_AI_AsyncReTrigNextReady(h, &ready, &stopped, &block), 0);
    if (now_ticks() - acquisition_view(h).armed_at < kPulse1) {
        EXPECT_EQ(count, 0u) << "no block before the first trigger";
        EXPECT_EQ(ready, 0u);
    }
    int reports = 0;
    uint16_t last = 0;
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         std::chrono::steady_clock::now() < end;) {
        ASSERT_EQ(PRL_AI_AsyncReTrigNextReady(h, &ready, &stopped, &block), 0);
        if (ready) {
            ++reports;
            EXPECT_GT(block, last);
            last = block;
        }
        if (stopped) break;
    }
    EXPECT_EQ(stopped, 1u);
    EXPECT_EQ(block, 3);
    EXPECT_GE(reports, 1);
    peek(h, [&](Card& card) {
        const Acquisition::View e = acquisition(card).view();
        EXPECT_EQ(e.trigger_at - e.armed_at, kPulse1 + 2 * 4000000) << "the third pulse";
        // The latest block is in the first buffer, from position 0.
        for (int k = 0; k < 4000; ++k)
            ASSERT_EQ(a[k], input_code_at(card, 0, e.conv_start + k * 400));
    });
    ASSERT_EQ(PRL_AI_AsyncClear(h, &pos, &count), 0);
    EXPECT_EQ(count, 4000u);

    // Blocks of 0.15 s: the pulse that comes during a block is ignored, so
    // the second block starts at the third pulse.
    ASSERT_EQ(PRL_AI_Config(h, 0, 0x82, 0, 2, 0, 0), 0);
    ASSERT_EQ(PRL_AI_ContReadChannel(h, 0, id, 3750, 1600, 1600, 2), 0);
    wait_stopped(h);
    const Acquisition::View e = acquisition_view(h);
    EXPECT_EQ(e.trigger_at - e.armed_at, kPulse1 + 2 * 4000000);
    EXPECT_EQ(e.blocks_done, 2);
    ASSERT_EQ(PRL_AI_AsyncClear(h, &pos, &count), 0);
}

}  // namespace
