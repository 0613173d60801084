// AdaptiveSubTask: one sub-file of an adaptive task, downloaded as a P2SP
// task (type 19).
//
// Beyond a P2SP task it remembers the batch and batch position it serves,
// can move its origin URL to one of the adaptive task's alternative domains
// (when told to, or by itself after 15 s without data, each domain once, at
// most one every 2 s), and reports its end to the adaptive task on a later
// turn of the engine main thread, never from within its own finish. Its
// P2SP configuration is loaded without the URL check, since the URL may have
// moved to another domain. The adaptive task owns it; the task manager never
// sees it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "task_manager/p2sp_task.h"
#include "utility/pal_asyn_event.h"

class AdaptiveSubTask;

class AdaptiveSubTaskEvents {
 public:
  virtual void NotifyFinish(AdaptiveSubTask* sub, int error) = 0;

 protected:
  ~AdaptiveSubTaskEvents() = default;
};

class AdaptiveSubTask : public P2spTask {
 public:
  static constexpr int32_t kTaskType = 19;
  static constexpr uint32_t kChangeResTimerMs = 2000;
  static constexpr uint64_t kStallMs = 15000;

  AdaptiveSubTask(uint64_t taskId, AdaptiveSubTaskEvents* events, int32_t type = kTaskType);
  ~AdaptiveSubTask() override;

  void SetBatchInfo(uint64_t batchId, uint32_t position) {
    m_batchId = batchId;
    m_batchPosition = position;
  }
  void GetBatchInfo(uint64_t& batchId, uint32_t& position) const {
    batchId = m_batchId;
    position = m_batchPosition;
  }
  // Index information all ready and not marking the task origin-only.
  bool HasIndexInfo();
  void SetCommonStrategy() { SetStrategyType(0); }
  void StartChangeResTimer();
  void StopChangeResTimer();
  bool IsChangeResTimerRunning() const { return m_changeResTimer != 0; }

  // The URL on `domain`: scheme, the domain, then path and query; user,
  // password and port of the old URL dropped. Empty when it does not parse.
  static std::string GetChangeUrl(const std::string& url, const std::string& domain);
  // Domain number n modulo the list length; empty for an empty list.
  static std::string GetDomain(const std::vector<std::string>& domains, uint32_t n);

  // --- What the adaptive task sets and reads ---
  void SetSubFileUrl(const std::string& url) {
    m_subFileUrl = url;
    SetOriginUrl(url);
  }
  const std::string& GetSubFileUrl() const { return m_subFileUrl; }
  void SetContentHash(const std::string& hash) { m_hash = hash; }
  void SetDomains(const std::vector<std::string>& domains) { m_domains = domains; }
  // The sub-task's current URL moves to `domain` (nothing for an empty one).
  void ChangeOriginUrl(const std::string& domain);
  // Every alternative domain becomes a mirror of the sub-file.
  void AddServerRes(const std::string& refUrl, const std::string& cookie);
  bool m_p2spMode = false;
  bool m_serverResAdded = false;
  bool m_domainChanged = false;
  bool m_keepIndex = true;

  // --- P2spTask ---
  int32_t StartTask() override;
  int32_t StopTask(uint32_t reason) override;
  void NotifyTaskFinish(int code, const std::string& text) override;
  void LoadCfg() override;

  // The sub-file's index in the adaptive task's list (kept here so that a
  // batch removed meanwhile does not lose it).
  void SetSubFileIndex(uint32_t index) { m_subFileIndex = index; }
  uint32_t GetSubFileIndex() const { return m_subFileIndex; }

  // One domain-change tick (the timer's work; tests call it directly).
  void ChangeRes();
  uint32_t GetDomainCursor() const { return m_domainCursor; }

 private:
  static void OnChangeResTimer(uint64_t timerId, void* self, void*);

  uint64_t m_batchId = 0;
  uint32_t m_batchPosition = 0;
  uint32_t m_domainCursor = 0;
  uint32_t m_subFileIndex = 0;
  std::string m_subFileUrl;
  std::string m_hash;
  uint64_t m_changeResTimer = 0;
  std::vector<std::string> m_domains;
  AdaptiveSubTaskEvents* m_events;
  SdAsynEventManager m_asynEvents;
};
