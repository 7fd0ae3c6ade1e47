#include "cardsim/names.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>

#include "cardsim/config.h"

namespace cardsim {

// The configuration accepts the statuses of prlio.h for its faults.
static_assert(limits::kLowestStatus == lowest_status(),
              "the configuration's lowest status is not the lowest of prlio.h");

namespace {

// The functions of prlio.h by name; each function traces and matches fault
// rules under its own name (__func__), and the package test checks that this
// list and the header's calls are the same.
const std::string_view kNames[] = {
    "PRL_Register_Card",
    "PRL_Release_Card",
    "PRL_AI_CH_Config",
    "PRL_AI_Config",
    "PRL_AIO_Config",
    "PRL_AI_AsyncDblBufferMode",
    "PRL_AI_ContBufferSetup",
    "PRL_AI_ContBufferReset",
    "PRL_AI_ReadChannel",
    "PRL_AI_VReadChannel",
    "PRL_AI_ScanReadChannels",
    "PRL_AI_SimuReadChannel",
    "PRL_AI_VoltScale",
    "PRL_AI_ContReadChannel",
    "PRL_AI_ContScanChannels",
    "PRL_AI_ContReadMultiChannels",
    "PRL_AI_ContScanChannelsToFile",
    "PRL_AI_AsyncCheck",
    "PRL_AI_AsyncClear",
    "PRL_AI_AsyncDblBufferHalfReady",
    "PRL_AI_AsyncDblBufferHandled",
    "PRL_AI_AsyncDblBufferToFile",
    "PRL_AI_AsyncDblBufferOverrun",
    "PRL_AI_GetActiveBuffer",
    "PRL_AI_AsyncReTrigNextReady",
    "PRL_AI_EventCallBackEx",
    "PRL_SSI_SourceConn",
    "PRL_AO_CH_Config",
    "PRL_AO_Config",
    "PRL_AO_WriteChannel",
    "PRL_AO_VWriteChannel",
    "PRL_AO_SimuWriteChannel",
    "PRL_AO_AsyncDblBufferMode",
    "PRL_AO_ContBufferSetup",
    "PRL_AO_ContBufferReset",
    "PRL_AO_ContBufferComposeAll",
    "PRL_AO_ContWriteChannel",
    "PRL_AO_ContWriteMultiChannels",
    "PRL_AO_AsyncCheck",
    "PRL_AO_AsyncClear",
    "PRL_AO_AsyncDblBufferHalfReady",
    "PRL_AO_EventCallBackEx",
    "PRL_AO_EventCallBack",
    "PRL_AO_Group_Setup",
    "PRL_AO_Group_FIFOLoad",
    "PRL_AO_Group_WFM_Start",
    "PRL_AO_Group_WFM_AsyncCheck",
    "PRL_AO_Group_WFM_AsyncClear",
    "PRL_DIO_PortConfig",
    "PRL_DI_ReadPort",
    "PRL_DO_WritePort",
    "PRL_GCTR_Reset",
    "PRL_GCTR_Setup",
    "PRL_GCTR_Control",
    "PRL_GCTR_Read",
    "PRL_GCTR_Status",
    "PRL_DB_Auto_Calibration_ALL",
    "Fulmar_Acquire_AD_Error",
    "Fulmar_Acquire_DA_Error",
    "Gannet_Acquire_AD_Error",
    "Gannet_Acquire_DA_Error",
    "Plover_Acquire_AD_Error",
    "Plover_Acquire_DA_Error",
};

}  // namespace

// Keeps a single row of the Levenshtein table: after round i, row[j] is the distance from the
// first i characters of a to the first j of b. For "cat" and "Cut" the row goes 0 1 2 3, then 1 0
// 1 2, then 2 1 1 2, then 3 2 2 1, and its last number, 1, is the result.
size_t edit_distance(std::string_view a, std::string_view b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            // Saved before it is overwritten, because the next column needs it as its diagonal.
            size_t above = row[j];
            bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                        std::tolower(static_cast<unsigned char>(b[j - 1]));
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::vector<std::string_view> closest_library_functions(std::string_view name, size_t n) {
    // A long name is cut first, which bounds the work.
    name = name.substr(0, 64);
    std::vector<std::pair<size_t, size_t>> ranked;  // distance, index
    for (size_t i = 0; i < std::size(kNames); ++i)
        ranked.push_back({edit_distance(name, kNames[i]), i});
    // Stable, so names at equal distance keep their table order. An n beyond the table's size
    // simply yields the whole table.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<std::string_view> out;
    for (size_t i = 0; i < ranked.size() && i < n; ++i) out.push_back(kNames[ranked[i].second]);
    return out;
}

const char* status_name(long status) {
#define CARDSIM_NAME_OF(code, name, meaning) \
    if (status == (code)) return name;
    PRL_STATUS_CODES(CARDSIM_NAME_OF)
#undef CARDSIM_NAME_OF
    return nullptr;
}

std::string status_text(long status) {
    std::string text = std::to_string(status);
    const char* name = status < 0 ? status_name(status) : nullptr;
    if (name) {
        text += ' ';
        text += name;
    }
    return text;
}

// Letter case counts here, unlike in edit_distance: "prl_ai_config" is refused although its
// distance to PRL_AI_Config is 0.
bool is_library_function(std::string_view name) {
    return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

std::string printable(std::string_view text, size_t longest) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (i == longest) {
            out += "...";
            break;
        }
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace cardsim
