#include "Corvekit/framework/framework_glue.h"

#include "hub_client/hub_client_phub_ipv6.h"
#include "utility/setting.h"
#include "hls_task/hls_task_cfg.h"
#include "utility/slog.h"
#include "utility/qj_errno.h"

namespace corvekit {
namespace {

SLogId g_log("hub_client");

constexpr uint32_t kNoPackage = QJ_ERR_HUB_PACKAGE_INVALID;

}  // namespace

uint32_t GetProtocolVersion(const char* package, size_t length) {
  if (package == nullptr || length < 4) {
    SLOG_ERROR(g_log, "GetPlainPack failed, plainPack=[%p] plainPackLen=[%u]",
               static_cast<const void*>(package), static_cast<unsigned>(length));
    return kNoPackage;
  }
  const auto* b = reinterpret_cast<const uint8_t*>(package);
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
         static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

bool PHubIPv6LongHeader(const uint8_t* package, uint32_t length, bool) {
  return GetProtocolVersion(reinterpret_cast<const char*>(package), length) == 2;
}

void InstallFrameworkGlue() {
  HubClientPHubIPv6::SetHeaderRule(&PHubIPv6LongHeader);
  Setting::SetBandwidthEvaluatorSwitchKey("bwe_switch");
  // The HLS resume file keeps the five totals only.
  HLSTaskConfig::SetKeepsDuration(false);
}

}  // namespace corvekit
