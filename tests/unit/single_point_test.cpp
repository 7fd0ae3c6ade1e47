// The single-point calls of the simulated card through the library's own
// entry points: registration, analog codes and volts at the ends of the
// ranges, the digital ports with and without the loop-back plug, fault
// injection and the call trace.
//
// The process reads one configuration: dc levels on the inputs of Fulmar
// card 1, the analog outputs wired to the inputs of the same number, and
// two fault rules.  What needs another configuration runs in a process of
// its own (a death test that exits 0 when its checks hold).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "prlio/prlio.h"
#include "sim_fixture.h"
#include "statuses.h"

namespace {

const char* kConfig = R"(
[[signal]]
model = "Fulmar"
number = 1
shape = "dc"
offset = 0.0
[[signal]]
model = "Fulmar"
number = 1
channel = 2
shape = "dc"
offset = 10.0
[[signal]]
model = "Fulmar"
number = 1
channel = 3
shape = "dc"
offset = -10.0
[[signal]]
model = "Fulmar"
number = 1
channel = 4
shape = "dc"
offset = 12.0
[[signal]]
model = "Fulmar"
number = 1
channel = 5
shape = "dc"
offset = -0.0002
[[signal]]
model = "Fulmar"
number = 1
channel = 6
shape = "dc"
offset = 0.1
[[signal]]
model = "Fulmar"
number = 1
channel = 7
shape = "dc"
offset = 5.0
[[signal]]
model = "Fulmar"
number = 1
channel = 8
shape = "dc"
offset = -1.0
[wiring]
ao_to_ai = true
[[fault]]
call = "PRL_AI_SimuReadChannel"
status = -7
skip = 1
count = 2
[[fault]]
call = "PRL_AI_ContBufferReset"
status = -13
skip = 2
)";

// Before the first library call, which reads both variables.
const simtest::SimEnvironment g_environment("single_point_test", kConfig, simtest::kTrace);

// Registers a card that must be there.
uint16_t card(uint16_t type, uint16_t number) { return simtest::registered(type, number); }

int16_t code_of(uint16_t h, uint16_t channel) {
    int16_t code = 0x5555;
    EXPECT_STATUS(PRL_AI_ReadChannel(h, channel, &code), 0);
    return code;
}

double volts_of(uint16_t h, uint16_t channel) {
    double v = -99;
    EXPECT_STATUS(PRL_AI_VReadChannel(h, channel, &v), 0);
    return v;
}

// Runs `checks` in a new process whose library reads `config`; the process
// ends with 0 when every check holds, else with the failing check's line,
// having named it on standard error.
#define CHILD_CHECK(cond)                           \
    do {                                            \
        if (!(cond)) {                              \
            fprintf(stderr, "failed: %s\n", #cond); \
            return __LINE__ % 250 + 1;              \
        }                                           \
    } while (0)

void run_with_config(const std::string& config, const std::function<int()>& checks) {
    int result;
    {
        simtest::ScratchDir dir("single_point_child");
        setenv("PRLIO_SIM_CONFIG", dir.write("sim.toml", config).c_str(), 1);
        unsetenv("PRLIO_SIM_TRACE");
        result = checks();
    }
    exit(result);
}

// The trace lines written since `from` bytes, without the library's notes
// and with the time of each call (" @seconds") taken out into `times`.
std::vector<std::string> trace_since(std::streamoff from, std::vector<double>* times = nullptr) {
    std::ifstream in(g_environment.trace);
    in.seekg(from);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("# ", 0) == 0) continue;
        // " @" and seconds with 9 decimals, then the end or a blank.
        size_t at = line.find(" @");
        size_t dot = at == std::string::npos ? at : line.find('.', at);
        size_t end = dot == std::string::npos ? dot : dot + 10;
        if (end == std::string::npos || end > line.size() ||
            (end < line.size() && line[end] != ' ') ||
            line.find_first_not_of("0123456789", at + 2) != dot ||
            line.find_first_not_of("0123456789", dot + 1) < end) {
            ADD_FAILURE() << "no time in: " << line;
        } else {
            if (times) times->push_back(std::stod(line.substr(at + 2, end - at - 2)));
            line.erase(at, end - at);
        }
        lines.push_back(line);
    }
    return lines;
}

