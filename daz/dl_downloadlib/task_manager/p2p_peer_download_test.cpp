// Downloads from a peer through the engine's C API on the real engine
// threads: a content-id task (GCID, BCIDs and size from the python3 hashlib
// oracle) is given one peer with QJAddPeerResource, a python3 fake seeder
// speaking the peer wire commands on 127.0.0.1; the direct transport opens a
// plain TCP stream to it. sha1sum is the oracle of the result.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <sstream>

#include "cid_store/cid_store.h"
#include "download_dispatcher/p2sp_download_dispatcher.h"
#include "ptl/ptl.h"
#include "net_reactor/net_test_util.h"
#include "resource/resource_manager.h"
#include "task_manager/cid_task_test_util.h"
#include "task_manager/download_lib.h"
#include "task_manager/p2sp_task.h"
#include "task_manager/task_manager.h"
#include "task_manager/p2sp_task_test_util.h"
#include "utility/python_oracle_test_util.h"
#include "utility/setting.h"
#include "utility/singleton_ex.h"
#include "utility/string_helper.h"

namespace p2p_peer_download_test {

using cidtest::Engine;
using p2sptest::ReadFile;
using p2sptest::Sha1sum;
using p2sptest::StatusRecorder;

constexpr uint64_t kFileSize = 64ull << 20;
constexpr int kWaitSeconds = 300;
const char kSeederId[] = "SEEDERPEER000001";
// The seeder's peer capability word: same NAT (bit 2) and TCP mode (bit 11).
constexpr uint32_t kCapability = PeerCapability::kSameNat | PeerCapability::kTcpMode;

cidtest::CidRequest OracleRequest(const std::string& path) {
  cidtest::CidRequest r;
  const auto out = RunPythonOracle("import runpy,sys\nsys.argv=['x','" + path +
                                   "']\nrunpy.run_path('" + p2sptest::SourceDir() +
                                   "/../data_checker/content_id_oracle.py',run_name='__main__')\n");
  const std::vector<std::string> lines = out ? SplitOracleLines(*out) : std::vector<std::string>();
  if (lines.size() < 3) return r;
  r.cid = StringHelper::FromHex(lines[0]);
  r.gcid = StringHelper::FromHex(lines[1]);
  r.bcid = StringHelper::FromHex(lines[2]);
  r.size = std::filesystem::file_size(path);
  return r;
}

struct Seeder {
  explicit Seeder(const std::string& source, const std::string& log,
                  const std::vector<std::string>& options = {}) {
    std::vector<std::string> args = {
        "/usr/bin/python3", p2sptest::SourceDir() + "/../data_pipe/p2p_peer_test_seeder.py", source,
        log};
    args.insert(args.end(), options.begin(), options.end());
    server = std::make_unique<nettest::ChildServer>(args);
  }
  uint16_t port() const { return server->port(); }
  std::unique_ptr<nettest::ChildServer> server;
};

class P2pPeerDownloadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    engine_ = new Engine;
    ASSERT_TRUE(engine_->ok());
    // A pipe the seeder broke is followed by the next a second after it
    // closed, not ten: the cases that break one wait for the one after it.
    Engine::Main([] {
      Setting* s = SingletonEx<Setting>::GetInstance();
      Json::Value doc = s->GetDocument();
      if (!doc.isObject()) doc = Json::Value(Json::objectValue);
      doc["content"]["P2P"]["peer_reopen_after_close_seconds"] = 1;
      s->SetDocument(doc);
      return 9000;
    });
    QJSetTaskStatusCallback(&StatusRecorder::Callback);
    source_ = new std::string(engine_->dir() + "/source.bin");
    p2sptest::WritePattern(*source_, kFileSize);
    sha1_ = new std::string(Sha1sum(*source_));
    request_ = new cidtest::CidRequest(OracleRequest(*source_));
  }
  static void TearDownTestSuite() {
    QJSetTaskStatusCallback(nullptr);
    StatusRecorder::Get().Clear();
    delete engine_;
    delete source_;
    delete sha1_;
    delete request_;
  }
  void SetUp() override {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    out_ = engine_->dir() + "/out-" + name + "/";
    log_ = engine_->dir() + "/seeder-" + name + ".log";
    std::filesystem::create_directories(out_);
  }

  uint64_t CreateTask() {
    cidtest::CidRequest r = *request_;
    EXPECT_EQ(r.gcid.size(), 20u);
    r.path = out_;
    r.name = "file.bin";
    return r.Create();
  }
  static int32_t AddSeeder(uint64_t id, uint16_t port, const char* peerId = kSeederId) {
    return QJAddPeerResource(id, peerId, 16, 0, "127.0.0.1", 9, nullptr, 0, kCapability, port, 0, 0,
                             0, 0, 8);
  }

  static Engine* engine_;
  static std::string *source_, *sha1_;
  static cidtest::CidRequest* request_;
  std::string out_, log_;
};

