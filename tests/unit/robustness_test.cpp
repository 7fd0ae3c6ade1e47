// The library on arguments it cannot use: every call with an unknown or
// released handle, a channel, port or counter out of range, a null pointer,
// a buffer id never set up, a count that does not fit, or a call out of
// order gives a negative status and nothing else; and a process that ends
// with operations running, a card held and callbacks installed ends cleanly.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "prlio/prlio.h"
#include "sim_fixture.h"

namespace {

// Pairs a label with a call that has not been made yet. The call is held in a std::function, so a
// whole table can be built first and run later by expect_all_fail, which sets up the label before
// the library is entered. The status is converted to int, which keeps its sign.
struct Call {
    // Only the pointer is kept, so the text must outlive the list; the string literals used here
    // do.
    const char* what;
    std::function<int()> call;
};

// The default cards, no trace file.
void default_library() {
    // A setting inherited from the shell that started the test would otherwise choose other cards
    // or write a trace. Removing a variable that is not set is no error, so each test can call
    // this again. The change holds for the whole process and is inherited by processes it starts
    // later.
    unsetenv("PRLIO_SIM_CONFIG");
    unsetenv("PRLIO_SIM_TRACE");
}

// Runs the calls in list order on the caller's thread and wants a status below zero from each;
// zero, the status of success, counts as a failure of the test. The check is an EXPECT, so the
// rest of the list still runs after one call is wrongly accepted, but then with whatever state
// that call left behind.
void expect_all_fail(const std::vector<Call>& calls) {
    for (const Call& c : calls) {
        // The trace lasts for one turn of the loop and puts the label into the failure message,
        // which otherwise shows only the line below for every entry.
        SCOPED_TRACE(c.what);
        EXPECT_LT(c.call(), 0);
    }
}

// These buffers have static lifetime because started operations use them after the starting call
// has returned, and a test can leave early through an ASSERT. There are two per direction since
// double buffering needs a second one. 4096 samples is the largest count registered for any of
// them.
int16_t ai_buf[4096];
int16_t ai_buf2[4096];
uint16_t ao_buf[4096];
uint16_t ao_buf2[4096];
// Serves as the list for input scans and for output group 0 alike. Calls that pass a count of 2
// use just the first two entries.
const uint16_t kChannels[4] = {0, 1, 2, 3};

// The handlers do nothing: the tests need a function that is not null to install, and look only at
// the status of the installation.
void evt_handler(int, void*) {}
void plain_handler(int) {}

// Every call of the library with handle `h` and arguments that would be
// accepted on a card of the right model with nothing running.
std::vector<Call> every_call(uint16_t h) {
    // The out-parameters are static because the lambdas run after this function has returned;
    // ordinary locals would be gone by then. A [=] capture does not copy statics, so only h is
    // stored in a closure. The variables are shared by the entries and by all lists made here, and
    // their contents are never checked.
    static uint32_t u32;
    static uint16_t u16;
    static int16_t code;
    static int16_t* samples;
    static uint8_t finished;
    static double volts;
    static float f1, f2, f3, f4;
    static const uint16_t* patterns[1] = {ao_buf};
    // PRL_Release_Card comes first, so the list suits only a handle that is expected to be
    // refused: on a valid one the first entry would give the card back and the others would then
    // run on a released handle.
    return {
        {"PRL_Release_Card", [=] { return PRL_Release_Card(h); }},
        {"PRL_AI_CH_Config", [=] { return PRL_AI_CH_Config(h, 0, 1); }},
        {"PRL_AI_Config", [=] { return PRL_AI_Config(h, 0, 0, 0, 0, 0, 1); }},
        {"PRL_AIO_Config", [=] { return PRL_AIO_Config(h, 0, 0, 0, 0); }},
        {"PRL_AI_AsyncDblBufferMode", [=] { return PRL_AI_AsyncDblBufferMode(h, 0); }},
        {"PRL_AI_ContBufferSetup", [=] { return PRL_AI_ContBufferSetup(h, ai_buf, 4096, &u16); }},
        {"PRL_AI_ContBufferReset", [=] { return PRL_AI_ContBufferReset(h); }},
        {"PRL_AI_ReadChannel", [=] { return PRL_AI_ReadChannel(h, 0, &code); }},
        {"PRL_AI_VReadChannel", [=] { return PRL_AI_VReadChannel(h, 0, &volts); }},
        {"PRL_AI_ScanReadChannels",
         [=] { return PRL_AI_ScanReadChannels(h, 4, kChannels, ai_buf); }},
        {"PRL_AI_SimuReadChannel", [=] { return PRL_AI_SimuReadChannel(h, 4, kChannels, ai_buf); }},
        {"PRL_AI_VoltScale", [=] { return PRL_AI_VoltScale(h, 1, 100, &volts); }},
        {"PRL_AI_ContReadChannel",
         [=] { return PRL_AI_ContReadChannel(h, 0, 0, 100, 400, 400, 2); }},
        {"PRL_AI_ContScanChannels",
         [=] { return PRL_AI_ContScanChannels(h, 3, 0, 100, 1600, 400, 2); }},
        {"PRL_AI_ContReadMultiChannels",
         [=] { return PRL_AI_ContReadMultiChannels(h, 4, kChannels, 0, 100, 1600, 400, 2); }},
        {"PRL_AI_ContScanChannelsToFile",
         [=] { return PRL_AI_ContScanChannelsToFile(h, 3, 0, "robustness", 100, 1600, 400, 2); }},
        {"PRL_AI_AsyncCheck", [=] { return PRL_AI_AsyncCheck(h, &u32, &u32); }},
        {"PRL_AI_AsyncClear", [=] { return PRL_AI_AsyncClear(h, &u32, &u32); }},
        {"PRL_AI_AsyncDblBufferHalfReady",
         [=] { return PRL_AI_AsyncDblBufferHalfReady(h, &u32, &u32); }},
        {"PRL_AI_AsyncDblBufferHandled", [=] { return PRL_AI_AsyncDblBufferHandled(h); }},
        {"PRL_AI_AsyncDblBufferToFile", [=] { return PRL_AI_AsyncDblBufferToFile(h); }},
        {"PRL_AI_AsyncDblBufferOverrun", [=] { return PRL_AI_AsyncDblBufferOverrun(h, 0, &u16); }},
        {"PRL_AI_GetActiveBuffer", [=] { return PRL_AI_GetActiveBuffer(h, &samples, &u32); }},
        {"PRL_AI_AsyncReTrigNextReady",
         [=] { return PRL_AI_AsyncReTrigNextReady(h, &u32, &u32, &u16); }},
        {"PRL_AI_EventCallBackEx",
         [=] { return PRL_AI_EventCallBackEx(h, 1, 0, evt_handler, nullptr); }},
        {"PRL_SSI_SourceConn", [=] { return PRL_SSI_SourceConn(h, 32); }},
        {"PRL_AO_CH_Config", [=] { return PRL_AO_CH_Config(h, 0, 1, 0, 10.0); }},
        {"PRL_AO_Config", [=] { return PRL_AO_Config(h, 0, 0, 0, 0, 0, 1); }},
        {"PRL_AO_WriteChannel", [=] { return PRL_AO_WriteChannel(h, 0, 2048); }},
        {"PRL_AO_VWriteChannel", [=] { return PRL_AO_VWriteChannel(h, 0, 1.0); }},
        {"PRL_AO_SimuWriteChannel", [=] { return PRL_AO_SimuWriteChannel(h, 2, ao_buf); }},
        {"PRL_AO_AsyncDblBufferMode", [=] { return PRL_AO_AsyncDblBufferMode(h, 0); }},
        {"PRL_AO_ContBufferSetup", [=] { return PRL_AO_ContBufferSetup(h, ao_buf, 4096, &u16); }},
        {"PRL_AO_ContBufferReset", [=] { return PRL_AO_ContBufferReset(h); }},
        {"PRL_AO_ContBufferComposeAll",
         [=] { return PRL_AO_ContBufferComposeAll(h, 0, 16, ao_buf2, patterns, 0); }},
        {"PRL_AO_ContWriteChannel",
         [=] { return PRL_AO_ContWriteChannel(h, 0, 0, 100, 1, 400, 0, 2); }},
        {"PRL_AO_ContWriteMultiChannels",
         [=] { return PRL_AO_ContWriteMultiChannels(h, 2, kChannels, 0, 100, 1, 400, 0, 2); }},
        {"PRL_AO_AsyncCheck", [=] { return PRL_AO_AsyncCheck(h, &u32, &u32); }},
        {"PRL_AO_AsyncClear", [=] { return PRL_AO_AsyncClear(h, &u32, 0); }},
        {"PRL_AO_AsyncDblBufferHalfReady", [=] { return PRL_AO_AsyncDblBufferHalfReady(h, &u32); }},
        {"PRL_AO_EventCallBackEx",
         [=] { return PRL_AO_EventCallBackEx(h, 1, 0, evt_handler, nullptr); }},
        {"PRL_AO_EventCallBack", [=] { return PRL_AO_EventCallBack(h, 1, 0, plain_handler); }},
        {"PRL_AO_Group_Setup", [=] { return PRL_AO_Group_Setup(h, 0, 4, kChannels); }},
        {"PRL_AO_Group_FIFOLoad", [=] { return PRL_AO_Group_FIFOLoad(h, 0, 0, 16); }},
        {"PRL_AO_Group_WFM_Start",
         [=] { return PRL_AO_Group_WFM_Start(h, 0, 0xFFFF, 0, 0, 1, 400, 1); }},
        {"PRL_AO_Group_WFM_AsyncCheck",
         [=] { return PRL_AO_Group_WFM_AsyncCheck(h, 0, &finished, &u32); }},
        {"PRL_AO_Group_WFM_AsyncClear", [=] { return PRL_AO_Group_WFM_AsyncClear(h, 0, &u32, 0); }},
        {"PRL_DIO_PortConfig", [=] { return PRL_DIO_PortConfig(h, 0, 2); }},
        {"PRL_DI_ReadPort", [=] { return PRL_DI_ReadPort(h, 1, &u32); }},
        {"PRL_DO_WritePort", [=] { return PRL_DO_WritePort(h, 0, 0x55); }},
        {"PRL_GCTR_Reset", [=] { return PRL_GCTR_Reset(h, 0); }},
        {"PRL_GCTR_Setup", [=] { return PRL_GCTR_Setup(h, 0, 1, 4, 0, 4096, 0); }},
        {"PRL_GCTR_Control", [=] { return PRL_GCTR_Control(h, 0, 2, 1); }},
        {"PRL_GCTR_Read", [=] { return PRL_GCTR_Read(h, 0, &u32); }},
        {"PRL_GCTR_Status", [=] { return PRL_GCTR_Status(h, 0, &u16); }},
        {"PRL_DB_Auto_Calibration_ALL", [=] { return PRL_DB_Auto_Calibration_ALL(h); }},
        {"Fulmar_Acquire_AD_Error", [=] { return Fulmar_Acquire_AD_Error(h, &f1, &f2, &f3, &f4); }},
        {"Fulmar_Acquire_DA_Error", [=] { return Fulmar_Acquire_DA_Error(h, 0, 0, &f1, &f2); }},
        {"Gannet_Acquire_AD_Error", [=] { return Gannet_Acquire_AD_Error(h, &f1, &f2, &f3, &f4); }},
        {"Gannet_Acquire_DA_Error", [=] { return Gannet_Acquire_DA_Error(h, 0, 0, &f1, &f2); }},
        {"Plover_Acquire_AD_Error", [=] { return Plover_Acquire_AD_Error(h, 0, &f1, &f2); }},
        {"Plover_Acquire_DA_Error", [=] { return Plover_Acquire_DA_Error(h, 0, 0, &f1, &f2); }},
    };
}

}  // namespace

