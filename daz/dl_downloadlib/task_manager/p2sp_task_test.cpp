// The task base, the P2SP task's lifecycle, control, tokens and resource
// admission, and the VOD task, driven on the engine's main thread of a
// running engine (no server answers: the origin is a closed loopback port).
#include "task_manager/p2sp_task.h"

#include <gtest/gtest.h>

#include <cstring>

#include "resource/p2p_resource.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <variant>

#include "data_manager/data_manager_test_util.h"
#include "download_dispatcher/level_res_strategy.h"
#include "download_dispatcher/p2sp_download_dispatcher.h"
#include "net_reactor/loopback_port.h"
#include "task_manager/download_lib.h"
#include "task_manager/p2sp_task_test_util.h"
#include "task_manager/qj_engine_test_util.h"
#include "task_manager/task_manager.h"
#include "task_manager/vod_task.h"
#include "utility/dl_crypto.h"
#include "task_stat/task_stat_module.h"
#include "task_stat/upload_pipe_stat_source.h"
#include "utility/setting.h"
#include "utility/global_stat_info.h"
#include "utility/python_oracle_test_util.h"
#include "utility/singleton_ex.h"

namespace {

using qjdownloadlib::StatReport;
using qjdownloadlib::TaskStatModule;

// Keeps the finished statistics reports.
class ReportKeeper final : public qjdownloadlib::IStatReportSender {
 public:
  void OnStatReport(const StatReport& report) override {
    std::lock_guard<std::mutex> lock(m_);
    reports_[report.id] = report;
  }
  bool Get(uint32_t id, StatReport& out) {
    std::lock_guard<std::mutex> lock(m_);
    auto it = reports_.find(id);
    if (it == reports_.end()) return false;
    out = it->second;
    return true;
  }

 private:
  std::mutex m_;
  std::map<uint32_t, StatReport> reports_;
};

std::string Text(const StatReport& r, const std::string& key) {
  auto it = r.values.find(key);
  if (it == r.values.end()) return "<none>";
  if (const auto* s = std::get_if<std::string>(&it->second)) return *s;
  if (const auto* i = std::get_if<int64_t>(&it->second)) return std::to_string(*i);
  if (const auto* u = std::get_if<uint64_t>(&it->second)) return std::to_string(*u);
  return "<other>";
}

class P2spTaskTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "p2sp_task_XXXXXX").string();
    dir_ = new std::string(mkdtemp(tmpl.data()));
    engine_ = new p2sptest::SuiteEngine(*dir_);
    ASSERT_TRUE(engine_->ok());
    keeper_ = new ReportKeeper;
    Main([] {
      SingletonEx<TaskStatModule>::GetInstance()->SetReportSender(keeper_);
      return 9000;
    });
    // Nobody listens there: pipes fail, nothing is downloaded.
    closed_ = "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/dir/film.mp4";
  }
  static void TearDownTestSuite() {
    Main([] {
      SingletonEx<TaskStatModule>::GetInstance()->SetReportSender(nullptr);
      return 9000;
    });
    delete engine_;
    engine_ = nullptr;
    delete keeper_;
    std::filesystem::remove_all(*dir_);
    delete dir_;
  }

  static int32_t Main(const std::function<int32_t()>& fn) {
    return DownloadLib::Instance().Run(fn);
  }

  // A P2SP task made by the engine's factory.
  uint64_t Create(const std::string& url, const std::string& name = "film.mp4") {
    p2sptest::TaskParam param{url, *dir_ + "/", name, "", 0};
    TAG_TASK_PARAM p = param.Param();
    uint64_t id = 0;
    EXPECT_EQ(QJCreateP2spTask(&p, &id), 9000);
    ids_.push_back(id);
    return id;
  }
  int32_t On(uint64_t id, const std::function<int32_t(P2spTask&)>& fn) {
    return DownloadLib::Instance().RunOnTaskManager([&](TaskManager& m) {
      Task* task = m.GetTaskById(id);
      return task != nullptr ? fn(*static_cast<P2spTask*>(task)) : 9104;
    });
  }
  void TearDown() override {
    for (uint64_t id : ids_) QJReleaseTask(id);
  }

  static std::string* dir_;
  static p2sptest::SuiteEngine* engine_;
  static ReportKeeper* keeper_;
  static std::string closed_;
  std::vector<uint64_t> ids_;
};

std::string* P2spTaskTest::dir_ = nullptr;
p2sptest::SuiteEngine* P2spTaskTest::engine_ = nullptr;
ReportKeeper* P2spTaskTest::keeper_ = nullptr;
std::string P2spTaskTest::closed_;

// A task kind that keeps every base answer.
class BareTask : public Task {
 public:
  explicit BareTask(int32_t type) : Task(1, type) {}
  int32_t InitManager() override { return 0; }
  int32_t UnInitManager() override { return 0; }
  int32_t StartTask() override { return 9000; }
  int32_t StopTask(uint32_t) override { return 9000; }
  int32_t GetTaskInfo(TAG_QJ_TASK_INFO_EX*) override { return 9000; }
  int32_t SetFileNameLater(const char*, uint32_t) override { return 9000; }
};

TEST_F(P2spTaskTest, BaseReportIdsNamesAndAnswers) {
  Main([] {
    for (int32_t type : {1, 14, 2, 82, 20}) EXPECT_NE(BareTask(type).GetReportId(), 0u) << type;
    for (int32_t type : {0, 15, 19}) EXPECT_EQ(BareTask(type).GetReportId(), 0u) << type;

    BareTask t(1);
    EXPECT_EQ(t.SetFileName(std::string(1024, 'n')), 9125);
    EXPECT_EQ(t.SetPath(std::string(3100, 'p')), 9000);  // kept with a final '/'
    EXPECT_EQ(t.SetPath("/other"), 9124);
    EXPECT_EQ(t.SetFileName(std::string(995, 'n')), 9127);  // 3101 + 995 = 4096
    EXPECT_EQ(t.SetFileName(std::string(994, 'n')), 9000);
    EXPECT_EQ(t.SetFileName("again"), 9124);
    EXPECT_EQ(t.EnterPrefetchMode(), 9124);
    EXPECT_FALSE(t.IsPrefetch());

    BareTask fresh(1);
    EXPECT_EQ(fresh.EnterPrefetchMode(), 9000);
    BareTask modes(1);
    modes.SetCreateMode(2);
    EXPECT_EQ(modes.GetCreateMode(), 0u);
    EXPECT_TRUE(modes.IsPrefetch());
    modes.SetCreateMode(1);
    EXPECT_EQ(modes.GetCreateMode(), 1u);
    EXPECT_TRUE(modes.IsPrefetch());

    DownloadFile* file = reinterpret_cast<DownloadFile*>(&t);
    EXPECT_EQ(t.GetDownFileForRead(file), 111057);
    EXPECT_EQ(file, nullptr);
    EXPECT_TRUE(t.GetTaskDownloadInfo(0).isNull());
    EXPECT_EQ(t.SetAccelerateToken(nullptr, 0), 9121);
    EXPECT_EQ(t.SetFileAlloc(0), 9123);
    EXPECT_EQ(t.GetPlayerMode(), 2);
    EXPECT_EQ(t.GetTaskRecvBytes(), 9121);
    EXPECT_STREQ(Task::GetTaskStatusName(1), "downloading");
    EXPECT_STREQ(Task::GetTaskModeName(1), "continue");
    return 9000;
  });
}

