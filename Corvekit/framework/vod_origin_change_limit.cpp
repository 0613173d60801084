/*
 * Answers each origin change with 0 or a refusal code, from a count that starts again after a
 * quiet period.
 */
#include "Corvekit/framework/vod_origin_change_limit.h"

#include "utility/slog.h"

namespace corvekit {
namespace {

SLogId s_logId("VodTask");

}  // namespace

int32_t VodOriginChangeLimit::Check(bool running, const std::string& url, uint64_t nowMs) {
  if (!running) return kNotRunning;
  if (url.empty()) return kEmptyUrl;
  if (!m_changed || nowMs - m_lastChangeMs >= kWindowMs) {
    m_changes = 0;
  } else if (m_changes >= kMaxChanges) {
    // Refusing leaves m_lastChangeMs alone, so repeated attempts do not put off the restart.
    SLOG_ERROR(s_logId, "change origin resource too much");
    return kTooOften;
  }
  m_changes += 1;
  m_lastChangeMs = nowMs;
  m_changed = true;
  return 0;
}

std::unique_ptr<IOriginChangeForm> MakeVodOriginChangeLimit() {
  return std::make_unique<VodOriginChangeLimit>();
}

}  // namespace corvekit
