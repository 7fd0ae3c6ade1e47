#include "group_waveform.h"

#include <sys/time.h>
#include <cstdio>

#include "frame/frame.h"
#include "prlio/prlio.h"

namespace {

// Every run plays its data 10 times, an update every 400 ticks of the
// 40 MHz timebase (100000 updates a second).
constexpr uint32_t kIterations = 10;
constexpr uint32_t kUpdateInterval = 400;

// A time-of-day reading with a zeroed time-zone record.
timeval time_stamp() {
    timeval tv{};
    struct timezone tz {};
    gettimeofday(&tv, &tz);
    return tv;
}

long long elapsed_usec(const timeval& from, const timeval& to) {
    long long sec = static_cast<long long>(to.tv_sec) - static_cast<long long>(from.tv_sec);
    long long usec = static_cast<long long>(to.tv_usec) - static_cast<long long>(from.tv_usec);
    return sec * 1000000L + usec;
}

void print_end_time(const timeval& tv) {
    printf(" End time for DMA operation is: %lld.%06ld sec\n", static_cast<long long>(tv.tv_sec),
           static_cast<long>(tv.tv_usec));
}

}  // namespace

int run_group_waveform(const GroupWaveform& row) {
    if (row.console_start) console_start();
    row.banner();
    uint16_t type = select_plover_model(PloverRule::OneSelectsLapwing);
    int number = input_card_number(false);
    int16_t registered = register_card_or_report(type, number, row.register_failure);
    if (registered < 0) return -1;
    uint16_t card = static_cast<uint16_t>(registered);
    const bool lapwing = type == PRL_CARD_LAPWING;
    const GroupLayout& layout = lapwing ? row.lapwing : row.kestrel;

    PRL_Status err =
        PRL_AO_CH_Config(card, row.range_channel, PRL_AO_BIPOLAR, PRL_AO_REF_INTERNAL, 10.0);
    if (err != 0 && row.range_failure) {
        printf(row.range_failure, err);
        release_card(card);
        return -1;
    }
    err = PRL_AO_Group_Setup(card, layout.group, layout.count, layout.channels);
    if (err != 0 && row.setup_failure) {
        printf(row.setup_failure, err);
        release_card(card);
        return -1;
    }
    StartPlan plan{.buffer = PRL_AO_FIFO_BUFFER, .updates = 0, .fifo_codes = 0};
    if (!row.prepare(card, lapwing, layout, &plan)) {
        release_card(card);
        return -1;
    }

    timeval start = time_stamp();
    if (row.print_start_time)
        printf(" Start time for DMA operation is: %lld.%06ld sec\n",
               static_cast<long long>(start.tv_sec), static_cast<long>(start.tv_usec));
    err = PRL_AO_Group_WFM_Start(card, layout.group, plan.buffer, 0, plan.updates, kIterations,
                                 kUpdateInterval, PRL_AO_GROUP_START);
    if (err != 0) {
        return call_failed_reset("PRL_AO_Group_WFM_Start Error %d \n", err, -1, card,
                                 PRL_AO_ContBufferReset);
    }

    // The completion loop: group A is finished with its flag, group AB
    // once both sides are.  No key stops the run while it can still end by
    // itself: every channel plays its updates (from the FIFO, its share of
    // the codes loaded) kIterations times.  Only a wait that has lasted
    // well beyond that may be left with a key.
    const uint32_t per_pass = plan.updates ? plan.updates : plan.fifo_codes / layout.count;
    const auto keys_after = run_time_with_margin(uint64_t{kIterations} * per_pass, kUpdateInterval);
    const uint8_t finished_value = layout.group == PRL_AO_GROUP_AB
                                       ? PRL_AO_GROUP_DONE_A | PRL_AO_GROUP_DONE_B
                                       : PRL_AO_GROUP_DONE_A;
    uint8_t finished = 0;
    uint32_t count = 0;
    WaitResult wait = wait_or_key(
        [&](bool& done) {
            PRL_Status status = PRL_AO_Group_WFM_AsyncCheck(card, layout.group, &finished, &count);
            done = finished == finished_value;
            return status;
        },
        &err, keys_after);
    if (wait == WaitResult::Failed) {
        printf("PRL_AO_Group_WFM_AsyncCheck Error %d \n", err);
        PRL_AO_Group_WFM_AsyncClear(card, layout.group, &count, PRL_AO_STOP_NOW);
        PRL_AO_ContBufferReset(card);
        release_card(card);
        return -1;
    }
    if (wait == WaitResult::Key) {
        PRL_AO_Group_WFM_AsyncClear(card, layout.group, &count, PRL_AO_STOP_NOW);
        PRL_AO_ContBufferReset(card);
        report_wait_abandoned("the end of the group output");
        release_card(card);
        return kAbandonedStatus;
    }
    if (row.end_line) printf("end\n");
    PRL_AO_Group_WFM_AsyncClear(card, layout.group, &count, PRL_AO_STOP_NOW);

    timeval end{};
    switch (row.end) {
        case RunEnd::StampResetElapsed:
            end = time_stamp();
            PRL_AO_ContBufferReset(card);
            printf(" The time for DMA operation is: %lld usec\n", elapsed_usec(start, end));
            break;
        case RunEnd::ResetStampEndTime:
            PRL_AO_ContBufferReset(card);
            end = time_stamp();
            print_end_time(end);
            break;
        case RunEnd::StampEndTimeReset:
            end = time_stamp();
            print_end_time(end);
            PRL_AO_ContBufferReset(card);
            break;
        case RunEnd::StampResetEndTime:
            end = time_stamp();
            PRL_AO_ContBufferReset(card);
            print_end_time(end);
            break;
    }
    release_card(card);
    return 0;
}
