// A task manager over a store in a temporary folder and the recording QJ
// fake, for the manager's and the daz task's tests. The manager is driven
// directly on the test thread: no daz thread runs, so no update timer is
// armed and each `update()` is one tick. The clock and the free space come
// through the manager's seams.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/daz_common.h"
#include "task/daz_task.h"
#include "task/daz_task_manager.h"
#include "task/daz_test_util.h"
#include "task/qj_fake_test_util.h"

struct DazEventRecord {
  uint64_t first, second;
  int32_t event;
  std::string detail;  // the file name of the data handed over, if any
  bool operator==(const DazEventRecord& o) const {
    return first == o.first && second == o.second && event == o.event;
  }
};

inline std::vector<DazEventRecord>& DazEvents() {
  static std::vector<DazEventRecord> events;
  return events;
}

class DazManagerTest : public ::testing::Test {
 public:
  static uint32_t s_clock;
  static uint64_t s_space;

 protected:
  void SetUp() override {
    QjFake::get().reset();
    DazEvents().clear();
    s_clock = 1000;
    s_space = 1ull << 40;
    dazTaskManager::s_nowSeconds = [] { return s_clock; };
    dazTaskManager::s_availableSpace = [](const char*) { return s_space; };
    Init(m_mgr);
  }
  void TearDown() override {
    m_mgr.uninit();
    dazTaskManager::s_nowSeconds = m_clock;
    dazTaskManager::s_availableSpace = m_space;
  }

  void Init(dazTaskManager& mgr, bool restart = false) {
    mgr.init(m_dir.path(), "", "", restart, "peer", "linux", "1.0", "", "", 0, "key", "app", "guid",
             1);
    mgr.setCallback(&Record, DAZ_CALLBACK_TASK_EVENT);
  }

  static int32_t Record(uint64_t first, uint64_t second, daz_event event, void* data) {
    std::string detail;
    if (data && second != 0)
      detail = daz_str_text(static_cast<daz_create_task_param*>(data)->file_name);
    DazEvents().push_back({first, second, event, detail});
    return 0;
  }

  // Creates a top-level URL task; 0 on refusal (the error in *err).
  uint64_t AddUrl(const std::string& name, int32_t fromType = DAZ_FROM_TYPE_DOWNLOAD,
                  std::string url = "", int32_t* err = nullptr, const std::string& dir = "") {
    if (url.empty()) url = "http://127.0.0.1/f" + std::to_string(++m_urls);
    daz_create_task_param req = DazUrlRequest(dir.empty() ? m_dir.path() : dir, url, name);
    req.from_type = fromType;
    daz_create_task_param* copy = dazTask::CreateParamDup(&req);
    uint64_t id = 0;
    int32_t rc = m_mgr.createTask(copy, &id, 0);
    if (err) *err = rc;
    if (rc != 0) {
      dazTask::FreeParam(copy);
      return 0;
    }
    return id;
  }

  // A group over `subs` (URL sub-tasks by file name; each gets its own URL
  // unless `urls` names it).
  uint64_t AddGroup(const std::string& name, const std::vector<std::string>& subs,
                    int32_t* err = nullptr, std::vector<std::string> urls = {},
                    std::vector<std::string> subDirs = {}) {
    std::vector<daz_create_task_param> files(subs.size());
    for (size_t i = 0; i < subs.size(); ++i) {
      std::string url = i < urls.size() ? urls[i] : "http://127.0.0.1/g" + std::to_string(++m_urls);
      files[i] = DazUrlRequest(i < subDirs.size() ? subDirs[i] : "", url, subs[i]);
      files[i].file_size = 100 * (i + 1);
    }
    daz_create_group_task_param req{};
    req.group_name = DazKeep(name);
    req.download_path = DazKeep(m_dir.path());
    req.subfile_count = (int32_t)files.size();
    req.subfile = files.data();
    req.from_type = DAZ_FROM_TYPE_DOWNLOAD;
    create_group_task_param* copy = dazTask::CreateParamDup(&req);
    uint64_t id = 0;
    int32_t rc = m_mgr.createTask(copy, &id);
    if (err) *err = rc;
    return rc == 0 ? id : 0;
  }

  dazTask* Task(uint64_t id) {
    if (dazTask* t = m_mgr.getTaskFromId(id)) return t;
    uint64_t group = m_mgr.getGroupTaskIdBySubTaskId(id);
    return group ? m_mgr.getTaskFromId(group, id) : nullptr;
  }
  std::list<dazTask*>& Subs(uint64_t group) { return m_mgr.m_groupMap[group]; }
  std::string Name(uint64_t id) { return daz_str_text(Task(id)->m_subInfo->daz_file_name); }

  // Scripts what the engine reports for a task's engine task.
  void Engine(uint64_t id, uint32_t status, int32_t err = 0, int32_t originErr = 0) {
    TAG_QJ_TASK_INFO_EX info{};
    info.nTaskStatus = status;
    info.nErrorCode = err;
    info.nOriginErrCode = originErr;
    info.dcdn_res_state = -1;
    QjFake::get().taskInfo[Task(id)->m_subInfo->etid] = info;
  }

  DazTempDir m_dir;
  dazTaskManager m_mgr;
  int m_urls = 0;

 private:
  uint32_t (*m_clock)() = dazTaskManager::s_nowSeconds;
  uint64_t (*m_space)(const char*) = dazTaskManager::s_availableSpace;
};

inline uint32_t DazManagerTest::s_clock = 1000;
inline uint64_t DazManagerTest::s_space = 1ull << 40;
