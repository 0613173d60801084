// The play-acceleration query: asks the service for an acceleration token
// and play URLs of a file a player is about to open, and hands the answer
// to a plain callback with the caller's user data.
//
// The request is copied at QueryAccInfo, so it need not outlive the call.
// The answer record and its texts belong to the command and are valid
// during the callback only.
//
// The request goes as a PlaySpeedupRequest behind the 20-byte framing D
// header to the service named by the settings "query_acc_info_host" and
// "query_acc_info_port" of section "server" (empty by default: no client,
// 115002), path "/api/play_speedup", through the IPv6 peer gateway's hub
// client. A reply shorter than 21 bytes fails with 115010, one that does not
// decode or a success without SpeedupInfo or its File with 115011, and a
// non-zero Result with that Result. The equity token is never logged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "query/hub_protocol.h"
#include "query/omni_play_records.h"

constexpr int32_t kProtocolOmniPlay = 29;

// The request, copied out of the caller's record.
class OmniPlayQueryParam : public CopyableParam<OmniPlayQueryParam> {
 public:
  void OutputLog() override {}
  std::string userId;
  int16_t userType = 0;
  std::string link;
  int32_t fileIndex = 0;
  uint64_t fileSize = 0;
  std::string gcid, traceId, scene;
  int16_t type = 0;
  int16_t stage = 0;
  std::string equityToken;  // never logged
  int32_t multiStages = 0;
};

// The answer as the service gave it.
class OmniPlayQueryResp : public ProtocolResponse {
 public:
  struct Stage {
    int32_t stage = 0;
    std::string accToken, url;
    int32_t maxDuration = 0;
    int64_t maxBytes = 0;
  };
  int32_t result = 0;
  std::string accToken, cloudUrl, url;
  int32_t fileIndex = 0;
  uint64_t fileSize = 0;
  std::string gcid;
  std::vector<Stage> stages;
};

class ProtocolOmniPlay : public IHubProtocol {
 public:
  explicit ProtocolOmniPlay(IQueryHubEvent* receiver) : IHubProtocol(kProtocolOmniPlay, receiver) {}

  using IHubProtocol::SetCallback;
  void SetCallback(OMNI_PLAY_QUERY_CALLBACK callback, void* userData) {
    m_callback = callback;
    m_userData = userData;
  }
  // Copies the request and sends it: 0 or the error (115003 for no request).
  int32_t QueryAccInfo(const OMNI_PLAY_QUERY_REQUEST* request);

  // Hand the outcome to the callback. A successful answer whose result is
  // not 0 is a failure with that code.
  void OnSuccess(ProtocolResponse* response);
  void OnFailed(int32_t code);

  // The service's reply package: parsed, then posted.
  void OnPlainPackage(const uint8_t* data, uint32_t length) override;

  static constexpr uint32_t kProtocolVersion = 2;

 protected:
  int32_t SetQueryParam(ProtocolParam* param) override;
  IHubClient* GetHubClient() override;
  void InitSetClient(IHubClient* client) override;

 private:
  OMNI_PLAY_QUERY_CALLBACK m_callback = nullptr;
  void* m_userData = nullptr;
  OmniPlayQueryParam m_param;
};
