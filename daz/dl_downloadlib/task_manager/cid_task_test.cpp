// The CDN, CID and single-peer task kinds on a running engine (no server
// answers: origins are a closed loopback port): the CDN task's IDC speed
// threshold from the host and from the hub, the content-id route, and the
// synthetic URLs the CID and single-peer tasks report.
#include <gtest/gtest.h>

#include <memory>

#include "download_dispatcher/level_res_strategy.h"
#include "download_dispatcher/p2sp_download_dispatcher.h"
#include "net_reactor/loopback_port.h"
#include "resource/resource.h"
#include "task_manager/cdn_task.h"
#include "task_manager/cid_task.h"
#include "task_manager/cid_task_test_util.h"
#include "task_manager/p2sp_task_test_util.h"
#include "task_manager/single_peer_task.h"

namespace {

using cidtest::Engine;

// The engine and the closed origin are shared by the suite, so a test must leave no task and no
// changed route behind. CreateCdn and CreateCid put their ids in ids_ for TearDown to release; a
// test that creates a task directly has to push its id too.
class CdnCidTaskTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    engine_ = new Engine;
    ASSERT_TRUE(engine_->ok());
    closed_ = "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/dir/film.mp4";
  }
  static void TearDownTestSuite() {
    delete engine_;
    engine_ = nullptr;
  }
  void TearDown() override {
    for (uint64_t id : ids_) QJReleaseTask(id);
    engine_->factory().p2spKind = TaskKind::kP2sp;
  }

  // A CDN task over the closed origin, made through the P2SP route.
  uint64_t CreateCdn(const std::string& name = "film.mp4") {
    // The kind is switched only around the create call. Left at kCdn, the next QJCreateP2spTask
    // meant as plain P2SP would build a CDN task.
    engine_->factory().p2spKind = TaskKind::kCdn;
    p2sptest::TaskParam param{closed_, engine_->dir() + "/", name, "", 0};
    TAG_TASK_PARAM p = param.Param();
    uint64_t id = 0;
    EXPECT_EQ(QJCreateP2spTask(&p, &id), 9000);
    engine_->factory().p2spKind = TaskKind::kP2sp;
    ids_.push_back(id);
    return id;
  }
  uint64_t CreateCid(cidtest::CidRequest r) {
    r.path = engine_->dir() + "/";
    const uint64_t id = r.Create();
    ids_.push_back(id);
    return id;
  }
  static int32_t SetSpeed(uint64_t id, int32_t speed) {
    return DownloadLib::Instance().RunOnTaskManager(
        [&](TaskManager& m) { return m.SetCandidateResSpeed(id, speed); });
  }
  // The limits along the controller chain the origin's pipes run under:
  // the IDC strategy's controller, then the task threshold's controller.
  struct Chain {
    bool originFlagged = false;
    bool viaStrategy = false;
    // -2 is no threshold the tests expect, so a missing task or strategy fails the comparison; a
    // default of 0 would pass where 0 is expected.
    int64_t taskThreshold = -2;
  };
  static Chain OriginChain(uint64_t id) {
    Chain c;
    // One call on the task manager's thread reads the whole chain, so its parts belong to the same
    // moment. For an id that is no P2SP kind the lambda does not run and the defaults come back.
    Engine::On(id, [&](P2spTask& t, TaskManager&) {
      IResource* origin = t.GetDispatcher()->GetOriginRes(false);
      c.originFlagged = origin != nullptr && origin->m_strategyFlag == kIdcStrategyFlag;
      SpeedController* own =
          t.GetSpeedControllerInjector().GetStrategySpeedController(kIdcStrategyFlag);
      MainTaskLevelResStrategy* main = t.GetMainLevelStrategy(kIdcStrategyFlag);
      // Differing from the task's own controller is not enough: the parent must be the strategy's
      // m_taskController, whose limit is the one read below.
      c.viaStrategy = own != t.GetTaskSpeedController() && main != nullptr &&
                      own->GetParent() == &main->m_taskController;
      if (main != nullptr) c.taskThreshold = main->m_taskController.GetLocalSpeedLimit();
      return 9000;
    });
    return c;
  }

  static Engine* engine_;
  static std::string closed_;
  std::vector<uint64_t> ids_;
};