TEST_F(P2spTaskTest, HeaderPropertiesOnlyWhileIdle) {
  const uint64_t id = Create(closed_);
  On(id, [](P2spTask& t) {
    KeyValue<std::string, std::string> cookie("Cookie", "a=1"), emptyCookie("cookie", ""),
        cookies("Cookies", "x"), ua("user-agent", "UA/1"), ref("REFERER", "http://r/");
    EXPECT_EQ(t.SetHttpHeaderProperty(cookie), 9000);
    EXPECT_EQ(t.SetHttpHeaderProperty(emptyCookie), 9000);
    EXPECT_EQ(t.GetCookie(), "a=1");  // an empty value keeps the cookie
    EXPECT_EQ(t.SetHttpHeaderProperty(cookies), 9000);
    EXPECT_EQ(t.SetHttpHeaderProperty(cookies), 9000);
    EXPECT_EQ(t.GetCookie(), "a=1");
    EXPECT_EQ(t.GetExtraHeaders().size(), 2u);  // names are not merged
    if (!t.GetExtraHeaders().empty()) {
      EXPECT_EQ(t.GetExtraHeaders()[0].key, "Cookies");
    }
    EXPECT_EQ(t.SetHttpHeaderProperty(ua), 9000);
    EXPECT_EQ(t.SetHttpHeaderProperty(ref), 9000);
    EXPECT_EQ(t.GetUserAgent(), "UA/1");
    EXPECT_EQ(t.GetRefUrl(), "http://r/");
    return 9000;
  });
  ASSERT_EQ(QJStartTask(id), 9000);
  On(id, [](P2spTask& t) {
    KeyValue<std::string, std::string> late("Cookie", "b=2");
    EXPECT_EQ(t.SetHttpHeaderProperty(late), 9106);
    EXPECT_EQ(t.GetCookie(), "a=1");
    return 9000;
  });
}

TEST_F(P2spTaskTest, StartAndStopAnswerByState) {
  const uint64_t id = Create(closed_);
  On(id, [](P2spTask& t) {
    EXPECT_EQ(t.StopTask(0), 9107);
    EXPECT_EQ(t.StartTask(), 9000);
    EXPECT_EQ(t.StartTask(), 9106);
    EXPECT_FALSE(t.GetDispatcher()->IsStopped());
    EXPECT_EQ(t.StopTask(0), 9000);
    EXPECT_EQ(t.StopTask(0), 9105);
    EXPECT_EQ(t.StartTask(), 9105);
    EXPECT_EQ(t.RemoveTaskCfg(), 9000);
    return 9000;
  });
  const uint64_t done = Create(closed_, "done.mp4");
  On(done, [](P2spTask& t) {
    EXPECT_EQ(t.StartTask(), 9000);
    t.NotifyTaskFinish(0, "");
    EXPECT_EQ(t.GetTaskStatus(), 2);
    EXPECT_EQ(t.StartTask(), 9118);
    EXPECT_EQ(t.RemoveTaskCfg(), 9108);
    return 9000;
  });
}

TEST_F(P2spTaskTest, ContinuedTaskWaitsForItsConfig) {
  p2sptest::TaskParam param{closed_, *dir_ + "/", "cont.mp4", "", QJ_CREATE_CONTINUE};
  TAG_TASK_PARAM p = param.Param();
  uint64_t id = 0;
  ASSERT_EQ(QJCreateP2spTask(&p, &id), 9000);
  ids_.push_back(id);
  On(id, [](P2spTask& t) {
    // Started by hand so that the config's own answer does not come first.
    EXPECT_TRUE(t.GetDispatcher()->IsStopped());
    bool tryFix = false;
    EXPECT_EQ(t.LoadCfgDone(111128, tryFix), 9107);  // not running yet
    EXPECT_EQ(t.StartTask(), 9000);
    return 9000;
  });
  On(id, [](P2spTask& t) {
    bool tryFix = false;
    // The open-file error starts nothing.
    t.GetDispatcher()->StopDispatcher();
    EXPECT_EQ(t.LoadCfgDone(111128, tryFix), 9107);
    EXPECT_TRUE(t.GetDispatcher()->IsStopped());
    return 9000;
  });
}

TEST_F(P2spTaskTest, ControlInformationConfinesToTheOrigin) {
  struct Case {
    const char* query;
    uint32_t mask;
    uint32_t strategy;
  } cases[] = {{"?qjtc=0", 1, 1}, {"?qjtc=2", 1, 1}, {"?qjtc=1", 1, 0}, {"", ~0u, 0}};
  for (const Case& c : cases) {
    const uint64_t id = Create(closed_ + c.query);
    On(id, [&](P2spTask& t) {
      EXPECT_EQ(t.StartTask(), 9000);
      EXPECT_EQ(t.GetControlMask(), c.mask) << c.query;
      EXPECT_EQ(t.GetDownloadStrategy(), c.strategy) << c.query;
      return 9000;
    });
  }
}

TEST_F(P2spTaskTest, RestrictingEveryResourceEndsTheTask) {
  const uint64_t withOrigin = Create(closed_);
  On(withOrigin, [](P2spTask& t) {
    EXPECT_EQ(t.StartTask(), 9000);
    EXPECT_TRUE(t.SetDownloadStrategy(6, 4));
    EXPECT_EQ(t.GetTaskStatus(), 1);
    EXPECT_EQ(t.AddServerResource("http://127.0.0.1:1/m", "", "", 0, 0, 2, 0), 9122);
    return 9000;
  });
  const uint64_t noOrigin = Create(closed_, "none.mp4");
  On(noOrigin, [](P2spTask& t) {
    t.SetOriginUrl("");
    EXPECT_EQ(t.StartTask(), 9000);
    EXPECT_FALSE(t.SetDownloadStrategy(6, 4));
    EXPECT_EQ(t.GetTaskStatus(), 3);
    EXPECT_EQ(t.GetErrorCode(), 111154);
    return 9000;
  });
}