std::streamoff trace_size() {
    std::ifstream in(g_environment.trace, std::ios::ate);
    return in.tellg();
}

}  // namespace

TEST(Registration, NumbersZeroToThreeOfEveryModelByDefault) {
    for (uint16_t type = 1; type <= 12; ++type) {
        for (uint16_t number = 0; number <= 4; ++number) {
            PRL_Status h = PRL_Register_Card(type, number);
            if (number <= 3) {
                EXPECT_GE(h, 0) << type << "/" << number;
                EXPECT_STATUS(PRL_Release_Card(static_cast<uint16_t>(h)), 0);
            } else {
                EXPECT_STATUS(h, PRL_ERR_NO_CARD) << type << "/" << number;
            }
        }
    }
    for (uint16_t type : {0, 13, 0xffff})
        EXPECT_STATUS(PRL_Register_Card(type, 0), PRL_ERR_NO_CARD);
}

TEST(Registration, HandlesInOrderHeldOnceNeverGivenAgain) {
    uint16_t a = card(PRL_CARD_EGRET, 0);
    uint16_t b = card(PRL_CARD_HERON, 3);
    EXPECT_EQ(b, a + 1);
    EXPECT_STATUS(PRL_Register_Card(PRL_CARD_EGRET, 0), PRL_ERR_CARD_IN_USE);
    EXPECT_STATUS(PRL_Release_Card(a), 0);

    // A released handle is invalid for every call, its release included.
    int16_t code = 0;
    uint32_t value = 0;
    EXPECT_STATUS(PRL_Release_Card(a), PRL_ERR_INVALID_CARD);
    EXPECT_STATUS(PRL_AI_CH_Config(a, 0, 1), PRL_ERR_INVALID_CARD);
    EXPECT_STATUS(PRL_AI_ReadChannel(a, 0, &code), PRL_ERR_INVALID_CARD);
    EXPECT_STATUS(PRL_AO_WriteChannel(a, 0, 0), PRL_ERR_INVALID_CARD);
    EXPECT_STATUS(PRL_DIO_PortConfig(a, 0, 1), PRL_ERR_INVALID_CARD);
    EXPECT_STATUS(PRL_DI_ReadPort(a, 0, &value), PRL_ERR_INVALID_CARD);
    EXPECT_STATUS(PRL_DO_WritePort(a, 0, 1), PRL_ERR_INVALID_CARD);
    EXPECT_STATUS(PRL_AI_ReadChannel(0x7fff, 0, &code), PRL_ERR_INVALID_CARD);

    // The card is free again, under a new handle.
    uint16_t c = card(PRL_CARD_EGRET, 0);
    EXPECT_GT(c, b);
    EXPECT_STATUS(PRL_AI_ReadChannel(c, 0, &code), 0);
    EXPECT_STATUS(PRL_AI_ReadChannel(b, 0, &code), 0);
    PRL_Release_Card(b);
    PRL_Release_Card(c);
}

TEST(Registration, ACardListReplacesTheDefaults) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        run_with_config(R"(
[[card]]
model = "Fulmar"
number = 5
[[card]]
model = 8
number = 0
)",
                        [] {
                            CHILD_CHECK(PRL_Register_Card(PRL_CARD_FULMAR, 5) >= 0);
                            CHILD_CHECK(PRL_Register_Card(PRL_CARD_LAPWING, 0) >= 0);
                            CHILD_CHECK(PRL_Register_Card(PRL_CARD_FULMAR, 0) == PRL_ERR_NO_CARD);
                            CHILD_CHECK(PRL_Register_Card(PRL_CARD_KESTREL, 0) == PRL_ERR_NO_CARD);
                            return 0;
                        }),
        testing::ExitedWithCode(0), "");
}