Engine* CdnCidTaskTest::engine_ = nullptr;
std::string CdnCidTaskTest::closed_;

TEST_F(CdnCidTaskTest, CdnTaskStartsWithoutThresholdUnderTheIdcStrategy) {
  const uint64_t id = CreateCdn();
  ASSERT_EQ(QJStartTask(id), 9000);
  EXPECT_EQ(Engine::Stat(id, "IdcSpeedThreshold"), static_cast<int64_t>(CDNTask::kNoThreshold));
  EXPECT_EQ(Engine::Stat(id, "GlobalIdcSpeedThreshold"), 0);
  const Chain c = OriginChain(id);
  EXPECT_TRUE(c.originFlagged);
  EXPECT_TRUE(c.viaStrategy);
  // The statistic and the controller's limit are checked separately, so a threshold that is
  // reported but not put on the controller is noticed.
  EXPECT_EQ(c.taskThreshold, static_cast<int64_t>(CDNTask::kNoThreshold));
  EXPECT_EQ(Engine::On(id,
                       [](P2spTask& t, TaskManager&) {
                         return static_cast<int32_t>(t.GetDispatcher()->GetStrategyType());
                       }),
            5);
}

// The host's value on a running task, in KiB/s: each row follows the
// previous one on the same task.
TEST_F(CdnCidTaskTest, SetCandidateResSpeedOnARunningTask) {
  const uint64_t id = CreateCdn();
  ASSERT_EQ(QJStartTask(id), 9000);
  struct Row {
    int32_t speed;
    int32_t code;
    int64_t threshold;
  };
  // 500 becomes 500 * 1024 = 512000 bytes/s. -1 is accepted as a special value and gives
  // 1264196608, not -1024. Anything lower returns 9112 and keeps the threshold of the row before,
  // so the row order matters. 0 is a threshold of its own, distinct from -1.
  const Row rows[] = {
      {500, 9000, 512000},    {-1, 9000, 1264196608},
      {-2, 9112, 1264196608},  // refused: nothing changes
      {0, 9000, 0},           {-2147483647, 9112, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.speed);
    EXPECT_EQ(SetSpeed(id, r.speed), r.code);
    EXPECT_EQ(Engine::Stat(id, "IdcSpeedThreshold"), r.threshold);
    EXPECT_EQ(Engine::Stat(id, "GlobalIdcSpeedThreshold"), 0);
    const Chain c = OriginChain(id);
    EXPECT_TRUE(c.viaStrategy);
    EXPECT_EQ(c.taskThreshold, r.threshold);
  }
}

TEST_F(CdnCidTaskTest, SpeedSetBeforeStartAppliesAtStart) {
  const uint64_t id = CreateCdn();
  // A task without a host value starts at kNoThreshold, so reading 0 after the start shows that
  // the earlier call was kept.
  EXPECT_EQ(SetSpeed(id, 0), 9000);
  ASSERT_EQ(QJStartTask(id), 9000);
  EXPECT_EQ(Engine::Stat(id, "IdcSpeedThreshold"), 0);
  EXPECT_EQ(OriginChain(id).taskThreshold, 0);
}

TEST_F(CdnCidTaskTest, SetCandidateResSpeedAnswersOnlyForCdnTasks) {
  // An unknown id and a task of another kind give the same code, 9104, so a caller cannot tell the
  // two apart by it.
  EXPECT_EQ(SetSpeed(987654321, 500), 9104);
  p2sptest::TaskParam param{closed_, engine_->dir() + "/", "plain.mp4", "", 0};
  TAG_TASK_PARAM p = param.Param();
  uint64_t plain = 0;
  ASSERT_EQ(QJCreateP2spTask(&p, &plain), 9000);
  ids_.push_back(plain);
  EXPECT_EQ(SetSpeed(plain, 500), 9104);
}