Engine* P2pPeerDownloadTest::engine_ = nullptr;
std::string* P2pPeerDownloadTest::source_ = nullptr;
std::string* P2pPeerDownloadTest::sha1_ = nullptr;
cidtest::CidRequest* P2pPeerDownloadTest::request_ = nullptr;

TEST_F(P2pPeerDownloadTest, WholeFileFromOneSeederMatchesTheOracle) {
  Seeder seeder(*source_, log_);
  ASSERT_NE(seeder.port(), 0);
  const uint64_t id = CreateTask();
  EXPECT_EQ(QJAddPeerResource(id, nullptr, 0, 0, nullptr, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 8),
            9112);
  ASSERT_EQ(AddSeeder(id, seeder.port()), 9000);
  ASSERT_EQ(QJStartTask(id), 9000);
  ASSERT_EQ(StatusRecorder::Get().Wait(id, kWaitSeconds), 1) << ReadFile(log_);
  const std::string seen = ReadFile(log_);
  std::string gcid = StringHelper::ToHex(request_->gcid);
  for (char& c : gcid) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_NE(seen.find("handshake gcid=" + gcid), std::string::npos) << seen;
  // No byte came from a server; the peer counts as a peer source.
  TAG_QJ_TASK_INFO_EX info{};
  info.nLength = sizeof(info);
  ASSERT_EQ(QJGetTaskInfo(id, &info), 9000);
  EXPECT_EQ(info.nDownloadedSize, kFileSize);
  EXPECT_EQ(info.stOrigin.nBytes + info.stP2s.nBytes, 0u);
  EXPECT_EQ(info.stP2p.nBytes, kFileSize);
  TAG_QJ_TASK_INFO_EEX counts{};
  ASSERT_EQ(QJGetTaskInfoEx(id, &counts), 9000);
  EXPECT_EQ(counts.nPeerTotal, 1u);
  EXPECT_EQ(QJReleaseTask(id), 9000);
  EXPECT_EQ(Sha1sum(out_ + "file.bin"), *sha1_);
  // The finished file is recorded as held, under the oracle's content ids,
  // so that the engine seeds it with the task gone.
  CRcInfo held;
  bool found = false;
  DownloadLib::Instance().Run([&] {
    CidStoreDBManager* store = SingletonEx<CidStoreDBManager>::GetInstance();
    found = store != nullptr && store->QueryByGcid(request_->gcid, held);
    return 0;
  });
  ASSERT_TRUE(found);
  EXPECT_EQ(held.m_path, out_ + "file.bin");
  EXPECT_EQ(held.m_file_size, kFileSize);
  EXPECT_EQ(held.Cid(), request_->cid);
  EXPECT_EQ(held.m_hub_type, 0);
}