TEST_F(P2spTaskTest, ExpectedNameMustBePlain) {
  const uint64_t id = Create(closed_);
  On(id, [](P2spTask& t) {
    EXPECT_EQ(t.SetExpectName("x.mp4"), 9000);  // not running: nothing
    EXPECT_EQ(t.StartTask(), 9000);
    for (const char* bad : {"../x.mp4", "a/b.mp4", "/etc/passwd", "..", ".", ""}) {
      EXPECT_EQ(t.SetExpectName(bad), 9112) << bad;
    }
    EXPECT_EQ(t.GetDataManager()->GetExpectName(), "");
    EXPECT_EQ(t.SetExpectName(std::string(1024, 'x')), 9125);
    EXPECT_EQ(t.SetExpectName("new name.mp4"), 9000);
    EXPECT_EQ(t.GetDataManager()->GetExpectName(), "new name.mp4");
    return 9000;
  });
}

// The finished file takes the expected name, unless a file of that name is
// there: it is never replaced, and the file keeps its name.
TEST_F(P2spTaskTest, FinalRenameNeverReplacesAFile) {
  struct Case {
    const char* name;
    bool occupied;
  } cases[] = {{"free.mp4", false}, {"taken.mp4", true}};
  for (const Case& c : cases) {
    const std::string own = std::string("own-") + c.name;
    const uint64_t id = Create(closed_, own);
    const std::string target = *dir_ + "/" + c.name;
    if (c.occupied) p2sptest::WriteFile(target, "keep me");
    On(id, [&](P2spTask& t) {
      EXPECT_EQ(t.StartTask(), 9000);
      EXPECT_EQ(t.SetExpectName(c.name), 9000);
      t.NotifyTaskFinish(0, "");
      p2sptest::WriteFile(*dir_ + "/" + own, "downloaded");
      EXPECT_EQ(t.StopTask(0), 9000);
      EXPECT_EQ(t.getFinalName() == own, c.occupied) << c.name;
      return 9000;
    });
    EXPECT_EQ(p2sptest::ReadFile(target), c.occupied ? "keep me" : "downloaded") << c.name;
    EXPECT_EQ(std::filesystem::exists(*dir_ + "/" + own), c.occupied) << c.name;
  }
}

// A task that finished is stopped through the API like a running one, and a
// release without a stop stops it too: its statistics report goes out and
// its file takes its expected name.
TEST_F(P2spTaskTest, AFinishedTaskIsStoppedByTheApiStopAndByARelease) {
  for (const bool release : {false, true}) {
    const std::string own = release ? "own-released.mp4" : "own-stopped.mp4";
    const std::string expect = release ? "released.mp4" : "stopped.mp4";
    const uint64_t id = Create(closed_, own);
    uint32_t report = 0;
    On(id, [&](P2spTask& t) {
      report = t.GetReportId();
      EXPECT_EQ(t.StartTask(), 9000);
      EXPECT_EQ(t.SetExpectName(expect), 9000);
      t.NotifyTaskFinish(0, "");
      p2sptest::WriteFile(*dir_ + "/" + own, "downloaded");
      return 9000;
    });
    StatReport r;
    EXPECT_FALSE(keeper_->Get(report, r)) << "no report before the stop";
    EXPECT_EQ(release ? QJReleaseTask(id) : QJStopTask(id), 9000);
    ASSERT_TRUE(keeper_->Get(report, r)) << release;
    EXPECT_EQ(Text(r, "ErrorCode"), "0");
    EXPECT_EQ(p2sptest::ReadFile(*dir_ + "/" + expect), "downloaded") << release;
    if (!release) {
      TAG_QJ_TASK_INFO_EX info{};
      ASSERT_EQ(QJGetTaskInfo(id, &info), 9000);
      EXPECT_EQ(info.nTaskStatus, static_cast<uint32_t>(QJ_TASK_STOPPED));
    }
  }
}

// A statistic queued without an answer is in the task's report, after the
// calls made before it and before those made after it; one for a task that
// is gone by then is dropped.
TEST_F(P2spTaskTest, QueuedStatisticsReachTheReportInTheOrderOfTheCalls) {
  const uint64_t id = Create(closed_, "queued.mp4");
  uint32_t report = 0;
  On(id, [&](P2spTask& t) {
    report = t.GetReportId();
    EXPECT_EQ(t.StartTask(), 9000);
    return 9000;
  });
  EXPECT_EQ(QJStatExternalInfo(id, -1, "IsVip", "0"), 9000);
  EXPECT_EQ(QJPostStatExternalInfo(id, -1, "IsVip", "1"), 9000);
  EXPECT_EQ(QJPostStatExternalInfo(id, 0, "UseVipPlugin", "1"), 9000);
  EXPECT_EQ(QJPostStatExternalInfo(id + 1000, -1, "IsVip", "0"), 9000) << "queued all the same";
  EXPECT_EQ(QJPostStatExternalInfo(id, -1, nullptr, "1"), 9112);
  EXPECT_EQ(QJPostStatExternalInfo(id, -1, "IsVip", nullptr), 9112);
  EXPECT_EQ(QJStopTask(id), 9000);
  StatReport r;
  ASSERT_TRUE(keeper_->Get(report, r));
  EXPECT_EQ(Text(r, "IsVip"), "1");
  EXPECT_EQ(Text(r, "UseVipPlugin"), "1");
}

// The two information records read in one call are those the two calls
// read, with each call's code. The task is stopped first: a running one's
// origin pipe may fail between two reads and leave the sources in use.
TEST_F(P2spTaskTest, BothInformationRecordsInOneCallAreThoseOfTheTwoCalls) {
  const uint64_t id = Create(closed_, "both.mp4");
  On(id, [&](P2spTask& t) { return t.StartTask(); });
  ASSERT_EQ(QJStopTask(id), 9000);
  TAG_QJ_TASK_INFO_EX one{}, both{};
  TAG_QJ_TASK_INFO_EEX oneEx{}, bothEx{};
  ASSERT_EQ(QJGetTaskInfo(id, &one), 9000);
  ASSERT_EQ(QJGetTaskInfoEx(id, &oneEx), 9000);
  int32_t exCode = -1;
  ASSERT_EQ(QJGetTaskInfoAndEx(id, &both, &bothEx, &exCode), 9000);
  EXPECT_EQ(exCode, 9000);
  EXPECT_EQ(both.nTaskStatus, one.nTaskStatus);
  EXPECT_EQ(both.nFileSize, one.nFileSize);
  EXPECT_EQ(both.nErrorCode, one.nErrorCode);
  EXPECT_EQ(0, std::memcmp(&bothEx, &oneEx, sizeof(oneEx)));
  EXPECT_EQ(bothEx.nOriginTotal, 1u) << "the origin";

  EXPECT_EQ(QJGetTaskInfoAndEx(id + 1000, &both, &bothEx, &exCode), QJGetTaskInfo(id + 1000, &one));
  EXPECT_EQ(exCode, QJGetTaskInfoEx(id + 1000, &oneEx));
  EXPECT_EQ(QJGetTaskInfoAndEx(id, nullptr, &bothEx, &exCode), 9112);
  EXPECT_EQ(QJGetTaskInfoAndEx(id, &both, nullptr, &exCode), 9112);
  EXPECT_EQ(QJGetTaskInfoAndEx(id, &both, &bothEx, nullptr), 9112);
  EXPECT_EQ(QJStopTask(id), 9000);
}

