// FuzzyTask: a URL that may be a plain file or an HLS stream.
//
// The task guesses the kind from the URL and runs one sub-task of that kind:
// a P2SP download (FuzzySubTask) or an HLSTask. It switches when the guess
// proves wrong: a small file (under 2 MiB) the P2SP sub-task fetched that is
// an HLS playlist is fetched again as HLS into a directory of the file's
// name; an HLS download that stalls or fails while the stream is known as
// one file (the hub gave its GCID) is replaced by a P2SP download of that
// file ("bool_hls_to_p2sp_switch" of "hls"). A continued task finds the kind
// it had switched to from what lies on disk.
//
// A switch removes only what the task itself made and used: the small file
// the P2SP sub-task downloaded, or the HLS sub-task's own directory, and
// only below a plain, non-empty final name.
//
// Engine main thread only. The host sees the outcome through GetTaskInfo;
// the sub-tasks are not in the task manager's list.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "resource/p2p_resource.h"
#include "task_manager/hls_task.h"
#include "task_manager/p2sp_task.h"
#include "task_manager/wrapper_task.h"
#include "utility/pal_asyn_event.h"

class FuzzySubTask;

class FuzzySubTaskEvents {
 public:
  virtual ~FuzzySubTaskEvents() = default;
  virtual void NotifyFinish(FuzzySubTask* sub, int32_t error) = 0;
};

// The P2SP download of a fuzzy task. Its end reaches the owner on a later
// loop pass, so the owner may destroy it from there.
class FuzzySubTask : public P2spTask {
 public:
  FuzzySubTask(uint64_t taskId, FuzzySubTaskEvents* events)
      : P2spTask(taskId, 1), m_pEvents(events) {}
  ~FuzzySubTask() override;

  void NotifyTaskFinish(int code, const std::string& text) override;
  void SetFromHls(bool on) { m_bFromHls = on; }
  bool IsFromHls() const { return m_bFromHls; }
  // The HTTP proxy of the origin resources made from now on (port 0: none).
  void SetHttpProxy(const HLSProxyInfo& proxy) { m_proxy = proxy; }
  const HLSProxyInfo& GetHttpProxy() const { return m_proxy; }
  IResource* CreateOriginResource() override;

 private:
  bool m_bFromHls = false;
  HLSProxyInfo m_proxy;
  FuzzySubTaskEvents* m_pEvents;
  SdAsynEventManager m_asynEventManager;
};

class FuzzyTask : public WrapperTask, public HLSTaskEvents, public FuzzySubTaskEvents {
 public:
  static constexpr int32_t kTaskType = 18;
  // A P2SP result smaller than this may be a playlist and is inspected.
  static constexpr uint64_t kMaxPlaylistSize = 2097152;

  explicit FuzzyTask(uint64_t taskId);
  ~FuzzyTask() override;

  // 0 (not supported), 1 (P2SP) or 16 (HLS).
  static int32_t GetTaskTypeFromUrl(const std::string& url);
  // A name that stands for one entry inside a directory: not empty, no
  // separator, not "." or "..".
  static bool IsPlainName(const std::string& name);

  struct Proxy {
    uint16_t type = 0;
    std::string host, user, password;
    // The proxy's port; 0 leaves the requests direct.
    uint16_t port = 0;
  };

  // --- Set by the task manager before InitManager ---
  void SetProxy(const Proxy& proxy) { m_proxy = proxy; }
  const Proxy& GetProxy() const { return m_proxy; }
  void SetDomainToIp(const std::string& text) { m_strDomainToIp = text; }
  const std::string& GetDomainToIp() const { return m_strDomainToIp; }
  int32_t SetConcurrency(uint32_t concurrency);
  // The clock of the HLS-to-P2SP checks (wall milliseconds by default).
  void SetClock(std::function<uint64_t()> clock) { m_clock = std::move(clock); }

  HLSTask* GetHlsTask() const { return m_pHlsTask; }
  FuzzySubTask* GetP2spTask() const { return m_pP2spTask; }

  // --- Task ---
  int32_t SetPath(const std::string& path) override;
  int32_t SetFileName(const std::string& name) override;
  int32_t SetFileNameLater(const char* fullPath, uint32_t length) override;
  int32_t SetAccelerateToken(TAG_ACCELERATE_TOKEN_PARAM* token, int32_t subIndex) override;
  int32_t RemoveAccelerateToken(int32_t subIndex) override;
  int32_t AddServerResource(const std::string& url, const std::string& refUrl,
                            const std::string& cookie, uint32_t appType, int32_t strategy,
                            int32_t comeFrom, int32_t fileIndex) override;
  int32_t AddPeerResource(P2PResourceInfo* info, uint32_t comeFrom, uint32_t type, uint64_t value,
                          const std::string& vipCdnAuth, const std::string& extra,
                          int32_t fileIndex);
  int32_t SetHttpHeaderProperty(KeyValue<std::string, std::string>& pair) override;
  int32_t GetTaskInfo(TAG_QJ_TASK_INFO_EX* info) override;
  int32_t GetTaskInfoEx(TAG_QJ_TASK_INFO_EEX* info) override;
  int32_t StartTask() override;
  int32_t StopTask(uint32_t reason) override;
  int32_t InitManager() override;
  int32_t UnInitManager() override { return kOk; }
  int32_t SwitchOriginToAllResDownload() { return kOk; }
  int32_t RequeryIndex() { return kOk; }
  void SetDownloadTaskOrigin(const std::string&) {}

  // --- Sub-task events ---
  void NotifyFinish(FuzzySubTask* sub, int32_t error) override;
  void NotifyHLSQuerySuccess(HLSTask* task) override;
  void NotifyHLSTaskFinish(HLSTask* task, int32_t error) override;

  // The stall / failure check of the HLS sub-task (run by its timer).
  void HlsToP2sp();
  bool IsWatchingHls() const { return m_nHlsToP2spTimerId != 0; }

 protected:
  // The P2SP sub-task object, reporting to this task (a host build makes its
  // own form).
  virtual FuzzySubTask* MakeP2spSubTask(uint64_t taskId);
  // 9103 when the sub-task of the kind exists.
  int32_t StartP2spTask(const std::string& path, const std::string& name, bool fromHls);
  // Whether a new HLS sub-task is watched for stalls and failures, so that
  // the task may switch to a plain P2SP download.
  virtual bool WatchesHlsForP2spSwitch() const { return true; }

 private:
  int32_t StartHLSTask(const std::string& path, const std::string& name, bool resumed);
  void HlsToP2spTask();
  // After a small P2SP result: a playlist switches to HLS, else success.
  void InspectSmallFile(const std::string& file);
  void StopSubTask(Task* sub, uint32_t reason);
  void DropP2spTask(uint32_t reason);
  void DropHlsTask(uint32_t reason);
  void StartCheckTimer();
  void StopCheckTimer();
  static void OnTimer(uint64_t timerId, void* user, void* which);
  void InitTaskStatData();
  uint64_t NowMs() const;

  // Token and resources given before the P2SP sub-task exists.
  HLSTask* m_pHlsTask = nullptr;
  FuzzySubTask* m_pP2spTask = nullptr;
  Proxy m_proxy;
  uint32_t m_nConcurrency = 3;
  uint64_t m_nHlsToP2spTimerId = 0;
  uint32_t m_nHlsToP2spMaxInterval = 15000;
  std::string m_strDomainToIp;
  std::function<uint64_t()> m_clock;
  // HLS ends are handled on a later loop pass: the HLS task still runs its
  // own notice when it reports, so it must not be destroyed inside it.
  SdAsynEventManager m_asynEventManager;
};