TEST(Registration, AConfigurationThatCannotBeUsedFailsEveryRegistration) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        run_with_config("time_scale = \"fast\"\n",
                        [] {
                            CHILD_CHECK(PRL_Register_Card(PRL_CARD_FULMAR, 0) == PRL_ERR_CONFIG);
                            CHILD_CHECK(PRL_Register_Card(PRL_CARD_GANNET, 1) == PRL_ERR_CONFIG);
                            return 0;
                        }),
        testing::ExitedWithCode(0), "single_point_child_.*time_scale");
}

TEST(AnalogInput, CodesAndVoltsAtTheEndsOfTheRanges) {
    uint16_t h = card(PRL_CARD_FULMAR, 1);
    // channel, code on the +-10 V range
    const struct {
        uint16_t channel;
        int16_t code;
    } codes[] = {
        {2, 32767}, {3, -32768}, {4, 32767}, {5, -1}, {6, 328}, {7, 16384}, {9, 0},
    };
    for (auto c : codes) EXPECT_EQ(code_of(h, c.channel), c.code) << "channel " << c.channel;
    EXPECT_DOUBLE_EQ(volts_of(h, 3), -10.0);
    EXPECT_DOUBLE_EQ(volts_of(h, 2), 32767 * 10.0 / 32768);
    EXPECT_DOUBLE_EQ(volts_of(h, 5), -10.0 / 32768);

    // +-5 V: 5 V is beyond the top code.  0 to 10 V: the code is unsigned.
    ASSERT_STATUS(PRL_AI_CH_Config(h, 7, 2), 0);
    EXPECT_EQ(code_of(h, 7), 32767);
    ASSERT_STATUS(PRL_AI_CH_Config(h, PRL_ALL_CHANNELS, 5), 0);
    EXPECT_EQ(static_cast<uint16_t>(code_of(h, 7)), 0x8000);
    EXPECT_DOUBLE_EQ(volts_of(h, 7), 5.0);
    EXPECT_EQ(code_of(h, 8), 0);
    EXPECT_EQ(static_cast<uint16_t>(code_of(h, 4)), 0xffff);
    ASSERT_STATUS(PRL_AI_CH_Config(h, PRL_ALL_CHANNELS, 1), 0);

    // A scan gives the codes in list order.
    const uint16_t list[3] = {5, 2, 3};
    int16_t scan[3] = {0, 0, 0};
    ASSERT_STATUS(PRL_AI_ScanReadChannels(h, 3, list, scan), 0);
    EXPECT_EQ(scan[0], -1);
    EXPECT_EQ(scan[1], 32767);
    EXPECT_EQ(scan[2], -32768);

    // The library's conversion takes the low 16 bits of the code.
    double v1 = 0, v2 = 0;
    EXPECT_STATUS(PRL_AI_VoltScale(h, 1, -1, &v1), 0);
    EXPECT_STATUS(PRL_AI_VoltScale(h, 1, 0xffff, &v2), 0);
    EXPECT_DOUBLE_EQ(v1, -10.0 / 32768);
    EXPECT_DOUBLE_EQ(v2, v1);
    EXPECT_STATUS(PRL_AI_VoltScale(h, 6, 0x8000, &v1), 0);
    EXPECT_DOUBLE_EQ(v1, 2.5);
    PRL_Release_Card(h);
}

