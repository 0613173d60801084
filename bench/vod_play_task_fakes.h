// The play server's benchmarks' stand-ins for a downloading task: the task's
// side of its data manager, an origin that hands pieces over as a pipe does,
// the task as the play server sees it and the one-task source it asks; and
// the engine thread they run on.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "data_checker/data_calculator.h"
#include "data_manager/asyn_file.h"
#include "data_manager/p2sp_data_manager.h"
#include "file_system/file_system.h"
#include "resource/data_manager_write_data.h"
#include "resource/resource_test_util.h"
#include "task_manager/task.h"
#include "task_stat/task_stat_module.h"
#include "utility/pal_timer.h"
#include "utility/singleton_ex.h"
#include "utility/task_data_memory.h"
#include "utility/thread_manager.h"
#include "vod_play/vod_play_server.h"

namespace vod_bench {

// The task's side of its data manager: pieces handed over by the origin go
// to the manager, events are not needed here.
struct DownloadEvents : IDataManagerEvent, IDataManagerWriteData {
  P2spDataManager* manager = nullptr;
  void NotifyTaskFinish(int, const std::string&) override {}
  void NotifyLoadCfg(int, bool&) override {}
  void NotifyErrorBlock(IResource*, const range&) override {}
  void NotifyWholeOriginBlockError() override {}
  void NotifyHasErrorBlock() override {}
  void NotifyOriginErrorTooMuch() override {}
  void NotifyCheck3CidBlockFinish() override {}
  void OutputDataAndReleaseBuffer(IResource* res, char** buffer, uint64_t pos,
                                  uint32_t len) override {
    manager->CommitWriteOperator(res, buffer, pos, len);
  }
};

// The origin: a piece in a buffer of the engine's task memory, handed over by
// pointer as a pipe hands it.
class Origin : public FakeResource {
 public:
  explicit Origin(IDataManagerWriteData* writer) : FakeResource("origin", 1, RCF_ORIGIN) {
    m_dataWriter = writer;
  }
  // False while the task's memory is used up.
  bool Deliver(DataFileOwner* file, uint64_t pos, const std::vector<char>& bytes) {
    char* buf = nullptr;
    if (file->AllocMemory(&buf, static_cast<unsigned>(bytes.size()), 1, __FILE__, __LINE__) != 0) {
      return false;
    }
    std::memcpy(buf, bytes.data(), bytes.size());
    m_dataWriter->OutputDataAndReleaseBuffer(this, &buf, pos, static_cast<uint32_t>(bytes.size()));
    if (buf != nullptr) file->FreeMemory(buf);
    return true;
  }
};

// The downloading task as the play server sees it.
class PlayTask : public Task {
 public:
  PlayTask(P2spDataManager* manager, std::string path)
      : Task(1001, 14), manager_(manager), path_(std::move(path)) {}
  int32_t GetTaskStatus() const override { return 1; }
  int32_t InitManager() override { return 0; }
  int32_t UnInitManager() override { return 9000; }
  int32_t StartTask() override { return 9000; }
  int32_t StopTask(uint32_t) override { return 9000; }
  int32_t GetTaskInfo(TAG_QJ_TASK_INFO_EX*) override { return 9000; }
  int32_t SetFileNameLater(const char*, uint32_t) override { return 9000; }
  std::string GetFileFullPath() const override { return path_; }
  int32_t GetDownFileForRead(DownloadFile*& file) override {
    file = manager_->File();
    return 0;
  }
  void SetPlayDataConsumer(IDataConsumer* consumer, bool remove) override {
    manager_->UpdateVodConsumerSet(remove ? nullptr : consumer);
  }

 private:
  P2spDataManager* manager_;
  std::string path_;
};

struct OneTask : IVodTaskSource {
  Task* task = nullptr;
  Task* GetTaskFromFileName(const std::string& name) override {
    return task != nullptr && task->GetFileFullPath() == name ? task : nullptr;
  }
  Task* GetTaskById(uint64_t id) const override {
    return task != nullptr && task->GetTaskId() == id ? task : nullptr;
  }
};

// eng_main as the engine sets it up for the play server (eng_fs, timers,
// task data memory, the hash thread and statistics), with this thread
// registered: the worker thread.
inline pthread_t StartEngineThread() {
  TAG_THREAD* self = nullptr;
  pthread_t worker = 0;
  qj_thread_manager_init();
  qj_precreate_thread(false, &self);
  qj_register_thread(self);
  SingletonEx<qjdownloadlib::TaskStatModule>::CreateInstance();
  SingletonEx<DataCalculatorThread>::CreateInstance()->Init();
  SingletonEx<OCFP>::CreateInstance();
  static TAG_FILE_SYSTEM* fs = qj_alloc_file_system();
  qj_create_thread(
      [](void*) {
        qj_set_thread_file_system(fs);
        qj_start_file_system_thread(fs);
        qj_init_thread_timer();
        qj_init_thread_task_memory_manager();
      },
      nullptr, [](void*) { qj_standard_thread_poll(nullptr); }, nullptr, true, 0, &worker);
  return worker;
}

}  // namespace vod_bench
