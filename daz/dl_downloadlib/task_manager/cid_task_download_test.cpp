// Whole downloads of the content-id kinds through the engine's C API on the
// real engine threads. A CID task, its ids from the python3 hashlib oracle,
// fetches from three mirrors: nginx, nginx under limit_rate, and a python3
// relay in front of nginx that flips a byte of the first range it relays
// (or, in one test, of every range); one test adds a mirror that never
// answers.
// sha1sum is the oracle of the result.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "bench/local_nginx.h"
#include "download_dispatcher/p2sp_download_dispatcher.h"
#include "net_reactor/net_test_util.h"
#include "resource/resource_manager.h"
#include "task_manager/cid_task_test_util.h"
#include "task_manager/p2sp_task_test_util.h"
#include "utility/python_oracle_test_util.h"
#include "utility/string_helper.h"

namespace {

using cidtest::Engine;
using p2sptest::ReadFile;
using p2sptest::Sha1sum;
using p2sptest::StatusRecorder;

constexpr uint64_t kFileSize = 32ull << 20;
constexpr int kWaitSeconds = 300;

// CID, GCID and BCID of the file from the hashlib oracle (binary).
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

size_t Lines(const std::string& path) {
  std::istringstream in(ReadFile(path));
  size_t n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

// The requests a relay logged (its "corrupted" lines left out: those follow
// a request's first bytes and may come after the relay was dropped).
// The client ports of the connections a relay had accepted.
std::set<std::string> OpenedConnections(const std::string& path) {
  std::istringstream in(ReadFile(path));
  std::set<std::string> ports;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("open ", 0) == 0) ports.insert(line.substr(5));
  }
  return ports;
}

// The requests a relay logged after its first `skip`, on connections it
// accepted that are not in `known`.
size_t RequestsOnOtherConnections(const std::string& path, size_t skip,
                                  const std::set<std::string>& known) {
  std::istringstream in(ReadFile(path));
  size_t seen = 0;
  size_t n = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("GET ", 0) != 0 && line.rfind("HEAD ", 0) != 0) continue;
    if (seen++ < skip) continue;
    const size_t on = line.rfind(" on ");
    if (on == std::string::npos || known.count(line.substr(on + 4)) == 0) ++n;
  }
  return n;
}

size_t Requests(const std::string& path) {
  std::istringstream in(ReadFile(path));
  size_t n = 0;
  for (std::string line; std::getline(in, line);)
    n += line.rfind("GET ", 0) == 0 || line.rfind("HEAD ", 0) == 0;
  return n;
}

// One nginx over its own folder holding the file, logging its requests.
struct Nginx {
  std::string dir;
  int port = 0;
  pid_t pid = -1;
  bool Start(const std::string& base, const std::string& name, const std::string& source,
             const std::string& extra) {
    dir = base + "/" + name;
    std::filesystem::create_directories(dir);
    std::filesystem::permissions(
        dir, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                 std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                 std::filesystem::perms::others_exec);
    std::filesystem::create_hard_link(source, dir + "/file.bin");
    pid = StartLocalNginxOnFreePort(dir, port, extra + " access_log " + log() + " r;",
                                    "log_format r '$request $http_range $body_bytes_sent';");
    return pid > 0;
  }
  ~Nginx() { StopLocalNginx(pid); }
  std::string log() const { return dir + "/access.log"; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/file.bin"; }
};

class CidDownloadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    engine_ = new Engine;
    ASSERT_TRUE(engine_->ok());
    QJSetTaskStatusCallback(&StatusRecorder::Callback);
    // nginx's workers run as another user.
    const auto open = std::filesystem::perms::owner_all | std::filesystem::perms::group_exec |
                      std::filesystem::perms::others_exec;
    const std::string base = engine_->dir() + "/srv";
    std::filesystem::create_directories(base);
    std::filesystem::permissions(engine_->dir(), open);
    std::filesystem::permissions(base, open);
    source_ = new std::string(base + "/source.bin");
    p2sptest::WritePattern(*source_, kFileSize);
    sha1_ = new std::string(Sha1sum(*source_));
    plain_ = new Nginx;
    capped_ = new Nginx;
    ASSERT_TRUE(plain_->Start(base, "plain", *source_, "")) << ReadFile(plain_->dir + "/error.log");
    ASSERT_TRUE(capped_->Start(base, "capped", *source_, "limit_rate 1m;"))
        << ReadFile(capped_->dir + "/error.log");
    relayLog_ = new std::string(base + "/relay.log");
    relay_ = new nettest::ChildServer(
        {"/usr/bin/python3", p2sptest::SourceDir() + "/cid_task_test_relay.py", "relay", *relayLog_,
         std::to_string(plain_->port), "--rate", std::to_string(2 << 20)});
    ASSERT_NE(relay_->port(), 0);
  }
  static void TearDownTestSuite() {
    QJSetTaskStatusCallback(nullptr);
    StatusRecorder::Get().Clear();
    delete relay_;
    delete plain_;
    delete capped_;
    delete engine_;
    delete source_;
    delete sha1_;
    delete relayLog_;
  }
  void SetUp() override {
    out_ = engine_->dir() + "/out-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    std::filesystem::create_directories(out_);
  }
  void TearDown() override { engine_->factory().p2spKind = TaskKind::kP2sp; }

  int32_t RunToEnd(uint64_t id) {
    const int32_t started = QJStartTask(id);
    EXPECT_EQ(started, 9000);
    return started == 9000 ? StatusRecorder::Get().Wait(id, kWaitSeconds) : 0;
  }
  // The removal causes of the task's dropped resources, by URL.
  static std::map<std::string, uint32_t> RemovalCauses(uint64_t id) {
    std::map<std::string, uint32_t> out;
    Engine::On(id, [&](P2spTask& t, TaskManager&) {
      t.GetDispatcher()->GetResourceManager()->GetResourceAllAbandoned([&](IResource* r) {
        out[r->GetInitUrl()] = r->m_removeCause;
        return true;
      });
      return 9000;
    });
    return out;
  }
  std::string RelayUrl() const {
    return "http://127.0.0.1:" + std::to_string(relay_->port()) + "/file.bin";
  }

  static Engine* engine_;
  static std::string *source_, *sha1_, *relayLog_;
  static Nginx *plain_, *capped_;
  static nettest::ChildServer* relay_;
  std::string out_;
};

