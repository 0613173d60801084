// The framework library's HLS forms over its real engine: a stream ffmpeg
// makes at test time, served by nginx on 127.0.0.1, downloaded through
// QJCreateHLSTask, played through RUDoraTask's HLS play route, and fetched
// through tinyproxy after QJSetHttpProxy. The oracles are ffprobe and the
// two servers' logs.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Corvekit/framework/framework_qj_api.h"
#include "net_reactor/loopback_port.h"
#include "net_reactor/net_test_util.h"
#include "task_manager/download_lib.h"
#include "task_manager/hls_task.h"
#include "hls_task/hls_task_playlists_test_util.h"
#include "task_manager/qj_e2e_test_util.h"
#include "task_manager/task_manager.h"

namespace {

constexpr int kWaitSeconds = 240;

class FrameworkHlsFormsEngineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new qje2e::Folder();
    const std::string vod = folder_->www() + "/vod";
    std::filesystem::create_directories(vod);
    stream_ = RunShell("cd " + vod +
                       " && ffmpeg -v error -f lavfi -i testsrc=size=96x64:rate=10 "
                       "-f lavfi -i sine=frequency=440 -t 4 -c:v libx264 -g 10 -c:a aac -shortest "
                       "-f hls -hls_time 1 -hls_list_size 0 -hls_playlist_type vod "
                       "-master_pl_name master.m3u8 index.m3u8");
    // Server 1 answers only the proxy, whose tunnels leave from 127.0.0.2.
    nginx_ = new qje2e::Nginx(*folder_, {"", "allow 127.0.0.2; deny all;"});
  }
  static void TearDownTestSuite() {
    delete nginx_;
    delete folder_;
    nginx_ = nullptr;
    folder_ = nullptr;
  }
  void SetUp() override {
    ASSERT_EQ(stream_, "");
    ASSERT_TRUE(nginx_->ok()) << nginx_->ErrorLog();
  }
  static std::string Out(const std::string& name) { return folder_->out() + "/" + name + "/"; }
  static std::string Probe(const std::string& playlist) {
    return qje2e::CommandLine(
        "ffprobe -v error -allowed_extensions ALL -show_entries format=duration "
        "-of csv=p=0 '" +
        playlist + "' 2>&1");
  }
  static std::vector<std::string> Backups(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
      if (e.path().extension() == ".bak") out.push_back(e.path().string());
    }
    return out;
  }
  // Creates the task of the served master in out/<name>.
  static uint64_t Create(const std::string& name, size_t server = 0) {
    const HlsTaskParamTexts texts{nginx_->Url(server, "vod/master.m3u8"), folder_->out(), name};
    TAG_TASK_PARAM_HLS p = texts.Param();
    uint64_t id = 0;
    EXPECT_EQ(QJCreateHLSTask(&p, &id), 9000);
    return id;
  }

  // 1 when the engine's HLS task `id` is marked a play task, 0 when not,
  // -1 when there is no such HLS task.
  static int PlayMark(uint64_t id) {
    int mark = -2;
    EXPECT_EQ(DownloadLib::Instance().RunOnTaskManager([&](TaskManager& manager) {
      auto* task = dynamic_cast<HLSTask*>(manager.GetTaskById(id));
      mark = task == nullptr ? -1 : task->IsPlayTask() ? 1 : 0;
      return 9000;
    }),
              9000);
    return mark;
  }

  static qje2e::Folder* folder_;
  static qje2e::Nginx* nginx_;
  static std::string stream_;
};

qje2e::Folder* FrameworkHlsFormsEngineTest::folder_ = nullptr;
qje2e::Nginx* FrameworkHlsFormsEngineTest::nginx_ = nullptr;
std::string FrameworkHlsFormsEngineTest::stream_;

// A master's copy plays; one file per playlist (no backup copies), the
// variant under "video".
TEST_F(FrameworkHlsFormsEngineTest, MasterCopyPlaysWithOneFilePerPlaylist) {
  qje2e::Engine engine(folder_->path());
  ASSERT_TRUE(engine.started());
  const uint64_t id = Create("dl");
  EXPECT_EQ(PlayMark(id), 0) << "a download call's task";
  ASSERT_EQ(QJStartTask(id), 9000);
  ASSERT_EQ(p2sptest::StatusRecorder::Get().Wait(id, kWaitSeconds), 1);
  const double seconds = std::atof(Probe(Out("dl") + "index.m3u8").c_str());
  EXPECT_NEAR(seconds, 4.0, 0.5);
  EXPECT_TRUE(std::filesystem::exists(Out("dl") + "video/index.m3u8"));
  EXPECT_EQ(Backups(Out("dl")), std::vector<std::string>{});
  EXPECT_EQ(QJReleaseTask(id), 9000);
}

