#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data_manager/task_index_info.h"
#include "data_manager/task_index_info_test_util.h"
#include "setting/external_setting.h"
#include "utility/setting.h"
#include "task_stat/task_stat_module.h"
#include "utility/pal_time.h"
#include "utility/pal_timer.h"
#include "utility/singleton_ex.h"
#include "utility/slog_capture.h"
#include "utility/thread_manager.h"

namespace {

const std::string kCid(20, 'c'), kGcid(20, 'g'), kBcid(20, 'b'), kOther(20, 'o');
const std::string kUrl = "http://h.example/a.mp4";

using Strings = std::vector<std::string>;

struct SentReport : qjdownloadlib::IStatReportSender {
  void OnStatReport(const qjdownloadlib::StatReport& r) override { report = r; }
  qjdownloadlib::StatReport report;
};

// The index information on an engine thread whose timer set runs on a manual
// clock, with recording hub commands and task.
class IndexQueryTest : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_EQ(qj_thread_manager_init(), 0);
    TAG_THREAD* self = nullptr;
    ASSERT_EQ(qj_precreate_thread(false, &self), 0);
    qj_register_thread(self);
    ASSERT_EQ(qj_init_thread_timer(&driver_), 0);
    stats_ = SingletonEx<qjdownloadlib::TaskStatModule>::CreateInstance();
    setting_ = SingletonEx<Setting>::CreateInstance();
    external_ = SingletonEx<ExternalSetting>::CreateInstance();
    report_ = stats_->GenerateReportId("Task");
    stats_->StartEvent(report_);
  }
  void TearDown() override {
    info_.reset();
    SingletonEx<ExternalSetting>::DestroyInstance();
    SingletonEx<Setting>::DestroyInstance();
    SingletonEx<qjdownloadlib::TaskStatModule>::DestroyInstance();
    qj_uninit_thread_timer();
    qj_thread_manager_uninit();
  }

  // A new index information for a task of `url` (settings are read now).
  TaskIndexInfo& Make(const std::string& url = kUrl, bool requery = false, bool threeCid = false) {
    Json::Value doc;
    doc["content"]["task"]["task_requery_url_switch"] = requery;
    setting_->SetDocument(doc);
    external_->Set("task", "query_by_3_cid_switch", threeCid ? "1" : "0");
    info_ = std::make_unique<TaskIndexInfo>(&task_);
    info_->SetProtocolFactory(&factory_);
    info_->SetReportId(report_);
    info_->SetTaskUrl(url, "");
    info_->SetTaskToken("T");
    return *info_;
  }

  void Answer(const std::string& cid, const std::string& gcid, const std::string& bcid,
              uint64_t size, uint32_t level, uint32_t byWhat = kIndexByUrl,
              uint32_t resStatus = 0) {
    RCPtr<QueryResInfoResponse> r(new QueryResInfoResponse);
    r->cid = cid;
    r->gcid = gcid;
    r->bcid = bcid;
    r->isBcidExist = bcid.empty() ? 0 : 1;
    r->fileSize = size;
    r->gcidLevel = level;
    r->byWhat = byWhat;
    r->resStatus = resStatus;
    info_->OnQuerySuccess(info_->GetProtocolQueryResInfo(), r.get());
  }
  void NoRecord() { Answer("", "", "", 0, 0); }
  void Fail(int code) { info_->OnQueryFailed(info_->GetProtocolQueryResInfo(), code); }
  void BcidAnswer(const std::string& bcid) {
    RCPtr<QueryBcidResponse> r(new QueryBcidResponse);
    r->gcid = kGcid;
    r->bcid = bcid;
    info_->OnQuerySuccess(factory_.lastBcid, r.get());
  }
  int64_t Stat(const char* key) { return stats_->GetStatValue(report_, key, -1); }

  PalManualClock clock_{1000000};
  ScopedPalClock use_clock_{&clock_};
  QJManualTimerDriver driver_{&clock_};
  SLogCapture log_;
  qjdownloadlib::TaskStatModule* stats_ = nullptr;
  Setting* setting_ = nullptr;
  ExternalSetting* external_ = nullptr;
  uint32_t report_ = 0;
  RecordingTask task_;
  HubCalls hub_;
  FakeIndexFactory factory_{&hub_};
  std::unique_ptr<TaskIndexInfo> info_;
};