Engine* CidDownloadTest::engine_ = nullptr;
std::string* CidDownloadTest::source_ = nullptr;
std::string* CidDownloadTest::sha1_ = nullptr;
std::string* CidDownloadTest::relayLog_ = nullptr;
Nginx* CidDownloadTest::plain_ = nullptr;
Nginx* CidDownloadTest::capped_ = nullptr;
nettest::ChildServer* CidDownloadTest::relay_ = nullptr;

// The ids checked block by block: the relay's flipped block is caught
// ("CheckErrorBytes"), the relay is dropped for its error block (cause bit
// 2) and the block comes from the nginx mirrors; the file ends identical.
TEST_F(CidDownloadTest, CidTaskFromThreeMirrorsDropsTheCorruptingOne) {
  cidtest::CidRequest request = OracleRequest(*source_);
  ASSERT_EQ(request.cid.size(), 20u);
  ASSERT_EQ(request.gcid.size(), 20u);
  ASSERT_EQ(request.bcid.size(), 20u * (kFileSize / (256 << 10)));
  request.path = out_;
  request.name = "file.bin";
  const uint64_t id = request.Create();
  EXPECT_EQ(Engine::On(id, [](P2spTask& t, TaskManager&) { return t.GetTaskType(); }), 2);
  // The relay is the only source of bytes until its spoiled block has been
  // checked, so that the block is its own only (a block several servers
  // filled blames none of them); the sound mirrors join after that. Beside
  // it from the start, a mirror that never answers: once the check drops
  // the relay, the task still holds a source and waits for the others
  // (left with none at all, it would end at once).
  nettest::ChildServer stall({"/usr/bin/python3", p2sptest::SourceDir() + "/cid_task_test_relay.py",
                              "stall", out_ + "stall.log"});
  ASSERT_NE(stall.port(), 0);
  for (const std::string& url :
       {RelayUrl(), "http://127.0.0.1:" + std::to_string(stall.port()) + "/file.bin"}) {
    ASSERT_EQ(p2sptest::AddMirror(id, url), 9000) << url;
  }
  ASSERT_EQ(QJStartTask(id), 9000);
  auto spoiledBlockChecked = [&] { return Engine::Stat(id, "CheckErrorBytes", 0) > 0; };
  for (int i = 0;
       i < kWaitSeconds * 100 && !spoiledBlockChecked() && StatusRecorder::Get().Wait(id, 0) == 0;
       ++i)
    usleep(10000);
  ASSERT_TRUE(spoiledBlockChecked())
      << "no block failed its check (task status " << StatusRecorder::Get().Wait(id, 0)
      << "): " << ReadFile(*relayLog_);
  for (const std::string& url : {capped_->url(), plain_->url()}) {
    EXPECT_EQ(p2sptest::AddMirror(id, url), 9000) << url;
  }
  ASSERT_EQ(StatusRecorder::Get().Wait(id, kWaitSeconds), 1);
  const auto causes = RemovalCauses(id);
  EXPECT_GT(Engine::Stat(id, "CheckErrorBytes", 0), 0);
  EXPECT_EQ(QJReleaseTask(id), 9000);
  EXPECT_EQ(Sha1sum(out_ + "file.bin"), *sha1_);
  EXPECT_NE(ReadFile(*relayLog_).find("corrupted bytes="), std::string::npos)
      << ReadFile(*relayLog_);
  auto it = causes.find(RelayUrl());
  ASSERT_NE(it, causes.end()) << "the relay was not dropped";
  EXPECT_NE(it->second & (1u << 2), 0u);
  EXPECT_GT(Lines(plain_->log()), 0u);
  EXPECT_GT(Lines(capped_->log()), 0u);
}

