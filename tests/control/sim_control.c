/* The control header from C: a test's own configuration, a signal set while
 * a card is registered, a fault armed and cleared, the time, the
 * expectations' verdict, and the world reset.  Built as C against the card
 * library as a user's test would be; prints each failed check and ends with
 * 1 when there was one. */
#include <stdio.h>
#include <string.h>

#include "prlio/prlio.h"
#include "prlio/sim.h"

static int failures = 0;

#define CHECK(cond)                                                   \
    do {                                                              \
        if (!(cond)) {                                                \
            printf("%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                               \
        }                                                             \
    } while (0)

#define CHECK_STATUS(call, want)                                                             \
    do {                                                                                     \
        PRL_Status got_ = (call);                                                            \
        if (got_ != (want)) {                                                                \
            printf("%s:%d: %s gave %d, not %d (%s)\n", __FILE__, __LINE__, #call, (int)got_, \
                   (int)(want), PRLSIM_LastError());                                         \
            ++failures;                                                                      \
        }                                                                                    \
    } while (0)

static int16_t read_code(uint16_t card, uint16_t channel) {
    int16_t code = 0;
    CHECK_STATUS(PRL_AI_ReadChannel(card, channel, &code), PRL_NO_ERROR);
    return code;
}

int main(void) {
    char text[512];
    uint32_t unmet = 99;
    size_t length = 0;
    double t0 = -1, t1 = -1;
    PRL_Status card;

    /* A text with a problem: refused, and in force as a bad file is. */
    CHECK_STATUS(PRLSIM_Configure("time_scale = \"fast\"\n"), PRL_ERR_CONFIG);
    CHECK(strstr(PRLSIM_LastError(), "PRLSIM_Configure:1:14:") != NULL);
    CHECK_STATUS(PRL_Register_Card(PRL_CARD_FULMAR, 0), PRL_ERR_CONFIG);

    /* The test's own world: one card, a dc input, an expectation. */
    CHECK_STATUS(PRLSIM_Configure("claims = \"process\"\n"
                                  "[[card]]\nmodel = \"Fulmar\"\nnumber = 0\n"
                                  "[[signal]]\nshape = \"dc\"\noffset = 1.5\n"
                                  "[[expect]]\ncall = \"PRL_AI_ReadChannel\"\ncount = 1\n"),
                 PRL_NO_ERROR);
    CHECK(strcmp(PRLSIM_LastError(), "") == 0);
    CHECK_STATUS(PRL_Register_Card(PRL_CARD_FULMAR, 1), PRL_ERR_NO_CARD);
    card = PRL_Register_Card(PRL_CARD_FULMAR, 0);
    CHECK(card >= 0);
    CHECK_STATUS(PRLSIM_Configure(""), PRL_ERR_BUSY);
    CHECK_STATUS(PRLSIM_Reset(), PRL_ERR_BUSY);
    CHECK(read_code((uint16_t)card, 0) == 4915); /* 1.5 V */

    /* Met so far: one read. */
    CHECK_STATUS(PRLSIM_Expectations(&unmet, text, sizeof text, &length), PRL_NO_ERROR);
    CHECK(unmet == 0 && length == 0 && text[0] == '\0');

    /* A signal set now: on the card registered, on its channel only. */
    CHECK_STATUS(PRLSIM_SetSignal("channel = 2\nshape = \"dc\"\noffset = -2.5"), PRL_NO_ERROR);
    CHECK(read_code((uint16_t)card, 2) == -8192);
    CHECK(read_code((uint16_t)card, 0) == 4915);
    CHECK_STATUS(PRLSIM_SetSignal("channel = 2\nshape = \"round\""), PRL_ERR_CONFIG);
    CHECK(strstr(PRLSIM_LastError(), "PRLSIM_SetSignal:2:9: unknown shape 'round'") != NULL);

    /* Three reads now: the expectation is not met, with its line. */
    CHECK_STATUS(PRLSIM_Expectations(&unmet, text, sizeof text, &length), PRL_NO_ERROR);
    CHECK(unmet == 1 && length == strlen(text));
    CHECK(strstr(text, "prlio: PRLSIM_Configure:8:1: expected PRL_AI_ReadChannel") == text);
    CHECK(strstr(text, "it was called 3 times\n") != NULL);
    /* Cut to the buffer given, the whole length still told. */
    CHECK_STATUS(PRLSIM_Expectations(&unmet, text, 8, &length), PRL_NO_ERROR);
    CHECK(strcmp(text, "prlio: ") == 0 && length > 8);
    CHECK_STATUS(PRLSIM_Expectations(&unmet, NULL, 0, NULL), PRL_NO_ERROR);
    CHECK(unmet == 1);

    /* A fault armed: the next call fails once, then the call works again. */
    CHECK_STATUS(PRLSIM_ArmFault("PRL_AI_VReadChannel", PRL_ERR_TIMEOUT, 1, 1), PRL_NO_ERROR);
    {
        double volts = 0;
        CHECK_STATUS(PRL_AI_VReadChannel((uint16_t)card, 0, &volts), PRL_NO_ERROR);
        CHECK_STATUS(PRL_AI_VReadChannel((uint16_t)card, 0, &volts), PRL_ERR_TIMEOUT);
        CHECK_STATUS(PRL_AI_VReadChannel((uint16_t)card, 0, &volts), PRL_NO_ERROR);
        CHECK_STATUS(PRLSIM_ArmFault("PRL_AI_VReadChannel", PRL_ERR_BUSY, 0, 0), PRL_NO_ERROR);
        CHECK_STATUS(PRLSIM_ClearFaults(), PRL_NO_ERROR);
        CHECK_STATUS(PRL_AI_VReadChannel((uint16_t)card, 0, &volts), PRL_NO_ERROR);
    }
    CHECK_STATUS(PRLSIM_ArmFault("PRL_AI_ReadChanel", PRL_ERR_BUSY, 0, 0),
                 PRL_ERR_INVALID_ARGUMENT);
    CHECK(strstr(PRLSIM_LastError(), "closest: PRL_AI_ReadChannel") != NULL);
    CHECK_STATUS(PRLSIM_ArmFault("PRL_AI_ReadChannel", 0, 0, 0), PRL_ERR_INVALID_ARGUMENT);
    CHECK_STATUS(PRLSIM_ArmFault("PRL_AI_ReadChannel", -21, 0, 0), PRL_ERR_INVALID_ARGUMENT);
    CHECK_STATUS(PRLSIM_ArmFault(NULL, -1, 0, 0), PRL_ERR_NULL_POINTER);

    /* The time goes on by itself on the real clock, and cannot be moved. */
    CHECK_STATUS(PRLSIM_Now(&t0), PRL_NO_ERROR);
    CHECK_STATUS(PRLSIM_Now(&t1), PRL_NO_ERROR);
    CHECK(t0 >= 0 && t1 >= t0);
    CHECK_STATUS(PRLSIM_Advance(0.5), PRL_ERR_NOT_SUPPORTED);
    CHECK_STATUS(PRLSIM_Advance(-1), PRL_ERR_INVALID_ARGUMENT);
    CHECK_STATUS(PRLSIM_Now(NULL), PRL_ERR_NULL_POINTER);

    /* Every card released, and back to the environment's world: any card
     * number 0 to 3, the default sine, nothing expected. */
    CHECK_STATUS(PRLSIM_ReleaseAll(), PRL_NO_ERROR);
    {
        int16_t code = 0;
        CHECK_STATUS(PRL_AI_ReadChannel((uint16_t)card, 0, &code), PRL_ERR_INVALID_CARD);
    }
    CHECK_STATUS(PRLSIM_Reset(), PRL_NO_ERROR);
    CHECK_STATUS(PRLSIM_Expectations(&unmet, NULL, 0, NULL), PRL_NO_ERROR);
    CHECK(unmet == 0);
    card = PRL_Register_Card(PRL_CARD_FULMAR, 1);
    CHECK(card >= 0);
    CHECK_STATUS(PRL_Release_Card((uint16_t)card), PRL_NO_ERROR);

    printf("%d failed\n", failures);
    return failures ? 1 : 0;
}
