// TaskIndexInfo: a download task's index values (CID, GCID, BCID, GCID
// level, file sizes) and where they came from.
//
// The values come from the task's config file (priority 1), the hub's answers
// (priority 2) or the caller (priority 3). A config file that contradicts
// what is held is refused; a caller's values win over everything; the hub is
// not tested here. In origin-only mode only the origin's size is trusted and
// the id accessors answer empty.
//
// This holds the values and their rules; the hub queries that fill them are
// run elsewhere. Main thread only.
#pragma once

#include <cstdint>
#include <string>

enum IndexSourcePriority { kIndexFromConfig = 1, kIndexFromHub = 2, kIndexFromCaller = 3 };

// What the task hears of the index values.
class ITaskIndexInfoEvent {
 public:
  // 1 ready, 2 changed, 3 origin-only after a size conflict, 4 the hub
  // contradicts a task whose origin was changed.
  virtual void NotifyIndexInfoChange(int kind) = 0;

 protected:
  ~ITaskIndexInfoEvent() = default;
};

class TaskIndexInfo {
 public:
  explicit TaskIndexInfo(ITaskIndexInfoEvent* event = nullptr) : m_event(event) {}

  // False when refused (a contradicting config file, an unknown priority).
  bool SetIndexInfo(int priority, const std::string& cid, bool hasSize, uint64_t size,
                    const std::string& gcid, uint32_t level, const std::string& bcid);

  const std::string& CID() const { return m_originOnly ? m_emptyId : m_cid; }
  const std::string& GCID() const { return m_originOnly ? m_emptyId : m_gcid; }
  const std::string& BCID() const { return m_originOnly ? m_emptyId : m_bcid; }
  uint32_t GCIDLevel() const { return m_originOnly ? 0 : m_gcidLevel; }
  // Origin-only: the origin size; else the index size when known, else the
  // origin size. False when the chosen size is not known.
  bool FileSize(uint64_t& out) const;
  bool HasFileSize() const {
    uint64_t s = 0;
    return FileSize(s);
  }
  uint64_t GetFileSize() const {
    uint64_t s = 0;
    FileSize(s);
    return s;
  }

  uint32_t GetControlFlag() const { return m_controlFlag; }
  // Only while no flag is held.
  void SetControlFlag(uint32_t flag) {
    if (m_controlFlag == 0) m_controlFlag = flag;
  }
  bool IsNeedVote() const { return (m_controlFlag & 2) != 0; }
  bool IsOriginOnly() const { return m_originOnly; }
  void SetOriginOnly(bool on) { m_originOnly = on; }
  // The origin's size. When it contradicts a held index size: at GCID
  // level 100 the index wins (false, the origin's size is dropped); below
  // it the task turns origin-only and hears NotifyIndexInfoChange(3).
  bool SetOriginFileSize(uint64_t size);
  bool IsExternalSet() const { return m_isExternalSet; }
  bool IsAllReady() const { return m_allReady; }
  void SetAllReady() { m_allReady = true; }

 private:
  ITaskIndexInfoEvent* m_event;
  std::string m_emptyId;
  std::string m_cid;
  std::string m_gcid;
  std::string m_bcid;
  uint64_t m_indexSize = 0;
  bool m_hasIndexSize = false;
  uint32_t m_gcidLevel = 0;
  uint64_t m_originSize = 0;
  bool m_hasOriginSize = false;
  bool m_originOnly = false;
  bool m_isExternalSet = false;
  bool m_allReady = false;
  uint32_t m_controlFlag = 0;
};