// A task that knows its size from the start has its pipes opened within
// the start itself, not a dispatch period later: checked inside the one
// call on the engine thread, so that no timer can run in between.
TEST_F(P2pPeerDownloadTest, APeerGivenBeforeTheStartIsConnectedByTheStart) {
  Seeder seeder(*source_, log_);
  ASSERT_NE(seeder.port(), 0);
  const uint64_t id = CreateTask();
  ASSERT_EQ(AddSeeder(id, seeder.port()), 9000);
  size_t pipes = 0;
  ASSERT_EQ(DownloadLib::Instance().RunOnTaskManager([&](TaskManager& m) {
    const int32_t rc = m.StartTask(id);
    auto* task = static_cast<P2spTask*>(m.GetTaskById(id));
    if (task != nullptr && task->GetDispatcher() != nullptr) {
      pipes = task->GetDispatcher()->GetDispatchInfo().m_mapPipeInfo.size();
    }
    return rc;
  }),
            9000);
  EXPECT_EQ(pipes, 1u);
  ASSERT_EQ(StatusRecorder::Get().Wait(id, kWaitSeconds), 1) << ReadFile(log_);
  EXPECT_EQ(QJReleaseTask(id), 9000);
  EXPECT_EQ(Sha1sum(out_ + "file.bin"), *sha1_);
}

