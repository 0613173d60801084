// DopTask: the download behind a play request.
//
// The task manager makes one only from a play URL (PlayDopTask) whose query
// carries the real URL (URL-safe Base64 in "u") and a sub-task index ("i").
// The task downloads nothing by itself: it runs one P2SP sub-task without a
// data file under the DOP dispatch strategy, so only what the player asks
// for through the loopback play server is fetched. An acceleration token
// and resources given before the sub-task exists are kept and handed on at
// the next GetTaskInfo. The task's path is a scratch directory the task
// manager made for it; the task removes that directory when it is
// destroyed, and nothing else.
//
// Engine main thread only.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "resource/p2p_resource.h"
#include "task_manager/wrapper_task.h"

class P2spTask;

class DopTask : public WrapperTask {
 public:
  static constexpr int32_t kTaskType = 17;
  // The longest "u" a play URL may carry.
  static constexpr size_t kMaxEncodedUrl = 2048;

  explicit DopTask(uint64_t taskId);
  ~DopTask() override;

  // Reads a play URL: false without a usable "u" (1 to 2048 characters of
  // URL-safe Base64), for a broken SBase64 link inside it, or for a URL the
  // task cannot play (see GetTaskTypeFromUrl). "i", when present, sets
  // subTaskIndex; else it is left as it was.
  static bool ParseDopUrl(const std::string& playUrl, std::string& realUrl, unsigned& subTaskIndex,
                          int32_t& type);
  // 1 for an http, https, ftp, qstp or jvn URL that is no HLS playlist; 0.
  static int32_t GetTaskTypeFromUrl(const std::string& url);

  // The sub-task when it downloads the file at fullName (path + name).
  P2spTask* GetSubTaskFromFileName(const std::string& fullName);
  P2spTask* GetSubTask() const { return m_pP2spTask; }

  // --- Set by the task manager before InitManager ---
  void SetSubTaskIndex(uint32_t index) { m_nSubTaskIndex = index; }
  uint32_t GetSubTaskIndex() const { return m_nSubTaskIndex; }
  // The directory the task manager made for this task: destruction removes
  // the task's path only when it is this directory.
  void SetScratchDir(const std::string& dir) { m_scratchDir = dir; }

  // --- Task ---
  int32_t InitManager() override;
  int32_t UnInitManager() override { return kOk; }
  int32_t StartTask() override;
  int32_t StopTask(uint32_t reason) override;
  int32_t GetTaskInfo(TAG_QJ_TASK_INFO_EX* info) override;
  int32_t GetTaskInfoEx(TAG_QJ_TASK_INFO_EEX* info) override;
  int32_t SetFileNameLater(const char*, uint32_t) override { return kOk; }
  int32_t SetAccelerateToken(TAG_ACCELERATE_TOKEN_PARAM* token, int32_t subIndex) override;
  int32_t RemoveAccelerateToken(int32_t subIndex) override;
  int32_t AddServerResource(const std::string& url, const std::string& refUrl,
                            const std::string& cookie, uint32_t appType, int32_t strategy,
                            int32_t comeFrom, int32_t fileIndex) override;
  int32_t AddPeerResource(P2PResourceInfo* info, uint32_t comeFrom, uint32_t type, uint64_t value,
                          const std::string& vipCdnAuth, const std::string& extra,
                          int32_t fileIndex);
  int32_t SwitchOriginToAllResDownload() { return kOk; }
  int32_t RequeryIndex() { return kOk; }
  void SetDownloadTaskOrigin(const std::string&) {}

 protected:
  // The sub-task object (a host build makes its own form of the P2SP task).
  virtual P2spTask* MakeP2spSubTask(uint64_t taskId);

 private:
  int32_t StartP2spTask();
  // Stops and deletes the sub-task, if any.
  void DropSubTask(uint32_t reason);
  void InitTaskStatData();

  // Token and resources given before the sub-task exists.
  uint32_t m_nSubTaskIndex = 0;
  P2spTask* m_pP2spTask = nullptr;
  std::string m_scratchDir;
};