// A folder where the task's main playlist goes: the file worker's open
// fails and the task ends with 170015, fetching nothing.
TEST_F(FrameworkHlsFormsEngineTest, FailedOpenOnTheFileWorkerEndsTheTask) {
  qje2e::Engine engine(folder_->path());
  ASSERT_TRUE(engine.started());
  std::filesystem::create_directories(Out("blocked") + "index.m3u8");
  const std::string before = p2sptest::ReadFile(nginx_->Log(0));
  const uint64_t id = Create("blocked");
  ASSERT_EQ(QJStartTask(id), 9000);
  EXPECT_NE(p2sptest::StatusRecorder::Get().Wait(id, kWaitSeconds), 1);
  TAG_QJ_TASK_INFO_EX info{};
  ASSERT_EQ(QJGetTaskInfo(id, &info), 9000);
  EXPECT_EQ(info.nErrorCode, 170015);
  EXPECT_EQ(QJReleaseTask(id), 9000);
  EXPECT_EQ(p2sptest::ReadFile(nginx_->Log(0)), before) << "no request reached the origin";
}

// RUDoraTask with an HLS play URL: the task is marked a play task, and the
// play server's URL of the copy plays;
// a play URL without a playlist is refused and leaves the buffer empty.
TEST_F(FrameworkHlsFormsEngineTest, PlayRouteServesTheHlsCopy) {
  qje2e::Engine engine(folder_->path());
  ASSERT_TRUE(engine.started());
  const std::string playlist = nginx_->Url(0, "vod/master.m3u8");
  const std::string encoded = qje2e::CommandLine(
      "python3 -c 'import base64,sys; print(base64.b64encode(sys.argv[1].encode()).decode())' " +
      playlist);
  const std::string playUrl = "http://127.0.0.1:1/play?ur=" + encoded;
  const std::string path = folder_->out() + "/play";
  TAG_TASK_PARAM p{};
  p.szUrl = playUrl.c_str();
  p.nUrlLen = static_cast<uint32_t>(playUrl.size());
  p.szFilePath = path.c_str();
  p.nFilePathLen = static_cast<uint32_t>(path.size());
  char buffer[512];
  std::memset(buffer, 'x', sizeof buffer);
  uint64_t id = 0;
  ASSERT_EQ(RUDoraTask(&p, "trace-1", &id, buffer, 511), 9000);
  EXPECT_EQ(PlayMark(id), 1) << "the play route's task";
  const std::string url = buffer;
  EXPECT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
  ASSERT_EQ(p2sptest::StatusRecorder::Get().Wait(id, kWaitSeconds), 1);
  EXPECT_NEAR(std::atof(Probe(url).c_str()), 4.0, 0.5) << url;
  EXPECT_EQ(QJReleaseTask(id), 9000);

  const std::string bad = "http://127.0.0.1:1/play?ur=";
  p.szUrl = bad.c_str();
  p.nUrlLen = static_cast<uint32_t>(bad.size());
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(RUDoraTask(&p, "trace-2", &id, buffer, 511), 9112);
  EXPECT_EQ(buffer[0], '\0');
}

// With a proxy set before the start, every request goes through it: the
// origin answers only the proxy's address, and the proxy asks for its Basic
// login, which the address carries.
TEST_F(FrameworkHlsFormsEngineTest, ProxySetBeforeTheStartCarriesEveryFetch) {
  const std::string dir = folder_->path() + "/proxy";
  std::filesystem::create_directories(dir);
  const int port = FreeLoopbackPort();
  std::ofstream(dir + "/tinyproxy.conf")
      << "Port " << port << "\nListen 127.0.0.1\nBind 127.0.0.2\nTimeout 60\nMaxClients 50\n"
      << "LogLevel Connect\nLogFile \"" << dir << "/tinyproxy.log\"\nBasicAuth pu secret-pw\n";
  nettest::ChildServer proxy({"tinyproxy", "-d", "-c", dir + "/tinyproxy.conf"}, false);
  ASSERT_TRUE(WaitLoopbackListening(port));

  qje2e::Engine engine(folder_->path());
  ASSERT_TRUE(engine.started());
  struct Case {
    const char* name;
    std::string address;
    int event;  // 1 success, 3 failure
  };
  for (const Case& c : {Case{"direct", "", 3}, Case{"via proxy", "pu:secret-pw@127.0.0.1", 1}}) {
    SCOPED_TRACE(c.name);
    const uint64_t id = Create(std::string("proxy_") + (c.event == 1        ? "ok"
                                                        : c.address.empty() ? "direct"
                                                                            : "bad"),
                               1);
    if (!c.address.empty()) {
      ASSERT_EQ(QJSetHttpProxy(id, static_cast<uint16_t>(port), c.address.c_str(),
                               static_cast<uint32_t>(c.address.size())),
                9000);
    }
    ASSERT_EQ(QJStartTask(id), 9000);
    EXPECT_EQ(p2sptest::StatusRecorder::Get().Wait(id, kWaitSeconds), c.event);
    if (c.event == 1) {
      EXPECT_NEAR(std::atof(Probe(Out("proxy_ok") + "index.m3u8").c_str()), 4.0, 0.5);
    }
    EXPECT_EQ(QJReleaseTask(id), 9000);
  }
  const std::string log = p2sptest::ReadFile(dir + "/tinyproxy.log");
  const std::string origin = nginx_->Url(1, "");  // http://127.0.0.1:<port>/
  EXPECT_NE(log.find("CONNECT " + origin.substr(7, origin.size() - 8)), std::string::npos) << log;
}

}  // namespace
