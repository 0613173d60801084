// dazTask: one task of the daz task layer, a download the host asked for.
// This file holds the record, the kinds of task, creation from a create
// request (or empty, for the store to fill), file-name choice and cleaning,
// the placeholder-URL test and the deep copies of the create records.
// Every operation runs on the daz thread; nothing here is locked.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <json/value.h>

#include "task/daz.h"
#include "task/daz_running_tasks.h"
#include "task_manager/qj_download_lib.h"

class dazTaskManager;
struct dazEngineReading;

// Reads a JSON text that must hold an object (JsonCpp's default settings);
// false with the reader's error text otherwise.
bool daz_parseJsonObject(const char* text, size_t length, Json::Value* root, std::string* errors);

// A pending acceleration token, waiting for the engine task to exist.
struct AccTokenParam {
  int32_t type = 0;
  std::string jwt;
  uint64_t taskId = 0;
};

// Deep copy of a group request: the group record and its accepted sub-task
// records (type 0 only), in request order.
struct create_group_task_param {
  daz_create_task_param* group;
  daz_create_task_param** subs;
  int32_t count;
};

// One file of a task as the task keeps it: the host's daz_sub_task_info
// field for field, except that the play URL (4 KiB there) is held only once
// one was asked for (most tasks never are: a batch of 100,000 new tasks paid
// 400 MiB of pages for it). Made with calloc, like the host's record.
struct dazSubTask {
  uint32_t index;
  uint32_t is_select;
  int32_t failed_code;
  int32_t errno_code;
  int32_t state;
  uint64_t etid;
  uint64_t file_size;
  uint64_t download_size;
  uint64_t download_speed;
  uint64_t checked_size;
  daz_transfer_info transfer[DAZ_TRANSFER_KINDS];
  daz_str cid;
  daz_str gcid;
  daz_str daz_file_name;
  int32_t file_name_type;
  int32_t vip_channel_state;
  int32_t dcdn_res_state;
  int32_t token_applied;
  int32_t play_url_refresh;
  char* play_url;  // DAZ_PLAY_URL_SIZE bytes once asked for, else null (empty)
  uint32_t index_hub_errcode;
  uint32_t server_hub_errcode;
  uint32_t phub_errcode;
  uint32_t dcdn_hub_errcode;
  daz_str entryid;
  int32_t origin_errcode;
  int32_t from_type;
  uint64_t download_file_count;
  uint64_t total_file_count;
};

class dazTask {
 public:
  dazTask(dazTaskManager* manager, daz_create_task_param* param, daz_errno* err, bool isDummy);
  explicit dazTask(dazTaskManager* manager);
  ~dazTask();
  dazTask(const dazTask&) = delete;
  dazTask& operator=(const dazTask&) = delete;

  void init(dazTaskManager* manager);

  // File names and paths.
  std::string getFullName(int32_t index, bool migrate) const;
  void GetNoConflictFile(char* buf, size_t size, const char* name) const;
  void fileNameConflictProcess();
  bool isDummyUrl() const;
  bool taskFileExist(int32_t index) const;
  // The task's file is already whole on disk: true, and nothing is fetched.
  // With no content id known, the task is marked succeeded at once; with
  // one, the task runs while a worker hashes the file and its end comes with
  // finishContentCheck (the file fetched again when it differs).
  bool finishedOnDisk(const std::string& full);
  // Marks the task succeeded with its file of `size` bytes in place.
  void markFinishedOnDisk(uint64_t size);
  // The end of the content check `token` of the file at `full` (on the daz
  // thread): success when `match`, else the file goes and is fetched again.
  // A task stopped or started again since ignores it.
  void finishContentCheck(uint64_t token, bool match, const std::string& full);

