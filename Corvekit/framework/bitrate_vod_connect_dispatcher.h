// The framework build's VOD connect dispatcher: the origin pipe limit moves
// with the media bitrate by steps. extra = bitrate (bytes per millisecond,
// the VOD default while the media's is unknown) / "uint32_vodconn_perbitrate_
// plus"; when extra changes, the limit moves by the difference and the task
// statistic follows. A per-bitrate of 0 takes back an applied extra.
#pragma once

#include <cstdint>

#include "download_dispatcher/vod_connect_dispatcher.h"

namespace corvekit {

class BitrateVodConnectDispatcher : public VodConnectDispatcher {
 public:
  using VodConnectDispatcher::VodConnectDispatcher;

  void UpdateMaxPipeCount() override;
  // The limit the engine's form would compute; here the start value only.
  uint32_t GetMaxOriginPipeCountLimit(bool initial) const override;

  uint64_t m_appliedExtra = 0;
};

}  // namespace corvekit
