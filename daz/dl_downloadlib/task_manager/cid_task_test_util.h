// Fixture pieces for the tests of the CDN, CID and single-peer tasks: an
// engine started through QJInit whose P2SP route may build another kind,
// a keeper of the finished statistics reports, and the content-id request.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <variant>

#include "task_manager/download_lib.h"
#include "task_manager/download_main_thread.h"
#include "task_manager/engine_task_factory.h"
#include "task_manager/p2sp_task.h"
#include "task_manager/qj_download_lib.h"
#include "task_manager/qj_param_texts.h"
#include "task_manager/task_manager.h"
#include "task_stat/task_stat_module.h"
#include "utility/singleton_ex.h"

namespace cidtest {

// The engine's factory, except that the P2SP route builds `p2spKind`.
class RouteFactory : public ITaskFactory {
 public:
  std::atomic<TaskKind> p2spKind{TaskKind::kP2sp};
  Task* CreateTask(TaskKind kind, uint64_t taskId, const TaskCreateParam& param) override {
    return EngineTaskFactory::Default().CreateTask(kind == TaskKind::kP2sp ? p2spKind.load() : kind,
                                                   taskId, param);
  }
};

// Keeps the finished statistics reports.
class ReportKeeper : public qjdownloadlib::IStatReportSender {
 public:
  void OnStatReport(const qjdownloadlib::StatReport& report) override {
    std::lock_guard<std::mutex> lock(m_);
    reports_[report.id] = report;
  }
  // The value under the key as text; "<none>" without report or key.
  std::string Text(uint32_t id, const std::string& key) {
    std::lock_guard<std::mutex> lock(m_);
    auto r = reports_.find(id);
    if (r == reports_.end()) return "<none>";
    auto it = r->second.values.find(key);
    if (it == r->second.values.end()) return "<none>";
    if (const auto* s = std::get_if<std::string>(&it->second)) return *s;
    if (const auto* i = std::get_if<int64_t>(&it->second)) return std::to_string(*i);
    if (const auto* u = std::get_if<uint64_t>(&it->second)) return std::to_string(*u);
    return "<other>";
  }

 private:
  std::mutex m_;
  std::map<uint32_t, qjdownloadlib::StatReport> reports_;
};

// One engine for a suite, over a temporary folder, its reports kept.
class Engine {
 public:
  Engine() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "cid_task_XXXXXX").string();
    dir_ = mkdtemp(tmpl.data());
    DownloadMainThread::Seams seams;
    seams.taskFactory = &factory_;
    DownloadMainThread::SetSeams(seams);
    texts_ = std::make_unique<InitTexts>(dir_);
    TAG_QJ_DOWNLOAD_LIB_INIT_PARAM p = texts_->Param();
    ok_ = QJInit(&p) == 9000;
    if (ok_)
      Main([this] {
        SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance()->SetReportSender(&keeper_);
        return 9000;
      });
  }
  ~Engine() {
    if (ok_)
      Main([] {
        SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance()->SetReportSender(nullptr);
        return 9000;
      });
    while (QJUnInit() == 9000) {
    }
    DownloadMainThread::SetSeams(DownloadMainThread::Seams{});
    if (std::getenv("CID_KEEP") == nullptr) std::filesystem::remove_all(dir_);
  }

  static int32_t Main(const std::function<int32_t()>& fn) {
    return DownloadLib::Instance().Run(fn);
  }
  // Runs `fn` on the task manager's thread with the task as a P2SP kind.
  template <typename T = P2spTask, typename F>
  static int32_t On(uint64_t id, F&& fn) {
    return DownloadLib::Instance().RunOnTaskManager([&](TaskManager& m) {
      auto* task = dynamic_cast<T*>(m.GetTaskById(id));
      return task != nullptr ? fn(*task, m) : 9104;
    });
  }
  // A running task's counter (the default when missing).
  static int64_t Stat(uint64_t id, const std::string& key, int64_t def = -12345) {
    int64_t out = def;
    On(id, [&](P2spTask& t, TaskManager&) {
      out = SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance()->GetStatValue(t.GetReportId(),
                                                                                    key, def);
      return 9000;
    });
    return out;
  }
  static uint32_t ReportId(uint64_t id) {
    uint32_t report = 0;
    On(id, [&](P2spTask& t, TaskManager&) {
      report = t.GetReportId();
      return 9000;
    });
    return report;
  }

  bool ok() const { return ok_; }
  const std::string& dir() const { return dir_; }
  RouteFactory& factory() { return factory_; }
  ReportKeeper& keeper() { return keeper_; }

 private:
  std::string dir_;
  bool ok_ = false;
  RouteFactory factory_;
  ReportKeeper keeper_;
  std::unique_ptr<InitTexts> texts_;
};

// A content-id request over owned bytes.
struct CidRequest {
  std::string cid, gcid, bcid, path, name;
  uint64_t size = 0;
  uint32_t mode = 0;
  TAG_TASK_PARAM_CID Param() const {
    TAG_TASK_PARAM_CID p{};
    p.nCreateMode = mode;
    auto bytes = [](const std::string& s, const uint8_t*& ptr, uint32_t& len) {
      ptr = s.empty() ? nullptr : reinterpret_cast<const uint8_t*>(s.data());
      len = static_cast<uint32_t>(s.size());
    };
    bytes(cid, p.pCid, p.nCidLen);
    bytes(gcid, p.pGcid, p.nGcidLen);
    bytes(bcid, p.pBcid, p.nBcidLen);
    p.nFileSize = size;
    p.szFilePath = path.c_str();
    p.nFilePathLen = static_cast<uint32_t>(path.size());
    p.szFileName = name.c_str();
    p.nFileNameLen = static_cast<uint32_t>(name.size());
    return p;
  }
  uint64_t Create() const {
    TAG_TASK_PARAM_CID p = Param();
    uint64_t id = 0;
    EXPECT_EQ(QJCreateCIDTask(&p, &id), 9000);
    return id;
  }
};

}  // namespace cidtest