TEST_F(IndexQueryTest, CompleteUrlAnswerIsTakenAndRecorded) {
  TaskIndexInfo& info = Make();
  info.SetFileName("a.mp4");
  EXPECT_TRUE(info.TryDoIndexQuery());
  EXPECT_EQ(hub_.Take(), Strings{"url " + kUrl});
  EXPECT_EQ(hub_.token, "T");
  EXPECT_EQ(hub_.taskIds, std::vector<uint64_t>{42});
  EXPECT_EQ(info.QueryState(), IQIS_QueryAllByUrl);
  EXPECT_EQ(info.GetIndexQueryState(), 1);
  EXPECT_STREQ(info.GetQueryIndexDetail(), "XWORK");
  EXPECT_FALSE(info.TryDoIndexQuery()) << "one query at a time";

  clock_.AdvanceMs(70);
  Answer(kCid, kGcid, kBcid, 100, 90);
  EXPECT_EQ(task_.Take(), (Strings{"change 1", "hub by=0 suffix= status=0 error=0 flag=0"}));
  EXPECT_TRUE(info.IsAllReady());
  EXPECT_EQ(info.ReadyBy(), kIndexByUrl);
  EXPECT_EQ(info.QueryState(), IQIS_QueryDoneSuccess);
  EXPECT_STREQ(info.GetQueryStateInfo(), "QueryDoneSuccess");
  EXPECT_STREQ(info.GetQueryIndexDetail(), "XSUCC");
  EXPECT_EQ(info.GetIndexQueryState(), 2);
  EXPECT_EQ(info.GetFileSize(), 100u);
  EXPECT_EQ(info.GCIDLevel(), 90u);
  EXPECT_EQ(Stat("QueryHubIndexCount"), 1);
  EXPECT_EQ(Stat("QueryIndexCost"), 70);
  EXPECT_EQ(Stat("QueryIndexResult"), 1);
  EXPECT_EQ(Stat("IndexGcidLevel"), 90);
  EXPECT_EQ(Stat("HubChange"), 0);
  EXPECT_EQ(log_.Count("TryDoIndexQuery beg"), 2);
  EXPECT_EQ(log_.Count("a.mp4?"), 0);
}

TEST_F(IndexQueryTest, LogsCarryNoUrlQueryOrUserInformation) {
  Make("http://user:secret@h.example/a.mp4?token=abc").TryDoIndexQuery();
  EXPECT_EQ(log_.Count("secret"), 0);
  EXPECT_EQ(log_.Count("token=abc"), 0);
  EXPECT_EQ(log_.Count("h.example/a.mp4"), 2) << "begin and send lines";
}

TEST_F(IndexQueryTest, ContinuedTaskWithTheHubsOwnValuesHearsNoChange) {
  TaskIndexInfo& info = Make();
  ASSERT_TRUE(info.SetIndexInfo(kIndexFromConfig, kCid, true, 100, kGcid, 90, kBcid));
  info.SetTaskCreateMode(1);
  EXPECT_TRUE(info.TryDoIndexQuery()) << "a complete index is still asked for";
  EXPECT_EQ(hub_.Take(), Strings{"url " + kUrl});
  driver_.Advance(0);
  EXPECT_EQ(task_.Take(), Strings{"change 1"}) << "ready on the next turn";
  EXPECT_EQ(info.ReadyBy(), kIndexByNone);
  EXPECT_STREQ(info.GetQueryIndexDetail(), "OWORK");
  Answer(kCid, kGcid, kBcid, 100, 90);
  EXPECT_EQ(task_.Take(), Strings{"hub by=0 suffix= status=0 error=0 flag=0"});
  EXPECT_EQ(Stat("HubChange"), 0);
}

TEST_F(IndexQueryTest, BcidIsAskedByGcidWhenTheUrlAnswerLacksIt) {
  TaskIndexInfo& info = Make();
  info.TryDoIndexQuery();
  hub_.Take();
  Answer(kCid, kGcid, "", 100, 80);
  EXPECT_EQ(task_.Take(), Strings{"incomplete 2"});
  EXPECT_EQ(hub_.Take(), Strings{"bcid gcid g size 100"});
  EXPECT_EQ(info.QueryState(), IQIS_QueryBcidByGcid);
  BcidAnswer(kBcid);
  EXPECT_EQ(task_.Take(), (Strings{"change 1", "hub by=2 suffix= status=0 error=0 flag=0"}));
  EXPECT_EQ(info.ReadyBy(), kIndexBcidByGcid);
  EXPECT_EQ(info.CID(), kCid) << "filled from the partial answer";
  EXPECT_EQ(info.GetFileSize(), 100u);
  EXPECT_EQ(info.GCIDLevel(), 80u);
  EXPECT_EQ(Stat("QueryBcidResult"), 1);
}