// A release queued without an answer stops a running task and lets it go
// before any later call reaches the engine; one for a task already gone is
// queued all the same and changes nothing.
TEST_F(P2spTaskTest, AQueuedReleaseIsDoneBeforeTheNextCall) {
  const uint64_t id = Create(closed_, "posted.mp4");
  On(id, [&](P2spTask& t) { return t.StartTask(); });
  const uint64_t other = Create(closed_, "kept.mp4");
  ASSERT_EQ(QJPostReleaseTask(id), 9000);
  ASSERT_EQ(QJPostReleaseTask(id), 9000) << "queued all the same";
  TAG_QJ_TASK_INFO_EX info{};
  EXPECT_EQ(QJGetTaskInfo(id, &info), 9104) << "gone before this call ran";
  EXPECT_EQ(QJGetTaskInfo(other, &info), 9000);
  EXPECT_EQ(QJReleaseTask(other), 9000);
}

// A creation and start in one pass: the origin tag and user agent are the
// task's before it starts, and the start's reading is taken in that pass. A
// creation the engine refuses starts nothing; a missing argument is refused.
TEST_F(P2spTaskTest, ACreationAndStartInOnePassSetsTheOriginFirst) {
  p2sptest::TaskParam param{closed_, *dir_ + "/", "both.mp4", "", 0};
  TAG_TASK_PARAM p = param.Param();
  uint64_t id = 0;
  int32_t started = 0, infoCode = 0, exCode = 0;
  TAG_QJ_TASK_INFO_EX info{};
  TAG_QJ_TASK_INFO_EEX ex{};
  ASSERT_EQ(QJCreateAndStartP2spTask(&p, "drive-y", 7, "Agent/3", 7, &id, &started, &info, &ex,
                                     &infoCode, &exCode),
            9000);
  ids_.push_back(id);
  EXPECT_EQ(started, 9000);
  EXPECT_EQ(infoCode, 9000);
  EXPECT_EQ(info.nTaskStatus, static_cast<uint32_t>(QJ_TASK_RUNNING));
  std::string origin = "-", agent = "-";
  On(id, [&](P2spTask& t) {
    origin = t.DownloadTaskOrigin();
    agent = t.GetUserAgent();
    return 9000;
  });
  EXPECT_EQ(origin, "drive-y");
  EXPECT_EQ(agent, "Agent/3");

  p2sptest::TaskParam nul{closed_, *dir_ + "/", std::string("a\0b.mp4", 8), "", 0};
  TAG_TASK_PARAM bad = nul.Param();
  uint64_t none = 0;
  EXPECT_NE(QJCreateAndStartP2spTask(&bad, nullptr, 0, nullptr, 0, &none, &started, &info, &ex,
                                     &infoCode, &exCode),
            9000);
  EXPECT_EQ(started, 9112);
  EXPECT_EQ(infoCode, 9112);
  EXPECT_EQ(QJCreateAndStartP2spTask(&p, nullptr, 0, nullptr, 0, &none, nullptr, &info, &ex,
                                     &infoCode, &exCode),
            9112);
}

// A queued origin is the task's before any later call reaches the engine;
// one for a task the engine does not know is queued and changes nothing,
// one without a text is refused.
TEST_F(P2spTaskTest, AQueuedOriginIsSetBeforeTheNextCall) {
  const uint64_t id = Create(closed_, "origin.mp4");
  const uint64_t other = Create(closed_, "plain.mp4");
  ASSERT_EQ(QJPostSetDownloadTaskOrigin(id, "drive-x", 5), 9000);
  ASSERT_EQ(QJPostSetDownloadTaskOrigin(other + 1000, "lost", 4), 9000) << "queued all the same";
  EXPECT_EQ(QJPostSetDownloadTaskOrigin(other, nullptr, 3), 9112);
  std::string seen = "-", untouched = "-";
  On(id, [&](P2spTask& t) {
    seen = t.DownloadTaskOrigin();
    return 9000;
  });
  On(other, [&](P2spTask& t) {
    untouched = t.DownloadTaskOrigin();
    return 9000;
  });
  EXPECT_EQ(seen, "drive");
  EXPECT_EQ(untouched, "");
}

// The token text, when it checks out, and why it does not.
std::string TokenOf(const std::string& json) {
  DlCrypto::Base64 b64(json.data(), json.size());
  std::string text(b64.encOutLen(), '\0');
  text.resize(b64.encodeTo(text.data()));
  return "head." + text + ".sig";
}

