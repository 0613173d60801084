// The adaptive task, its sub-task and its configuration seen from the task:
// the pure rules (domain moves, concurrency, the synthetic URL, the main
// key), then whole adaptive downloads over nginx through the QJ API on the
// real engine: bounded concurrency, duplicates, continue mode, retries.
#include "task_manager/adaptive_task.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <variant>
#include <mutex>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "data_manager/config_saves.h"
#include "data_manager/download_file.h"
#include "utility/setting.h"
#include "task_manager/adaptive_sub_task.h"
#include "task_manager/adaptive_task_test_util.h"
#include "task_manager/adaptive_wrapper.h"
#include "task_manager/download_lib.h"
#include "task_manager/p2sp_task_test_util.h"
#include "task_manager/composite_task_test_util.h"
#include "task_manager/task_manager.h"
#include "task_stat/task_stat_module.h"
#include "utility/fs_test_util.h"
#include "utility/singleton_ex.h"

namespace {

TEST(AdaptiveSubTaskTest, GetChangeUrlTable) {
  struct {
    const char* url;
    const char* domain;
    const char* moved;
  } cases[] = {
      {"https://user:pw@a.example:8443/d/f.bin?x=1&y=2", "b.example",
       "https://b.example/d/f.bin?x=1&y=2"},
      {"http://a.example/f.bin", "c.example", "http://c.example/f.bin"},
      {"HTTP://a.example:81", "d.example", "http://d.example/"},
      {"http://a.example/f.bin#frag", "e.example", "http://e.example/f.bin"},
      {"not a url", "b.example", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AdaptiveSubTask::GetChangeUrl(c.url, c.domain), c.moved) << c.url;
  }
  const std::vector<std::string> three = {"a", "b", "c"};
  EXPECT_EQ(AdaptiveSubTask::GetDomain(three, 7), "b");
  EXPECT_EQ(AdaptiveSubTask::GetDomain(three, 0), "a");
  EXPECT_EQ(AdaptiveSubTask::GetDomain({}, 3), "");
}

TEST(AdaptiveTaskTest, UrlRulesAndSyntheticUrl) {
  EXPECT_TRUE(AdaptiveTask::IsUriSchemaSupport("http://h/a"));
  EXPECT_TRUE(AdaptiveTask::IsUriSchemaSupport("HTTPS://h/a"));
  EXPECT_FALSE(AdaptiveTask::IsUriSchemaSupport("ftp://h/a"));
  EXPECT_FALSE(AdaptiveTask::IsUriSchemaSupport("h/a"));
  ParamTask a{"ab", "", "", ""}, b{"c", "", "", ""};
  // 'a'+'b'+'c' = 294, lengths 2+1, two entries.
  EXPECT_EQ(AdaptiveTask::CreateUrlFromFileList({&a, &b}), "https://294.com/3/2");
  EXPECT_EQ(AdaptiveTask::CreateUrlFromFileList({}), "https://0.com/0/0");
}

TEST(AdaptiveTaskTest, ConcurrencyTable) {
  {
    AdaptiveTask zero(1, 0), big(2, 500), some(3, 7);
    EXPECT_EQ(zero.GetConcurrency(), 20u);
    EXPECT_EQ(big.GetConcurrency(), 100u);
    EXPECT_EQ(some.GetConcurrency(), 7u);
  }
  Setting* setting = SingletonEx<Setting>::CreateInstance();
  Json::Value doc;
  doc["content"]["hls"]["uint32_hls_concurrency"] = 3;
  setting->SetDocument(doc);
  AdaptiveTask zero(1, 0), big(2, 500);
  EXPECT_EQ(zero.GetConcurrency(), 3u);
  EXPECT_EQ(big.GetConcurrency(), 3u);
  SingletonEx<Setting>::DestroyInstance();
}

TEST(AdaptiveTaskTest, ConfigMainKeyZeroKeepsTheTasks) {
  AdaptiveTask task(1, 1);
  AdaptiveConfigEvents::ConfigInfo info;
  info.mainKey = 77;
  task.SetTaskConfigInfo(info);
  EXPECT_EQ(task.GetMainKey(), 77u);
  info.mainKey = 0;
  info.downloadedFileCount = 5;
  task.SetTaskConfigInfo(info);
  EXPECT_EQ(task.GetMainKey(), 77u);
  EXPECT_EQ(task.GetDownloadedFileCount(), 5u);
}

// --- Whole adaptive downloads over the real engine ---

class AdaptiveDownloadTest : public NginxEngineTest {
 protected:
  AdaptiveDownloadTest() : NginxEngineTest("2m", "$uri $status $body_bytes_sent") {}