// The relay spoiling every answer and the capped nginx, both from the start:
// a block that both filled blames neither and only goes back to be fetched
// again, while every pipe keeps working; the first block the relay filled
// alone gets it dropped at once, and no request reaches it after that. The
// uncapped nginx stays out: it would finish the file before the relay ever
// filled a block alone; it joins once the relay is gone, to finish quickly.
TEST_F(CidDownloadTest, CidTaskDropsASpoilingMirrorAtItsFirstBlamedBlock) {
  const std::string log = out_ + "every.log";
  nettest::ChildServer every({"/usr/bin/python3", p2sptest::SourceDir() + "/cid_task_test_relay.py",
                              "relay", log, std::to_string(plain_->port), "--rate",
                              std::to_string(2 << 20), "--every"});
  ASSERT_NE(every.port(), 0);
  const std::string everyUrl = "http://127.0.0.1:" + std::to_string(every.port()) + "/file.bin";
  cidtest::CidRequest request = OracleRequest(*source_);
  ASSERT_EQ(request.bcid.size(), 20u * (kFileSize / (256 << 10)));
  request.path = out_;
  request.name = "file.bin";
  const uint64_t id = request.Create();
  for (const std::string& url : {everyUrl, capped_->url()}) {
    ASSERT_EQ(p2sptest::AddMirror(id, url), 9000) << url;
  }
  ASSERT_EQ(QJStartTask(id), 9000);
  // The relay's blamed blocks when it was dropped, and its requests then.
  int32_t blamedAtDrop = -1;
  size_t requestsAtDrop = 0;
  std::set<std::string> connectionsAtDrop;
  for (int i = 0;
       i < kWaitSeconds * 100 && blamedAtDrop < 0 && StatusRecorder::Get().Wait(id, 0) == 0; ++i) {
    Engine::On(id, [&](P2spTask& t, TaskManager&) {
      t.GetDispatcher()->GetResourceManager()->GetResourceAllAbandoned([&](IResource* r) {
        if (r->GetInitUrl() == everyUrl) {
          blamedAtDrop = r->m_errorBlockCount;
          requestsAtDrop = Requests(log);
          connectionsAtDrop = OpenedConnections(log);
        }
        return true;
      });
      return 9000;
    });
    if (blamedAtDrop < 0) usleep(10000);
  }
  if (blamedAtDrop >= 0) {
    EXPECT_EQ(p2sptest::AddMirror(id, plain_->url()), 9000);
  }
  ASSERT_EQ(StatusRecorder::Get().Wait(id, kWaitSeconds), 1);
  const auto causes = RemovalCauses(id);
  const int64_t errorBytes = Engine::Stat(id, "CheckErrorBytes", 0);
  EXPECT_EQ(QJReleaseTask(id), 9000);
  EXPECT_EQ(Sha1sum(out_ + "file.bin"), *sha1_);
  ASSERT_NE(causes.find(everyUrl), causes.end()) << "the relay was not dropped";
  EXPECT_NE(causes.at(everyUrl) & (1u << 2), 0u);
  EXPECT_GE(blamedAtDrop, 1);
  // A request already on its way on a connection made before the drop may
  // be logged after it; none may come on a connection made later.
  EXPECT_EQ(RequestsOnOtherConnections(log, requestsAtDrop, connectionsAtDrop), 0u)
      << "the relay was asked again after it was dropped\n"
      << ReadFile(log);
  std::printf("relay: %zu requests, %d blamed blocks when dropped; %lld error bytes\n",
              requestsAtDrop, blamedAtDrop, static_cast<long long>(errorBytes));
}

// A single-peer task that was given no peer keeps to its origin: no mirror
// is taken, and the origin alone serves the file.
TEST_F(CidDownloadTest, SinglePeerTaskWithoutPeersUsesOnlyItsOrigin) {
  engine_->factory().p2spKind = TaskKind::kSinglePeer;
  p2sptest::TaskParam param{plain_->url(), out_, "file.bin", "", 0};
  TAG_TASK_PARAM p = param.Param();
  uint64_t id = 0;
  ASSERT_EQ(QJCreateP2spTask(&p, &id), 9000);
  engine_->factory().p2spKind = TaskKind::kP2sp;
  EXPECT_EQ(Engine::On(id, [](P2spTask& t, TaskManager&) { return t.GetTaskType(); }), 82);
  EXPECT_EQ(p2sptest::AddMirror(id, capped_->url()), 9122);
  const size_t cappedBefore = Lines(capped_->log());
  const size_t plainBefore = Lines(plain_->log());
  ASSERT_EQ(RunToEnd(id), 1);
  EXPECT_EQ(QJReleaseTask(id), 9000);
  EXPECT_EQ(Sha1sum(out_ + "file.bin"), *sha1_);
  EXPECT_EQ(Lines(capped_->log()), cappedBefore);
  EXPECT_GT(Lines(plain_->log()), plainBefore);
}

}  // namespace