  // Deep copies of the create records.
  static daz_create_task_param* CreateParamDup(const daz_create_task_param* param);
  static create_group_task_param* CreateParamDup(const daz_create_group_task_param* param);
  static daz_combine_group_task_param* CreateParamDup(const daz_combine_group_task_param* param);
  static void FreeParam(daz_create_task_param* param);
  static void FreeParam(create_group_task_param* param);
  static void FreeParam(daz_combine_group_task_param* param);
  daz_group_subtask_callback_info* getCallbackInfo() const;
  static void freeParam(daz_group_subtask_callback_info* info);
  void printInfo(const char* tag, int line) const {}

  // Creation steps.
  void checkFileName(daz_create_task_param* param);
  int32_t createDazTask(daz_create_task_param* param, daz_errno* err);
  void createDummyTask(daz_create_task_param* param, daz_errno* err);
  int32_t createP2spTask(daz_create_task_param* param);
  int32_t createCidTask(daz_create_task_param* param);
  int32_t createGroupTask(daz_create_task_param* param);
  int32_t createHlsTask(daz_create_task_param* param);
  void createFileName();

  // Starting engine tasks (daz_task_start.cpp).
  int32_t startTask(bool bySubTask);
  int32_t startP2spTask();
  int32_t startCidTask();
  int32_t startHlsTask();
  int32_t startGroupTask(int32_t maxCount, bool bySubTask);
  int32_t startTaskNotSlice();
  // A download task with nothing to set between its engine creation and
  // its start has both in one engine call. A creation the engine refuses
  // fails the task; a start that fails ends the engine task too.
  bool createsAndStartsAtOnce() const;
  int32_t createAndStartP2spTask(TAG_TASK_PARAM& param, const std::string& path);
  int32_t creationFailed(int32_t rc, const std::string& path);
  int32_t startFailed();
  uint32_t getCreateTaskState() const;
  int32_t getFileNameFromET(int32_t index);
  int32_t checkAvailableSpace();
  int32_t getRunningGroupSubTaskCount();
  int32_t trytoStartDummyTask();
  int32_t changeOriginRes(const std::string& url);
  int32_t setDplayerSubTask(int32_t subTaskId);
  int32_t setGroupDplayerSubTask(int32_t subTaskId);
  int32_t setAccelerateToken(int32_t index, const daz_accelerate_token_param* param);
  void removeAccelerateToken(int32_t index);

  // Refreshing from the engine (daz_task_update.cpp).
  // `reading`: the engine task's records read already (by a status notice);
  // used only while they are of the engine task this task runs, and read
  // without an error, else the engine is asked.
  void update(const dazEngineReading* reading = nullptr);
  int32_t updateP2sp(bool force, const dazEngineReading* reading = nullptr);
  int32_t updateGroup();
  void updateGroupBySubChanged();
  // With `ex`, the resource record too, in one call (its code in *exCode).
  int32_t getEtTaskInfo(int32_t index, TAG_QJ_TASK_INFO_EX* info,
                        TAG_QJ_TASK_INFO_EEX* ex = nullptr, int32_t* exCode = nullptr);
  int32_t engSubTask2dazSubTask(dazSubTask* record, const TAG_QJ_TASK_INFO_EX* info);
  // From the engine, or from the record `read` with its code when given.
  int32_t getEtTaskResInfo(const TAG_QJ_TASK_INFO_EEX* read = nullptr, int32_t readCode = 0);
  void statVipInfoOnUpdate();
  void notifyTaskStatusChanged(daz_task_state state);
  void checkSubtaskNotifyState();
  static daz_task_state engTaskStatus2dazTaskState(uint32_t status);
  static int32_t dcdnToVipChannelState(int32_t dcdnResState);
  // Records the download information of a failed task (kept for the host,
  // without its token).
  int32_t captureFailedDownloadInfo(uint64_t engineTaskId, int32_t index);

  // Stopping, cleaning, suspending, completing (daz_task_stop.cpp).
  int32_t stopTask(uint32_t reason);
  void resetVipChannelState();
  int32_t stopAllSubTask(uint32_t reason);
  int32_t cleanTask(bool deleteFile, bool failed, uint32_t reason);
  int32_t suspendTask(uint32_t reason);
  int32_t taskComplete(int32_t index);