TEST_F(P2spTaskTest, TokenChecksAreCountedAndTheTextKeptOutOfStatistics) {
  const std::string hex40(40, 'a');
  struct Case {
    std::string token;
    uint32_t type;
    const char* fail;
  } cases[] = {
      {"no-dots-secret", 1, "A"},
      {"one.dot-secret", 1, "A"},
      {TokenOf("{\"peer_id\":\"\",\"user_id\":\"7\",\"res_type\":\"gcid\",\"res_value\":\"" +
               std::string(39, 'a') + "\"}"),
       3, "r;"},
      {TokenOf("{\"peer_id\":\"\",\"user_id\":\"7\",\"res_type\":\"cid\",\"res_value\":\"" + hex40 +
               "\"}"),
       1, "Z"},
      {TokenOf("{\"peer_id\":\"OTHERPEER\",\"user_id\":\"77\",\"res_value\":\"" + hex40 + "\"}"), 2,
       "p;u;"},
      {"", 1, "-"},  // no text: nothing to check, the registered value stays
      // Deep nesting is unreadable, like any other broken payload: checked
      // on the engine's own thread, it must not take the engine down.
      {TokenOf(std::string(700, '[') + std::string(700, ']')), 1, "C"},
      {TokenOf(std::string(1000, '[') + std::string(1000, ']')), 1, "C"},
      {TokenOf([] {
         std::string s;
         for (int i = 0; i < 700; ++i) s += "{\"peer_id\":";
         return s + "1" + std::string(700, '}');
       }()),
       1, "C"},
  };
  for (const Case& c : cases) {
    const uint64_t id = Create(closed_);
    uint32_t report = 0;
    On(id, [&](P2spTask& t) {
      report = t.GetReportId();
      EXPECT_EQ(t.StartTask(), 9000);
      TAG_ACCELERATE_TOKEN_PARAM p{c.type, c.token.c_str(), static_cast<uint32_t>(c.token.size()),
                                   5};
      EXPECT_EQ(t.SetAccelerateToken(&p, 0), 9000);
      if (c.token.empty()) {
        EXPECT_EQ(t.GetTokenType(), 1000u);
        EXPECT_FALSE(t.HasToken());
      }
      EXPECT_EQ(t.StopTask(0), 9000);
      return 9000;
    });
    StatReport r;
    ASSERT_TRUE(keeper_->Get(report, r)) << c.token;
    EXPECT_EQ(Text(r, "TokenVerifyFail"), c.fail) << c.token;
    EXPECT_EQ(Text(r, "TokenSetCount"), "1") << c.token;
    for (const auto& v : r.values) {
      if (const auto* s = std::get_if<std::string>(&v.second); s != nullptr && !c.token.empty()) {
        EXPECT_EQ(s->find(c.token), std::string::npos) << v.first;
      }
    }
  }
}

TEST_F(P2spTaskTest, StatisticsCarryTheOriginWithoutUserInformation) {
  const std::string secret = "http://alice:s3cr3t@127.0.0.1:1/f.bin";
  const uint64_t id = Create(secret);
  uint32_t report = 0;
  On(id, [&](P2spTask& t) {
    report = t.GetReportId();
    t.StartTask();
    t.StopTask(0);
    return 9000;
  });
  StatReport r;
  ASSERT_TRUE(keeper_->Get(report, r));
  EXPECT_EQ(Text(r, "Url"), "http://127.0.0.1:1/f.bin");
  for (const auto& v : r.values) {
    if (const auto* s = std::get_if<std::string>(&v.second)) {
      EXPECT_EQ(s->find("s3cr3t"), std::string::npos) << v.first;
    }
  }
}

// An upload pipe as the task's statistics see it.
struct CountedPipe : UploadPipeStatSource {
  UploadPipeStatCounters counters;
  UploadPipeStatCounters GetUploadPipeStatCounters() const override { return counters; }
};

TEST_F(P2spTaskTest, UploadPipesAddTheirCountersOnceWhenTheyEndOrAtStop) {
  // Four pipes serve the task's file: one ends while the task runs, one is
  // refused right after registering, one still serves at stop (and ends
  // after it), one never registered. The stop statistics total the first
  // and the third, each once.
  CountedPipe ended, refused, serving, stranger;
  ended.counters = {3, 5, 1, 9, 1, 1, 1};
  refused.counters = {100, 100, 100, 100, 100, 100, 100};
  serving.counters = {2, 4, 0, 7, 1, 2, 2};
  stranger.counters = {1000, 1000, 1000, 1000, 1000, 1000, 1000};
  const uint64_t id = Create(closed_);
  uint32_t report = 0;
  On(id, [&](P2spTask& t) {
    report = t.GetReportId();
    t.StartTask();
    for (CountedPipe* p : {&ended, &refused, &serving}) t.RegisterUploadPipe(p);
    EXPECT_EQ(t.UploadPipeCount(), 3u);
    ended.EndUploadPipeStat();
    t.UnregisterUploadPipe(&refused);
    refused.EndUploadPipeStat();
    stranger.EndUploadPipeStat();
    // Counted as it stands at stop, not again when it ends later.
    serving.counters.sentResponses = 8;
    t.StopTask(0);
    // Still registered, for the per-task pipe limit; its end adds nothing.
    EXPECT_EQ(t.UploadPipeCount(), 1u);
    serving.counters.sentResponses = 500;
    serving.EndUploadPipeStat();
    ended.EndUploadPipeStat();
    EXPECT_EQ(t.UploadPipeCount(), 0u);
    return 9000;
  });
  StatReport r;
  ASSERT_TRUE(keeper_->Get(report, r));
  const std::pair<const char*, const char*> expected[] = {
      {"TotalUploadPipeNum", "2"},
      {"TotalUploadPipeRequestNum", "5"},
      {"TotalUploadPipeRequestBlockNum", "9"},
      {"TotalUploadPipeReadErrNum", "1"},
      {"TotalUploadPipeSendRespNum", "17"},
      {"TotalUploadPipeSendHandshakeRespNum", "2"},
      {"TotalUploadPipeRecvInterestedNum", "3"},
      {"TotalUploadPipeSendInterestedRespNum", "3"},
  };
  for (const auto& [key, value] : expected) EXPECT_EQ(Text(r, key), value) << key;
}

TEST_F(P2spTaskTest, EachIpv6InvalidPeerReportSentCountsOnce) {
  // Two reports go out, one finds no IPv6 peer hub to go to: the task's
  // statistics count the two.
  const uint64_t id = Create(closed_);
  uint32_t report = 0;
  const std::string gcid(20, 'g');
  // The IPv6 peer hub: a loopback port nobody listens on (the reports
  // examine no answer).
  const int hubPort = FreeLoopbackPort();
  auto hub = [&](bool on) {
    SingletonEx<Setting>::GetInstance()->ChangeDocument([&](Json::Value& doc) {
      Json::Value& server = doc["content"]["server"];
      if (on) {
        server["phub_ipv6_host"] = "127.0.0.1";
        server["phub_ipv6_port"] = hubPort;
      } else {
        server.removeMember("phub_ipv6_host");
        server.removeMember("phub_ipv6_port");
      }
      return 0;
    });
  };
  On(id, [&](P2spTask& t) {
    report = t.GetReportId();
    t.StartTask();
    hub(true);
    EXPECT_EQ(t.TryReportInvalidPeerIPv6(gcid, "PEERIDPEERID0001", 1000), 0);
    hub(false);
    EXPECT_EQ(t.TryReportInvalidPeerIPv6(gcid, "PEERIDPEERID0003", 1000), 115002);
    hub(true);
    EXPECT_EQ(t.TryReportInvalidPeerIPv6(gcid, "PEERIDPEERID0002", 1000), 0);
    hub(false);
    t.StopTask(0);
    return 9000;
  });
  StatReport r;
  ASSERT_TRUE(keeper_->Get(report, r));
  EXPECT_EQ(Text(r, "InvalidPeerv6"), "2");
}