TEST(AnalogInput, ArgumentsOutOfRange) {
    uint16_t h = card(PRL_CARD_KESTREL, 2);
    int16_t code = 0;
    double v = 0;
    const uint16_t bad_list[2] = {0, 16};
    int16_t codes[2];
    EXPECT_STATUS(PRL_AI_CH_Config(h, 16, 1), PRL_ERR_INVALID_CHANNEL);
    EXPECT_STATUS(PRL_AI_CH_Config(h, 0, 0), PRL_ERR_INVALID_ARGUMENT);
    EXPECT_STATUS(PRL_AI_CH_Config(h, PRL_ALL_CHANNELS, 9), PRL_ERR_INVALID_ARGUMENT);
    EXPECT_STATUS(PRL_AI_ReadChannel(h, 16, &code), PRL_ERR_INVALID_CHANNEL);
    EXPECT_STATUS(PRL_AI_ReadChannel(h, 0, static_cast<int16_t*>(nullptr)), PRL_ERR_NULL_POINTER);
    EXPECT_STATUS(PRL_AI_VReadChannel(h, 0, nullptr), PRL_ERR_NULL_POINTER);
    EXPECT_STATUS(PRL_AI_ScanReadChannels(h, 2, bad_list, codes), PRL_ERR_INVALID_CHANNEL);
    EXPECT_STATUS(PRL_AI_ScanReadChannels(h, 0, bad_list, codes), PRL_ERR_INVALID_ARGUMENT);
    EXPECT_STATUS(PRL_AI_ScanReadChannels(h, 1, nullptr, codes), PRL_ERR_NULL_POINTER);
    EXPECT_STATUS(PRL_AI_VoltScale(h, 0, 0, &v), PRL_ERR_INVALID_ARGUMENT);
    PRL_Release_Card(h);
    // A four-channel model has no channel 4.
    h = card(PRL_CARD_AVOCET, 1);
    EXPECT_STATUS(PRL_AI_ReadChannel(h, 4, &code), PRL_ERR_INVALID_CHANNEL);
    EXPECT_STATUS(PRL_AI_ReadChannel(h, 3, &code), 0);
    PRL_Release_Card(h);
}

TEST(AnalogOutput, CodesAndVoltsReachTheInputsWiredToThem) {
    uint16_t h = card(PRL_CARD_FULMAR, 1);
    // code written to output 0, code its input then reads
    const struct {
        uint16_t out;
        int16_t in;
    } codes[] = {
        {0, -32768}, {4095, 32767}, {2047, -8}, {0x1065, 32767}, {0xff9a, -32768}, {0x8000, -32768},
    };
    for (auto c : codes) {
        ASSERT_STATUS(PRL_AO_WriteChannel(h, 0, c.out), 0);
        EXPECT_EQ(code_of(h, 0), c.in) << "code " << c.out;
    }
    // The volts write takes the nearest code: one step is 20/4095 V.
    ASSERT_STATUS(PRL_AO_VWriteChannel(h, 1, 5.0), 0);
    EXPECT_NEAR(volts_of(h, 1), 5.0, 20.0 / 4095 / 2 + 1e-3);
    ASSERT_STATUS(PRL_AO_VWriteChannel(h, 1, -12.0), 0);
    EXPECT_EQ(code_of(h, 1), -32768);

    const uint16_t pair[2] = {4095, 0};
    ASSERT_STATUS(PRL_AO_SimuWriteChannel(h, 2, pair), 0);
    EXPECT_EQ(code_of(h, 0), 32767);
    EXPECT_EQ(code_of(h, 1), -32768);

    // Unipolar with a 5 V reference: 4095 is 5 V, 0 is 0 V.
    ASSERT_STATUS(PRL_AO_CH_Config(h, 0, 0, 0, 5.0), 0);
    ASSERT_STATUS(PRL_AO_WriteChannel(h, 0, 4095), 0);
    EXPECT_DOUBLE_EQ(volts_of(h, 0), 5.0);
    ASSERT_STATUS(PRL_AO_WriteChannel(h, 0, 0), 0);
    EXPECT_EQ(code_of(h, 0), 0);

    EXPECT_STATUS(PRL_AO_CH_Config(h, 2, 1, 0, 10.0), PRL_ERR_INVALID_CHANNEL);
    EXPECT_STATUS(PRL_AO_CH_Config(h, 0, 2, 0, 10.0), PRL_ERR_INVALID_ARGUMENT);
    EXPECT_STATUS(PRL_AO_CH_Config(h, 0, 1, 0, 0.0), PRL_ERR_INVALID_ARGUMENT);
    EXPECT_STATUS(PRL_AO_CH_Config(h, 0, 1, 0, 10.5), PRL_ERR_INVALID_ARGUMENT);
    EXPECT_STATUS(PRL_AO_WriteChannel(h, 2, 0), PRL_ERR_INVALID_CHANNEL);
    EXPECT_STATUS(PRL_AO_VWriteChannel(h, 2, 0.0), PRL_ERR_INVALID_CHANNEL);
    EXPECT_STATUS(PRL_AO_SimuWriteChannel(h, 3, pair), PRL_ERR_INVALID_CHANNEL);
    EXPECT_STATUS(PRL_AO_SimuWriteChannel(h, 0, pair), PRL_ERR_INVALID_CHANNEL);
    EXPECT_STATUS(PRL_AO_SimuWriteChannel(h, 2, static_cast<const uint16_t*>(nullptr)),
                  PRL_ERR_NULL_POINTER);
    PRL_Release_Card(h);
}