  // Task information, failure capture and download-information items
  // (daz_task_info.cpp). The copies own every text they hold.
  // The task's information as a caller-owned record (for events); released
  // with TaskInfoFree.
  daz_task_info* taskInfoDup() const;
  // Fills a zeroed record the caller owns; TaskInfoContentsFree releases
  // what it put in.
  void taskInfoDup(daz_task_info* info) const;
  void taskInfoDup(daz_group_subtask_info* info) const;
  // The record's contents, then the record.
  static void TaskInfoFree(daz_task_info* info);
  static void TaskInfoContentsFree(daz_task_info* info);
  static void taskGroupInfoFree(daz_group_subtask_info* info);
  int32_t getDownloadPlayUrl(int32_t index);
  // One engine item rewritten into the layer's vocabulary; "" on failure.
  std::string translateDownloadInfoJson(const Json::Value& item, int32_t subIndex) const;
  // The group's own summary item (taskId 0: this task); "" on failure.
  std::string constructGroupTaskDownloadInfo(uint64_t taskId) const;

  uint64_t m_taskid;
  uint64_t m_group_taskid;
  daz_create_task_param* m_create_param;
  uint32_t m_create_time;
  uint32_t m_update_time;
  uint32_t m_finish_time;
  uint32_t m_stop_time;
  bool m_isDummyTask;
  std::string m_changeOriginUrl;
  bool m_originChanged;
  bool m_hasAvailSpace;
  dazTaskState m_state{this};
  bool m_in_rubbish;
  int32_t m_subInfo_count;
  dazSubTask* m_subInfo;
  uint8_t* m_vipReported;
  uint64_t m_file_size, m_download_size, m_download_speed, m_checked_size;
  int64_t m_max_download_speed;
  uint32_t m_platform;
  uint64_t m_origin_bytes, m_server_bytes, m_p2p_bytes, m_dcdn_bytes;
  uint64_t m_run_origin_bytes, m_run_server_bytes, m_run_p2p_bytes, m_run_dcdn_bytes;
  std::unordered_map<uint64_t, daz_task_state> m_subTaskNotify;
  std::vector<AccTokenParam*> m_subTaskTokenParam;
  int32_t m_vipchannel_state;
  uint32_t m_favour;
  bool m_synchronised;
  // The state event the host heard last for this task, with the state it
  // stood for (-1: none yet); a state is reported once however many paths
  // publish it.
  int32_t m_reportedStateEvent = -1;
  // Made in this run and not yet started or stopped by the host: the
  // automatic start of its creation may have run it already, and the host's
  // first start is then that same start, not a second run.
  bool m_awaitsHostStart = false;
  // The automatic start ran it while it still awaited the host's start.
  bool m_startedUnasked = false;
  // Created through the API and its row not yet committed: nothing of it
  // may run or be written again before the create is answered.
  bool m_rowUnacknowledged = false;
  int32_t m_priority;
  int32_t m_dplayerSubTask;
  int32_t m_hlsCreated;
  std::string m_downloadInfo;
  bool m_taskVipReported;
  bool m_lastIsVip;
  int32_t m_accelerateType;
  dazTaskManager* m_manager;
  uint32_t m_totalResCount, m_usingResCount;
  uint64_t m_download_file_count, m_total_file_count;
  // The content check of a finished file under way (0: none).
  uint64_t m_contentCheck = 0;
  // Set around a start whose refresh follows at once: the engine reads the
  // task in the pass that starts it, and the refresh takes that reading
  // (once) for its own read.
  bool m_readAtStart = false;
  std::shared_ptr<const dazEngineReading> m_startReading;

 private:
  int32_t commonCreate(daz_create_task_param* param, const char* step);
  void clearTokenSlots();
  void freeOwned();
};
