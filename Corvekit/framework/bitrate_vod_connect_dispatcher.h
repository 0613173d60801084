// The framework build's VOD connect dispatcher: the engine's VOD dispatcher
// with the premium regulation in its update and close steps (the VOD
// opening stays its own: it opens no PCDN, ZorezARIR or first-aid pipes),
// and an origin pipe limit that moves with the media bitrate by steps.
// extra = bitrate (bytes per millisecond, the VOD default while the media's
// is unknown) / "uint32_vodconn_perbitrate_plus"; when extra changes, the
// limit moves by the difference and the task statistic follows. A
// per-bitrate of 0 takes back an applied extra.
#pragma once

#include <cstdint>

#include "Corvekit/framework/connect_regulation.h"
#include "download_dispatcher/vod_connect_dispatcher.h"

namespace corvekit {

class BitrateVodConnectDispatcher : public VodConnectDispatcher,
                                    public IRegulatedConnectDispatcher {
 public:
  BitrateVodConnectDispatcher(DispatchInfo* info, ResourceManager* manager, IDataPipeEvents* events,
                              uint64_t taskId, uint32_t reportId);

  void UpdateDispatchInfo() override;
  void HandleClosePipe() override { m_regulation.Close(); }
  void CloseAllZorezARIRPipes() override { m_regulation.CloseAllZorezARIRPipes(); }
  ConnectRegulation& Regulation() override { return m_regulation; }

  void UpdateMaxPipeCount() override;
  // The limit the engine's form would compute; here the start value only.
  uint32_t GetMaxOriginPipeCountLimit(bool initial) const override;

  uint64_t m_appliedExtra = 0;

 private:
  ConnectRegulation m_regulation;
};

}  // namespace corvekit