TEST(DigitalPorts, DirectionsAndTheLoopbackPlug) {
    uint16_t h = card(PRL_CARD_GANNET, 1);
    auto read = [h](uint16_t port) {
        uint32_t v = 0xdeadbeef;
        EXPECT_STATUS(PRL_DI_ReadPort(h, port, &v), 0);
        return v;
    };
    // Every port starts as an input: nothing drives them.
    for (uint16_t port = 0; port <= 4; ++port) EXPECT_EQ(read(port), 0u) << port;
    // A latch written while its port is an input drives nothing ...
    ASSERT_STATUS(PRL_DO_WritePort(h, PRL_PORT_A, 0x5a), 0);
    EXPECT_EQ(read(PRL_PORT_B), 0u);
    // ... until the port becomes an output; then B reads A through the plug.
    ASSERT_STATUS(PRL_DIO_PortConfig(h, PRL_PORT_A, PRL_DIO_OUTPUT), 0);
    EXPECT_EQ(read(PRL_PORT_A), 0x5au);
    EXPECT_EQ(read(PRL_PORT_B), 0x5au);
    ASSERT_STATUS(PRL_DO_WritePort(h, PRL_PORT_A, 0x1a5), 0);  // 8 bits wide
    EXPECT_EQ(read(PRL_PORT_B), 0xa5u);
    // Both outputs: each reads its own latch.
    ASSERT_STATUS(PRL_DIO_PortConfig(h, PRL_PORT_B, PRL_DIO_OUTPUT), 0);
    EXPECT_EQ(read(PRL_PORT_B), 0u);
    EXPECT_EQ(read(PRL_PORT_A), 0xa5u);

    // The halves of C: the lower one drives the upper one.
    ASSERT_STATUS(PRL_DIO_PortConfig(h, PRL_PORT_CL, PRL_DIO_OUTPUT), 0);
    ASSERT_STATUS(PRL_DO_WritePort(h, PRL_PORT_CL, 0x1f), 0);
    EXPECT_EQ(read(PRL_PORT_CL), 0xfu);
    EXPECT_EQ(read(PRL_PORT_CH), 0xfu);
    EXPECT_EQ(read(PRL_PORT_C), 0xffu);
    ASSERT_STATUS(PRL_DO_WritePort(h, PRL_PORT_C, 0x3c), 0);
    EXPECT_EQ(read(PRL_PORT_C), 0xccu);  // the upper half still follows the lower
    ASSERT_STATUS(PRL_DIO_PortConfig(h, PRL_PORT_C, PRL_DIO_OUTPUT), 0);
    EXPECT_EQ(read(PRL_PORT_C), 0x3cu);
    ASSERT_STATUS(PRL_DIO_PortConfig(h, PRL_PORT_C, PRL_DIO_INPUT), 0);
    EXPECT_EQ(read(PRL_PORT_C), 0u);

    uint32_t v = 0;
    EXPECT_STATUS(PRL_DIO_PortConfig(h, 5, 1), PRL_ERR_INVALID_PORT);
    EXPECT_STATUS(PRL_DIO_PortConfig(h, 0, 0), PRL_ERR_INVALID_ARGUMENT);
    EXPECT_STATUS(PRL_DIO_PortConfig(h, 0, 3), PRL_ERR_INVALID_ARGUMENT);
    EXPECT_STATUS(PRL_DI_ReadPort(h, 5, &v), PRL_ERR_INVALID_PORT);
    EXPECT_STATUS(PRL_DI_ReadPort(h, 0, static_cast<uint32_t*>(nullptr)), PRL_ERR_NULL_POINTER);
    EXPECT_STATUS(PRL_DO_WritePort(h, 5, 0), PRL_ERR_INVALID_PORT);
    PRL_Release_Card(h);
}