TEST_F(P2spTaskTest, HashedBssidMatchesMd5sum) {
  std::string ours;
  P2spTask::GetReportBssid("aa:bb:cc:dd:ee:ff", ours);
  FILE* p = popen("printf '%s' 'jivbssid2026aa:bb:cc:dd:ee:ff' | md5sum", "r");
  ASSERT_NE(p, nullptr);
  char buf[64] = {};
  ASSERT_NE(fgets(buf, sizeof(buf), p), nullptr);
  pclose(p);
  std::string theirs(buf, 32);
  for (char& c : theirs) c = static_cast<char>(toupper(c));
  EXPECT_EQ(ours, theirs);
  std::string empty = "x";
  P2spTask::GetReportBssid("", empty);
  EXPECT_EQ(empty, "");
}

TEST_F(P2spTaskTest, TaskInfoSpeedIsNeverBelowTheSourcesSum) {
  const uint64_t id = Create(closed_);
  On(id, [](P2spTask& t) {
    t.StartTask();
    TAG_QJ_TASK_INFO_EX info{};
    EXPECT_EQ(t.GetTaskInfo(&info), 9000);
    EXPECT_GE(info.nDownloadSpeed, info.stOrigin.nSpeed + info.stP2s.nSpeed + info.stP2p.nSpeed);
    EXPECT_EQ(info.dcdn_res_state, -1);
    return 9000;
  });
}

// The origin's connection statistics, the last query results and the
// verification record of a task over the closed origin: one connection
// failed, so one entry; a too small array answers 9301 with the count.
TEST_F(P2spTaskTest, OriginStatProtocolCodesAndCheckInfo) {
  const uint64_t id = Create(closed_);
  On(id, [](P2spTask& t) {
    P2SP_TASK_ORIGIN_RES_STAT stat{};
    EXPECT_EQ(t.GetOriginResStat(nullptr), 9112);
    _PROTOCOL_ERRCODE codes{};
    EXPECT_EQ(t.GetProtocolErrcode(&codes), 9000);
    EXPECT_EQ(codes.nIndexHubErrCode, ~0u);
    EXPECT_EQ(codes.nDcdnHubErrCode, ~0u);
    EXPECT_EQ(t.GetProtocolErrcode(nullptr), 9112);
    TAG_QJ_TASK_CHECK_INFO check;
    std::memset(&check, 0x5a, sizeof check);
    EXPECT_EQ(t.GetTaskCheckInfo(&check), 9000);
    EXPECT_EQ(check.nCheckedSize, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(check.gcid), 20), std::string(20, '\0'));
    EXPECT_EQ(t.GetTaskCheckInfo(nullptr), 9112);
    EXPECT_FALSE(t.IsBSSIDChanged(0));
    EXPECT_TRUE(t.IsBSSIDChanged(7));
    // No origin before the start; after it the origin has measured no
    // connection yet: no entry, its id named.
    EXPECT_EQ(t.GetOriginResStat(&stat), 1);
    t.StartTask();
    EXPECT_EQ(t.GetOriginResStat(&stat), 9000);
    EXPECT_EQ(stat.nCount, 0u);
    EXPECT_NE(stat.szResId[0], '\0');
    return 9000;
  });
}

TEST(P2spTaskComparators, PeerCapabilityThenPriorityAndPositionThenLength) {
  auto peer = [](uint32_t capability, uint8_t priority, uint64_t pos, uint64_t len) {
    P2PResourceInfo p;
    p.capabilityFlag = capability;
    p.resPriority = priority;
    p.filePos = pos;
    p.filePosLen = len;
    return p;
  };
  struct Row {
    P2PResourceInfo a, b;
    bool byCapability, byPosition;
  } rows[] = {
      {peer(0, 1, 0, 0), peer(1, 9, 0, 0), true, false},  // unnatted first
      {peer(1, 9, 0, 0), peer(0, 1, 0, 0), false, false},
      {peer(1, 9, 0, 0), peer(1, 3, 0, 0), true, false},    // higher priority first
      {peer(0, 3, 0, 0), peer(0, 3, 0, 0), false, false},   // equal
      {peer(0, 0, 10, 5), peer(0, 0, 20, 1), false, true},  // position
      {peer(0, 0, 20, 1), peer(0, 0, 10, 5), false, false},
      {peer(0, 0, 10, 1), peer(0, 0, 10, 5), false, true},  // then length
  };
  for (const Row& r : rows) {
    EXPECT_EQ(P2spTask::CompareResourceByPeerCapability(&r.a, &r.b), r.byCapability);
    EXPECT_EQ(P2spTask::CompareResourceByFilePosAndLength(&r.a, &r.b), r.byPosition);
  }
}

TEST_F(P2spTaskTest, ServerResourceAdmission) {
  const uint64_t id = Create(closed_);
  On(id, [](P2spTask& t) {
    EXPECT_EQ(t.AddServerResource("not a url", "", "", 0, 0, 2, 0), 9301);
    EXPECT_EQ(t.AddServerResource("http://127.0.0.1:1/m.bin", "", "c=1", 0, 0, 2, 0), 9000);
    t.SetAllowUseResource(1);
    EXPECT_EQ(t.AddServerResource("http://127.0.0.1:2/m.bin", "", "", 0, 0, 2, 0), 9122);
    return 9000;
  });
  const uint64_t ranked = Create(closed_, "ranked.mp4");
  On(ranked, [](P2spTask& t) {
    EXPECT_EQ(t.StartTask(), 9000);
    std::vector<ServerResInfo> servers = {{"http://127.0.0.1:3/a", "", 0, 1},
                                          {"http://127.0.0.1:4/b", "", 0, 9},
                                          {"ftp://127.0.0.1:5/c", "", 0, 5}};
    t.OnQueryServerResCallBack(0, servers, false);
    EXPECT_EQ(servers[0].url, "http://127.0.0.1:4/b");  // by rank
    std::vector<IResource*> mirrors;
    t.GetDispatcher()->GetResource(P2spTask::kFromMirror, mirrors, RRF_USING);
    EXPECT_EQ(mirrors.size(), 3u);
    return 9000;
  });
}

