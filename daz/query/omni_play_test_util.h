// Test support of the omni-play command's tests: the request they send and
// the owner that hands a command's result to its callback.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "query/hub_protocol.h"
#include "query/omni_play_records.h"
#include "query/protocol_omni_play.h"

// The whole play-acceleration request: a 5 GB file by its link and GCID for
// the SVIP user "u42", trace "t-1", the scene "vod_open" at stage 1 of
// several, and the equity token the test names. The request points into the
// texts beside it.
struct OmniPlayTestRequest {
  explicit OmniPlayTestRequest(std::string equityToken) : token(std::move(equityToken)) {
    req.szUserID = user.c_str();
    req.nUserIDLen = static_cast<uint32_t>(user.size());
    req.nUserType = 2;
    req.szLink = link.c_str();
    req.nLinkLen = static_cast<uint32_t>(link.size());
    req.nFileIndex = -1;
    req.nFileSize = 5000000000ull;
    req.szGCID = gcid.c_str();
    req.nGCIDLen = static_cast<uint32_t>(gcid.size());
    req.szTraceId = trace.c_str();
    req.nTraceIdLen = static_cast<uint32_t>(trace.size());
    req.szScene = scene.c_str();
    req.nSceneLen = static_cast<uint32_t>(scene.size());
    req.nType = 2;
    req.nStage = 1;
    req.szEquityToken = token.c_str();
    req.nEquityTokenLen = static_cast<uint32_t>(token.size());
    req.nMultiStages = 1;
  }
  OmniPlayTestRequest(const OmniPlayTestRequest&) = delete;
  OmniPlayTestRequest& operator=(const OmniPlayTestRequest&) = delete;

  const std::string link = "https://h.test/v.mp4", gcid = "0123456789ABCDEF", user = "u42",
                    trace = "t-1", scene = "vod_open";
  const std::string token;
  OMNI_PLAY_QUERY_REQUEST req{};
};

// Hands the command's result to its callback, as the play-acceleration
// manager does.
struct OmniPlayOwner : IQueryHubEvent {
  void OnQuerySuccess(IHubProtocol* p, ProtocolResponse* r) override {
    static_cast<ProtocolOmniPlay*>(p)->OnSuccess(r);
  }
  void OnQueryFailed(IHubProtocol* p, int code) override {
    static_cast<ProtocolOmniPlay*>(p)->OnFailed(code);
  }
};