TEST(DigitalPorts, WithoutThePlugTheInputsReadNothing) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        run_with_config("[wiring]\ndio_loopback = false\n",
                        [] {
                            PRL_Status h = PRL_Register_Card(PRL_CARD_FULMAR, 0);
                            CHILD_CHECK(h >= 0);
                            uint16_t c = static_cast<uint16_t>(h);
                            uint32_t b = 1, ch = 1, a = 0;
                            CHILD_CHECK(PRL_DIO_PortConfig(c, PRL_PORT_A, PRL_DIO_OUTPUT) == 0);
                            CHILD_CHECK(PRL_DIO_PortConfig(c, PRL_PORT_CL, PRL_DIO_OUTPUT) == 0);
                            CHILD_CHECK(PRL_DO_WritePort(c, PRL_PORT_A, 0x5a) == 0);
                            CHILD_CHECK(PRL_DO_WritePort(c, PRL_PORT_CL, 0x5) == 0);
                            CHILD_CHECK(PRL_DI_ReadPort(c, PRL_PORT_B, &b) == 0 && b == 0);
                            CHILD_CHECK(PRL_DI_ReadPort(c, PRL_PORT_CH, &ch) == 0 && ch == 0);
                            CHILD_CHECK(PRL_DI_ReadPort(c, PRL_PORT_A, &a) == 0 && a == 0x5a);
                            return 0;
                        }),
        testing::ExitedWithCode(0), "");
}

TEST(Faults, SkipThenCountThenForEver) {
    uint16_t h = card(PRL_CARD_LAPWING, 3);
    const uint16_t list[1] = {0};
    std::vector<int> simu, reset;
    for (int i = 0; i < 5; ++i) {
        int16_t code = 0x1234;
        PRL_Status st = PRL_AI_SimuReadChannel(h, 1, list, &code);
        simu.push_back(st);
        // A failing call does nothing else.
        if (st != 0) {
            EXPECT_EQ(code, 0x1234);
        }
        reset.push_back(PRL_AI_ContBufferReset(h));
    }
    EXPECT_EQ(simu, (std::vector<int>{0, -7, -7, 0, 0}));
    EXPECT_EQ(reset, (std::vector<int>{0, 0, -13, -13, -13}));
    PRL_Release_Card(h);
}