TEST_F(P2spTaskTest, PeerAndDcdnAnswers) {
  const uint64_t id = Create(closed_);
  On(id, [](P2spTask& t) {
    EXPECT_EQ(t.StartTask(), 9000);
    t.SetIndexDirect(std::string(20, 'c'), std::string(20, 'g'), std::string(20, 'b'), true,
                     1 << 20, 0);
    P2PResourceInfo empty4, empty6;
    empty4.peerId = "0123456789abcdef";
    empty6.peerId = "fedcba9876543210";
    empty6.ipv6 = PAL_IPADDR(std::array<uint8_t, 16>{}.data());
    std::vector<P2PResourceInfo*> peers = {&empty4, &empty6};
    t.OnQueryP2pResCallBack(0, peers, 2);
    std::vector<IResource*> found;
    t.GetDispatcher()->GetResource(P2spTask::kFromPhub, found, RRF_ALL);
    EXPECT_TRUE(found.empty());
    std::vector<P2PResourceInfo*> none;
    t.OnQueryDcdnCallBack(0, none, std::string(20, 'g'), 1 << 20, 0, 0, 0, 0, 0);
    EXPECT_EQ(t.GetDcdnResState(), 66);
    t.OnQueryDcdnCallBack(300, none, std::string(20, 'g'), 1 << 20, 0, 0, 0, 0, 0);
    EXPECT_EQ(t.GetDcdnResState(), -1);
    return 9000;
  });
}

TEST(P2spTaskLocalUrl, PrivateAndLoopbackAddressesOnly) {
  struct Case {
    const char* url;
    bool local;
  } cases[] = {{"http://172.31.0.1/a", true},
               {"http://172.32.0.1/a", false},
               {"http://172.16.0.1/a", true},
               {"http://10.1.2.3/a", true},
               {"http://192.168.1.1/a", true},
               {"http://127.0.0.1:8/a", true},
               {"http://example.test/a", false},
               {"http://8.8.8.8/a", false},
               {"no url", false}};
  for (const Case& c : cases) EXPECT_EQ(P2spTask::IsLocalUrl(c.url), c.local) << c.url;
}

TEST_F(P2spTaskTest, VodPlayerModeTwoJoinsTheLevelStrategies) {
  for (int32_t mode : {1, 2}) {
    p2sptest::TaskParam param{closed_, *dir_ + "/", "vod" + std::to_string(mode) + ".mp4", "", 0};
    TAG_TASK_PARAM p = param.Param();
    uint64_t id = 0;
    ASSERT_EQ(QJCreateVodTask(&p, mode, &id), 9000);
    ids_.push_back(id);
    On(id, [&](P2spTask& task) {
      auto& vod = static_cast<VodTask&>(task);
      EXPECT_EQ(vod.GetTaskType(), 14);
      EXPECT_EQ(vod.GetPlayerMode(), mode);
      EXPECT_EQ(vod.StartTask(), 9000);
      SubTaskLevelResStrategy* sub =
          vod.GetDispatcher()->GetLevelResourceStrategy(kIdcStrategyFlag);
      if (sub != nullptr) vod.NotifyTaskHasLevelResStrategy(sub, 1000);
      EXPECT_EQ(vod.GetMainLevelStrategy(kIdcStrategyFlag) != nullptr, mode == 2 && sub != nullptr);
      // The player's reports reach the VOD strategy.
      EXPECT_TRUE(vod.SetVideoBitrate(800000));
      EXPECT_TRUE(vod.SetVideoSpeed(1.5f));
      EXPECT_TRUE(vod.UpdatePlayCached(3000));
      return 9000;
    });
  }
}

