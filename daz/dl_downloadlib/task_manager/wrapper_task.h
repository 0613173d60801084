// WrapperTask: what the tasks that wrap one sub-task of another kind (the
// DOP and fuzzy tasks) share: the host's request data handed to the
// sub-task, the statistics report under the task's report id, and the
// start every one of them begins with.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "task_manager/delayed_sub_task_additions.h"
#include "task_manager/task.h"
#include "utility/slog.h"

class WrapperTask : public Task {
 public:
  using Task::Task;

  // --- Set by the task manager before InitManager ---
  void SetUrl(const std::string& url) { m_strUrl = url; }
  const std::string& GetUrl() const { return m_strUrl; }
  void SetUserPassword(const std::string& user, const std::string& password) {
    m_strUser = user;
    m_strPassword = password;
  }
  void SetCookie(const std::string& cookie) { m_strCookie = cookie; }
  void SetReferer(const std::string& referer) { m_strReferer = referer; }
  void SetUserAgent(const std::string& ua) { m_strUserAgent = ua; }
  void SetSubType(uint32_t type) { m_nSubType = type; }
  uint32_t GetSubType() const { return m_nSubType; }

  // What waits for the sub-task (resources, a token).
  size_t DelayedCount() const { return m_delayed.ResourceCount(); }
  bool HasDelayedToken() const { return m_delayed.HasToken(); }

 protected:
  // Refuses a task that is not idle (its state's code) and otherwise marks
  // it running and opens its statistics report; 9000 when the start goes on.
  int32_t BeginStart();
  void StatText(const std::string& key, const std::string& value);
  void StatInt(const std::string& key, int64_t value, int mode = 0);
  // The figures every wrapper's report opens with: sequence, URL, type,
  // state, start time, no stop reason and no speed limits.
  void InitCommonStatData();
  // A stop of a task that is idle or already stopped is refused with its
  // code; 0 when the stop goes on.
  int32_t StopRefusal() const;
  // The end every stop shares, once the sub-tasks are gone: what waited
  // for them is dropped and the statistics report closes. 9000.
  int32_t EndStop(uint32_t reason);
  // Success (0) or failure; a finished task keeps its first result.
  void SetTaskFinish(int32_t error);
  // The task's own state and error, with no sub-task to ask; the caller's
  // request for per-kind figures stays as it was.
  int32_t OwnTaskInfo(TAG_QJ_TASK_INFO_EX* info) const;
  // The URL as statistics and logs may carry it: no user information.
  std::string UrlForLog() const;

  // Bringing a sub-task up. Each step that refuses is logged under `log`
  // with the task's id and URL, and the sub-task is deleted; the result is
  // the refusing step's code, or 9000.
  // SetFileName(name), then SetPath(path).
  int32_t NameSubTask(Task* sub, SLogId& log, const std::string& path, const std::string& name);
  // InitManager (UnInitManager after a refusal), then `beforeStart`, then
  // StartTask (`stop` after a refusal, before the sub-task goes).
  int32_t InitAndStartSubTask(Task* sub, SLogId& log, const std::function<void()>& beforeStart,
                              const std::function<void(Task*, uint32_t)>& stop);

  // Taking a sub-task down: StopTask, then UnInitManager; the speed limits
  // then in force go to the statistics.
  void TakeDownSubTask(Task* sub, uint32_t reason);

  std::string m_strUrl;
  std::string m_strUser, m_strPassword, m_strCookie, m_strReferer, m_strUserAgent;
  std::vector<std::pair<std::string, std::string>> m_httpHeaders;
  uint32_t m_nSubType = 0;
  DelayedSubTaskAdditions m_delayed;
};