// Takes the same table through four kinds of bad handle: 0 before any registration, 0xFFFF, the
// number after the one handle given out, and a handle already released. The arguments other than
// the handle stay the same throughout.
TEST(Robustness, EveryCallFailsOnAHandleNeverGivenOrReleased) {
    default_library();
    // This has to come before the registration below, because 0 is itself a handle that a
    // registration may return; the checks accept any value from 0 up.
    expect_all_fail(every_call(0));  // nothing registered yet
    // 0xFFFF is -1 seen as unsigned, which is what a caller passes on after casting a failed
    // registration's negative status without looking at it.
    expect_all_fail(every_call(0xFFFF));
    int16_t h = PRL_Register_Card(PRL_CARD_LAPWING, 0);
    ASSERT_GE(h, 0);
    // One card is held at this point, so the next number belongs to nobody. With h equal to 0, for
    // example, the list runs on handle 1.
    expect_all_fail(every_call(static_cast<uint16_t>(h + 1)));
    // A released card with an operation that was running and a callback.
    uint16_t id;
    // The buffer is registered at its full 4096 samples, and the read below asks for exactly as
    // many, so the start is accepted and the release meets a card that is in use.
    ASSERT_EQ(PRL_AI_ContBufferSetup(h, ai_buf, 4096, &id), 0);
    ASSERT_EQ(PRL_AI_EventCallBackEx(h, 1, 0, evt_handler, nullptr), 0);
    ASSERT_EQ(PRL_AI_ContReadChannel(h, 0, id, 4096, 400, 400, 2), 0);
    // The run is deliberately not cleared first. The status is not checked here; the list that
    // follows shows the result, as its first entry is a second release of the same handle and must
    // fail.
    PRL_Release_Card(static_cast<uint16_t>(h));
    expect_all_fail(every_call(static_cast<uint16_t>(h)));
}