// A VOD task whose URL is a QSTP URL fetches from the hidden server the URL
// names (a QSTP origin, resource type 6); any other URL, and a QSTP URL given
// to a plain P2SP task, makes an HTTP origin (type 2). A VOD task's origin
// reports the kind of its data key as "OriginKeyType": the QSTP key of index
// 1, the MD5 key of an "alt" 1 link, or none. The resource id, which log
// lines carry, holds nothing of the URL's query.
TEST_F(P2spTaskTest, TheOriginKindFollowsTheUrlAndTheTaskKind) {
  const auto xp = RunPythonOracle("import sys\nsys.path.insert(0, '" + p2sptest::SourceDir() +
                                  "/../data_pipe/fake_qstp')\nimport qstp_codec as qc\n"
                                  "sys.stdout.write(qc.xp_block(b'127.0.0.1:1'))");
  ASSERT_TRUE(xp.has_value());
  const std::string qstp = closed_ + "?f=1000&xp=" + *xp;
  const struct Case {
    const char* name;
    bool vod;
    std::string url;
    int type;
    const char* keyType;
  } cases[] = {
      {"VOD task, QSTP URL", true, qstp, 6, "65793"},
      {"VOD task, plain URL", true, closed_, 2, "0"},
      {"VOD task, alt 1 link", true, closed_ + "?alt=1&g=ab&e=cd&ui=ef", 2, "1"},
      {"P2SP task, QSTP URL", false, qstp, 2, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    p2sptest::TaskParam param{c.url, *dir_ + "/", "kind.mp4", "", 0};
    TAG_TASK_PARAM p = param.Param();
    uint64_t id = 0;
    ASSERT_EQ(c.vod ? QJCreateVodTask(&p, 1, &id) : QJCreateP2spTask(&p, &id), 9000);
    ids_.push_back(id);
    uint32_t report = 0;
    On(id, [&](P2spTask& t) {
      report = t.GetReportId();
      EXPECT_EQ(t.StartTask(), 9000);
      IResource* origin = t.GetDispatcher()->GetOriginRes(true);
      EXPECT_NE(origin, nullptr);
      if (origin != nullptr) {
        EXPECT_EQ(origin->GetResourceType(), c.type);
        EXPECT_EQ(origin->GetResourceId().find(*xp), std::string::npos) << origin->GetResourceId();
      }
      EXPECT_EQ(t.StopTask(0), 9000);
      return 9000;
    });
    StatReport r;
    ASSERT_TRUE(keeper_->Get(report, r));
    if (c.keyType != nullptr) {
      EXPECT_EQ(Text(r, "OriginKeyType"), c.keyType);
    }
  }
}

// A task's own limit holds through the C API, and the stop report carries
// the limits it ran under and what the whole engine received during its life
// (bytes counted before its start stay out).
TEST_F(P2spTaskTest, StopReportCarriesLimitsAndEngineTrafficOfTheTaskLife) {
  const uint64_t id = Create(closed_, "limits.mp4");
  ASSERT_EQ(QJSetTaskSpeedLimit(id, 300000), 9000);
  ASSERT_EQ(QJSetSpeedLimit(900000, -1), 9000);
  uint32_t report = 0;
  uint64_t window = 0;
  On(id, [&](P2spTask& t) {
    EXPECT_EQ(t.GetTaskMaxDownloadSpeedLimit(), 300000);
    report = t.GetReportId();
    // This suite's engine keeps no engine-wide figures of its own.
    GlobalStatInfo* global = SingletonEx<GlobalStatInfo>::CreateInstance();
    EXPECT_EQ(t.StartTask(), 9000);
    global->AddRecvBytesByType(7000, RECV_DATA_ORIGIN, id, 0);
    global->AddRecvBytesByType(3000, RECV_DATA_SERVER, id, 0);
    global->AddRecvBytes(10000, id, 0);
    window = global->GetSpeedWindowMS();
    EXPECT_EQ(t.StopTask(0), 9000);
    SingletonEx<GlobalStatInfo>::DestroyInstance();
    return 9000;
  });
  EXPECT_EQ(QJSetSpeedLimit(-1, -1), 9000);
  StatReport r;
  ASSERT_TRUE(keeper_->Get(report, r));
  const std::map<std::string, std::string> want = {
      {"TaskSpeedLimit", "300000"},
      {"DownloadSpeedLimit", "900000"},
      {"DownloadPipeLimit", "-1"},
      {"AllTaskRecvBytes", "10000"},
      {"AllTaskOriginBytes", "7000"},
      {"AllTaskServerBytes", "3000"},
      {"AllTaskPhubBytes", "0"},
      {"AllTaskDcdnDownloadBytes", "0"},
      {"MaxGlobalSpeedStatDuration", std::to_string(window)},
  };
  for (const auto& [key, value] : want) EXPECT_EQ(Text(r, key), value) << key;
  EXPECT_GE(std::stoll(Text(r, "RunningUserTaskCount")), 1);
  EXPECT_NE(Text(r, "RunningTaskCountAvg"), "");
  EXPECT_NE(Text(r, "RunningTaskCountAvg"), "<none>");
  // The flow-regulation counters, registered negated, come back to what
  // they gained: nothing, without a regulation group.
  for (const char* key : {"UnifyImproveSeconds", "UnifyStableSeconds", "UnifyStableEnter",
                          "UnifyPassSeconds", "UnifyTarget", "CongestionDuration"})
    EXPECT_EQ(Text(r, key), "0") << key;
  // A negative limit means none.
  const uint64_t other = Create(closed_, "nolimit.mp4");
  ASSERT_EQ(QJSetTaskSpeedLimit(other, -5), 9000);
  On(other, [](P2spTask& t) {
    EXPECT_EQ(t.GetTaskSpeedController()->GetLocalSpeedLimit(), -1);
    return 9000;
  });
}

// The further resource counts: the dispatcher's answer for a P2SP task, the
// base answer for a kind without resources of its own.
TEST_F(P2spTaskTest, DownloadResInfoExComesFromTheDispatcher) {
  BareTask bare(1);
  DownloadInfo::DOWNLOAD_RES_INFO_EX info;
  EXPECT_EQ(bare.GetDownloadResInfoEx(&info), 9121);
  const uint64_t id = Create(closed_, "resinfo.mp4");
  On(id, [](P2spTask& t) {
    EXPECT_EQ(t.GetDownloadResInfoEx(nullptr), 9112);
    EXPECT_EQ(t.StartTask(), 9000);
    ResourceManager* manager = t.GetDispatcher()->GetResourceManager();
    ConnSuccResCount& connected = t.GetDispatcher()->GetDispatchInfo().m_connSuccResCount;
    manager->m_dcdnType2Count = 3;
    manager->m_phubSubType1Count = 2;
    connected.nPcdn = 4;
    connected.nBonus = 5;
    connected.nTotal = 9;
    DownloadInfo::DOWNLOAD_RES_INFO_EX got;
    EXPECT_EQ(t.GetDownloadResInfoEx(&got), 9000);
    EXPECT_EQ(std::vector<uint32_t>(
                  {got.nDcdnType2Count, got.nPhubSubType1Count, got.nPcdn, got.nBonus, got.nTotal}),
              std::vector<uint32_t>({3, 2, 4, 5, 9}));
    connected = ConnSuccResCount{};
    manager->m_dcdnType2Count = 0;
    manager->m_phubSubType1Count = 0;
    EXPECT_EQ(t.StopTask(0), 9000);
    return 9000;
  });
}

// The first player that really plays (not one opening ahead) records how
// long after the start it came, once per start.
TEST_F(P2spTaskTest, FirstPlayerRecordsTheFirstPlayPeriodOnce) {
  struct Preopening : dm_test::RecordingConsumer {
    bool IsPreopen() override { return true; }
  };
  const uint64_t id = Create(closed_, "play.mp4");
  uint32_t report = 0;
  On(id, [&](P2spTask& t) {
    report = t.GetReportId();
    return t.StartTask();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  Preopening early;
  dm_test::RecordingConsumer player, later;
  int64_t afterPreopen = -1, first = -1, second = -1;
  auto period = [&] {
    return SingletonEx<TaskStatModule>::GetInstance()->GetStatValue(report, "FirstDoPlayPeriod",
                                                                    int64_t{-1});
  };
  On(id, [&](P2spTask& t) {
    EXPECT_EQ(t.UpdateVodConsumerSet(&early), 9000);
    afterPreopen = period();
    EXPECT_EQ(t.UpdateVodConsumerSet(&player), 9000);
    first = period();
    EXPECT_EQ(t.UpdateVodConsumerSet(&later), 9000);
    second = period();
    EXPECT_EQ(t.UpdateVodConsumerSet(nullptr), 9000);
    EXPECT_EQ(t.StopTask(0), 9000);
    return 9000;
  });
  EXPECT_EQ(afterPreopen, 0);
  EXPECT_GE(first, 40);  // at least the time the player was held back
  EXPECT_EQ(second, first);
}

// The allocation mode reaches a P2SP task's data file once the task has it;
// a kind without a data file keeps the base answer.
TEST_F(P2spTaskTest, FileAllocModeNeedsTheDataManager) {
  Main([] {
    BareTask bare(1);
    EXPECT_EQ(bare.SetFileAlloc(1), 9123);
    return 9000;
  });
  const uint64_t id = Create(closed_, "alloc.mp4");
  On(id, [](P2spTask& t) {
    EXPECT_EQ(t.SetFileAlloc(1), 9000);
    EXPECT_EQ(t.StartTask(), 9000);
    EXPECT_EQ(t.SetFileAlloc(0), 9000);
    EXPECT_EQ(t.StopTask(0), 9000);
    return 9000;
  });
}

}  // namespace
