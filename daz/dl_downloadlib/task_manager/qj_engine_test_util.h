// Fixture pieces for tests that start the engine through QJInit: a start-up
// record over a temporary folder, a fake task kind and its factory, and a
// recording stand-in for the engine-wide modules.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "task_manager/download_main_thread.h"
#include "task_manager/engine_modules.h"
#include "task_manager/qj_download_lib.h"
#include "task_manager/qj_param_texts.h"
#include "task_manager/task.h"
#include "task_manager/task_factory.h"
#include "utility/fs_test_util.h"
#include "utility/pal_time.h"
#include "utility/pal_timer.h"

// What the fake tasks saw, shared by the factory and the test.
struct FakeTaskLog {
  std::mutex lock;
  std::vector<std::string> calls;
  void Add(const std::string& call) {
    std::lock_guard<std::mutex> guard(lock);
    calls.push_back(call);
  }
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> guard(lock);
    return calls;
  }
};

class FakeTask : public Task {
 public:
  FakeTask(uint64_t id, int32_t type, FakeTaskLog* log) : Task(id, type), m_log(log) {}
  ~FakeTask() override { m_log->Add("delete " + std::to_string(GetTaskId())); }

  int32_t GetTaskStatus() const override { return status; }
  int32_t InitManager() override { return initResult; }
  int32_t UnInitManager() override {
    m_log->Add("uninit " + std::to_string(GetTaskId()));
    return 9000;
  }
  int32_t StartTask() override {
    status = QJ_TASK_RUNNING;
    if (onStart) onStart(this);
    return 9000;
  }
  int32_t StopTask(uint32_t reason) override {
    m_log->Add("stop " + std::to_string(GetTaskId()) + " " + std::to_string(reason));
    status = QJ_TASK_STOPPED;
    return 9000;
  }
  int32_t GetTaskInfo(TAG_QJ_TASK_INFO_EX* info) override {
    info->nTaskStatus = static_cast<uint32_t>(status);
    info->nFileSize = 42;
    return 9000;
  }
  int32_t SetFileNameLater(const char* path, uint32_t length) override {
    fullPath.assign(path, length);
    return 9000;
  }
  int32_t SetAllowUseResource(int32_t m) override {
    mask = m;
    return 9000;
  }
  void SetIndexDirect(const std::string& c, const std::string& g, const std::string& b, bool,
                      uint64_t size, uint32_t) override {
    cid = c;
    gcid = g;
    bcid = b;
    fileSize = size;
  }
  int32_t GetGcid(std::string& out) override {
    if (gcid.empty()) return 111057;
    out = gcid;
    return 9000;
  }
  int32_t SetHttpHeaderProperty(KeyValue<std::string, std::string>& pair) override {
    headers.push_back(pair.key + ": " + pair.value);
    return 9000;
  }
  uint32_t GetWorkingTaskCount() const override { return working; }
  std::string GetFileFullPath() const override { return fullPath; }
  void SynPlayPos(uint64_t v) override { m_log->Add("pos " + std::to_string(v)); }
  void SynPlayCached(int32_t v) override { m_log->Add("cached " + std::to_string(v)); }
  void SynPlayState(int32_t v) override { m_log->Add("state " + std::to_string(v)); }
  void SynPlaySpeed(float v) override { m_log->Add("speed " + std::to_string(v)); }
  bool SetVideoBitrate(uint32_t v) override {
    m_log->Add("bitrate " + std::to_string(v));
    return true;
  }
  Json::Value GetTaskDownloadInfo(int32_t fileIndex) override {
    Json::Value v(Json::objectValue);
    v["task_id"] = static_cast<Json::UInt64>(GetTaskId());
    v["sub_index"] = fileIndex;
    return v;
  }

  int32_t status = QJ_TASK_IDLE;
  int32_t initResult = 9000;
  int32_t mask = -1;
  uint32_t working = 1;
  uint64_t fileSize = 0;
  std::string fullPath, cid, gcid, bcid;
  std::vector<std::string> headers;
  std::function<void(FakeTask*)> onStart;

 private:
  FakeTaskLog* m_log;
};

class FakeTaskFactory : public ITaskFactory {
 public:
  explicit FakeTaskFactory(FakeTaskLog* log) : m_log(log) {}
  Task* CreateTask(TaskKind kind, uint64_t id, const TaskCreateParam& param) override {
    static const char* const kNames[] = {"p2sp", "vod", "cid", "single_peer"};
    static const int32_t kTypes[] = {1, 14, 2, 82};
    const int k = static_cast<int>(kind);
    m_log->Add(std::string("create ") + kNames[k] + " " + std::to_string(id) + " " + param.url);
    auto* task = new FakeTask(id, typeOverride != 0 ? typeOverride : kTypes[k], m_log);
    task->initResult = initResult;
    task->onStart = onStart;
    last = task;
    return task;
  }
  int32_t typeOverride = 0;
  int32_t initResult = 9000;
  std::function<void(FakeTask*)> onStart;
  FakeTask* last = nullptr;

 private:
  FakeTaskLog* m_log;
};

class RecordingModules : public IEngineModules {
 public:
  explicit RecordingModules(FakeTaskLog* log) : m_log(log) {}
  void Create() override { m_log->Add("modules create"); }
  void Destroy() override { m_log->Add("modules destroy"); }
  void OnTaskCreated(Task* task, uint32_t count) override {
    m_log->Add("modules created " + std::to_string(task->GetTaskId()) + " " +
               std::to_string(count));
  }
  void OnTaskReleased(Task* task, uint32_t count) override {
    m_log->Add("modules released " + std::to_string(task->GetTaskId()) + " " +
               std::to_string(count));
  }
  void OnSpeedLimitChanged() override { m_log->Add("modules speed"); }

 private:
  FakeTaskLog* m_log;
};

// Starts the engine with fakes in the task factory and module slots and a
// manual clock for the main thread's timers (nothing is queried on its own).
class QJEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DownloadMainThread::Seams seams;
    seams.timerDriver = &driver_;
    seams.taskFactory = &factory_;
    seams.modules = &modules_;
    DownloadMainThread::SetSeams(seams);
  }
  void TearDown() override {
    while (QJUnInit() == 9000) {
    }
    DownloadMainThread::SetSeams(DownloadMainThread::Seams{});
  }
  int32_t Start() {
    TAG_QJ_DOWNLOAD_LIB_INIT_PARAM p = texts_.Param();
    return QJInit(&p);
  }
  TAG_TASK_PARAM TaskParam(const std::string& url) {
    urls_.push_back(url);
    TAG_TASK_PARAM p{};
    p.szUrl = urls_.back().c_str();
    p.nUrlLen = static_cast<uint32_t>(urls_.back().size());
    p.szFilePath = dir_.path().c_str();
    p.nFilePathLen = static_cast<uint32_t>(dir_.path().size());
    return p;
  }
  uint64_t Create(const std::string& url = "http://127.0.0.1/f.bin") {
    TAG_TASK_PARAM p = TaskParam(url);
    uint64_t id = 0;
    EXPECT_EQ(QJCreateP2spTask(&p, &id), 9000);
    return id;
  }

  fs_test::TempDir dir_;
  InitTexts texts_{dir_.path()};
  PalManualClock clock_;
  QJManualTimerDriver driver_{&clock_};
  FakeTaskLog log_;
  FakeTaskFactory factory_{&log_};
  RecordingModules modules_{&log_};
  std::list<std::string> urls_;
};
