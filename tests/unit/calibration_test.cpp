// Auto-calibration: the errors each card reports, how the configuration sets
// them, and the calibration and readout calls.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "cardsim/calibration.h"
#include "cardsim/card.h"
#include "cardsim/clock.h"
#include "prlio/prlio.h"
#include "statuses.h"

using namespace cardsim;

namespace {

const Model& model(uint16_t code) { return *find_model(code); }

Config parsed(const char* text) {
    Config c = parse_config(text, "sim.toml");
    EXPECT_EQ(c.error, "");
    return c;
}

}  // namespace

TEST(Calibration, DerivedErrorsAreSmallStableAndPerCard) {
    Config c = parsed("");
    for (uint16_t code : {PRL_CARD_FULMAR, PRL_CARD_GANNET, PRL_CARD_KESTREL, PRL_CARD_LAPWING}) {
        SCOPED_TRACE(code);
        const Model& m = model(code);
        CalibrationResult r = calibration_result(c, m, 0);
        EXPECT_STATUS(r.status, 0);
        ASSERT_EQ(r.values.size(), 4u + 4u * m.ao_channels);
        const bool gain_first = plover(m);  // the Plover readouts give the gain first
        for (size_t i = 0; i < r.values.size(); ++i) {
            bool input = i < 4;
            bool gain = input ? (gain_first ? i % 2 == 0 : i == 0) : ((i % 2 == 0) == gain_first);
            // At most 2 codes: in codes for offsets, in percent of full scale
            // for gains.
            double limit = gain ? 2.0 / (input ? 65536 : 4096) * 100 : 2.0;
            EXPECT_LE(std::fabs(r.values[i]), limit) << i;
            EXPECT_NE(r.values[i], 0.0f) << i;
        }
        EXPECT_EQ(calibration_result(c, m, 0).values, r.values);
        EXPECT_NE(calibration_result(c, m, 1).values, r.values);
        EXPECT_NE(calibration_result(parsed("seed = 2"), m, 0).values, r.values);
    }
}

TEST(Calibration, ConfigurationSetsTheResults) {
    Config c = parsed(R"(
[[calibration]]
scale = 0
[[calibration]]
model = "Kestrel"
values = [0.5, -0.01234]
[[calibration]]
model = "Kestrel"
number = 1
status = -19
)");
    // scale 0: no error anywhere unless listed.
    for (float v : calibration_result(c, model(PRL_CARD_FULMAR), 0).values) {
        EXPECT_EQ(v, 0.0f);
        EXPECT_FALSE(std::signbit(v));  // shown as 0.0000, not -0.0000
    }
    CalibrationResult k0 = calibration_result(c, model(PRL_CARD_KESTREL), 0);
    EXPECT_STATUS(k0.status, 0);
    EXPECT_EQ(k0.values[0], 0.5f);
    EXPECT_EQ(k0.values[1], -0.01234f);
    EXPECT_EQ(k0.values[2], 0.0f);
    // A later rule that sets only the status keeps the values of the earlier.
    CalibrationResult k1 = calibration_result(c, model(PRL_CARD_KESTREL), 1);
    EXPECT_STATUS(k1.status, PRL_ERR_CALIBRATION);
    EXPECT_EQ(k1.values, k0.values);
}

