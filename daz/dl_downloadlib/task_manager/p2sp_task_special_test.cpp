// A P2SP task's side jobs in whole downloads on the real engine threads:
// the first-media head from a python3 ".che" server into a file that nginx
// serves as origin, and the three-sample content id read from a python3
// origin. sha1sum and hashlib are the oracles.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "download_dispatcher/p2sp_download_dispatcher.h"
#include "net_reactor/loopback_port.h"
#include "net_reactor/nginx_on_free_ports.h"
#include "utility/setting.h"
#include "specail_logic/special_logic_manager.h"
#include "task_manager/download_lib.h"
#include "task_manager/p2sp_task.h"
#include "task_manager/p2sp_task_test_util.h"
#include "task_manager/qj_engine_test_util.h"
#include "task_manager/task_manager.h"
#include "utility/python_oracle_test_util.h"
#include "utility/singleton_ex.h"
#include "utility/string_helper.h"

namespace {

using p2sptest::ReadFile;
using p2sptest::Sha1sum;
using p2sptest::StatusRecorder;
using p2sptest::WriteFile;

constexpr uint64_t kFileSize = 8ull << 20;
constexpr int kWaitSeconds = 120;

void PutBig(std::string& out, uint64_t v, int n) {
  for (int i = n - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

class P2spSpecialTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "p2sp_special_XXXXXX").string();
    dir_ = new std::string(mkdtemp(tmpl.data()));
    engine_ = new p2sptest::SuiteEngine(*dir_);
    ASSERT_TRUE(engine_->ok());
  }
  static void TearDownTestSuite() {
    delete engine_;
    engine_ = nullptr;
    if (getenv("P2SP_KEEP") == nullptr) std::filesystem::remove_all(*dir_);
    delete dir_;
  }

