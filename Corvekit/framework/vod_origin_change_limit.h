// The framework build's limit on origin changes of a playing task: only a
// running task takes a new URL, an empty URL is refused, and at most 10
// changes are taken within 30 minutes of the previous one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "task_manager/origin_change_form.h"

namespace corvekit {

class VodOriginChangeLimit : public IOriginChangeForm {
 public:
  static constexpr uint64_t kWindowMs = 1800000;
  static constexpr uint32_t kMaxChanges = 10;
  static constexpr int32_t kNotRunning = 9107;
  static constexpr int32_t kEmptyUrl = 9112;
  static constexpr int32_t kTooOften = 9114;

  int32_t Check(bool running, const std::string& url, uint64_t nowMs) override;

 private:
  uint64_t m_lastChangeMs = 0;
  uint32_t m_changes = 0;
  bool m_changed = false;
};

std::unique_ptr<IOriginChangeForm> MakeVodOriginChangeLimit();

}  // namespace corvekit