TEST(CalibrationCalls, ReadoutsTakeTheirModelsArgumentOrder) {
    // Registered cards get the errors of the process's configuration (none
    // here): compare the readouts with the results in readout order.
    Config none = parsed("");
    int16_t fulmar = PRL_Register_Card(PRL_CARD_FULMAR, 0);
    int16_t lapwing = PRL_Register_Card(PRL_CARD_LAPWING, 2);
    ASSERT_GE(fulmar, 0);
    ASSERT_GE(lapwing, 0);
    uint16_t f = static_cast<uint16_t>(fulmar), l = static_cast<uint16_t>(lapwing);
    std::vector<float> fv = calibration_result(none, model(PRL_CARD_FULMAR), 0).values;
    std::vector<float> lv = calibration_result(none, model(PRL_CARD_LAPWING), 2).values;

    float a = 0, b = 0, c = 0, d = 0;
    ASSERT_STATUS(Fulmar_Acquire_AD_Error(f, &a, &b, &c, &d), PRL_NO_ERROR);
    EXPECT_EQ((std::vector<float>{a, b, c, d}), (std::vector<float>(fv.begin(), fv.begin() + 4)));
    ASSERT_STATUS(Fulmar_Acquire_DA_Error(f, 1, 1, &a, &b), PRL_NO_ERROR);  // offset, gain
    EXPECT_EQ(a, fv[da_index(model(PRL_CARD_FULMAR), 1, 1, 0)]);
    EXPECT_EQ(b, fv[da_index(model(PRL_CARD_FULMAR), 1, 1, 1)]);
    ASSERT_STATUS(Plover_Acquire_AD_Error(l, 1, &a, &b), PRL_NO_ERROR);  // gain, offset
    EXPECT_EQ(a, lv[2]);
    EXPECT_EQ(b, lv[3]);
    ASSERT_STATUS(Plover_Acquire_DA_Error(l, 7, 0, &a, &b), PRL_NO_ERROR);
    EXPECT_EQ(a, lv[da_index(model(PRL_CARD_LAPWING), 0, 7, 0)]);
    EXPECT_EQ(b, lv[da_index(model(PRL_CARD_LAPWING), 0, 7, 1)]);

    EXPECT_STATUS(Gannet_Acquire_AD_Error(f, &a, &b, &c, &d), PRL_ERR_WRONG_MODEL);
    EXPECT_STATUS(Plover_Acquire_DA_Error(f, 0, 0, &a, &b), PRL_ERR_WRONG_MODEL);
    EXPECT_STATUS(Fulmar_Acquire_DA_Error(f, 2, 0, &a, &b), PRL_ERR_INVALID_CHANNEL);
    EXPECT_STATUS(Plover_Acquire_DA_Error(l, 8, 0, &a, &b), PRL_ERR_INVALID_CHANNEL);
    EXPECT_STATUS(Fulmar_Acquire_DA_Error(f, 0, 2, &a, &b), PRL_ERR_INVALID_ARGUMENT);
    EXPECT_STATUS(Plover_Acquire_AD_Error(l, 2, &a, &b), PRL_ERR_INVALID_ARGUMENT);
    EXPECT_STATUS(Fulmar_Acquire_AD_Error(f, &a, &b, nullptr, &d), PRL_ERR_NULL_POINTER);
    EXPECT_STATUS(Plover_Acquire_DA_Error(l, 0, 0, &a, nullptr), PRL_ERR_NULL_POINTER);
    PRL_Release_Card(f);
    PRL_Release_Card(l);
    EXPECT_STATUS(Fulmar_Acquire_AD_Error(f, &a, &b, &c, &d), PRL_ERR_INVALID_CARD);
}

TEST(CalibrationCalls, CalibrationTakesTimeWithoutHoldingTheLibrary) {
    int16_t handle = PRL_Register_Card(PRL_CARD_GANNET, 3);
    int16_t other = PRL_Register_Card(PRL_CARD_FULMAR, 3);
    ASSERT_GE(handle, 0);
    ASSERT_GE(other, 0);
    set_time_scale(10);  // 3 s of the card in 300 ms
    uint16_t card = static_cast<uint16_t>(handle);
    Ticks start = now_ticks();
    std::atomic<bool> finished{false};
    int16_t status = 1;
    std::thread calibration([&] {
        status = PRL_DB_Auto_Calibration_ALL(card);
        finished = true;
    });
    // Meanwhile the library answers: a second calibration of the card is
    // refused, calls on other cards go on.  (Once the calibration is under
    // way, however late a loaded machine starts its thread.)
    auto under_way = [&] {
        std::shared_ptr<Card> c = find_card(card);
        std::lock_guard hold(c->monitor.mutex);
        return c->calibrating;
    };
    for (int i = 0; i < 5000 && !under_way(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(under_way());
    EXPECT_STATUS(PRL_DB_Auto_Calibration_ALL(card), PRL_ERR_BUSY);
    uint32_t value = 0;
    EXPECT_STATUS(PRL_GCTR_Read(static_cast<uint16_t>(other), 0, &value), PRL_NO_ERROR);
    EXPECT_FALSE(finished);
    calibration.join();
    EXPECT_STATUS(status, PRL_NO_ERROR);
    EXPECT_GE(now_ticks() - start, seconds_to_ticks(kCalibrationSeconds));
    PRL_Release_Card(card);
    PRL_Release_Card(static_cast<uint16_t>(other));
    set_time_scale(1);
}