// The seeder's first connection misbehaves; only that pipe fails, the
// peer is connected again and the file still ends identical.
TEST_F(P2pPeerDownloadTest, AMisbehavingConnectionFailsOnlyItsPipe) {
  const struct {
    std::vector<std::string> options;
    const char* logged;
  } cases[] = {
      {{"--close-after", "100"}, "closing after 100 blocks"},
      {{"--hostile", "zero"}, "connection 2"},
      {{"--hostile", "huge"}, "connection 2"},
      {{"--hostile", "beyond"}, "connection 2"},
      {{"--hostile", "nibble"}, "connection 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options[0] + " " + c.options[1]);
    const std::string log = log_ + "-" + c.options[1];
    Seeder seeder(*source_, log, c.options);
    ASSERT_NE(seeder.port(), 0);
    std::filesystem::remove_all(out_);
    std::filesystem::create_directories(out_);
    const uint64_t id = CreateTask();
    ASSERT_EQ(AddSeeder(id, seeder.port()), 9000);
    ASSERT_EQ(QJStartTask(id), 9000);
    EXPECT_EQ(StatusRecorder::Get().Wait(id, kWaitSeconds), 1) << ReadFile(log);
    const std::string seen = ReadFile(log);
    EXPECT_NE(seen.find(c.logged), std::string::npos) << seen;
    EXPECT_EQ(QJReleaseTask(id), 9000);
    EXPECT_EQ(Sha1sum(out_ + "file.bin"), *sha1_);
  }
}

// A block one peer corrupted fails its BCID check; that peer is dropped
// and the block comes again from the other. (Both are there from the
// start: a task whose only peer is dropped may rightly fail before a
// second one is added.)
TEST_F(P2pPeerDownloadTest, ACorruptedBlockFailsItsCheckAndIsFetchedAgain) {
  Seeder spoiler(*source_, log_, {"--corrupt-block", "5"});
  Seeder good(*source_, log_ + "-good");
  ASSERT_NE(spoiler.port(), 0);
  ASSERT_NE(good.port(), 0);
  const uint64_t id = CreateTask();
  ASSERT_EQ(AddSeeder(id, spoiler.port()), 9000);
  ASSERT_EQ(AddSeeder(id, good.port(), "SEEDERPEER000002"), 9000);
  ASSERT_EQ(QJStartTask(id), 9000);
  EXPECT_EQ(StatusRecorder::Get().Wait(id, kWaitSeconds), 1) << ReadFile(log_);
  EXPECT_GT(Engine::Stat(id, "CheckErrorBytes", 0), 0) << ReadFile(log_);
  EXPECT_NE(ReadFile(log_).find("corrupted block"), std::string::npos);
  EXPECT_NE(ReadFile(log_ + "-good").find("handshake"), std::string::npos);
  EXPECT_EQ(QJReleaseTask(id), 9000);
  EXPECT_EQ(Sha1sum(out_ + "file.bin"), *sha1_);
}

// Seconds since `start`, rounded up: the periods a limit may have granted.
int64_t PeriodsSince(std::chrono::steady_clock::time_point start) {
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return static_cast<int64_t>(std::ceil(s));
}

// A peer pipe runs under the engine-wide and the task's download limits
// as server pipes do. Unlimited, the seeder on loopback delivers the file
// in well under a second; a slow machine only lowers the counts. Each
// reading is bounded by the periods begun since the start (counted after
// the reading), the period begun at the start and the blocks granted
// beyond a budget.
TEST_F(P2pPeerDownloadTest, APeerPipeKeepsTheSpeedLimit) {
  constexpr int64_t kLimit = 1 << 20;
  const struct {
    const char* name;
    bool engineWide;
  } cases[] = {{"engine", true}, {"task", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string log = log_ + "-" + c.name;
    Seeder seeder(*source_, log);
    ASSERT_NE(seeder.port(), 0);
    std::filesystem::remove_all(out_);
    std::filesystem::create_directories(out_);
    const uint64_t id = CreateTask();
    ASSERT_EQ(AddSeeder(id, seeder.port()), 9000);
    if (c.engineWide) {
      ASSERT_EQ(QJSetSpeedLimit(kLimit, -1), 9000);
    } else {
      ASSERT_EQ(QJSetTaskSpeedLimit(id, kLimit), 9000);
    }
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(QJStartTask(id), 9000);
    const int64_t slack = 2 * kLimit;
    uint64_t last = 0;
    for (int i = 0; i < 25; ++i) {
      usleep(100000);
      TAG_QJ_TASK_INFO_EX info{};
      info.nLength = sizeof(info);
      ASSERT_EQ(QJGetTaskInfo(id, &info), 9000);
      const int64_t periods = PeriodsSince(start);
      ASSERT_NE(info.nTaskStatus, 2u) << "the whole file came in " << periods << " s";
      EXPECT_LE(static_cast<int64_t>(info.nDownloadedSize), kLimit * periods + slack)
          << "after " << i + 1 << " readings, " << periods << " periods";
      last = info.nDownloadedSize;
    }
    EXPECT_GT(last, 0u) << "nothing arrived under the limit\n" << ReadFile(log);
    if (c.engineWide) {
      ASSERT_EQ(QJSetSpeedLimit(-1, -1), 9000);
    } else {
      ASSERT_EQ(QJSetTaskSpeedLimit(id, -1), 9000);
    }
    EXPECT_EQ(StatusRecorder::Get().Wait(id, kWaitSeconds), 1) << ReadFile(log);
    EXPECT_EQ(QJReleaseTask(id), 9000);
    EXPECT_EQ(Sha1sum(out_ + "file.bin"), *sha1_);
  }
}

// A seeder that answers the handshake with 102 (it cannot open the file)
// makes the resource missing: it is dropped with the file-not-exist cause
// and never connected again.
TEST_F(P2pPeerDownloadTest, ASeederWithoutTheFileMakesTheResourceMissing) {
  Seeder seeder(*source_, log_, {"--refuse", "102"});
  ASSERT_NE(seeder.port(), 0);
  const uint64_t id = CreateTask();
  ASSERT_EQ(AddSeeder(id, seeder.port()), 9000);
  ASSERT_EQ(QJStartTask(id), 9000);
  auto cause = [&] {
    uint32_t out = 0;
    Engine::On(id, [&](P2spTask& t, TaskManager&) {
      t.GetDispatcher()->GetResourceManager()->GetResourceAllAbandoned([&](IResource* r) {
        if (r->GetResourceId() == kSeederId) out = r->m_removeCause;
        return true;
      });
      return 9000;
    });
    return out;
  };
  for (int i = 0; i < 6000 && cause() == 0; ++i) usleep(10000);
  EXPECT_NE(cause() & (1u << 4), 0u) << ReadFile(log_);
  EXPECT_EQ(QJStopTask(id), 9000);
  EXPECT_EQ(QJReleaseTask(id), 9000);
  const std::string seen = ReadFile(log_);
  EXPECT_EQ(seen.find("connection 2"), std::string::npos) << seen;
}

}  // namespace p2p_peer_download_test
