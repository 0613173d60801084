// The P2SP task's hub queries against the recording command client, on the
// engine's main thread; every schedule is driven by the explicit tick the
// task's operations take, offset from the engine clock.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "data_manager/task_index_info_test_util.h"
#include "download_dispatcher/p2sp_download_dispatcher.h"
#include "hub_client/fake_hub_client.h"
#include "net_reactor/loopback_port.h"
#include "query/protocol_omni_play.h"
#include "task_manager/omni_play_manager.h"
#include "utility/setting.h"
#include "task_manager/download_lib.h"
#include "task_manager/p2sp_task.h"
#include "task_manager/p2sp_task_test_util.h"
#include "task_manager/cid_task_test_util.h"
#include "task_manager/qj_engine_test_util.h"
#include "task_manager/task_manager.h"
#include "task_stat/task_stat_module.h"
#include "upload/dcdn_accounts_manager.h"
#include "utility/pal_time.h"
#include "utility/singleton_ex.h"

namespace {

const std::string kCid(20, 'c'), kGcid(20, 'g'), kBcid(20, 'b');
constexpr uint64_t kSize = 8 << 20;

class P2spTaskHubTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "p2sp_hub_XXXXXX").string();
    dir_ = new std::string(mkdtemp(tmpl.data()));
    engine_ = new p2sptest::SuiteEngine(*dir_);
    ASSERT_TRUE(engine_->ok());
    closed_ =
        "http://user:secret@127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/dir/film.mp4";
  }
  static void TearDownTestSuite() {
    delete engine_;
    engine_ = nullptr;
    std::filesystem::remove_all(*dir_);
    delete dir_;
  }
  void TearDown() override {
    for (uint64_t id : ids_) QJReleaseTask(id);
    SetSetting("server", "bool_queryall_switch", false);
  }

  static int32_t Main(const std::function<int32_t()>& fn) {
    return DownloadLib::Instance().Run(fn);
  }
  static void SetSetting(const char* domain, const char* key, bool value) {
    Main([&] {
      if (Setting* s = SingletonEx<Setting>::GetInstance()) {
        s->ChangeDocument([&](Json::Value& doc) {
          doc["content"][domain][key] = value;
          return 0;
        });
      }
      return 9000;
    });
  }

  // A started task without its tick, whose index is known.
  uint64_t Started(const std::string& name, uint32_t allow = ~0u, uint32_t restrict = 0,
                   const std::string& cid = kCid) {
    p2sptest::TaskParam param{closed_, *dir_ + "/", name, "", 0};
    TAG_TASK_PARAM p = param.Param();
    uint64_t id = 0;
    EXPECT_EQ(QJCreateP2spTask(&p, &id), 9000);
    ids_.push_back(id);
    On(id, [&](P2spTask& t) {
      t.SetNoTick(true);
      if (allow != ~0u) t.SetAllowUseResource(static_cast<int32_t>(allow));
      if (restrict != 0) t.SetDownloadStrategy(restrict, 0);
      EXPECT_EQ(t.StartTask(), 9000);
      t.SetIndexDirect(cid, kGcid, kBcid, true, kSize, 0);
      return 9000;
    });
    Settle(id);
    return id;
  }
  // Lets the engine thread run what it posted to itself (index notices,
  // hub answers) before the test looks.
  void Settle(uint64_t id) {
    for (int i = 0; i < 5; ++i) {
      On(id, [](P2spTask&) { return 9000; });
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  int32_t On(uint64_t id, const std::function<int32_t(P2spTask&)>& fn) {
    return DownloadLib::Instance().RunOnTaskManager([&](TaskManager& m) {
      Task* task = m.GetTaskById(id);
      return task != nullptr ? fn(*static_cast<P2spTask*>(task)) : 9104;
    });
  }
  static uint64_t Now() { return static_cast<uint64_t>(pal_current_tick_ms()); }

  static std::string* dir_;
  static p2sptest::SuiteEngine* engine_;
  static std::string closed_;
  std::vector<uint64_t> ids_;
  FakeHubCommandClient client_;
  ScopedHubCommandClient scoped_{&client_};
};

std::string* P2spTaskHubTest::dir_ = nullptr;
p2sptest::SuiteEngine* P2spTaskHubTest::engine_ = nullptr;
std::string P2spTaskHubTest::closed_;

TEST_F(P2spTaskHubTest, QueriesGoOutOnlyWhenEveryGateIsOpen) {
  struct Case {
    const char* name;
    uint32_t allow;
    uint32_t restrict;
    std::string cid;
    bool p2p;     // the peer-hub queries go out
    bool server;  // the mirror query goes out
  } cases[] = {
      {"open", ~0u, 0, kCid, true, true},
      {"no peer bit", ~0u & ~8u, 0, kCid, false, true},
      {"no server bit", ~0u & ~2u, 0, kCid, true, false},
      {"peers forbidden", ~0u, 4, kCid, false, true},
      {"servers forbidden", ~0u, 2, kCid, true, false},
      {"short cid", ~0u, 0, std::string(19, 'c'), false, false},
      {"origin only", 1, 0, kCid, false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    client_.Clear();
    const uint64_t id = Started("gate" + std::to_string(n++) + ".mp4", c.allow, c.restrict, c.cid);
    On(id, [](P2spTask& t) {
      t.TryQueryServerRes(0);
      t.TryQueryP2pRes(0);
      return 9000;
    });
    EXPECT_EQ(client_.Count(kProtocolQueryP2pRes) != 0, c.p2p) << c.name;
    EXPECT_EQ(client_.Count(kProtocolQueryP2pIPv6Res) != 0, c.p2p) << c.name;
    EXPECT_EQ(client_.Count(kProtocolQueryServerRes) != 0, c.server) << c.name;
    // The hubs get the origin without its user information.
    if (const auto* server = client_.LastParam<QueryServerResParam>(kProtocolQueryServerRes)) {
      EXPECT_EQ(server->url.find("secret"), std::string::npos);
      EXPECT_EQ(server->url.find("user"), std::string::npos);
    }
    if (const auto* p2p = client_.LastParam<QueryP2pResParam>(kProtocolQueryP2pRes)) {
      EXPECT_EQ(p2p->url.find("secret"), std::string::npos);
    }
  }
}

TEST_F(P2spTaskHubTest, PeerQueriesEverySixtySecondsOrAtTheHubsInterval) {
  const uint64_t id = Started("p2p.mp4");
  On(id, [&](P2spTask& t) {
    const uint64_t base = Now();
    t.TryQueryP2pRes(base);
    const size_t v4 = client_.Count(kProtocolQueryP2pRes),
                 v6n = client_.Count(kProtocolQueryP2pIPv6Res);
    EXPECT_GE(v4, 1u);
    t.TryQueryP2pRes(base + 1000);  // not yet
    EXPECT_EQ(client_.Count(kProtocolQueryP2pRes), v4);
    t.TryQueryP2pRes(base + 61000);
    EXPECT_EQ(client_.Count(kProtocolQueryP2pRes), v4 + 1);
    EXPECT_EQ(client_.Count(kProtocolQueryP2pIPv6Res), v6n + 1);
    auto* answer = new QueryP2pResResponse;
    answer->interval = 700;
    EXPECT_TRUE(client_.Answer(kProtocolQueryP2pRes, answer));
    auto* v6 = new QueryP2pIPv6ResResponse;
    v6->interval = 0;
    EXPECT_TRUE(client_.Answer(kProtocolQueryP2pIPv6Res, v6));
    return 9000;
  });
  Settle(id);
  On(id, [&](P2spTask& t) {
    const uint64_t now = Now();
    // 700 s is held to 600 s; 0 makes the next query due at once.
    EXPECT_GE(t.GetNextP2pQueryTick(), now + 600000 - 5000);
    EXPECT_LE(t.GetNextP2pQueryTick(), now + 600000);
    EXPECT_LE(t.GetNextP2pIPv6QueryTick(), now);
    return 9000;
  });
}

TEST_F(P2spTaskHubTest, AllPeerModeSendsNoIPv4PeerQueryAndNoIPv6AllPeer) {
  SetSetting("server", "bool_queryall_switch", true);
  const uint64_t id = Started("all.mp4");
  On(id, [&](P2spTask& t) {
    const uint64_t base = Now();
    for (uint64_t s = 0; s < 5; ++s) {
      t.TryQueryP2pRes(base + s * 130000);
      t.TryQueryAllPeer(base + s * 130000, false);
    }
    EXPECT_EQ(client_.Count(kProtocolQueryP2pRes), 0u);
    EXPECT_GE(client_.Count(kProtocolQueryP2pIPv6Res), 5u);
    EXPECT_GE(client_.Count(kProtocolQueryAllPeer), 1u);
    for (const auto& s : client_.sent) {
      if (s.type != kProtocolQueryAllPeer) continue;
      EXPECT_FALSE(static_cast<const QueryAllPeerReq*>(s.param.get())->ipv6);
    }
    // A hub failure below 115000 reaches the peer callback as 115015.
    EXPECT_TRUE(client_.Fail(kProtocolQueryAllPeer, 404));
    return 9000;
  });
  Settle(id);
  On(id, [&](P2spTask& t) {
    TAG_QJ_TASK_INFO_EEX info{};
    TAG_QJ_TASK_INFO_EX ex{};
    t.GetTaskInfo(&ex);
    (void)info;
    EXPECT_EQ(ex.nPeerHubErrCode, 115015u);
    return 9000;
  });
}

TEST_F(P2spTaskHubTest, SeventhQuickRequeryWithinAMinuteIsRefused) {
  const uint64_t id = Started("quick.mp4");
  On(id, [&](P2spTask& t) {
    const uint64_t base = Now() + 1000;
    for (uint64_t i = 0; i < 7; ++i) t.TryQueryDcdn(base + i * 1000, true);
    EXPECT_EQ(client_.Count(kProtocolDcdnPeerQuery), 6u);
    t.TryQueryDcdn(base + 60000, true);  // the oldest is a minute old
    EXPECT_EQ(client_.Count(kProtocolDcdnPeerQuery), 7u);
    return 9000;
  });
}

TEST_F(P2spTaskHubTest, ZeroSpeedRequeriesAtT4T9T) {
  const uint64_t id = Started("zero.mp4");
  On(id, [&](P2spTask& t) {
    constexpr uint64_t T = 100000;
    const uint64_t base = Now() + 1000;
    EXPECT_TRUE(t.TryQueryDcdn(base, false));
    size_t sent = client_.Count(kProtocolDcdnPeerQuery);
    uint64_t last = base;
    for (uint64_t k : {1, 4, 9}) {
      t.CheckForDcdnZeroSpeed(last + k * T - 1);
      EXPECT_EQ(client_.Count(kProtocolDcdnPeerQuery), sent) << k;
      t.CheckForDcdnZeroSpeed(last + k * T);
      EXPECT_EQ(client_.Count(kProtocolDcdnPeerQuery), sent + 1) << k;
      ++sent;
      last += k * T;
    }
    return 9000;
  });
}

TEST_F(P2spTaskHubTest, DcdnErrorStopsUntilAccelerationRestarts) {
  const uint64_t id = Started("dcdn.mp4");
  On(id, [&](P2spTask& t) {
    EXPECT_TRUE(t.TryQueryDcdn(Now(), false));
    EXPECT_TRUE(client_.Fail(kProtocolDcdnPeerQuery, 5));
    return 9000;
  });
  Settle(id);
  On(id, [&](P2spTask& t) {
    EXPECT_EQ(t.GetDcdnResState(), 5);
    EXPECT_FALSE(t.TryQueryDcdn(Now() + 10000000, true));
    t.TryStartVipAccelerate();
    EXPECT_EQ(t.GetDcdnResState(), -2);
    EXPECT_TRUE(client_.Fail(kProtocolDcdnPeerQuery, 300));
    return 9000;
  });
  Settle(id);
  On(id, [&](P2spTask& t) {
    EXPECT_EQ(t.GetDcdnResState(), -1);
    EXPECT_EQ(t.GetNextDcdnQueryTick(), ~0ull);  // only quick requeries now
    return 9000;
  });
}

TEST_F(P2spTaskHubTest, DcdnPeersAreCreditedWithTheBytesTheyServed) {
  const uint64_t id = Started("dcdnbytes.mp4");
  const std::string peerId = "DCDNPEER00000001";
  const uint64_t before = DcdnAccountsManager::Shared().PeerBytes(peerId);
  On(id, [&](P2spTask& t) {
    EXPECT_TRUE(t.TryQueryDcdn(Now(), false));
    P2PResourceInfo peer;
    peer.peerId = peerId;
    peer.ipv4 = PAL_IPADDR(htonl(0x7f000003));
    peer.tcpPortV4 = 3;
    peer.dcdnPeerType = 2;
    std::vector<P2PResourceInfo*> peers = {&peer};
    t.OnQueryDcdnCallBack(0, peers, kGcid, kSize, 0, 0, 0, 0, 0);
    std::vector<IResource*> dcdn;
    t.GetDispatcher()->GetResource(P2spTask::kFromDcdn, dcdn, RRF_ALL);
    EXPECT_EQ(dcdn.size(), 1u);
    for (IResource* r : dcdn) {
      t.OnRecvBytes(r, range(0, 4096));
      t.OnRecvBytes(r, range(4096, 1000));
    }
    // Bytes of other sources are no DCDN peer's.
    std::vector<IResource*> origin;
    t.GetDispatcher()->GetResource(P2spTask::kFromOrigin, origin, RRF_ALL);
    for (IResource* r : origin) t.OnRecvBytes(r, range(0, 777));
    return 9000;
  });
  EXPECT_EQ(DcdnAccountsManager::Shared().PeerBytes(peerId), before + 5096);
}

TEST_F(P2spTaskHubTest, ServerRetryFollowsTheHubsRetryAfter) {
  const uint64_t id = Started("retry.mp4");
  On(id, [&](P2spTask& t) {
    if (client_.Open(kProtocolQueryServerRes) == nullptr) t.TryQueryServerRes(0);
    EXPECT_EQ(client_.Count(kProtocolQueryServerRes), 1u);
    EXPECT_TRUE(client_.Fail(kProtocolQueryServerRes, 7, 1));
    return 9000;
  });
  size_t count = 0;
  for (int i = 0; i < 100 && count < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    count = static_cast<size_t>(On(id, [&](P2spTask&) {
      return static_cast<int32_t>(client_.Count(kProtocolQueryServerRes));
    }));
  }
  EXPECT_EQ(count, 2u);
}

// Three mirrors as a stop report sees them: one removed after it had a
// pipe, one that served, one never used.
void AddReportableMirrors(P2spTask& t) {
  EXPECT_EQ(t.AddServerResource("http://127.0.0.1:1/bad.mp4", "", "", 0, 0, 2, 0), 9000);
  EXPECT_EQ(t.AddServerResource("http://u:p@127.0.0.1:2/good.mp4", "", "", 0, 0, 2, 0), 9000);
  EXPECT_EQ(t.AddServerResource("http://127.0.0.1:3/idle.mp4", "", "", 0, 0, 2, 0), 9000);
  std::vector<IResource*> mirrors;
  t.GetDispatcher()->GetResource(P2spTask::kFromMirror, mirrors, RRF_ALL);
  EXPECT_EQ(mirrors.size(), 3u);
  for (IResource* res : mirrors) {
    const std::string url = res->GetInitUrl();
    if (url.find("bad") != std::string::npos) {
      res->m_everCreatedPipe = true;
      res->m_removeCause = 1;  // its size differed
    } else if (url.find("good") != std::string::npos) {
      res->m_everCreatedPipe = true;
    }
  }
}

TEST_F(P2spTaskHubTest, StopReportsListBadMirrorsWithCauseAndGoodOnesByQuality) {
  const uint64_t id = Started("mirrors.mp4");
  On(id, [&](P2spTask& t) {
    if (t.GetIndexInfo().GetIndexQueryState() != 2) {
      ADD_FAILURE() << "index query state " << t.GetIndexInfo().GetIndexQueryState();
      return 9000;
    }
    AddReportableMirrors(t);
    client_.Clear();
    EXPECT_EQ(t.StopTask(0), 9000);
    const auto* chg = client_.LastParam<ReportChg2Param>(kProtocolReportChg2);
    const auto* quality = client_.LastParam<ReportRcQualityParam>(kProtocolReportRcQuality);
    if (chg == nullptr || quality == nullptr) {
      ADD_FAILURE() << "no stop reports";
      return 9000;
    }
    EXPECT_EQ(chg->cid, kCid);
    EXPECT_EQ(chg->fileSize, kSize);
    if (chg->list.size() == 1) {
      EXPECT_NE(chg->list[0].downUrl.find("bad.mp4"), std::string::npos);
      EXPECT_EQ(chg->list[0].urlFlag, 1);
      EXPECT_EQ(chg->list[0].downCodePage, -1);
    } else {
      ADD_FAILURE() << chg->list.size();
    }
    if (quality->list.size() == 1) {
      EXPECT_EQ(quality->list[0].beforeRedirectUrl,
                "http://127.0.0.1:2/good.mp4");  // without user information
    } else {
      ADD_FAILURE() << quality->list.size();
    }
    return 9000;
  });
}

// While the index query runs the task knows its ids only from its own
// config: a stop then tells the hubs nothing about its mirrors.
TEST_F(P2spTaskHubTest, NoStopReportsBeforeTheIndexQueryEnded) {
  HubCalls hub;
  FakeIndexFactory factory(&hub);
  p2sptest::TaskParam param{closed_, *dir_ + "/", "early.mp4", "", 0};
  TAG_TASK_PARAM p = param.Param();
  uint64_t id = 0;
  ASSERT_EQ(QJCreateP2spTask(&p, &id), 9000);
  On(id, [&](P2spTask& t) {
    t.SetNoTick(true);
    t.GetIndexInfo().SetProtocolFactory(&factory);
    EXPECT_EQ(t.StartTask(), 9000);
    return 9000;
  });
  Settle(id);
  On(id, [&](P2spTask& t) {
    TaskIndexInfo& index = t.GetIndexInfo();
    EXPECT_EQ(hub.Take().size(), 1u) << "the query by URL went out";
    index.SetIndexInfo(kIndexFromConfig, kCid, true, kSize, kGcid, 0, kBcid);
    EXPECT_EQ(index.GetIndexQueryState(), 1) << "still querying";
    AddReportableMirrors(t);
    client_.Clear();
    EXPECT_EQ(t.StopTask(0), 9000);
    EXPECT_EQ(client_.Count(kProtocolReportChg2), 0u);
    EXPECT_EQ(client_.Count(kProtocolReportRcQuality), 0u);
    index.SetProtocolFactory(nullptr);
    return 9000;
  });
  EXPECT_EQ(QJReleaseTask(id), 9000);
}

struct AccCalls {
  std::mutex m;
  std::vector<std::pair<int, int32_t>> calls;  // user tag, code
};

int32_t AccCallback(int32_t code, const OMNI_PLAY_QUERY_RESPONSE* answer, void* user) {
  auto* tag = static_cast<std::pair<AccCalls*, int>*>(user);
  std::lock_guard<std::mutex> lock(tag->first->m);
  tag->first->calls.push_back({tag->second, code});
  if (code == 0 && answer != nullptr) {
    EXPECT_EQ(std::string(answer->szCloudUrl, answer->nCloudUrlLen), "https://c/1");
  }
  return 0;
}

TEST_F(P2spTaskHubTest, EachAccelerationQueryHearsOnItsOwnCallback) {
  AccCalls calls;
  std::pair<AccCalls*, int> first{&calls, 1}, second{&calls, 2}, third{&calls, 3};
  const std::string link = "https://h/film.mp4";
  OMNI_PLAY_QUERY_REQUEST req{};
  req.szLink = link.c_str();
  req.nLinkLen = static_cast<uint32_t>(link.size());
  EXPECT_EQ(QJQueryAccelerateInfo(nullptr, &AccCallback, &first), 9112);
  EXPECT_EQ(QJQueryAccelerateInfo(&req, nullptr, &first), 9112);
  ASSERT_EQ(QJQueryAccelerateInfo(&req, &AccCallback, &first), 9000);
  ASSERT_EQ(QJQueryAccelerateInfo(&req, &AccCallback, &second), 9000);
  client_.refuse_with = 115016;
  EXPECT_EQ(QJQueryAccelerateInfo(&req, &AccCallback, &third), 115016);
  client_.refuse_with = 0;
  EXPECT_EQ(client_.LastParam<OmniPlayQueryParam>(kProtocolOmniPlay)->link, link);
  Main([&] {
    // The second query's answer comes first.
    EXPECT_TRUE(client_.Fail(kProtocolOmniPlay, 115010));
    auto* answer = new OmniPlayQueryResp;
    answer->cloudUrl = "https://c/1";
    EXPECT_TRUE(client_.Answer(kProtocolOmniPlay, answer));
    return 9000;
  });
  for (int i = 0; i < 5; ++i) {
    Main([] { return 9000; });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::lock_guard<std::mutex> lock(calls.m);
  EXPECT_EQ(calls.calls, (std::vector<std::pair<int, int32_t>>{{2, 115010}, {1, 0}}));
}

TEST(OmniPlayManagerEnd, DropsQueriesInFlightUnheard) {
  FakeHubCommandClient client;
  ScopedHubCommandClient scoped(&client);
  AccCalls calls;
  std::pair<AccCalls*, int> tag{&calls, 1};
  OMNI_PLAY_QUERY_REQUEST req{};
  {
    OmniPlayManager manager;
    EXPECT_EQ(manager.QueryAccelerateInfo(&req, &AccCallback, &tag), 9000);
    EXPECT_EQ(manager.InFlight(), 1u);
  }
  EXPECT_TRUE(calls.calls.empty());
  EXPECT_EQ(client.Open(kProtocolOmniPlay), nullptr);
}

}  // namespace

namespace {

TEST(P2spTaskReportRules, InsertReportAfterAMebibyteOrATenth) {
  struct Case {
    uint64_t written, size;
    bool due;
  } cases[] = {{1048575, 20 << 20, false},
               {1048576, 20 << 20, true},
               {419430, 4 << 20, false},
               {419431, 4 << 20, true}};
  for (const Case& c : cases)
    EXPECT_EQ(P2spTask::InsertRcDue(c.written, c.size), c.due) << c.written;
}

TEST(P2spTaskDcdnRanges, PlayRangesFirstThenLongestAtMostFifty) {
  RangeQueue uncomplete;
  for (uint64_t i = 0; i < 70; ++i) uncomplete += range(i * 1000, 10 + i);  // later ones longer
  std::vector<range> out;
  P2spTask::BuildDcdnQueryRanges(uncomplete, RangeQueue(), -1, out);
  ASSERT_EQ(out.size(), 50u);
  EXPECT_EQ(out.front(), range(69000, 79));
  EXPECT_EQ(out.back(), range(20000, 30));
  // A play range goes first even when short; without a session it counts
  // as none.
  RangeQueue prior(range(0, 5));
  P2spTask::BuildDcdnQueryRanges(uncomplete, prior, 0, out);
  EXPECT_EQ(out.front(), range(0, 5));
  EXPECT_EQ(out[1], range(69000, 79));
  EXPECT_EQ(out[2], range(68000, 78));
  EXPECT_EQ(out.size(), 50u);
  P2spTask::BuildDcdnQueryRanges(uncomplete, prior, -1, out);
  EXPECT_EQ(out.front(), range(69000, 79));
  P2spTask::BuildDcdnQueryRanges(RangeQueue(), prior, 0, out);
  EXPECT_TRUE(out.empty());
}

TEST(P2spTaskReportRules, SmallTextFilesAreNotReported) {
  EXPECT_FALSE(P2spTask::AfterDownloadReportWanted("notes.txt", 1048576));
  EXPECT_TRUE(P2spTask::AfterDownloadReportWanted("notes.txt", 1048577));
  EXPECT_TRUE(P2spTask::AfterDownloadReportWanted("film.mp4", 10));
}

TEST_F(P2spTaskHubTest, SinglePeerTaskTakesTheHubsPeersOnceAPeerOpenedIt) {
  // A single-peer task: a GCID and a size, no CID or BCID.
  cidtest::CidRequest request;
  request.gcid = kGcid;
  request.size = kSize;
  request.path = *dir_ + "/";
  request.name = "single.bin";
  const uint64_t id = request.Create();
  ids_.push_back(id);
  _FirstMediaState state{};
  EXPECT_EQ(QJGetFirstMediaState(id, 0, &state), 9119) << "no side jobs before the start";
  ASSERT_EQ(QJStartTask(id), 9000);
  EXPECT_EQ(QJGetFirstMediaState(id, 0, &state), 9303) << "nothing known yet";
  On(id, [&](P2spTask& t) {
    EXPECT_EQ(t.GetTaskType(), 82);
    P2PResourceInfo added;
    added.peerId = "PEER000000000001";
    added.ipv4 = PAL_IPADDR(htonl(0x7f000001));
    added.tcpPortV4 = 1;
    EXPECT_EQ(t.AddPeerResource(&added, P2spTask::kFromAddPeer, 0, 0, ""), 9000);
    // The peer hub is asked as the task's own peer query would.
    t.DoQueryP2pRes(Now(), "", "", kGcid, kSize);
    auto* answer = new QueryP2pResResponse;
    P2PResourceInfo hub;
    hub.peerId = "PEER000000000002";
    hub.ipv4 = PAL_IPADDR(htonl(0x7f000002));
    hub.tcpPortV4 = 2;
    answer->peers.push_back(hub);
    EXPECT_TRUE(client_.Answer(kProtocolQueryP2pRes, answer));
    return 9000;
  });
  Settle(id);
  On(id, [&](P2spTask& t) {
    std::vector<IResource*> found;
    t.GetDispatcher()->GetResource(P2spTask::kFromPhub, found, RRF_ALL);
    EXPECT_EQ(found.size(), 1u) << "origin and peers (9) admit the hub's peers";
    return 9000;
  });
  ASSERT_EQ(QJStopTask(id), 9000);
  EXPECT_EQ(QJGetFirstMediaState(id, 0, &state), 9119) << "the side jobs went with the stop";
}

// The server query's answer time goes into the report, for an answer and
// for a failure alike.
TEST_F(P2spTaskHubTest, ServerAnswerTimeIsReported) {
  const uint64_t id = Started("cost.mp4");
  uint32_t report = 0;
  On(id, [&](P2spTask& t) {
    report = t.GetReportId();
    if (client_.Open(kProtocolQueryServerRes) == nullptr) t.TryQueryServerRes(0);
    EXPECT_EQ(client_.Count(kProtocolQueryServerRes), 1u);
    return 9000;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  On(id, [&](P2spTask&) {
    EXPECT_TRUE(client_.Fail(kProtocolQueryServerRes, 7, 1));
    return 9000;
  });
  Settle(id);
  int64_t cost = -1, errors = -1;
  Main([&] {
    auto* stats = SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance();
    cost = stats->GetStatValue(report, "ServerResQueryCost", int64_t{-1});
    errors = stats->GetStatValue(report, "QueryResourceError", int64_t{-1});
    return 9000;
  });
  EXPECT_GE(cost, 30);  // at least the time the answer was held back
  EXPECT_EQ(errors, 1);
}

}  // namespace
