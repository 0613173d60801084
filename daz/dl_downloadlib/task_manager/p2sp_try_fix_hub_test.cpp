// A download killed with SIGKILL and continued after its config was lost:
// the continued task finds its file on disk without a record of what is in
// it (try-fix mode), so it keeps nothing it cannot verify. The python3 fake
// hub, as the index hub, gives it the CID, GCID and BCID (the content-id
// oracle's); the task checks the bytes on disk block by block against them,
// keeps the good blocks and fetches the rest from nginx. This test binary,
// re-run in its child role, is the downloading process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "data_manager/download_file.h"
#include "hub_client/fake_hub_test_util.h"
#include "query/hub_codec_test_util.h"
#include "utility/setting.h"
#include "task_manager/child_run_test_util.h"
#include "task_manager/download_lib.h"
#include "task_manager/p2sp_task.h"
#include "task_manager/qj_e2e_test_util.h"
#include "task_manager/task_manager.h"
#include "utility/singleton_ex.h"

namespace {

constexpr uint64_t kFileSize = 8ull << 20;

// The commands the hub was sent, in order, from its request log.
std::vector<uint32_t> HubCommands(const FakeHub& hub) {
  std::vector<uint32_t> out;
  for (const Json::Value& r : hub.Requests()) {
    const std::string plain = BytesOfHex(r["plain"].asString());
    if (plain.size() < 24) continue;
    // The command follows the 18-byte header and the client-information block.
    const uint32_t block = static_cast<uint8_t>(plain[18]) | static_cast<uint8_t>(plain[19]) << 8;
    const size_t at = 18 + 4 + block;
    if (at + 2 <= plain.size())
      out.push_back(static_cast<uint8_t>(plain[at]) | static_cast<uint8_t>(plain[at + 1]) << 8);
  }
  return out;
}

TEST(P2spTryFixHubTest, KilledTaskWithoutConfigGetsTheHubIndexAndKeepsItsVerifiedBlocks) {
  qje2e::Folder folder;
  // Slow enough to kill in the middle, whatever the number of connections:
  // the bytes on disk are reported in steps (the task's figures are refreshed
  // on its timer and writes land in runs), and a step must not reach the end.
  qje2e::Nginx nginx(folder, {"limit_rate 256k;"});
  ASSERT_TRUE(nginx.ok()) << nginx.ErrorLog();
  const std::string source = folder.www() + "/film.bin";
  p2sptest::WritePattern(source, kFileSize);
  auto oracle = RunPythonOracle("import runpy, sys\nsys.argv = ['oracle', '" + source +
                                "']\nrunpy.run_path('" + std::string(CONTENT_ID_ORACLE) +
                                "', run_name='__main__')\n");
  ASSERT_TRUE(oracle.has_value());
  std::vector<std::string> ids = SplitOracleLines(*oracle);  // CID, GCID, BCID
  ASSERT_GE(ids.size(), 3u);
  for (std::string& id : ids) {
    for (char& c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  FakeHub hub;
  ASSERT_NE(hub.port(), 0);
  Json::Value script;
  ScriptIndexAnswer(script, ids, kFileSize);
  hub.Script(script);

  const std::vector<std::string> vars = {"TF_URL=" + nginx.Url(0, "film.bin"),
                                         "TF_OUT=" + folder.out(),
                                         "TF_HUB_PORT=" + std::to_string(hub.port())};
  // Run 1: killed once a quarter of the file is on disk.
  uint64_t reached = 0;
  {
    std::vector<std::string> first = vars;
    first.push_back("TF_MODE=new");
    qje2e::ChildRun child("P2spTryFixChild.Download", first);
    ASSERT_TRUE(child.started());
    for (;;) {
      const std::string line = child.Next();
      ASSERT_FALSE(line.empty()) << "the child stopped talking";
      unsigned long long a = 0;
      ASSERT_NE(line[0], 'E') << "finished before the kill: " << line;
      if (std::sscanf(line.c_str(), "P %llu", &a) == 1 && a >= kFileSize / 4) {
        reached = a;
        child.Kill();
        break;
      }
    }
  }
  ASSERT_LT(reached, kFileSize);
  ASSERT_TRUE(nginx.WaitIdle());
  const size_t firstRunRequests = nginx.Lines(0).size();
  // The config goes, with any temporary a save left beside it.
  const std::string config = DownloadFile::GetConfigName(folder.out() + "/film.bin");
  ASSERT_TRUE(std::filesystem::exists(config)) << config;
  for (const auto& e : std::filesystem::directory_iterator(folder.out())) {
    if (e.path().string().rfind(config, 0) == 0) std::filesystem::remove(e.path());
  }
  const size_t hubBefore = HubCommands(hub).size();

  // Run 2: continued; the task repairs what is on disk with the hub's index.
  std::string indexLine;
  {
    std::vector<std::string> second = vars;
    second.push_back("TF_MODE=continue");
    qje2e::ChildRun child("P2spTryFixChild.Download", second);
    ASSERT_TRUE(child.started());
    for (;;) {
      const std::string line = child.Next();
      ASSERT_FALSE(line.empty()) << "the child stopped talking";
      if (line[0] == 'I') indexLine = line;
      int event = 0;
      if (std::sscanf(line.c_str(), "E %d", &event) == 1) {
        ASSERT_EQ(event, 1) << "the continued download failed";
        EXPECT_EQ(child.Wait(), 0);
        break;
      }
    }
  }
  EXPECT_EQ(p2sptest::Sha1sum(folder.out() + "/film.bin"), p2sptest::Sha1sum(source));
  EXPECT_EQ(indexLine, "I " + ids[0] + " " + ids[1] + " " + ids[2])
      << "the task holds the hub's index";
  const std::vector<uint32_t> commands = HubCommands(hub);
  ASSERT_GT(commands.size(), hubBefore);
  EXPECT_NE(
      std::find(commands.begin() + static_cast<std::ptrdiff_t>(hubBefore), commands.end(), 2021u),
      commands.end())
      << "the continued task asked the hub for its index";

  // The blocks on disk that the hub's block ids verified were kept: the
  // continued run fetched far less than the whole file. (Without the hub's
  // index a task in try-fix mode throws all of them away.)
  ASSERT_TRUE(nginx.WaitIdle());
  const std::vector<qje2e::LogLine> lines = nginx.Lines(0);
  uint64_t secondRun = 0;
  for (size_t i = firstRunRequests; i < lines.size(); ++i) secondRun += lines[i].bodyBytes;
  std::printf("killed at %" PRIu64 ", continued run fetched %" PRIu64 " of %" PRIu64 "\n", reached,
              secondRun, kFileSize);
  EXPECT_LT(secondRun, kFileSize - reached / 2);
}

std::atomic<int32_t> g_event{0};

int32_t OnChildStatus(uint64_t, int32_t, int32_t event, void*) {
  g_event = event;
  return 0;
}

void Report(const std::string& line) { qje2e::ChildReport(line); }

}  // namespace

// The downloading child of the test above; skipped when run on its own. It
// reports "P <bytes on disk>" as it goes, then "I <cid> <gcid> <bcid>" (the
// task's index, hex) and "E <event>" when the task ends.
TEST(P2spTryFixChild, Download) {
  const char* url = getenv("TF_URL");
  const char* out = getenv("TF_OUT");
  const char* port = getenv("TF_HUB_PORT");
  const char* mode = getenv("TF_MODE");
  if (url == nullptr || out == nullptr || port == nullptr || mode == nullptr) {
    GTEST_SKIP() << "runs only as the try-fix test's child";
  }
  qje2e::Engine engine(std::string(out) + "/..");
  ASSERT_TRUE(engine.started());
  QJSetTaskStatusCallback(&OnChildStatus);
  const int hubPort = std::atoi(port);
  // The hub by its address (nothing is resolved); the task records what is
  // on disk every 500 ms, as a host's configuration may ask.
  ASSERT_EQ(DownloadLib::Instance().Run([hubPort] {
    SingletonEx<Setting>::GetInstance()->ChangeDocument([&](Json::Value& doc) {
      for (const char* name : {"query_res_info", "query_server_res", "query_bcid"}) {
        doc["content"]["server"][std::string(name) + "_host"] = "127.0.0.1";
        doc["content"]["server"][std::string(name) + "_port"] = hubPort;
      }
      doc["task_config"]["update_interval"] = Json::Int64{500};
      return 0;
    });
    return 9000;
  }),
            9000);
  p2sptest::TaskParam param{
      url, std::string(out) + "/", "film.bin", "",
      std::strcmp(mode, "continue") == 0 ? uint32_t{QJ_CREATE_CONTINUE} : uint32_t{QJ_CREATE_NEW}};
  TAG_TASK_PARAM p = param.Param();
  uint64_t id = 0;
  ASSERT_EQ(QJCreateP2spTask(&p, &id), 9000);
  ASSERT_EQ(QJStartTask(id), 9000);
  while (g_event == 0) {
    TAG_QJ_TASK_INFO_EX info{};
    info.nLength = sizeof(info);
    if (QJGetTaskInfo(id, &info) == 9000) Report("P " + std::to_string(info.nDownloadedSize));
    usleep(5000);
  }
  std::string index;
  DownloadLib::Instance().RunOnTaskManager([&](TaskManager& m) {
    Task* task = m.GetTaskById(id);
    if (task == nullptr) return 9104;
    auto& i = static_cast<P2spTask*>(task)->GetIndexInfo();
    index = "I " + HexOf(i.CID()) + " " + HexOf(i.GCID()) + " " + HexOf(i.BCID());
    return 9000;
  });
  Report(index);
  EXPECT_EQ(QJReleaseTask(id), 9000);
  Report("E " + std::to_string(g_event.load()));
}
