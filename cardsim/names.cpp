#include "cardsim/names.h"

#include <algorithm>
#include <iterator>

namespace cardsim {
namespace {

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

bool is_library_function(std::string_view name) {
    return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

}  // namespace cardsim