// A registration returns either a handle from 0 up or a negative status, so expect_all_fail can
// judge it like any other call.
TEST(Robustness, RegistrationRefusesWhatIsNotThere) {
    default_library();
    expect_all_fail({
        {"card-type 0", [] { return PRL_Register_Card(0, 0); }},
        {"card-type 13", [] { return PRL_Register_Card(13, 0); }},
        {"card-type 0xFFFF", [] { return PRL_Register_Card(0xFFFF, 0); }},
        {"card number 4", [] { return PRL_Register_Card(PRL_CARD_FULMAR, 4); }},
        {"card number 0xFFFF", [] { return PRL_Register_Card(PRL_CARD_FULMAR, 0xFFFF); }},
    });
    // Registering the card once with success shows that its type and number are good, so the
    // refusal of the second attempt can only come from the card being held.
    int16_t h = PRL_Register_Card(PRL_CARD_FULMAR, 1);
    ASSERT_GE(h, 0);
    // This is an EXPECT, so the card is still released below if the check fails.
    EXPECT_LT(PRL_Register_Card(PRL_CARD_FULMAR, 1), 0);  // already held
    PRL_Release_Card(static_cast<uint16_t>(h));
}

// Arguments out of range, null pointers, buffers never set up, counts that
// do not fit and calls out of order, on cards with nothing running.
TEST(Robustness, BadArgumentsOnAnIdleCard) {
    default_library();
    // Three models are held at once because some refusals depend on the model: output channel 2 is
    // refused on the Fulmar card, for instance, and group 4 on the Kestrel card. The card numbers
    // differ from those in the other tests, so a card left held by a test that stopped early is
    // not asked for again here.
    int16_t lap = PRL_Register_Card(PRL_CARD_LAPWING, 1);
    int16_t ful = PRL_Register_Card(PRL_CARD_FULMAR, 2);
    int16_t kes = PRL_Register_Card(PRL_CARD_KESTREL, 2);
    ASSERT_GE(lap, 0);
    ASSERT_GE(ful, 0);
    ASSERT_GE(kes, 0);
    // The cast comes after the three checks, since a negative status would turn into a large
    // handle and every entry would then fail for the wrong reason.
    const uint16_t h = static_cast<uint16_t>(lap), f = static_cast<uint16_t>(ful),
                   k = static_cast<uint16_t>(kes);
    // Static here for another reason than lifetime: a [=] lambda would hold a const copy of an
    // ordinary local, and the address of that copy would not pass as a pointer to a writable
    // out-parameter. A static is not captured, so &u32 is the variable itself.
    static uint32_t u32;
    static uint16_t u16;
    static int16_t code;
    static double volts;
    static float f1, f2, f3, f4;
    // The first three channels are good and the bad one comes last, so a library that looked only
    // at the start of the list would let it through.
    static const uint16_t bad_list[4] = {0, 1, 2, 99};
    // Channel 1 is a good channel for the group; only its repetition is at fault.
    static const uint16_t twice[2] = {1, 1};
    // The missing table sits between good ones, at index 2, so checking just the first or the last
    // pointer would not find it.
    static const uint16_t* patterns[4] = {ao_buf, ao_buf, nullptr, ao_buf};
    // This list must run before the buffers and the group are set up further down. Its entries for
    // buffer 0, for idle operations and for a group start before setup rely on none of that having
    // happened yet. For the same reason no entry may succeed, as it would change the state the
    // later ones count on.
    expect_all_fail({
        // Channels, ports, counters the card does not have.
        {"AI_CH_Config channel 16", [=] { return PRL_AI_CH_Config(h, 16, 1); }},
        {"AI_CH_Config range 0", [=] { return PRL_AI_CH_Config(h, 0, 0); }},
        {"AI_CH_Config range 9", [=] { return PRL_AI_CH_Config(h, 0, 9); }},
        {"AI_ReadChannel channel 16", [=] { return PRL_AI_ReadChannel(h, 16, &code); }},
        {"AI_VReadChannel channel 0xFFFF", [=] { return PRL_AI_VReadChannel(h, 0xFFFF, &volts); }},
        {"AI_ScanReadChannels list channel 99",
         [=] { return PRL_AI_ScanReadChannels(h, 4, bad_list, ai_buf); }},
        {"AI_SimuReadChannel list channel 99",
         [=] { return PRL_AI_SimuReadChannel(h, 4, bad_list, ai_buf); }},
        {"AI_ScanReadChannels 0 channels",
         [=] { return PRL_AI_ScanReadChannels(h, 0, kChannels, ai_buf); }},
        {"AI_VoltScale range 0", [=] { return PRL_AI_VoltScale(h, 0, 1, &volts); }},
        {"AO_CH_Config channel 8", [=] { return PRL_AO_CH_Config(h, 8, 1, 0, 10.0); }},
        {"AO_CH_Config reference 0 V", [=] { return PRL_AO_CH_Config(h, 0, 1, 0, 0.0); }},
        {"AO_CH_Config reference 11 V", [=] { return PRL_AO_CH_Config(h, 0, 1, 0, 11.0); }},
        {"AO_WriteChannel channel 8", [=] { return PRL_AO_WriteChannel(h, 8, 0); }},
        {"AO_WriteChannel channel 2 on Fulmar", [=] { return PRL_AO_WriteChannel(f, 2, 0); }},
        {"AO_VWriteChannel channel 0xFFFF", [=] { return PRL_AO_VWriteChannel(h, 0xFFFF, 0); }},
        {"AO_VWriteChannel NaN", [=] { return PRL_AO_VWriteChannel(h, 0, std::nan("")); }},
        {"AO_VWriteChannel infinity", [=] { return PRL_AO_VWriteChannel(h, 0, -HUGE_VAL); }},
        {"AO_SimuWriteChannel 9 channels", [=] { return PRL_AO_SimuWriteChannel(h, 9, ao_buf); }},
        {"AO_SimuWriteChannel 0 channels", [=] { return PRL_AO_SimuWriteChannel(h, 0, ao_buf); }},
        {"DIO_PortConfig port 5", [=] { return PRL_DIO_PortConfig(h, 5, 1); }},
        {"DIO_PortConfig direction 3", [=] { return PRL_DIO_PortConfig(h, 0, 3); }},
        {"DI_ReadPort port 0xFFFF", [=] { return PRL_DI_ReadPort(h, 0xFFFF, &u32); }},
        {"DO_WritePort port 5", [=] { return PRL_DO_WritePort(h, 5, 1); }},
        {"GCTR_Reset counter 2", [=] { return PRL_GCTR_Reset(h, 2); }},
        {"GCTR_Setup counter 2", [=] { return PRL_GCTR_Setup(h, 2, 1, 4, 0, 0, 0); }},
        {"GCTR_Setup mode 9", [=] { return PRL_GCTR_Setup(h, 0, 9, 4, 0, 1, 1); }},
        {"GCTR_Setup mode 0", [=] { return PRL_GCTR_Setup(h, 0, 0, 4, 0, 1, 1); }},
        {"GCTR_Control parameter 3", [=] { return PRL_GCTR_Control(h, 0, 3, 0); }},
        {"GCTR_Control value 2", [=] { return PRL_GCTR_Control(h, 0, 2, 2); }},
        {"GCTR_Read counter 0xFFFF", [=] { return PRL_GCTR_Read(h, 0xFFFF, &u32); }},
        {"GCTR_Status counter 2", [=] { return PRL_GCTR_Status(h, 2, &u16); }},
        {"SSI_SourceConn signal 1", [=] { return PRL_SSI_SourceConn(h, 1); }},
        {"AI_AsyncDblBufferMode 2", [=] { return PRL_AI_AsyncDblBufferMode(h, 2); }},
        {"AI_AsyncDblBufferOverrun op 2", [=] { return PRL_AI_AsyncDblBufferOverrun(h, 2, &u16); }},
        {"AI_Config reserved trigger bits",
         [=] { return PRL_AI_Config(h, 0, 0xFFFFFFFFu, 0, 0, 0, 1); }},
        {"AO_Config reserved bits",
         [=] { return PRL_AO_Config(h, 0xFFFF, 0xFFFFFFFFu, 0, 0, 0, 1); }},
        // Readouts of another model, channels and settings out of range.
        {"Fulmar readout on Lapwing",
         [=] { return Fulmar_Acquire_AD_Error(h, &f1, &f2, &f3, &f4); }},
        {"Gannet readout on Fulmar", [=] { return Gannet_Acquire_DA_Error(f, 0, 0, &f1, &f2); }},
        {"Plover readout on Fulmar", [=] { return Plover_Acquire_AD_Error(f, 0, &f1, &f2); }},
        {"Fulmar DA channel 2", [=] { return Fulmar_Acquire_DA_Error(f, 2, 0, &f1, &f2); }},
        {"Fulmar DA polarity 2", [=] { return Fulmar_Acquire_DA_Error(f, 0, 2, &f1, &f2); }},
        {"Plover AD setting 2", [=] { return Plover_Acquire_AD_Error(h, 2, &f1, &f2); }},
        {"Plover DA channel 4 on Kestrel",
         [=] { return Plover_Acquire_DA_Error(k, 4, 0, &f1, &f2); }},
        {"Plover DA channel 8 on Lapwing",
         [=] { return Plover_Acquire_DA_Error(h, 8, 1, &f1, &f2); }},
        // Null pointers.
        {"AI_ContBufferSetup null buffer",
         [=] { return PRL_AI_ContBufferSetup(h, nullptr, 100, &u16); }},
        {"AI_ContBufferSetup null id",
         [=] { return PRL_AI_ContBufferSetup(h, ai_buf, 100, nullptr); }},
        {"AO_ContBufferSetup null buffer",
         [=] { return PRL_AO_ContBufferSetup(h, nullptr, 100, &u16); }},
        {"AO_ContBufferSetup null id",
         [=] { return PRL_AO_ContBufferSetup(h, ao_buf, 100, nullptr); }},
        {"AI_ReadChannel null",
         [=] { return PRL_AI_ReadChannel(h, 0, static_cast<int16_t*>(nullptr)); }},
        {"AI_VReadChannel null", [=] { return PRL_AI_VReadChannel(h, 0, nullptr); }},
        {"AI_ScanReadChannels null list",
         [=] { return PRL_AI_ScanReadChannels(h, 4, nullptr, ai_buf); }},
        {"AI_ScanReadChannels null codes",
         [=] { return PRL_AI_ScanReadChannels(h, 4, kChannels, static_cast<int16_t*>(nullptr)); }},
        {"AI_SimuReadChannel null list",
         [=] { return PRL_AI_SimuReadChannel(h, 4, nullptr, ai_buf); }},
        {"AI_SimuReadChannel null codes",
         [=] { return PRL_AI_SimuReadChannel(h, 4, kChannels, static_cast<int16_t*>(nullptr)); }},
        {"AI_VoltScale null", [=] { return PRL_AI_VoltScale(h, 1, 1, nullptr); }},
        {"AI_ContReadMultiChannels null list",
         [=] { return PRL_AI_ContReadMultiChannels(h, 4, nullptr, 0, 100, 1600, 400, 2); }},
        {"AI_ContScanChannelsToFile null name",
         [=] { return PRL_AI_ContScanChannelsToFile(h, 3, 0, nullptr, 100, 1600, 400, 2); }},
        {"AI_GetActiveBuffer null samples",
         [=] { return PRL_AI_GetActiveBuffer(h, static_cast<int16_t**>(nullptr), &u32); }},
        {"AI_GetActiveBuffer null count",
         [=] {
             // The pointer needs no value, because only its address is passed and the closure
             // never reads it. It is there so that the count is the one null argument.
             int16_t* p;
             return PRL_AI_GetActiveBuffer(h, &p, static_cast<uint32_t*>(nullptr));
         }},
        {"AI_AsyncDblBufferOverrun null",
         [=] { return PRL_AI_AsyncDblBufferOverrun(h, 0, static_cast<uint16_t*>(nullptr)); }},
        {"AO_SimuWriteChannel null",
         [=] { return PRL_AO_SimuWriteChannel(h, 2, static_cast<const uint16_t*>(nullptr)); }},
        {"AO_ContWriteMultiChannels null list",
         [=] { return PRL_AO_ContWriteMultiChannels(h, 2, nullptr, 0, 100, 1, 400, 0, 2); }},
        {"AO_Group_Setup null list", [=] { return PRL_AO_Group_Setup(h, 0, 4, nullptr); }},
        {"AO_ContBufferComposeAll null patterns",
         [=] { return PRL_AO_ContBufferComposeAll(h, 0, 16, ao_buf2, nullptr, 0); }},
        {"DI_ReadPort null",
         [=] { return PRL_DI_ReadPort(h, 0, static_cast<uint32_t*>(nullptr)); }},
        {"GCTR_Read null", [=] { return PRL_GCTR_Read(h, 0, static_cast<uint32_t*>(nullptr)); }},
        {"GCTR_Status null",
         [=] { return PRL_GCTR_Status(h, 0, static_cast<uint16_t*>(nullptr)); }},
        {"Fulmar AD null", [=] { return Fulmar_Acquire_AD_Error(f, &f1, nullptr, &f3, &f4); }},
        {"Fulmar DA null", [=] { return Fulmar_Acquire_DA_Error(f, 0, 0, nullptr, &f2); }},
        {"Plover AD null", [=] { return Plover_Acquire_AD_Error(h, 0, &f1, nullptr); }},
        {"Plover DA null", [=] { return Plover_Acquire_DA_Error(h, 0, 0, nullptr, &f2); }},
        {"AI callback install without a function",
         [=] { return PRL_AI_EventCallBackEx(h, 1, 0, nullptr, nullptr); }},
        {"AO callback install without a function",
         [=] { return PRL_AO_EventCallBackEx(h, 1, 0, nullptr, nullptr); }},
        {"AO plain callback install without a function",
         [=] { return PRL_AO_EventCallBack(h, 1, 0, nullptr); }},
        // Callback calls with modes and events out of range.
        {"AI callback mode 2",
         [=] { return PRL_AI_EventCallBackEx(h, 2, 0, evt_handler, nullptr); }},
        {"AI callback event 3",
         [=] { return PRL_AI_EventCallBackEx(h, 1, 3, evt_handler, nullptr); }},
        {"AO callback event 7",
         [=] { return PRL_AO_EventCallBackEx(h, 1, 7, evt_handler, nullptr); }},
        {"AO plain callback event 0xFFFF",
         [=] { return PRL_AO_EventCallBack(h, 1, 0xFFFF, plain_handler); }},
        // Buffers never set up.
        {"AI_ContReadChannel buffer 0",
         [=] { return PRL_AI_ContReadChannel(h, 0, 0, 100, 400, 400, 2); }},
        {"AI_ContScanChannels buffer 5",
         [=] { return PRL_AI_ContScanChannels(h, 3, 5, 100, 1600, 400, 2); }},
        {"AO_ContWriteChannel buffer 0",
         [=] { return PRL_AO_ContWriteChannel(h, 0, 0, 100, 1, 400, 0, 2); }},
        {"AO_Group_FIFOLoad buffer 0", [=] { return PRL_AO_Group_FIFOLoad(h, 0, 0, 16); }},
        {"AO_Group_WFM_Start buffer 3",
         [=] { return PRL_AO_Group_WFM_Start(h, 0, 3, 0, 16, 1, 400, 1); }},
        // Calls out of order: nothing running, nothing set up.
        {"AI_AsyncCheck idle", [=] { return PRL_AI_AsyncCheck(h, &u32, &u32); }},
        {"AI_AsyncClear idle", [=] { return PRL_AI_AsyncClear(h, &u32, &u32); }},
        {"AI_AsyncDblBufferHalfReady idle",
         [=] { return PRL_AI_AsyncDblBufferHalfReady(h, &u32, &u32); }},
        {"AI_AsyncDblBufferHandled idle", [=] { return PRL_AI_AsyncDblBufferHandled(h); }},
        {"AI_AsyncDblBufferToFile idle", [=] { return PRL_AI_AsyncDblBufferToFile(h); }},
        {"AI_AsyncReTrigNextReady idle",
         [=] { return PRL_AI_AsyncReTrigNextReady(h, &u32, &u32, &u16); }},
        {"AO_AsyncCheck idle", [=] { return PRL_AO_AsyncCheck(h, &u32, &u32); }},
        {"AO_AsyncClear idle", [=] { return PRL_AO_AsyncClear(h, &u32, 0); }},
        {"AO_AsyncDblBufferHalfReady idle",
         [=] { return PRL_AO_AsyncDblBufferHalfReady(h, &u32); }},
        {"AO_Group_WFM_AsyncCheck idle",
         [=] {
             // Left without a value on purpose: the call gets its address, and nothing reads it
             // afterwards.
             uint8_t fin;
             return PRL_AO_Group_WFM_AsyncCheck(h, 0, &fin, &u32);
         }},
        {"AO_Group_WFM_AsyncClear idle",
         [=] { return PRL_AO_Group_WFM_AsyncClear(h, 0, &u32, 0); }},
        {"AO_Group_WFM_Start before setup",
         [=] { return PRL_AO_Group_WFM_Start(h, 0, 0xFFFF, 0, 0, 1, 400, 1); }},
        {"AO_ContBufferComposeAll before setup",
         [=] { return PRL_AO_ContBufferComposeAll(h, 8, 16, ao_buf2, patterns, 0); }},
        // Groups the card does not have.
        {"AO_Group_Setup group 1", [=] { return PRL_AO_Group_Setup(h, 1, 4, kChannels); }},
        {"AO_Group_Setup group B on Kestrel",
         [=] { return PRL_AO_Group_Setup(k, 4, 4, kChannels); }},
        {"AO_Group_Setup on Fulmar", [=] { return PRL_AO_Group_Setup(f, 0, 2, kChannels); }},
        {"AO_Group_Setup 0 channels", [=] { return PRL_AO_Group_Setup(h, 0, 0, kChannels); }},
        {"AO_Group_Setup 5 channels in A", [=] { return PRL_AO_Group_Setup(h, 0, 5, kChannels); }},
        {"AO_Group_Setup a channel twice", [=] { return PRL_AO_Group_Setup(h, 0, 2, twice); }},
        {"AO_Group_Setup channel of side B in A",
         [=] { return PRL_AO_Group_Setup(h, 0, 4, bad_list); }},
    });

    // With buffers set up: counts that do not fit, ids beyond those given,
    // and tables missing from a composition.
    uint16_t ai_id, ao_id;
    // The limit under test is the registered 100 samples, not the 4096 of the array behind it. The
    // counts just over the limit, such as 101, would still fall inside the array.
    ASSERT_EQ(PRL_AI_ContBufferSetup(h, ai_buf, 100, &ai_id), 0);
    ASSERT_EQ(PRL_AO_ContBufferSetup(h, ao_buf, 100, &ao_id), 0);
    // The group needs its four channels now, so that the loads and starts below are refused for
    // their counts, ids and start values and not for a missing setup.
    ASSERT_EQ(PRL_AO_Group_Setup(h, 0, 4, kChannels), 0);
    // The counts go just past the 100 registered samples: 26 scans of 4 channels make 104 where 25
    // would fit, and 51 updates of 2 make 102 where 50 would fit. The entries with id 1 rely on
    // the first registration having been given another id. The last channel 16 means 17 channels,
    // and 17 times 400 gives the 6800 passed there, just as 1600 is 4 times 400 elsewhere.
    expect_all_fail({
        {"AI_ContReadChannel 101 into 100",
         [=] { return PRL_AI_ContReadChannel(h, 0, ai_id, 101, 400, 400, 2); }},
        {"AI_ContScanChannels 26 scans of 4 into 100",
         [=] { return PRL_AI_ContScanChannels(h, 3, ai_id, 26, 1600, 400, 2); }},
        {"AI_ContReadMultiChannels 0xFFFFFFFF scans",
         [=] {
             // Four channels times 0xFFFFFFFF does not fit in 32 bits. Even the wrapped product,
             // 0xFFFFFFFC, is far above 100, so the call has to be refused whichever width the
             // multiplication has.
             return PRL_AI_ContReadMultiChannels(h, 4, kChannels, ai_id, 0xFFFFFFFFu, 1600, 400, 2);
         }},
        {"AI_ContReadChannel count 0",
         [=] { return PRL_AI_ContReadChannel(h, 0, ai_id, 0, 400, 400, 2); }},
        {"AI_ContReadChannel interval 0",
         [=] { return PRL_AI_ContReadChannel(h, 0, ai_id, 10, 0, 0, 2); }},
        {"AI_ContReadChannel mode 3",
         [=] { return PRL_AI_ContReadChannel(h, 0, ai_id, 10, 400, 400, 3); }},
        {"AI_ContReadChannel id 1",
         [=] { return PRL_AI_ContReadChannel(h, 0, 1, 10, 400, 400, 2); }},
        {"AI_ContScanChannels last channel 16",
         [=] { return PRL_AI_ContScanChannels(h, 16, ai_id, 1, 6800, 400, 2); }},
        {"AO_ContWriteChannel 101 from 100",
         [=] { return PRL_AO_ContWriteChannel(h, 0, ao_id, 101, 1, 400, 0, 2); }},
        {"AO_ContWriteMultiChannels 51 updates of 2 from 100",
         [=] { return PRL_AO_ContWriteMultiChannels(h, 2, kChannels, ao_id, 51, 1, 400, 0, 2); }},
        {"AO_ContWriteChannel channel 8",
         [=] { return PRL_AO_ContWriteChannel(h, 8, ao_id, 10, 1, 400, 0, 2); }},
        {"AO_ContWriteChannel id 1",
         [=] { return PRL_AO_ContWriteChannel(h, 0, 1, 10, 1, 400, 0, 2); }},
        {"AO_Group_FIFOLoad 101 from 100", [=] { return PRL_AO_Group_FIFOLoad(h, 0, ao_id, 101); }},
        {"AO_Group_FIFOLoad id 0xFFFFFFFF",
         [=] { return PRL_AO_Group_FIFOLoad(h, 0, 0xFFFFFFFFu, 4); }},
        {"AO_Group_WFM_Start 26 updates of 4 from 100",
         [=] { return PRL_AO_Group_WFM_Start(h, 0, ao_id, 0, 26, 1, 400, 1); }},
        {"AO_Group_WFM_Start empty FIFO",
         [=] { return PRL_AO_Group_WFM_Start(h, 0, 0xFFFF, 0, 0, 1, 400, 1); }},
        {"AO_Group_WFM_Start start 0",
         [=] { return PRL_AO_Group_WFM_Start(h, 0, ao_id, 0, 16, 1, 400, 0); }},
        {"AO_ContBufferComposeAll a table missing",
         [=] { return PRL_AO_ContBufferComposeAll(h, 0, 16, ao_buf2, patterns, 0); }},
        {"AO_ContBufferComposeAll null buffer",
         [=] { return PRL_AO_ContBufferComposeAll(h, 0, 16, nullptr, patterns, 0); }},
        {"AO_ContBufferComposeAll layout 2",
         [=] {
             // A full set of tables, so that the layout value 2 is the only bad argument. The
             // array may be local because it lives until the call below has returned.
             const uint16_t* all[4] = {ao_buf, ao_buf, ao_buf, ao_buf};
             return PRL_AO_ContBufferComposeAll(h, 0, 16, ao_buf2, all, 2);
         }},
        {"AI double-buffer start with one buffer",
         [=] {
             // The mode belongs to the card and outlasts the call, so it is switched on for this
             // one start and off again before the closure returns; the status of the start is kept
             // in between. Left on, it would change what the input starts in later entries are
             // tested for. The 50 samples fit the buffer, so what is lacking is the second buffer.
             PRL_AI_AsyncDblBufferMode(h, 1);
             int s = PRL_AI_ContReadChannel(h, 0, ai_id, 50, 400, 400, 2);
             PRL_AI_AsyncDblBufferMode(h, 0);
             return s;
         }},
        {"AO double-buffer start with one buffer",
         [=] {
             // The same for output: the mode is put back before the status of the start is
             // returned.
             PRL_AO_AsyncDblBufferMode(h, 1);
             int s = PRL_AO_ContWriteChannel(h, 0, ao_id, 50, 0, 400, 0, 2);
             PRL_AO_AsyncDblBufferMode(h, 0);
             return s;
         }},
    });
    // More registrations than the library keeps.
    int16_t last = 0;
    // Stops at the first refusal or after 40 attempts; starting from 0 lets the loop begin. One
    // input buffer is already registered, so a library that keeps N of them accepts N - 1 here and
    // refuses the next, which the loop reaches for any N up to 40. If all 40 are accepted, the
    // last status is not negative and the check below fails.
    for (int i = 0; i < 40 && last >= 0; ++i) last = PRL_AI_ContBufferSetup(h, ai_buf2, 16, &u16);
    EXPECT_LT(last, 0);
    // Gives back all three cards, since the tests of this file may run in one process.
    for (uint16_t c : {h, f, k}) PRL_Release_Card(c);
}