TEST_F(IndexQueryTest, FailuresAndNoRecords) {
  struct Case {
    const char* name;
    std::function<void(IndexQueryTest&)> act;
    uint32_t state;
    Strings events;
  };
  // GetQueryFailDetailSpDesc: the index query's state text after a failure,
  // "no index" after no record.
  const std::vector<Case> cases = {
      {"hub error 115023",
       [](IndexQueryTest& t) { t.Fail(115023); },
       IQIS_QueryNetFail,
       {"fail 6"}},
      {"hub error 115024",
       [](IndexQueryTest& t) { t.Fail(115024); },
       IQIS_QueryNetFail,
       {"fail 7"}},
      {"hub error 115025",
       [](IndexQueryTest& t) { t.Fail(115025); },
       IQIS_QueryNetFail,
       {"fail 8"}},
      {"other failure, retry delay 0",
       [](IndexQueryTest& t) { t.Fail(5); },
       IQIS_QueryNetFail,
       {"fail 1"}},
      {"no record by URL",
       [](IndexQueryTest& t) { t.NoRecord(); },
       IQIS_HubWithNoRecord,
       {"incomplete 14", "fail 2"}},
      {"empty BCID answer",
       [](IndexQueryTest& t) {
         t.Answer(kCid, kGcid, "", 100, 80);
         t.BcidAnswer("");
       },
       IQIS_IndexWithoutBcid,
       {"incomplete 2", "fail 4"}},
      {"BCID query failure",
       [](IndexQueryTest& t) {
         t.Answer(kCid, kGcid, "", 100, 80);
         t.info_->OnQueryFailed(t.factory_.lastBcid, 3);
       },
       IQIS_QueryNetFail,
       {"incomplete 2", "fail 1"}},
      {"by-CID answer without record",
       [](IndexQueryTest& t) { t.Answer(kCid, "", "", 100, 0, kIndexByCid); },
       IQIS_HubWithNoRecord,
       {"fail 4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Make().TryDoIndexQuery();
    c.act(*this);
    EXPECT_EQ(info_->QueryState(), c.state);
    EXPECT_EQ(task_.Take(), c.events);
    EXPECT_EQ(qj_get_thread_timer()->TimerCount(), 0u) << "no retry timer";
    EXPECT_EQ(info_->GetIndexQueryState(), 3);
    EXPECT_EQ(info_->GetQueryFailDetailSpDesc(),
              c.state == IQIS_QueryNetFail ? "fake state" : "SHUB: HAS_NO_INDEX");
  }
  EXPECT_EQ(Stat("QueryHubError"), 3);
  EXPECT_EQ(Stat("QueryBcidError"), 1);
}

TEST_F(IndexQueryTest, HubRequestedRetryRunsOnTheTimer) {
  TaskIndexInfo& info = Make();
  hub_.nextRetryDelay = 5;
  info.TryDoIndexQuery();
  hub_.Take();
  hub_.nextRetryDelay = 0;
  Fail(9);
  EXPECT_EQ(info.QueryState(), IQIS_ServerNeedYouRetry);
  EXPECT_EQ(info.GetIndexQueryState(), 1);
  EXPECT_TRUE(task_.Take().empty());
  driver_.Advance(4999);
  EXPECT_TRUE(hub_.Take().empty());
  // Waiting for the retry is not a state the timer acts on; the hub's
  // failure report of that time folds it into a failed state first.
  Fail(9);
  EXPECT_EQ(task_.Take(), Strings{"fail 1"}) << "one retry timer at a time";
  driver_.Advance(1);
  EXPECT_EQ(hub_.Take(), Strings{"url " + kUrl});
  EXPECT_EQ(info.QueryState(), IQIS_QueryAllByUrl);
  EXPECT_EQ(log_.Count("retry do index query"), 1);
}

TEST_F(IndexQueryTest, UrlIsRequeriedInOtherEncodingsAtMostTwice) {
  struct Case {
    const char* name;
    std::string url;
    bool requery;
    bool byFailure;
    Strings queries;
  };
  const std::string gbk = "http://h.example/%D6%D0%CE%C4.mp4";
  const std::vector<Case> cases = {
      {"switch off", gbk, false, false, {"url " + gbk}},
      {"escaped URL, no record",
       gbk,
       true,
       false,
       {"url " + gbk, "url http://h.example/\xD6\xD0\xCE\xC4.mp4",
        "url http://h.example/\xE4\xB8\xAD\xE6\x96\x87.mp4"}},
      {"escaped URL, failures",
       gbk,
       true,
       true,
       {"url " + gbk, "url http://h.example/\xD6\xD0\xCE\xC4.mp4",
        "url http://h.example/\xE4\xB8\xAD\xE6\x96\x87.mp4"}},
      {"plain URL needing escapes",
       "http://h.example/a b.mp4",
       true,
       false,
       {"url http://h.example/a b.mp4", "url http://h.example/a%20b.mp4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Make(c.url, c.requery).TryDoIndexQuery();
    for (int i = 0; i < 5 && info_->GetIndexQueryState() == 1; ++i) {
      if (c.byFailure) {
        Fail(1);
      } else {
        NoRecord();
      }
    }
    EXPECT_EQ(hub_.Take(), c.queries);
    Strings events = task_.Take();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), c.byFailure ? "fail 1" : "fail 2");
    EXPECT_EQ(info_->GetIndexQueryState(), 3);
  }
}

TEST_F(IndexQueryTest, SizeConflictsWithTheOriginByLevel) {
  struct Case {
    const char* name;
    uint32_t level;
    uint32_t byWhat;
    uint32_t resStatus;
    bool taken;
    Strings events;
  };
  const std::vector<Case> cases = {
      {"level 100",
       100,
       kIndexByUrl,
       0,
       true,
       {"lose-faith", "change 1", "hub by=0 suffix= status=0 error=0 flag=0"}},
      {"level 90", 90, kIndexByUrl, 0, false, {"fail 5"}},
      {"level 10", 10, kIndexByUrl, 0, false, {"fail 5"}},
      {"by CID, 90, authoritative status",
       90,
       kIndexByCid,
       2,
       true,
       {"lose-faith", "change 1", "hub by=1 suffix= status=2 error=0 flag=0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TaskIndexInfo& info = Make();
    EXPECT_TRUE(info.SetOriginFileSize(50));
    info.TryDoIndexQuery();
    Answer(kCid, kGcid, kBcid, 100, c.level, c.byWhat, c.resStatus);
    EXPECT_EQ(task_.Take(), c.events);
    EXPECT_EQ(info.QueryState(), IQIS_QueryDoneSuccess);
    EXPECT_EQ(info.IsOriginOnly(), !c.taken);
    EXPECT_EQ(info.IsAllReady(), c.taken);
    EXPECT_EQ(info.GetFileSize(), c.taken ? 100u : 50u);
    EXPECT_EQ(info.GCIDLevel(), c.taken ? 100u : 0u);
  }

  // Once the index is held, the origin's size is weighed by the same levels.
  TaskIndexInfo& held = Make();
  held.TryDoIndexQuery();
  Answer(kCid, kGcid, kBcid, 100, 90);
  task_.Take();
  EXPECT_TRUE(held.SetOriginFileSize(50));
  EXPECT_EQ(task_.Take(), Strings{"change 3"});
  EXPECT_TRUE(held.IsOriginOnly());
  Make().TryDoIndexQuery();
  EXPECT_TRUE(info_->SetOriginFileSize(50)) << "no index size yet";
  Answer(kCid, kGcid, kBcid, 100, 90);
  EXPECT_EQ(task_.Take(), Strings{"fail 5"});
}

TEST_F(IndexQueryTest, OriginSizeConflictStopsARunningQuery) {
  TaskIndexInfo& info = Make();
  info.SetIndexInfo(kIndexFromConfig, kCid, true, 100, kGcid, 90, "");
  info.TryDoIndexQuery();
  EXPECT_TRUE(info.SetOriginFileSize(50));
  EXPECT_EQ(info.QueryState(), IQIS_ConflictStop);
  EXPECT_EQ(task_.Take(), Strings{"change 3"});
  EXPECT_EQ(info.GetIndexQueryState(), 3);
}

TEST_F(IndexQueryTest, CallerSetIndex) {
  // Complete before the first query: nothing is sent, ready on the next turn.
  TaskIndexInfo& info = Make();
  ASSERT_TRUE(info.SetIndexInfo(kIndexFromCaller, kCid, true, 100, kGcid, 90, kBcid));
  EXPECT_FALSE(info.TryDoIndexQuery());
  EXPECT_EQ(info.QueryState(), IQIS_QueryDoneSuccess);
  EXPECT_TRUE(hub_.Take().empty());
  EXPECT_FALSE(info.IsAllReady());
  EXPECT_TRUE(task_.Take().empty());
  driver_.Advance(0);
  EXPECT_TRUE(info.IsAllReady());
  EXPECT_EQ(task_.Take(), Strings{"change 1"});

  // Completed while a query runs: the query ends and the task hears at once.
  TaskIndexInfo& running = Make();
  running.TryDoIndexQuery();
  hub_.Take();
  ASSERT_TRUE(running.SetIndexInfo(kIndexFromCaller, kCid, true, 100, kGcid, 90, kBcid));
  EXPECT_EQ(running.QueryState(), IQIS_QueryDoneSuccess);
  EXPECT_EQ(task_.Take(), Strings{"change 1"});
  EXPECT_EQ(running.GetQueryFailDetailSpDesc(), "IDX-QState: 15\n");

  // A caller's level-100 index without BCID is asked by GCID, not by URL.
  TaskIndexInfo& trusted = Make();
  trusted.SetIndexInfo(kIndexFromCaller, kCid, true, 100, kGcid, 100, "");
  EXPECT_TRUE(trusted.TryDoIndexQuery());
  EXPECT_EQ(hub_.Take(), Strings{"bcid gcid g size 100"});
}

TEST_F(IndexQueryTest, ConfigValuesWhileAQueryRuns) {
  TaskIndexInfo& info = Make();
  ASSERT_TRUE(info.SetIndexInfo(kIndexFromConfig, kCid, true, 100, kGcid, 90, ""));
  info.TryDoIndexQuery();
  EXPECT_FALSE(info.SetIndexInfo(kIndexFromConfig, kCid, true, 100, kOther, 90, kBcid));
  EXPECT_EQ(log_.Count("index conflict, not trust fileconfig."), 1);
  driver_.Advance(0);
  EXPECT_TRUE(task_.Take().empty()) << "refused values complete nothing";
  EXPECT_EQ(info.GCID(), kGcid);
  EXPECT_TRUE(info.SetIndexInfo(kIndexFromConfig, kCid, true, 100, kGcid, 90, kBcid));
  EXPECT_EQ(info.QueryState(), IQIS_QueryAllByUrl) << "the query goes on";
  driver_.Advance(0);
  EXPECT_EQ(task_.Take(), Strings{"change 1"});
}

TEST_F(IndexQueryTest, QueryByCidWithoutUrl) {
  struct Case {
    const char* name;
    uint32_t type;
    bool withIndex;
    bool result;
    Strings queries;
    Strings events;
  };
  const std::vector<Case> cases = {
      {"P2SP task with CID and size", 1, true, true, {"cid c gcid g size 100 type 1"}, {"by-cid"}},
      {"P2SP task without CID", 1, false, false, {}, {}},
      {"VOD task without CID", 14, false, false, {}, {}},
      {"other task without CID", 7, false, true, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TaskIndexInfo& info = Make("");
    info.SetTaskType(c.type);
    if (c.withIndex) info.SetIndexInfo(kIndexFromHub, kCid, true, 100, kGcid, 90, kBcid);
    EXPECT_EQ(info.TryDoIndexQuery(), c.result);
    EXPECT_EQ(hub_.Take(), c.queries);
    EXPECT_EQ(task_.Take(), c.events);
  }
  EXPECT_EQ(log_.Count("can't index-query by p2sp"), 2);
}

TEST_F(IndexQueryTest, QueriesThatCannotBeSent) {
  hub_.sendResult = 1;
  TaskIndexInfo& info = Make();
  EXPECT_TRUE(info.TryDoIndexQuery());
  EXPECT_EQ(info.QueryState(), IQIS_InternalError);
  EXPECT_STREQ(info.GetQueryIndexDetail(), "XFAIL");
  EXPECT_TRUE(task_.Take().empty());
  info.SetProtocolFactory(nullptr);
  info.ActiveIndexQuery();
  EXPECT_EQ(info.QueryState(), IQIS_InternalError) << "without commands nothing is sent";
}

TEST_F(IndexQueryTest, ThreeSampleCid) {
  TaskIndexInfo& info = Make(kUrl, false, true);
  EXPECT_TRUE(info.GetQueryBy3CIDSwitch());
  info.SetOriginFileSize(2000000);
  info.TryDoIndexQuery();
  hub_.Take();
  NoRecord();
  EXPECT_EQ(info.QueryState(), IQIS_QueryAllBy3Cid);
  EXPECT_EQ(task_.Take(), (Strings{"incomplete 14", "fail 2"}));
  std::string cid = kCid;
  info.OnGetCidSuccess(cid.data());
  EXPECT_EQ(hub_.Take(), Strings{"cid c gcid  size 2000000 type 1"});
  EXPECT_EQ(task_.Take(), Strings{"by-cid"});
  EXPECT_STREQ(info.GetQueryIndexDetail(), "TWORK");
  EXPECT_EQ(Stat("QueryIndexResult"), 0);
  Answer(kCid, kGcid, kBcid, 2000000, 90, kIndexByCid);
  EXPECT_EQ(info.ReadyBy(), kIndexByCid);
  EXPECT_STREQ(info.GetQueryIndexDetail(), "TSUCC");
  SentReport sent;
  stats_->SetReportSender(&sent);
  stats_->StopEvent(report_);
  EXPECT_EQ(std::get<std::string>(sent.report.values.at("QueryHubIndexBy")), "3cid");
  EXPECT_EQ(std::get<int64_t>(sent.report.values.at("QueryHubIndexCount")), 2);
  stats_->SetReportSender(nullptr);

  Make(kUrl, false, true).TryDoIndexQuery();
  NoRecord();
  info_->OnGetCidError(8);
  EXPECT_EQ(info_->QueryState(), IQIS_ForceStop);
  EXPECT_EQ(log_.Count("OnGetCidError error=8"), 1);
}

TEST_F(IndexQueryTest, LaterAnswersWeighedAgainstAReadyIndex) {
  struct Case {
    const char* name;
    uint32_t type;
    bool originChanged;
    std::string bcid;
    uint32_t level;
    uint32_t state;
    int64_t hubChange;
    Strings events;
  };
  const std::vector<Case> cases = {
      {"same values",
       1,
       false,
       kBcid,
       90,
       IQIS_QueryDoneSuccess,
       0,
       {"hub by=0 suffix= status=0 error=0 flag=0"}},
      {"P2SP task, other BCID",
       1,
       false,
       kOther,
       90,
       IQIS_QueryDoneSuccess,
       2,
       {"change 2", "hub by=0 suffix= status=0 error=0 flag=0"}},
      {"lower level, other BCID",
       1,
       false,
       kOther,
       50,
       IQIS_QueryDone,
       10002,
       {"hub by=0 suffix= status=0 error=0 flag=0"}},
      {"other task type, other BCID",
       7,
       false,
       kOther,
       90,
       IQIS_QueryDone,
       10002,
       {"hub by=0 suffix= status=0 error=0 flag=0"}},
      {"origin changed by the caller",
       1,
       true,
       kOther,
       90,
       IQIS_QueryDone,
       2,
       {"change 4", "hub by=0 suffix= status=0 error=0 flag=0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TaskIndexInfo& info = Make();
    info.SetTaskType(c.type);
    info.TryDoIndexQuery();
    Answer(kCid, kGcid, kBcid, 100, 90);
    ASSERT_TRUE(info.IsAllReady());
    task_.Take();
    task_.originChanged = c.originChanged;
    info.ActiveIndexQuery();
    Answer(kCid, kGcid, c.bcid, 100, c.level);
    task_.originChanged = false;
    EXPECT_EQ(info.QueryState(), c.state);
    EXPECT_EQ(Stat("HubChange"), c.hubChange);
    EXPECT_EQ(task_.Take(), c.events);
    EXPECT_EQ(info.BCID(), c.state == IQIS_QueryDoneSuccess ? c.bcid : kBcid);
  }
  EXPECT_EQ(log_.Count("hub return low-gcid-level"), 1);

  // Before the index is ready, a changed origin refuses a contradicting hub.
  TaskIndexInfo& info = Make();
  info.SetOriginFileSize(50);
  task_.originChanged = true;
  info.TryDoIndexQuery();
  Answer(kCid, kGcid, kBcid, 100, 100);
  EXPECT_EQ(task_.Take(), (Strings{"change 4", "fail 5"}));
  EXPECT_FALSE(info.IsAllReady());
}

TEST_F(IndexQueryTest, StopIndexQueryByState) {
  // State 1: the query is dropped, the state stays.
  TaskIndexInfo& info = Make();
  info.TryDoIndexQuery();
  info.StopIndexQuery();
  EXPECT_EQ(info.QueryState(), IQIS_QueryAllByUrl);
  // State 9: the retry is cancelled and the query counts as stopped.
  hub_.nextRetryDelay = 3;
  TaskIndexInfo& retry = Make();
  retry.TryDoIndexQuery();
  Fail(1);
  ASSERT_EQ(retry.QueryState(), IQIS_ServerNeedYouRetry);
  retry.StopIndexQuery();
  EXPECT_EQ(retry.QueryState(), IQIS_ForceStop);
  EXPECT_EQ(qj_get_thread_timer()->TimerCount(), 0u);
  hub_.Take();
  driver_.Advance(5000);
  EXPECT_TRUE(hub_.Take().empty());
  EXPECT_EQ(retry.GetQueryFailDetailSpDesc(), "IDX-QState: 13\n");
  // A failed state is stopped for good; the task may ask again.
  retry.ActiveIndexQuery();
  EXPECT_EQ(hub_.Take(), Strings{"url " + kUrl});
}

TEST_F(IndexQueryTest, ResetForgetsValuesQueriesAndTimers) {
  TaskIndexInfo& info = Make();
  info.SetIndexInfo(kIndexFromConfig, kCid, true, 100, kGcid, 90, kBcid);
  info.SetOriginFileSize(100);
  info.TryDoIndexQuery();
  ASSERT_EQ(qj_get_thread_timer()->TimerCount(), 1u) << "the ready timer";
  info.Reset();
  EXPECT_EQ(qj_get_thread_timer()->TimerCount(), 0u);
  EXPECT_EQ(info.QueryState(), IQIS_UnQuery);
  EXPECT_TRUE(info.CID().empty());
  EXPECT_FALSE(info.HasFileSize());
  EXPECT_EQ(info.ReadyBy(), kIndexByNone);
  driver_.Advance(0);
  EXPECT_TRUE(task_.Take().empty());

  // Destroyed with its ready timer armed: the timer goes with it.
  info.SetIndexInfo(kIndexFromConfig, kCid, true, 100, kGcid, 90, kBcid);
  info.TryDoIndexQuery();
  info_.reset();
  EXPECT_EQ(qj_get_thread_timer()->TimerCount(), 0u);
  driver_.Advance(0);
  EXPECT_TRUE(task_.Take().empty());
}

TEST_F(IndexQueryTest, NameCheckQuerySetsTheStrategy) {
  TaskIndexInfo& info = Make();
  info.TryNameCheckIndexQuery();
  EXPECT_TRUE(hub_.Take().empty()) << "only once the index query started";
  info.TryDoIndexQuery();
  info.TryNameCheckIndexQuery();
  EXPECT_EQ(hub_.Take(), (Strings{"url " + kUrl, "url " + kUrl}));
  ASSERT_EQ(hub_.taskIds.size(), 2u);
  RCPtr<QueryResInfoResponse> r(new QueryResInfoResponse);
  r->downloadStrategy = 3;
  r->errorCode = 7;
  info.OnQuerySuccess(factory_.lastResInfo, r.get());
  EXPECT_EQ(task_.Take(), Strings{"strategy 3 7"});
  EXPECT_EQ(info.QueryState(), IQIS_QueryAllByUrl) << "the index query is not touched";
  info.OnQueryFailed(factory_.lastResInfo, 5);
  EXPECT_TRUE(task_.Take().empty()) << "its failure is ignored";
  info.StopNameCheckIndexQuery();
}

}  // namespace