  AdaptiveRequest Request(const std::vector<std::string>& names) {
    AdaptiveRequest r;
    for (const std::string& n : names) r.Add(Url(n), n, out_);
    r.cfgPath = out_;
    r.cfgName = "batch.cfg";
    return r;
  }
  // The batch's information once its state is final (2 or 3), bounded.
  TAG_QJ_TASK_INFO_EX WaitBatch(uint64_t batch) {
    TAG_QJ_TASK_INFO_EX info{};
    for (int i = 0; i < 2400; ++i) {
      info = TAG_QJ_TASK_INFO_EX{};
      info.nLength = sizeof(info);
      if (QJGetTaskInfo(batch, &info) != 9000) break;
      if (info.nTaskStatus == QJ_TASK_SUCCESS || info.nTaskStatus == QJ_TASK_FAILED) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return info;
  }
  // Runs fn on the engine thread with the batch's task.
  int32_t OnTask(uint64_t batch, const std::function<void(AdaptiveTask&)>& fn) {
    return DownloadLib::Instance().RunOnTaskManager([&](TaskManager& m) {
      Task* t = m.AdaptiveTaskOfBatch(batch);
      if (t == nullptr) return 9104;
      fn(*static_cast<AdaptiveTask*>(t));
      return 9000;
    });
  }
  // Requests nginx logged per file.
  std::map<std::string, int> Requests() {
    std::map<std::string, int> out;
    std::ifstream in(log_);
    std::string uri, status, bytes;
    while (in >> uri >> status >> bytes) ++out[uri];
    return out;
  }
};

TEST_F(AdaptiveDownloadTest, TwentyFilesNeverMoreThanFourAtOnceThenContinueSkipsThem) {
  std::vector<std::string> names;
  for (int i = 0; i < 20; ++i) {
    names.push_back("f" + std::to_string(i) + ".bin");
    p2sptest::WritePattern(www_ + "/" + names.back(), 300000 + static_cast<uint64_t>(i) * 4099);
  }
  AdaptiveRequest req = Request(names);
  uint64_t batch = 0;
  ASSERT_EQ(QJCreateAdaptiveTask(req.Build(0, 4), &batch), 9000);
  ASSERT_EQ(QJStartTask(batch), 9000);
  TAG_QJ_TASK_INFO_EX info = WaitBatch(batch);
  EXPECT_EQ(info.nTaskStatus, static_cast<uint32_t>(QJ_TASK_SUCCESS));
  EXPECT_EQ(info.nTotalFileCount, 20u);
  EXPECT_EQ(info.nDownloadedFileCount, 20u);
  uint32_t peak = 0;
  OnTask(batch, [&](AdaptiveTask& t) { peak = t.GetPeakStartedCount(); });
  EXPECT_EQ(peak, 4u);
  // The finished files' configs go on a syncer.
  for (int i = 0; i < 5000 && ConfigSaves::Outstanding() != 0; ++i) usleep(1000);
  for (const std::string& n : names) {
    EXPECT_EQ(p2sptest::Sha1sum(out_ + "/" + n), p2sptest::Sha1sum(www_ + "/" + n)) << n;
    EXPECT_FALSE(fs_test::Exists(DownloadFile::GetConfigName(out_ + "/" + n))) << n;
  }
  ASSERT_EQ(QJReleaseTask(batch), 9000);
  EXPECT_TRUE(fs_test::Exists(out_ + "/batch.cfg"));
  const std::map<std::string, int> before = Requests();

  // Continue mode: every file is on disk with its recorded size.
  uint64_t again = 0;
  ASSERT_EQ(QJCreateAdaptiveTask(req.Build(1, 4), &again), 9000);
  ASSERT_EQ(QJStartTask(again), 9000);
  info = WaitBatch(again);
  EXPECT_EQ(info.nTaskStatus, static_cast<uint32_t>(QJ_TASK_SUCCESS));
  EXPECT_EQ(info.nDownloadedFileCount, 20u);
  EXPECT_EQ(Requests(), before);
  ASSERT_EQ(QJReleaseTask(again), 9000);

  // New mode deletes the old configuration and fetches everything again.
  uint64_t fresh = 0;
  ASSERT_EQ(QJCreateAdaptiveTask(req.Build(0, 4), &fresh), 9000);
  ASSERT_EQ(QJStartTask(fresh), 9000);
  // A size changed on disk makes its file fetched again too.
  EXPECT_EQ(WaitBatch(fresh).nTaskStatus, static_cast<uint32_t>(QJ_TASK_SUCCESS));
  EXPECT_GT(Requests()["/f0.bin"], before.at("/f0.bin"));
}

TEST_F(AdaptiveDownloadTest, DuplicateDownloadsOnceAndFailingFileEndsWith170017) {
  p2sptest::WritePattern(www_ + "/a.bin", 200000);
  p2sptest::WritePattern(www_ + "/b.bin", 210000);
  p2sptest::WritePattern(www_ + "/c.bin", 220000);
  // c.bin's folder cannot be made (a file stands in its way): every attempt
  // fails at once, in origin-only and in full mode alike.
  fs_test::WriteFile(out_ + "/blocker", "x");
  AdaptiveRequest req = Request({"a.bin", "a.bin", "b.bin"});
  req.Add(Url("c.bin"), "c.bin", out_ + "/blocker/sub/");
  uint64_t batch = 0;
  ASSERT_EQ(QJCreateAdaptiveTask(req.Build(0, 4), &batch), 9000);
  ASSERT_EQ(QJStartTask(batch), 9000);
  TAG_QJ_TASK_INFO_EX info = WaitBatch(batch);
  EXPECT_EQ(info.nTaskStatus, static_cast<uint32_t>(QJ_TASK_FAILED));
  EXPECT_EQ(info.nErrorCode, AdaptiveTask::kNotAllFinished);
  int32_t status[4] = {-1, -1, -1, -1};
  ASSERT_EQ(QJGetSubTaskStatus(batch, status, 0, 4), 9000);
  // The two entries of a.bin (same URL and path) ran as one sub-task.
  EXPECT_EQ(status[0], QJ_TASK_SUCCESS);
  EXPECT_EQ(status[1], QJ_TASK_SUCCESS);
  EXPECT_EQ(status[2], QJ_TASK_SUCCESS);
  EXPECT_EQ(status[3], QJ_TASK_FAILED);
  EXPECT_EQ(Requests()["/a.bin"], 1);
  TAG_QJ_TASK_INFO_EX rec[2];
  TAG_QJ_TASK_INFO_EX* out[2] = {&rec[0], &rec[1]};
  const uint64_t positions[2] = {0, 1};
  ASSERT_EQ(QJGetSubTaskInfo(batch, positions, 2, out), 9000);
  EXPECT_EQ(rec[1].nFileSize, 200000u);
  EXPECT_EQ(rec[1].nDownloadedSize, 200000u);
  // The first attempt and three retries.
  uint32_t retries = 0, limit = 0;
  OnTask(batch, [&](AdaptiveTask& t) {
    retries = t.GetRetryCount(out_ + "/blocker/sub/c.bin");
    limit = t.GetRetryLimit();
  });
  EXPECT_EQ(limit, 3u);
  EXPECT_EQ(retries, 3u);
  EXPECT_EQ(QJGetSubTaskStatus(batch, status, 4, 1), 9112);
  EXPECT_EQ(QJGetSubTaskStatus(batch, status, 2, 3), 9112);
  EXPECT_EQ(p2sptest::Sha1sum(out_ + "/a.bin"), p2sptest::Sha1sum(www_ + "/a.bin"));
}

// Two batches of one configuration file: shared URLs share sub-files, a
// stop of one batch keeps the task for the other, releases go by batch.
TEST_F(AdaptiveDownloadTest, BatchesOfOneTask) {
  for (const char* n : {"a.bin", "b.bin", "c.bin"}) p2sptest::WritePattern(www_ + "/" + n, 4 << 20);
  AdaptiveRequest first = Request({"a.bin", "b.bin"});
  AdaptiveRequest second = Request({"b.bin", "c.bin", "c.bin"});
  AdaptiveRequest empty = Request({"a.bin"});
  uint64_t one = 0, two = 0, three = 0;
  ASSERT_EQ(QJCreateAdaptiveTask(first.Build(0, 1), &one), 9000);
  ASSERT_EQ(QJCreateAdaptiveTask(second.Build(0, 1), &two), 9000);
  ASSERT_EQ(QJCreateAdaptiveTask(empty.Build(0, 1), &three), 9000);
  EXPECT_NE(one, two);
  std::vector<uint32_t> indices[3];
  size_t files = 0;
  uint64_t batches[3] = {one, two, three};
  OnTask(one, [&](AdaptiveTask& t) {
    files = t.GetSubFileList().size();
    AdaptiveWrapper* w = SingletonEx<AdaptiveWrapper>::GetInstance();
    for (int i = 0; i < 3; ++i) indices[i] = w->FindBatch(&t, batches[i])->indices;
  });
  // A known URL maps to its sub-file; two entries of a new URL in one
  // request get two new ones.
  EXPECT_EQ(files, 4u);
  EXPECT_EQ(indices[0], (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(indices[1], (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(indices[2], (std::vector<uint32_t>{0}));
  // A batch without sub-files counts as done.
  int32_t emptyState = -1;
  OnTask(one, [&](AdaptiveTask& t) {
    AdaptiveWrapper* w = SingletonEx<AdaptiveWrapper>::GetInstance();
    w->AddTaskBatch(out_ + "/batch.cfg", {}, 424242, &t);
    TAG_QJ_TASK_INFO_EX e{};
    w->GetTaskBatchInfo(&t, 424242, &e);
    emptyState = static_cast<int32_t>(e.nTaskStatus);
    EXPECT_FALSE(w->RemoveTaskBatch(&t, 424242));
    EXPECT_FALSE(w->RemoveTaskBatch(&t, 424242));
  });
  EXPECT_EQ(emptyState, QJ_TASK_SUCCESS);

  ASSERT_EQ(QJStartTask(one), 9000);
  ASSERT_EQ(QJStartTask(two), 9000);
  EXPECT_EQ(QJStopTask(one), 9000);
  TAG_QJ_TASK_INFO_EX info{};
  int32_t taskStatus = -1;
  OnTask(one, [&](AdaptiveTask& t) { taskStatus = t.GetTaskStatus(); });
  EXPECT_EQ(taskStatus, QJ_TASK_RUNNING);
  // Releasing a running batch that is not the last keeps the task.
  EXPECT_EQ(QJReleaseTask(two), 9000);
  OnTask(one, [&](AdaptiveTask& t) { taskStatus = t.GetTaskStatus(); });
  EXPECT_EQ(taskStatus, QJ_TASK_RUNNING);
  EXPECT_EQ(QJGetTaskInfo(two, &info), 9104);
  EXPECT_EQ(QJReleaseTask(one), 9000);
  // With every batch stopped the task stops; the last batch's release
  // takes the task with it.
  EXPECT_EQ(QJStopTask(three), 9000);
  OnTask(three, [&](AdaptiveTask& t) { taskStatus = t.GetTaskStatus(); });
  EXPECT_EQ(taskStatus, QJ_TASK_STOPPED);
  EXPECT_EQ(QJReleaseTask(three), 9000);
  EXPECT_EQ(QJGetTaskInfo(three, &info), 9104);
}

TEST_F(AdaptiveDownloadTest, StoppedTaskResumesWhereItLeftOff) {
  for (const char* n : {"a.bin", "b.bin", "c.bin"}) p2sptest::WritePattern(www_ + "/" + n, 300000);
  p2sptest::WritePattern(www_ + "/big.bin", 8 << 20);
  AdaptiveRequest req = Request({"a.bin", "b.bin", "c.bin", "big.bin"});
  uint64_t batch = 0;
  ASSERT_EQ(QJCreateAdaptiveTask(req.Build(0, 1), &batch), 9000);
  ASSERT_EQ(QJStartTask(batch), 9000);
  // Wait until the big file is being fetched, then stop everything.
  uint64_t done = 0;
  for (int i = 0; i < 2400 && done < 3; ++i) {
    OnTask(batch, [&](AdaptiveTask& t) { done = t.GetDownloadedFileCount(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(done, 3u);
  ASSERT_EQ(QJStopTask(batch), 9000);
  const std::map<std::string, int> before = Requests();
  ASSERT_EQ(QJStartTask(batch), 9000);
  TAG_QJ_TASK_INFO_EX info = WaitBatch(batch);
  EXPECT_EQ(info.nTaskStatus, static_cast<uint32_t>(QJ_TASK_SUCCESS));
  EXPECT_EQ(info.nDownloadedFileCount, 4u);
  std::map<std::string, int> after = Requests();
  for (const char* n : {"/a.bin", "/b.bin", "/c.bin"}) EXPECT_EQ(after[n], before.at(n)) << n;
  // nginx logs a request when it ends: the big file's request cut by the
  // stop may not be in the log yet when it is read.
  const auto big = before.find("/big.bin");
  EXPECT_GT(after["/big.bin"], big == before.end() ? 0 : big->second);
  EXPECT_EQ(p2sptest::Sha1sum(out_ + "/big.bin"), p2sptest::Sha1sum(www_ + "/big.bin"));
}

// Every finished report, kept for the whole program: the engine may still
// report while a test's engine shuts down.
class AdaptiveReports : public qjdownloadlib::IStatReportSender {
 public:
  void OnStatReport(const qjdownloadlib::StatReport& report) override {
    std::lock_guard<std::mutex> lock(m_);
    reports_.push_back(report);
  }
  std::vector<qjdownloadlib::StatReport> Take() {
    std::lock_guard<std::mutex> lock(m_);
    return std::move(reports_);
  }

 private:
  std::mutex m_;
  std::vector<qjdownloadlib::StatReport> reports_;
};

std::string ReportText(const qjdownloadlib::StatReport& r, const std::string& key) {
  auto it = r.values.find(key);
  if (it == r.values.end()) return "<none>";
  if (const auto* s = std::get_if<std::string>(&it->second)) return *s;
  if (const auto* i = std::get_if<int64_t>(&it->second)) return std::to_string(*i);
  if (const auto* u = std::get_if<uint64_t>(&it->second)) return std::to_string(*u);
  return "<other>";
}

// The stop report of the batch carries its own limit, the engine's limits
// and what the engine received and ran during the batch's life; every ended
// sub-file's record carries the resolver flags.
TEST_F(AdaptiveDownloadTest, StopReportsCarryLimitsEngineLoadAndResolverFlags) {
  static AdaptiveReports* reports = new AdaptiveReports;
  DownloadLib::Instance().Run([] {
    SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance()->SetReportSender(reports);
    return 9000;
  });
  reports->Take();
  for (const char* n : {"a.bin", "b.bin"}) p2sptest::WritePattern(www_ + "/" + n, 200000);
  AdaptiveRequest req = Request({"a.bin", "b.bin"});
  uint64_t batch = 0;
  ASSERT_EQ(QJCreateAdaptiveTask(req.Build(0, 2), &batch), 9000);
  uint32_t report = 0;
  OnTask(batch, [&](AdaptiveTask& t) {
    EXPECT_EQ(t.SetTaskSpeedLimit(50000000), 9000);
    report = t.GetReportId();
  });
  ASSERT_EQ(QJStartTask(batch), 9000);
  EXPECT_EQ(WaitBatch(batch).nTaskStatus, static_cast<uint32_t>(QJ_TASK_SUCCESS));
  ASSERT_EQ(QJStopTask(batch), 9000);
  DownloadLib::Instance().Run([] {
    SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance()->SetReportSender(nullptr);
    return 9000;
  });
  const std::vector<qjdownloadlib::StatReport> all = reports->Take();
  const qjdownloadlib::StatReport* own = nullptr;
  for (const auto& r : all)
    if (r.id == report) own = &r;
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(ReportText(*own, "TaskSpeedLimit"), "50000000");
  EXPECT_EQ(ReportText(*own, "DownloadSpeedLimit"), "-1");
  EXPECT_EQ(ReportText(*own, "DownloadPipeLimit"), "-1");
  EXPECT_GE(std::stoll(ReportText(*own, "RunningUserTaskCount")), 1);
  // 400000 bytes arrived while the batch ran.
  EXPECT_GT(std::stoll(ReportText(*own, "AllTaskDownloadSpeedAvg")), 0);
  EXPECT_TRUE(
      std::regex_match(ReportText(*own, "RunningTaskCountAvg"), std::regex("[0-9]+\\.[0-9]{2}")))
      << ReportText(*own, "RunningTaskCountAvg");
  int subRecords = 0;
  for (const auto& r : all) {
    if (r.id == report || r.name != own->name) continue;
    ++subRecords;
    EXPECT_EQ(ReportText(r, "DNSInterfaceFlag"), "0");
    EXPECT_EQ(ReportText(r, "TaskDNSInterfaceFlag"), "0");
  }
  EXPECT_EQ(subRecords, 2);
}

}  // namespace
