#include "data_checker/checker.h"

#include <algorithm>

#include "setting/setting.h"
#include "utility/singleton_ex.h"
#include "utility/task_data_memory.h"

uint64_t Checker::m_guaranteeCalculatingCanUse = 0;
uint64_t Checker::m_globalCalculatingInUse = 0;

Checker::Checker() {
  if (m_guaranteeCalculatingCanUse == 0) {
    const Setting* s = SingletonEx<Setting>::GetInstance();
    m_guaranteeCalculatingCanUse =
        s != nullptr ? s->GetUInt32("task", "uint32_calculating_can_use", 16777216) : 16777216;
  }
}

void Checker::ReportShareUse() {
  if (TaskDataMemroy* pool = qj_get_thread_task_memory_manager()) {
    uint64_t excess = m_globalCalculatingInUse > m_guaranteeCalculatingCanUse
                          ? m_globalCalculatingInUse - m_guaranteeCalculatingCanUse
                          : 0;
    pool->UpdateCheckerSharePoolUse(static_cast<int64_t>(excess));
  }
}

void Checker::AddCalculatingSize(uint64_t bytes) {
  m_calculatingSize += bytes;
  m_globalCalculatingInUse += bytes;
  ReportShareUse();
}

void Checker::SubCalculatingSize(uint64_t bytes) {
  m_calculatingSize -= std::min(bytes, m_calculatingSize);
  m_globalCalculatingInUse -= std::min(bytes, m_globalCalculatingInUse);
  ReportShareUse();
}

uint64_t Checker::GetElasticCalculatingLimit() {
  TaskDataMemroy* pool = qj_get_thread_task_memory_manager();
  int64_t capacity = pool != nullptr ? pool->GetSharePoolCapacity() : 0;
  if (capacity < 2) capacity = 0;
  return m_guaranteeCalculatingCanUse + static_cast<uint64_t>(capacity) / 2;
}

bool Checker::IsCalculatingSizeOverMax() const {
  return m_globalCalculatingInUse > GetElasticCalculatingLimit() && m_calculatingSize > 0;
}

bool Checker::NeedTryCalc(bool force) const {
  uint64_t limit = GetElasticCalculatingLimit();
  if (m_globalCalculatingInUse > limit) return force && m_calculatingSize == 0;
  return force || m_globalCalculatingInUse <= limit / 2;
}

bool Checker::NeedTryCalcFromMomory(bool force) const { return NeedTryCalc(force); }
bool Checker::NeedTryCalcFromDisk(bool force) const { return NeedTryCalc(force); }