TEST_F(CdnCidTaskTest, HostValueBeatsTheHubPair) {
  const uint64_t id = CreateCdn();
  ASSERT_EQ(QJStartTask(id), 9000);
  ASSERT_EQ(SetSpeed(id, 500), 9000);
  Engine::On<CDNTask>(id, [](CDNTask& t, TaskManager&) {
    // Taken, this triple would give thresholds of 102400 and 204800 and an origin pipe count of 3.
    // The checks below expect the host's 512000, a global threshold still at 0 and a pipe count of
    // -1.
    t.OnPeerResHubThresholds({3, 100, 200});
    return 9000;
  });
  EXPECT_EQ(Engine::Stat(id, "IdcSpeedThreshold"), 512000);
  EXPECT_EQ(Engine::Stat(id, "GlobalIdcSpeedThreshold"), 0);
  EXPECT_EQ(OriginChain(id).taskThreshold, 512000);
  // The hub's origin strategy was not taken either.
  EXPECT_EQ(
      Engine::On(id, [](P2spTask& t,
                        TaskManager&) { return t.GetDispatcher()->GetHubOriginMaxPipeCount(); }),
      -1);
}

TEST_F(CdnCidTaskTest, HubPairAppliesAndIsAppliedAgainWithTheFileName) {
  // The task starts without a file name so that SetFileNameLater can supply one at the end of the
  // test.
  const uint64_t id = CreateCdn("");
  ASSERT_EQ(QJStartTask(id), 9000);
  Engine::On<CDNTask>(id, [](CDNTask& t, TaskManager&) {
    t.OnPeerResHubThresholds({-1, -2, 5});  // refused: below -1
    return 9000;
  });
  EXPECT_EQ(Engine::Stat(id, "IdcSpeedThreshold"), static_cast<int64_t>(CDNTask::kNoThreshold));
  Engine::On<CDNTask>(id, [](CDNTask& t, TaskManager&) {
    // The first number is the origin's pipe limit; the other two are the IDC and global thresholds
    // in KiB/s: 100 * 1024 = 102400 and 200 * 1024 = 204800.
    t.OnPeerResHubThresholds({2, 100, 200});
    return 9000;
  });
  EXPECT_EQ(
      Engine::On(id, [](P2spTask& t,
                        TaskManager&) { return t.GetDispatcher()->GetHubOriginMaxPipeCount(); }),
      2);
  EXPECT_EQ(Engine::Stat(id, "IdcSpeedThreshold"), 102400);
  EXPECT_EQ(Engine::Stat(id, "GlobalIdcSpeedThreshold"), 204800);
  // Something else moved the thresholds; the file name brings the pair back.
  const std::string path = engine_->dir() + "/later.mp4";
  Engine::On<CDNTask>(id, [&](CDNTask& t, TaskManager&) {
    // The thresholds are first moved away from the pair, otherwise the checks below would pass
    // even if SetFileNameLater applied nothing.
    t.InternalSetCandidateResSpeed(7, 0);
    return t.SetFileNameLater(path.c_str(), static_cast<uint32_t>(path.size()));
  });
  EXPECT_EQ(Engine::Stat(id, "IdcSpeedThreshold"), 102400);
  EXPECT_EQ(Engine::Stat(id, "GlobalIdcSpeedThreshold"), 204800);
}