// Operations running: null out-parameters of their checks and clears, a
// second start, buffer and mode changes under them, and a calibration.
TEST(Robustness, BadArgumentsWhileOperationsRun) {
    default_library();
    int16_t lap = PRL_Register_Card(PRL_CARD_LAPWING, 3);
    ASSERT_GE(lap, 0);
    const uint16_t h = static_cast<uint16_t>(lap);
    static uint32_t u32;
    static uint16_t u16;
    uint16_t a0, a1, o0, o1;
    // The mode is set before the start, which then needs both buffers registered below; with a
    // single one it is refused, as the list for the idle card checks.
    ASSERT_EQ(PRL_AI_AsyncDblBufferMode(h, 1), 0);
    ASSERT_EQ(PRL_AI_ContBufferSetup(h, ai_buf, 2048, &a0), 0);
    ASSERT_EQ(PRL_AI_ContBufferSetup(h, ai_buf2, 2048, &a1), 0);
    ASSERT_EQ(PRL_AI_ContReadChannel(h, 0, a0, 2048, 400, 400, 2), 0);
    // The first output buffer feeds channel 0 and the second the FIFO of group 4, so the two
    // output operations do not share samples.
    ASSERT_EQ(PRL_AO_ContBufferSetup(h, ao_buf, 4096, &o0), 0);
    ASSERT_EQ(PRL_AO_ContBufferSetup(h, ao_buf2, 4096, &o1), 0);
    // Started without switching output to double buffering, which is what the
    // AO_AsyncDblBufferHalfReady entry below relies on.
    ASSERT_EQ(PRL_AO_ContWriteChannel(h, 0, o0, 4096, 0, 400, 0, 2), 0);
    // Channels 4 and 5 lie apart from channel 0, so the group can play beside the single channel.
    // Group 0 contains that channel and is refused in the list below.
    static const uint16_t side_b[2] = {4, 5};
    ASSERT_EQ(PRL_AO_Group_Setup(h, 4, 2, side_b), 0);
    // The load has to come before the start, because a start from an empty FIFO is refused. The
    // 1024 samples are shared by two channels, 512 for each.
    ASSERT_EQ(PRL_AO_Group_FIFOLoad(h, 4, o1, 1024), 0);
    // 0xFFFF in place of a buffer id, with 0 updates, plays what has been loaded into the FIFO.
    ASSERT_EQ(PRL_AO_Group_WFM_Start(h, 4, 0xFFFF, 0, 0, 0, 400, 1), 0);
    // Gives the three operations time to get under way. They must also still be running when the
    // list is through, as most of its entries are refused only because something runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    expect_all_fail({
        {"AI_AsyncCheck null",
         [=] {
             // The cast gives the null pointer a definite type, so the call also compiles if the
             // function is overloaded on the pointer type.
             return PRL_AI_AsyncCheck(h, static_cast<uint32_t*>(nullptr),
                                      static_cast<uint32_t*>(nullptr));
         }},
        {"AI_AsyncDblBufferHalfReady null",
         [=] { return PRL_AI_AsyncDblBufferHalfReady(h, static_cast<uint32_t*>(nullptr), &u32); }},
        {"AI_AsyncReTrigNextReady not a re-trigger run",
         [=] { return PRL_AI_AsyncReTrigNextReady(h, &u32, &u32, &u16); }},
        {"AI_AsyncReTrigNextReady null",
         [=] {
             return PRL_AI_AsyncReTrigNextReady(h, static_cast<uint32_t*>(nullptr),
                                                static_cast<uint32_t*>(nullptr),
                                                static_cast<uint16_t*>(nullptr));
         }},
        {"AO_AsyncCheck null",
         [=] { return PRL_AO_AsyncCheck(h, static_cast<uint32_t*>(nullptr), &u32); }},
        {"AO_AsyncDblBufferHalfReady not double-buffered",
         [=] { return PRL_AO_AsyncDblBufferHalfReady(h, &u32); }},
        {"AO_Group_WFM_AsyncCheck null",
         [=] {
             return PRL_AO_Group_WFM_AsyncCheck(h, 4, static_cast<uint8_t*>(nullptr),
                                                static_cast<uint32_t*>(nullptr));
         }},
        {"AI second start", [=] { return PRL_AI_ContReadChannel(h, 1, a0, 2048, 400, 400, 2); }},
        {"AO second start", [=] { return PRL_AO_ContWriteChannel(h, 1, o0, 100, 1, 400, 0, 2); }},
        {"AO group A while the single channel plays",
         [=] { return PRL_AO_Group_WFM_Start(h, 0, o0, 0, 16, 1, 400, 1); }},
        {"AO group B second start",
         [=] { return PRL_AO_Group_WFM_Start(h, 4, 0xFFFF, 0, 0, 1, 400, 1); }},
        {"AO group B FIFO load while it plays",
         [=] { return PRL_AO_Group_FIFOLoad(h, 4, o1, 16); }},
        {"AO group B setup while it plays", [=] { return PRL_AO_Group_Setup(h, 4, 2, side_b); }},
        {"AI_ContBufferReset under a run", [=] { return PRL_AI_ContBufferReset(h); }},
        {"AO_ContBufferReset under a run", [=] { return PRL_AO_ContBufferReset(h); }},
        {"AI_AsyncDblBufferMode under a run", [=] { return PRL_AI_AsyncDblBufferMode(h, 0); }},
        {"DB_Auto_Calibration_ALL under a run", [=] { return PRL_DB_Auto_Calibration_ALL(h); }},
    });
    // The clears work with what they are given, also null out-parameters
    // (either refused or done; never a crash), and a second clear is out of
    // order.
    PRL_AI_AsyncClear(h, static_cast<uint32_t*>(nullptr), static_cast<uint32_t*>(nullptr));
    // Its status is not checked because it depends on the call before: if that one was refused,
    // this one ends the run; if it was carried out, this one is already out of order. In both
    // cases nothing runs afterwards, so the next clear has to fail.
    PRL_AI_AsyncClear(h, &u32, &u32);
    EXPECT_LT(PRL_AI_AsyncClear(h, &u32, &u32), 0);
    // Output goes through the same steps: a clear with null, one that makes sure of the end, and
    // one that must be refused.
    PRL_AO_AsyncClear(h, static_cast<uint32_t*>(nullptr), 0);
    PRL_AO_AsyncClear(h, &u32, 0);
    EXPECT_LT(PRL_AO_AsyncClear(h, &u32, 0), 0);
    EXPECT_LT(PRL_AO_AsyncClear(h, &u32, 2), 0);
    // The group was started by its own call and is ended by its own clear, again in the same
    // steps, with group number 4.
    PRL_AO_Group_WFM_AsyncClear(h, 4, static_cast<uint32_t*>(nullptr), 0);
    PRL_AO_Group_WFM_AsyncClear(h, 4, &u32, 0);
    EXPECT_LT(PRL_AO_Group_WFM_AsyncClear(h, 4, &u32, 0), 0);
    PRL_Release_Card(h);
    // The first release has made the handle invalid, so giving it back again must fail.
    EXPECT_LT(PRL_Release_Card(h), 0);
}

