// Walks timer/counter 0 of a Fulmar card through its eight counting, measuring and pulse-generating modes.
//
// A straight program: main makes its library calls in order, top to bottom.
//
// No prompts: card 0 is registered, and a key press moves on from one mode
// to the next.  Wire the signals each screen names to GPTC0_GATE (pin 14)
// and GPTC0_SRC (pin 13).
#include <cstdint>
#include <cstdio>

#include "conio/conio.h"
#include "frame/frame.h"
#include "prlio/prlio.h"

static uint16_t card;                  // handle of the registered Fulmar card
static uint32_t count_value = 0;       // the counter's last reading
static uint16_t status_word = 0;       // the counter's status; bit 3 marks a finished measurement
static uint32_t wrap_count = 0;        // falls of the reading during a measurement
static uint32_t previous_reading = 0;  // the reading before, to see the falls

static const char kTrigger[] = " Connect the Trigger Signal to GPTC0_GATE ( Pin-14 )";
static const char kMeasured[] = " Connect the Measured Signal to GPTC0_GATE ( Pin-14 )";
static const char kPeriodic[] = " Connect the Periodic Trigger Signal to GPTC0_GATE ( Pin-14 )";
static const char kClock[] = " and External Clock to GPTC0_SRC ( Pin-13 )";

// One mode: its setup values and the lines of its screen.
struct Step {
    uint16_t mode;
    uint16_t control;  // the gate from pin 14, and for some modes the clock on pin 13
    uint16_t count1;
    uint16_t count2;
    const char* title;
    const char* wiring[2];
    const char* key_line;
};

static const Step kSteps[8] = {
    {.mode = PRL_GCTR_SIMPLE_GATED_EVENT_CNT,
     .control = PRL_GCTR_SRC_GATE_PIN,
     .count1 = 4096,
     .count2 = 0,
     .title = " Begin of SimpleGatedEventCNT for GPTC#0 ",
     .wiring = {kTrigger, nullptr},
     .key_line = " Press any key to end SimpleGatedEventCNT testing"},
    {.mode = PRL_GCTR_SIMPLE_GATED_PULSE_GEN,
     .control = PRL_GCTR_SRC_GATE_PIN,
     .count1 = 0xffff,
     .count2 = 0xffff,
     .title = "\n Begin of SimpleGatedPulseGen for GPTC#0",
     .wiring = {kTrigger, nullptr},
     .key_line = " Press any key to end SimpleGatedPulseGen testing"},
    {.mode = PRL_GCTR_SIMPLE_TRIG_PULSE_GEN,
     .control = PRL_GCTR_SRC_GATE_PIN,
     .count1 = 0xffff,
     .count2 = 0xffff,
     .title = "\n Begin of SimpleTrigPulseGen for GPTC#0",
     .wiring = {kTrigger, nullptr},
     .key_line = " Press any key to end SimpleTrigPulseGen testing"},
    {.mode = PRL_GCTR_SINGLE_PERIOD_MSR,
     .control = PRL_GCTR_SRC_GATE_PIN,
     .count1 = 0,
     .count2 = 0,
     .title = "\n Begin of SinglePeriodMSR for GPTC#0",
     .wiring = {kMeasured, nullptr},
     .key_line = " Press any key to continue"},
    {.mode = PRL_GCTR_SINGLE_PULSE_WIDTH_MSR,
     .control = PRL_GCTR_SRC_GATE_PIN,
     .count1 = 0,
     .count2 = 0,
     .title = "\n Begin of SinglePulseWidthMSR for GPTC#0 ",
     .wiring = {kMeasured, nullptr},
     .key_line = " Press any key to continue"},
    {.mode = PRL_GCTR_RETRIG_SIMPLE_PULSE_GEN,
     .control = PRL_GCTR_SRC_GATE_PIN,
     .count1 = 0xffff,
     .count2 = 0xffff,
     .title = "\n Begin of RetrigSimplePulseGen for GPTC#0",
     .wiring = {kPeriodic, nullptr},
     .key_line = " Press any key to end RetrigSimplePulseGen testing"},
    {.mode = PRL_GCTR_SINGLE_TRIG_CONT_PULSE_GEN,
     .control = PRL_GCTR_SRC_GATE_PIN | PRL_GCTR_SRC_EXT_CLOCK,
     .count1 = 2,
     .count2 = 2,
     .title = "\n Begin of SingleTrigContPulseGen for GPTC#0",
     .wiring = {kTrigger, kClock},
     .key_line = " Press any key to end SingleTrigContPulseGen testing"},
    {.mode = PRL_GCTR_CONT_GATED_PULSE_GEN,
     .control = PRL_GCTR_SRC_GATE_PIN | PRL_GCTR_SRC_EXT_CLOCK,
     .count1 = 2,
     .count2 = 2,
     .title = "\n Begin of ContGatedPulseGen for GPTC#0",
     .wiring = {kTrigger, kClock},
     .key_line = " Press any key to end ContGatedPulseGen testing"},
};

static const char kCheckLine[] = " Check the GPTC#0 status and press any key to continue ";
static const char kCheckLineLast[] = " Check the GPTC#0 status and press any key to EXIT ";
static const char kMeasureEnd[] = " End of SinglePulseWidthMSR, please any key to continue";