  static void Set(const char* domain, const char* key, const Json::Value& value) {
    DownloadLib::Instance().Run([&] {
      if (Setting* s = SingletonEx<Setting>::GetInstance()) {
        s->ChangeDocument([&](Json::Value& doc) {
          doc["content"][domain][key] = value;
          return 0;
        });
      }
      return 9000;
    });
  }
  static int32_t On(uint64_t id, const std::function<int32_t(P2spTask&)>& fn) {
    return DownloadLib::Instance().RunOnTaskManager([&](TaskManager& m) {
      Task* task = m.GetTaskById(id);
      return task != nullptr ? fn(*static_cast<P2spTask*>(task)) : 9104;
    });
  }
  static uint64_t Create(const std::string& url, const std::string& out, const std::string& name) {
    p2sptest::TaskParam param{url, out + "/", name, "", 0};
    TAG_TASK_PARAM p = param.Param();
    uint64_t id = 0;
    EXPECT_EQ(QJCreateP2spTask(&p, &id), 9000);
    return id;
  }
  // Polls `done` on the engine thread until it holds or the wait ends.
  static bool WaitFor(uint64_t id, const std::function<bool(P2spTask&)>& done) {
    for (int i = 0; i < kWaitSeconds * 20; ++i) {
      if (On(id, [&](P2spTask& t) { return done(t) ? 1 : 0; }) == 1) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  static std::string* dir_;
  static p2sptest::SuiteEngine* engine_;
};

std::string* P2spSpecialTest::dir_ = nullptr;
p2sptest::SuiteEngine* P2spSpecialTest::engine_ = nullptr;

// nginx over `www`, each connection held to `rate` bytes a second.
class SlowNginx {
 public:
  // Its port chosen at run time (again when another program took it
  // before nginx bound it).
  bool Start(const std::string& dir, const std::string& www, const std::string& rate) {
    std::vector<int> ports;
    nginx_ = nettest::StartNginxOnFreePorts(
        dir, 1,
        [&](const std::vector<int>& chosen) {
          port_ = chosen[0];
          std::ostringstream conf;
          conf << nettest::NginxConfHead(dir, 64) << "  log_format r '$request $http_range';\n"
               << "  server { listen 127.0.0.1:" << port_ << "; root " << www << "; limit_rate "
               << rate << "; access_log " << dir << "/origin.log r; }\n}\n";
          WriteFile(dir + "/nginx.conf", conf.str());
        },
        ports);
    return nginx_ != nullptr && WaitLoopbackListening(port_);
  }
  int port() const { return port_; }

 private:
  int port_ = 0;
  std::unique_ptr<nettest::ChildServer> nginx_;
};

TEST_F(P2spSpecialTest, FirstMediaBlocksLandAtTheirPositionsAheadOfTheOrigin) {
  const std::string base = *dir_ + "/fm";
  std::filesystem::create_directories(base + "/www");
  std::filesystem::create_directories(base + "/che");
  std::filesystem::create_directories(base + "/out");
  std::filesystem::permissions(*dir_, std::filesystem::perms::all);
  std::filesystem::permissions(base, std::filesystem::perms::all);
  std::filesystem::permissions(base + "/www", std::filesystem::perms::all);
  const std::string source = base + "/www/film.mp4";
  p2sptest::WritePattern(source, kFileSize);
  std::filesystem::permissions(source, std::filesystem::perms::all);
  const std::string bytes = ReadFile(source);

  // The real ids of the file, so that the task's checks pass.
  const auto ids = RunPythonOracle("import runpy,sys\nsys.argv=['x','" + source +
                                   "']\nrunpy.run_path('" + p2sptest::SourceDir() +
                                   "/../data_checker/content_id_oracle.py',run_name='__main__')\n");
  const std::vector<std::string> lines = ids ? SplitOracleLines(*ids) : std::vector<std::string>();
  ASSERT_GE(lines.size(), 3u);
  const std::string cid = StringHelper::FromHex(lines[0]), gcid = StringHelper::FromHex(lines[1]),
                    bcid = StringHelper::FromHex(lines[2]);

  // The side file: three blocks far from where the origin starts.
  struct Block {
    uint64_t pos, size;
  } blocks[] = {{kFileSize - 65536, 65536}, {kFileSize / 2, 1000}, {kFileSize - 70000, 3000}};
  std::string che = "VAHD";
  PutBig(che, 1, 4);
  PutBig(che, 3, 4);
  che += std::string(20, '\0');
  for (const Block& b : blocks) {
    PutBig(che, b.pos, 8);
    PutBig(che, b.size, 8);
    che += '\0';
    che += bytes.substr(b.pos, b.size);
  }
  WriteFile(base + "/che/" + lines[1] + ".che", che);
  nettest::ChildServer cheServer(std::vector<std::string>{
      "python3", p2sptest::SourceDir() + "/../specail_logic/first_media_test_server.py",
      base + "/che.log", base + "/che"});
  ASSERT_NE(cheServer.port(), 0);

  SlowNginx nginx;
  ASSERT_TRUE(nginx.Start(base, base + "/www", "512k")) << ReadFile(base + "/error.log");

  Set("first_media", "switch", true);
  Set("first_media", "min_file_size", 1048576);
  Set("first_media", "base_url", "http://127.0.0.1:" + std::to_string(cheServer.port()) + "/che/");

  const uint64_t id = Create("http://127.0.0.1:" + std::to_string(nginx.port()) + "/film.mp4",
                             base + "/out", "film.mp4");
  _FirstMediaState state{};
  EXPECT_EQ(QJGetFirstMediaState(id, 0, &state), 9119) << "no side jobs before the start";
  EXPECT_EQ(QJGetFirstMediaState(id, 0, nullptr), 9112);
  ASSERT_EQ(On(id,
               [&](P2spTask& t) {
                 const int32_t started = t.StartTask();
                 t.SetIndexDirect(cid, gcid, bcid, true, kFileSize, 0);
                 return started;
               }),
            9000);

  // The head is written while the origin is still far from it.
  RangeQueue head;
  for (const Block& b : blocks) head += range(b.pos, b.size);
  uint64_t writtenThen = 0;
  ASSERT_TRUE(WaitFor(id, [&](P2spTask& t) {
    RangeQueue written;
    t.GetDataManager()->GetWritedRangeQueue(written);
    writtenThen = written.AllRangeLength();
    return written.IsContain(head);
  }));
  EXPECT_LT(writtenThen, kFileSize / 2);
  ASSERT_EQ(QJGetFirstMediaState(id, 0, &state), 9000);
  EXPECT_EQ(state.state, 4u);
  EXPECT_EQ(state.errorCode, 0);
  EXPECT_EQ(state.expectedUnits, 3u);
  EXPECT_EQ(state.receivedUnits, 3u);

  ASSERT_EQ(StatusRecorder::Get().Wait(id, kWaitSeconds), 1);
  // The handler went with the success; the file's head stays complete.
  ASSERT_EQ(QJGetFirstMediaState(id, 0, &state), 9000);
  EXPECT_EQ(state.state, 1u);
  EXPECT_EQ(QJReleaseTask(id), 9000);
  EXPECT_EQ(Sha1sum(base + "/out/film.mp4"), Sha1sum(source));
  EXPECT_EQ(ReadFile(base + "/che.log"), "/che/" + lines[1] + ".che\n");
  Set("first_media", "switch", false);
}

TEST_F(P2spSpecialTest, ThreeSampleIdComesFromTheOriginWhenTheHubsKnowNoIndex) {
  const std::string base = *dir_ + "/3cid";
  const std::string source = base + "/file.bin";
  constexpr uint64_t kSize = 3000000;
  std::filesystem::create_directories(base);
  p2sptest::WritePattern(source, kSize);
  p2sptest::Servers servers(base);
  const uint16_t origin = servers.StartMirror("origin", source, "plain", 1 << 20);
  const uint16_t other = servers.StartMirror("other", source, "plain", 1 << 20);
  ASSERT_NE(origin, 0);
  ASSERT_NE(other, 0);

  const auto expected = RunPythonOracle(
      "import hashlib\nd=open('" + source +
      "','rb').read()\nS=len(d)\n"
      "print(hashlib.sha1(d[0:20480]+d[S//3:S//3+20480]+d[S-20480:S]).hexdigest().upper())\n");
  ASSERT_TRUE(expected.has_value());

  // The second run replaces its origin (and deletes the first origin
  // resource) before the hubs answer: the samples come from the new one.
  for (bool replaced : {false, true}) {
    const std::string out = base + (replaced ? "/out-replaced" : "/out");
    std::filesystem::create_directories(out);
    Set("task", "query_by_3_cid_switch", true);
    const uint64_t id = Create(servers.Url(origin, "file.bin"), out, "file.bin");
    Set("task", "query_by_3_cid_switch", false);
    ASSERT_EQ(On(id, [](P2spTask& t) { return t.StartTask(); }), 9000);
    EXPECT_EQ(On(id,
                 [](P2spTask& t) {
                   SpecialLogicManager* special = t.GetSpecialLogicManager();
                   return special != nullptr && special->GetThreeCIDHandler() != nullptr ? 1 : 0;
                 }),
              1)
        << "the switch reached the task and its HTTP origin";
    if (replaced) {
      ASSERT_EQ(
          On(id,
             [&](P2spTask& t) { return t.ChangeOriginResource(servers.Url(other, "file.bin")); }),
          9000);
    }
    // The hubs hold no record of the URL.
    On(id, [](P2spTask& t) {
      t.OnIndexInfoFromHubFail(2);
      return 9000;
    });
    std::string found;
    EXPECT_TRUE(WaitFor(id, [&](P2spTask& t) {
      found = t.GetIndexInfo().CID();
      return found.size() == 20;
    })) << replaced;
    EXPECT_EQ(StringHelper::ToHex(found) + "\n", *expected) << replaced;
    // The task goes on to the end on its origin.
    ASSERT_EQ(StatusRecorder::Get().Wait(id, kWaitSeconds), 1) << replaced;
    EXPECT_EQ(QJReleaseTask(id), 9000);
    EXPECT_EQ(Sha1sum(out + "/file.bin"), Sha1sum(source)) << replaced;
  }
}

}  // namespace