TEST(Trace, OneLinePerCallWithEveryKindOfArgument) {
    std::streamoff from = trace_size();
    uint16_t h = card(PRL_CARD_GANNET, 2);
    double v = 0;
    EXPECT_STATUS(PRL_Register_Card(PRL_CARD_GANNET, 2), PRL_ERR_CARD_IN_USE);
    PRL_AO_CH_Config(h, PRL_ALL_CHANNELS, 1, 0, 2.5);
    PRL_AO_VWriteChannel(h, 1, -0.125);
    PRL_AO_VWriteChannel(h, 1, 1e-7);
    PRL_AO_WriteChannel(h, 0, static_cast<uint16_t>(-102));
    PRL_AI_VoltScale(h, 1, -1, &v);
    PRL_AI_VoltScale(h, 1, 0xffff, nullptr);
    PRL_AI_ContScanChannelsToFile(0x7fff, 3, 0, "Gannetd", 1000, 320, 80, 1);
    PRL_AI_ContScanChannelsToFile(0x7fff, 3, 0, nullptr, 1000, 320, 80, 1);
    PRL_Release_Card(h);
    std::string n = std::to_string(h);
    std::vector<std::string> expected = {
        "PRL_Register_Card(3, 2) = " + n,
        "PRL_Register_Card(3, 2) = -4 PRL_ERR_CARD_IN_USE",
        "PRL_AO_CH_Config(" + n + ", 65535, 1, 0, 2.5) = 0",
        "PRL_AO_VWriteChannel(" + n + ", 1, -0.125) = 0",
        "PRL_AO_VWriteChannel(" + n + ", 1, 1e-07) = 0",
        "PRL_AO_WriteChannel(" + n + ", 0, 65434) = 0",
        "PRL_AI_VoltScale(" + n + ", 1, -1, *) = 0 wrote -0.000305176",
        "PRL_AI_VoltScale(" + n + ", 1, 65535, NULL) = -9 PRL_ERR_NULL_POINTER",
        "PRL_AI_ContScanChannelsToFile(32767, 3, 0, \"Gannetd\", 1000, 320, 80, 1) = -2 "
        "PRL_ERR_INVALID_CARD",
        "PRL_AI_ContScanChannelsToFile(32767, 3, 0, NULL, 1000, 320, 80, 1) = -2 "
        "PRL_ERR_INVALID_CARD",
        "PRL_Release_Card(" + n + ") = 0",
    };
    EXPECT_EQ(trace_since(from), expected);
}

// After the status: the time the call returned, then what a call that
// succeeded wrote through its out-parameters: scalars, and an array of at
// most 8 values in brackets; a longer array, a buffer and a failed call's
// out-parameters are not shown.
TEST(Trace, TheTimeOfEachCallAndTheValuesItWrote) {
    uint16_t h = card(PRL_CARD_FULMAR, 1);
    std::streamoff from = trace_size();
    int16_t code = 0, codes[9] = {};
    double v = 0;
    uint16_t id = 0;
    static int16_t buffer[64];
    const uint16_t three[3] = {5, 2, 3}, nine[9] = {2, 2, 2, 2, 2, 2, 2, 2, 2};
    PRL_AI_ReadChannel(h, 2, &code);
    PRL_AI_ReadChannel(h, 99, &code);
    PRL_AI_ScanReadChannels(h, 3, three, codes);
    PRL_AI_SimuReadChannel(h, 9, nine, codes);
    PRL_AI_VoltScale(h, 1, -1, &v);
    PRL_AI_ContBufferSetup(h, buffer, 64, &id);
    PRL_AI_ContBufferReset(h);
    PRL_Release_Card(h);
    std::string n = std::to_string(h);
    std::vector<double> times;
    EXPECT_EQ(trace_since(from, &times),
              (std::vector<std::string>{
                  "PRL_AI_ReadChannel(" + n + ", 2, *) = 0 wrote 32767",
                  "PRL_AI_ReadChannel(" + n + ", 99, *) = -6 PRL_ERR_INVALID_CHANNEL",
                  "PRL_AI_ScanReadChannels(" + n + ", 3, *, *) = 0 wrote [-1, 32767, -32768]",
                  "PRL_AI_SimuReadChannel(" + n + ", 9, *, *) = 0",
                  "PRL_AI_VoltScale(" + n + ", 1, -1, *) = 0 wrote -0.000305176",
                  "PRL_AI_ContBufferSetup(" + n + ", *, 64, *) = 0 wrote 0",
                  "PRL_AI_ContBufferReset(" + n + ") = 0",
                  "PRL_Release_Card(" + n + ") = 0",
              }));
    ASSERT_EQ(times.size(), 8u);
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
    EXPECT_GT(times.front(), 0.0);
}