// The step's title line, wiring lines and key line.
static void show_lines(const Step& s) {
    printf("%s\n", s.title);
    for (const char* line : s.wiring)
        if (line) printf("%s\n", line);
    printf("%s\n", s.key_line);
}

static void setup_counter(const Step& s) {
    PRL_GCTR_Setup(card, 0, s.mode, s.control, 0, s.count1, s.count2);
}

// Leaves the counter's pulse output running until a key is pressed.
static void pulse_generation(const Step& s, const char* check_line) {
    clear_screen();
    show_lines(s);
    PRL_GCTR_Reset(card, 0);
    setup_counter(s);
    PRL_GCTR_Control(card, 0, PRL_GCTR_PARAM_DIRECTION, 0);
    PRL_GCTR_Control(card, 0, PRL_GCTR_PARAM_ENABLE, 1);
    PRL_GCTR_Control(card, 0, PRL_GCTR_PARAM_UPDOWN_SRC, 0);
    printf("%s\n", check_line);
    getch();
    PRL_GCTR_Control(card, 0, PRL_GCTR_PARAM_ENABLE, 0);
}

// Reads the counter until its status says the measurement has finished,
// extending the 16-bit readings by 65536 for every fall between two
// successive readings, the final one included (the measurement may end,
// and the counter wrap, between the loop's last reading and it).  The
// result is computed in 64 bits, which hold it on every build.
static WaitResult measurement(long long* result, PRL_Status* failure) {
    PRL_GCTR_Read(card, 0, &count_value);
    previous_reading = count_value;
    wrap_count = 0;
    WaitResult waited = wait_or_key(
        [](bool& done) {
            PRL_GCTR_Read(card, 0, &count_value);
            if (count_value < previous_reading) ++wrap_count;
            previous_reading = count_value;
            PRL_Status status = PRL_GCTR_Status(card, 0, &status_word);
            done = (status_word & PRL_GCTR_STS_DONE) != 0;
            return status;
        },
        failure);
    if (waited != WaitResult::Done) return waited;
    PRL_GCTR_Read(card, 0, &count_value);
    if (count_value < previous_reading) ++wrap_count;
    *result = static_cast<long long>((static_cast<uint64_t>(wrap_count) << 16) + count_value);
    return WaitResult::Done;
}

// Period (step 4) or pulse-width (step 5) measurement.  Otherwise than
// Done, the counter is stopped and the line of the abandoned wait or the
// failed status call is written.
static WaitResult measurement_step(const Step& s, bool reset, const char* result_format) {
    clear_screen();
    show_lines(s);
    getch();
    if (reset) PRL_GCTR_Reset(card, 0);
    setup_counter(s);
    PRL_GCTR_Control(card, 0, PRL_GCTR_PARAM_DIRECTION, 1);
    PRL_GCTR_Control(card, 0, PRL_GCTR_PARAM_ENABLE, 1);
    long long value = 0;
    PRL_Status failure = 0;
    WaitResult waited = measurement(&value, &failure);
    if (waited == WaitResult::Failed) printf("PRL_GCTR_Status error=%d\n", failure);
    if (waited != WaitResult::Done) {
        PRL_GCTR_Control(card, 0, PRL_GCTR_PARAM_ENABLE, 0);
        if (waited == WaitResult::Key) report_wait_abandoned("the measured signal");
        return waited;
    }
    printf(result_format, value);
    printf("%s\n", kMeasureEnd);
    getch();
    return waited;
}

int main() {
    int16_t registered = register_card_or_report(PRL_CARD_FULMAR, 0, "Register_Card error=%d\n");
    if (registered < 0) return -1;
    card = static_cast<uint16_t>(registered);
    clear_screen();
    setvbuf(stdout, nullptr, _IONBF, 0);

    // Step 1: the live count of gated events, until a key.
    const Step& events = kSteps[0];
    show_lines(events);
    PRL_GCTR_Reset(card, 0);
    setup_counter(events);
    PRL_GCTR_Control(card, 0, PRL_GCTR_PARAM_DIRECTION, 0);
    PRL_GCTR_Control(card, 0, PRL_GCTR_PARAM_ENABLE, 1);
    do {
        PRL_Status err = PRL_GCTR_Read(card, 0, &count_value);
        printf("\r err:%d  Counter: %08ld", static_cast<int>(err), static_cast<long>(count_value));
    } while (!kb_hit());

    pulse_generation(kSteps[1], kCheckLine);
    pulse_generation(kSteps[2], kCheckLine);

    WaitResult measured = measurement_step(kSteps[3], true, "\n\n value = %lld\n");
    if (measured == WaitResult::Done)
        measured = measurement_step(kSteps[4], false, " value = %lld\n");
    if (measured != WaitResult::Done) {
        release_card(card);
        return measured == WaitResult::Key ? kAbandonedStatus : -1;
    }

    pulse_generation(kSteps[5], kCheckLine);
    pulse_generation(kSteps[6], kCheckLine);
    pulse_generation(kSteps[7], kCheckLineLast);

    release_card(card);
    return 0;
}