// The process that leaves everything running and ends
// (helpers/ends_with_everything_running.cpp), built beside this test.
#ifndef ENDS_WITH_EVERYTHING_RUNNING
#error "the test needs the path of the helper program"
#endif

// Starts the helper in a child process, collects all it prints through a pipe and then looks at
// how it ended. A crash at exit can thus be seen as a signal without taking the test down. There
// are five rounds because what running threads do during an exit depends on timing, and a fault
// may show in only some of them.
TEST(Robustness, ProcessEndsCleanlyWithOperationsCardsAndCallbacksLeft) {
    // One directory serves all rounds and becomes the child's working directory, so files the
    // helper names without a path end up here.
    const simtest::ScratchDir dir("robustness");
    ASSERT_FALSE(dir.path().empty());
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        int err[2];
        // err[0] is the end to read from and err[1] the end to write to.
        ASSERT_EQ(pipe(err), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Both output streams go into the one pipe, so the parent has a single descriptor to
            // read and gets the text in the order in which it was written.
            dup2(err[1], 2);
            dup2(err[1], 1);
            close(err[0]);
            // The values 20 and 21 tell a failed chdir from a failed exec in the parent's check of
            // the exit status. _exit is used because a normal exit would run the exit handlers and
            // flush the output buffers that the child has copied from the test.
            if (chdir(dir.path().c_str()) != 0) _exit(20);
            // The last argument is cast because execl takes a variable argument list, where the
            // end must be passed as a null of pointer type.
            execl(ENDS_WITH_EVERYTHING_RUNNING, "ends_with_everything_running",
                  static_cast<char*>(nullptr));
            // Reached only if execl fails, since on success it does not return.
            _exit(21);
        }
        // The parent must close its copy of the write end before it reads: a pipe reports its end
        // only when no writer is left, so the loop below would otherwise wait forever.
        close(err[1]);
        std::string out;
        char chunk[512];
        ssize_t n;
        // Reads until the end (0) or an error (-1). This comes before waitpid because a child that
        // prints more than the pipe holds would block in its write, while the parent waited for it
        // to end.
        while ((n = read(err[0], chunk, sizeof chunk)) > 0)
            out.append(chunk, static_cast<size_t>(n));
        close(err[0]);
        int status = 0;
        // Collects the child's status and also removes its entry from the process table, so no
        // finished child is left over from a round.
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // WTERMSIG means something only if the child was ended by a signal, which is just the case
        // in which this message is put together. The text printed so far is added to help find the
        // cause.
        ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status) << "\n" << out;
        EXPECT_EQ(WEXITSTATUS(status), 0) << out;
        // Nothing at all on standard output or standard error.
        EXPECT_EQ(out, "");
    }
    // Checked once after all rounds: they share the directory, so a file left by any of them would
    // still be found. access gives 0 if the file exists, hence the check for a value other than 0.
    std::string file = dir.file("robustness.dat");
    // The library's file was under way, with nothing stored in it yet: it
    // was never made.
    EXPECT_NE(access(file.c_str(), F_OK), 0);
}