TEST_F(CdnCidTaskTest, ContentIdRouteBuildsSinglePeerOrCidTasks) {
  const std::string id20(20, '\x11');
  struct Row {
    const char* what;
    cidtest::CidRequest request;
    int32_t type;
  };
  // Only a 20-byte gcid with a size and neither cid nor bcid gives the single-peer type, 82. Each
  // later row changes one field of the first and falls back to the CID type, 2; a gcid of 19 bytes
  // still creates a task.
  const Row rows[] = {
      {"gcid and size only", {"", id20, "", "", "a.bin", 100}, 82},
      {"gcid without size", {"", id20, "", "", "b.bin", 0}, 2},
      {"with cid", {id20, id20, "", "", "c.bin", 100}, 2},
      {"with bcid", {"", id20, id20, "", "d.bin", 100}, 2},
      {"short gcid", {"", std::string(19, '\x11'), "", "", "e.bin", 100}, 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const uint64_t id = CreateCid(r.request);
    EXPECT_EQ(Engine::On(id, [](P2spTask& t, TaskManager&) { return t.GetTaskType(); }), r.type);
  }
}

TEST_F(CdnCidTaskTest, CidTaskReportsItsSyntheticUrl) {
  std::string cid(20, '\0');
  for (int i = 0; i < 20; ++i) cid[i] = static_cast<char>(i + 1);  // 01 02 03 ...
  const uint64_t id =
      CreateCid({cid, std::string(20, '\xAB'), std::string(20, '\xCD'), "", "cid.bin", 4096});
  // The cid bytes 1 to 20 appear as upper-case hex, 01 to 14, and the size in decimal. The gcid
  // and bcid are filled with other bytes, AB and CD, so a URL built from the wrong id would not
  // match.
  const std::string expected = "qjcid:0102030405060708090A0B0C0D0E0F1011121314&filesize:4096";
  const uint32_t report = Engine::ReportId(id);
  ASSERT_EQ(QJStartTask(id), 9000);
  std::string downloadUrl;
  Engine::On(id, [&](P2spTask& t, TaskManager&) {
    downloadUrl = t.GetTaskDownloadInfo(0)["url"].asString();
    return 9000;
  });
  EXPECT_EQ(downloadUrl, expected);
  ASSERT_EQ(QJStopTask(id), 9000);
  // The keeper holds finished reports only, so the report's Url is read after the stop, under the
  // id fetched while the task existed.
  EXPECT_EQ(engine_->keeper().Text(report, "Url"), expected);
}

TEST_F(CdnCidTaskTest, SinglePeerTaskTakesPeersOnlyAndReportsItsHash) {
  std::string gcid(20, '\0');
  // The bytes run from F0 to FF, then wrap: i = 16 gives F0 again and i = 19 gives F3, the end of
  // the expected hash.
  for (int i = 0; i < 20; ++i) gcid[i] = static_cast<char>(0xF0 + (i % 16));
  const uint64_t id = CreateCid({"", gcid, "", "", "peer.bin", 77});
  const uint32_t report = Engine::ReportId(id);
  // A server mirror is refused with 9122 in three states: before the start, while running without
  // peers, and after a peer was added. Only IsOnlyUseOrigin changes with the peer, from 1 to 0.
  EXPECT_EQ(p2sptest::AddMirror(id, closed_), 9122);
  ASSERT_EQ(QJStartTask(id), 9000);
  EXPECT_EQ(p2sptest::AddMirror(id, closed_), 9122);
  EXPECT_EQ(Engine::On(id, [](P2spTask& t, TaskManager&) { return t.IsOnlyUseOrigin() ? 1 : 0; }),
            1);
  // A peer the host adds opens the task to peers, not to servers.
  EXPECT_EQ(Engine::On(id,
                       [](P2spTask& t, TaskManager&) {
                         P2PResourceInfo peer;
                         peer.peerId = "PEER000000000001";
                         peer.tcpPortV4 = 1;
                         return t.AddPeerResource(&peer, P2spTask::kFromAddPeer, 0, 0, "");
                       }),
            9000);
  EXPECT_EQ(Engine::On(id, [](P2spTask& t, TaskManager&) { return t.IsOnlyUseOrigin() ? 1 : 0; }),
            0);
  EXPECT_EQ(p2sptest::AddMirror(id, closed_), 9122);
  ASSERT_EQ(QJStopTask(id), 9000);
  EXPECT_EQ(engine_->keeper().Text(report, "Url"),
            "hash:F0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFFF0F1F2F3&filesize:77");
}

}  // namespace
