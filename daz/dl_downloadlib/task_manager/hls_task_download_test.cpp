// Whole HLS downloads through the engine's C API (QJInit, QJCreateHLSTask,
// QJStartTask and the status callback) on the real engine threads, from
// nginx serving streams that ffmpeg makes at test time. The oracles are the
// served files themselves, ffprobe reading the local index.m3u8 from disk,
// and nginx's access log.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../../../bench/local_nginx.h"
#include "hub_client/fake_hub_test_util.h"
#include "net_reactor/loopback_port.h"
#include "net_reactor/net_test_util.h"
#include "task_manager/download_lib.h"
#include "task_manager/download_main_thread.h"
#include "task_manager/hls_task.h"
#include "hls_task/hls_task_playlists_test_util.h"
#include "task_manager/p2sp_task_test_util.h"
#include "task_manager/qj_download_lib.h"
#include "task_manager/qj_param_texts.h"
#include "task_manager/task_manager.h"
#include "utility/setting.h"
#include "utility/fs_test_util.h"
#include "utility/singleton_ex.h"

namespace {

using fs_test::ReadFile;
using p2sptest::StatusRecorder;

const int kWaitSeconds = getenv("HLS_WAIT") ? atoi(getenv("HLS_WAIT")) : 240;

double Seconds(const std::string& report) { return std::atof(report.c_str()); }

// The lines of a playlist that name files, in order.
std::vector<std::string> UriLines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] != '#') out.push_back(line);
  }
  return out;
}

class HLSDownloadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "hls_dl_XXXXXX").string();
    dir_ = new std::string(mkdtemp(tmpl.data()));
    namespace fs = std::filesystem;
    fs::permissions(*dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    www_ = new std::string(*dir_ + "/www");
    fs::create_directories(*www_);
    ASSERT_EQ(RunShell("ffmpeg -v error -f lavfi -i testsrc=size=96x64:rate=10 -f lavfi "
                       "-i sine=frequency=440 -t 4 -c:v libx264 -g 10 -c:a aac -shortest " +
                       *www_ + "/src.mp4"),
              "");
    std::ofstream(*www_ + "/enc.key", std::ios::binary) << "0123456789abcdef";
    std::ofstream(*www_ + "/keyinfo") << "../enc.key\n"
                                      << *www_ << "/enc.key\n00112233445566778899aabbccddeeff\n";
    nginx_ = StartLocalNginxOnFreePort(*www_, port_,
                                       "access_log " + *dir_ +
                                           "/access.log plain; "
                                           "location /slow/ { limit_rate 6k; } "
                                           "location /throttled/ { limit_rate 100k; }",
                                       "log_format plain '$request_uri $status';");
    ASSERT_GT(nginx_, 0) << ReadFile(*www_ + "/error.log");
    engine_ = new p2sptest::SuiteEngine(*dir_);
    ASSERT_TRUE(engine_->ok());
  }
  static void TearDownTestSuite() {
    delete engine_;
    engine_ = nullptr;
    StopLocalNginx(nginx_);
    if (getenv("HLS_KEEP") == nullptr) std::filesystem::remove_all(*dir_);
    delete dir_;
    delete www_;
  }

  // Makes the stream into www/<name>/ with the extra ffmpeg options.
  static std::string MakeStream(const std::string& name, const std::string& options,
                                const std::string& playlist = "index.m3u8") {
    const std::string dir = *www_ + "/" + name;
    if (std::filesystem::exists(dir)) return "";
    std::filesystem::create_directories(dir);
    return RunShell("cd " + dir +
                    " && ffmpeg -v error -i ../src.mp4 -f hls -hls_time 1 "
                    "-hls_list_size 0 -hls_playlist_type vod " +
                    options + " " + playlist);
  }
  static std::string Url(const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + path;
  }

  uint64_t Create(const std::string& url, const std::string& name, uint64_t bandwidth = 0,
                  uint32_t mode = 0, int32_t expect = 9000) {
    const HlsTaskParamTexts texts{url, *dir_ + "/out", name, bandwidth, mode};
    TAG_TASK_PARAM_HLS p = texts.Param();
    uint64_t id = 0;
    EXPECT_EQ(QJCreateHLSTask(&p, &id), expect);
    return id;
  }
  int32_t RunToEnd(uint64_t id) {
    const int32_t started = QJStartTask(id);
    EXPECT_EQ(started, 9000);
    return started == 9000 ? StatusRecorder::Get().Wait(id, kWaitSeconds) : 0;
  }
  static std::string Local(const std::string& name) { return *dir_ + "/out/" + name + "/"; }
  // The play server's URL of the local playlist at `path`, in *url.
  static void PlayUrl(const std::string& path, std::string* url) {
    std::string buf(1024, '\0');
    ASSERT_EQ(QJGetLocalUrl(path.c_str(), static_cast<int32_t>(path.size()), buf.data(),
                            static_cast<int32_t>(buf.size())),
              9000);
    *url = buf.c_str();
  }
  static std::string Probe(const std::string& playlist) {
    return RunShell(
        "ffprobe -v error -allowed_extensions ALL -show_entries format=duration "
        "-of csv=p=0 " +
        playlist);
  }
  // mpv plays the local copy to its end ("" when it did, else its output),
  // as fast as it decodes: the null audio output untimed too, or it plays
  // the sound in real time.
  static std::string PlayToEnd(const std::string& playlist) {
    const std::string out = RunShell(
        "mpv --no-config --vo=null --ao=null --untimed --ao-null-untimed "
        "--demuxer-lavf-o=allowed_extensions=ALL '" +
        playlist + "'");
    return out.find("(End of file)") != std::string::npos && out.find("exit ") == std::string::npos
               ? std::string()
               : out;
  }
  // Every segment named by the served media playlist equals the local file
  // in the same place of the local playlist.
  static void ExpectSameSegments(const std::string& served, const std::string& local) {
    const std::vector<std::string> a = UriLines(ReadFile(served));
    const std::vector<std::string> b = UriLines(ReadFile(local));
    ASSERT_EQ(a.size(), b.size()) << local;
    const std::string servedDir = served.substr(0, served.rfind('/') + 1);
    const std::string localDir = local.substr(0, local.rfind('/') + 1);
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(ReadFile(servedDir + a[i]), ReadFile(localDir + b[i])) << b[i];
    }
  }

  static std::string* dir_;
  static std::string* www_;
  static int port_;
  static pid_t nginx_;
  static p2sptest::SuiteEngine* engine_;
};

std::string* HLSDownloadTest::dir_ = nullptr;
std::string* HLSDownloadTest::www_ = nullptr;
int HLSDownloadTest::port_ = 0;
pid_t HLSDownloadTest::nginx_ = -1;
p2sptest::SuiteEngine* HLSDownloadTest::engine_ = nullptr;

TEST_F(HLSDownloadTest, MediaPlaylistsOfEveryKindBecomePlayableLocalCopies) {
  struct Case {
    const char* name;
    std::string options;
  } cases[] = {
      {"plain", "-c copy"},
      {"aes128", "-c copy -hls_key_info_file ../keyinfo"},
      {"fmp4", "-c copy -hls_segment_type fmp4"},
      {"single", "-c copy -hls_flags single_file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(MakeStream(c.name, c.options), "");
    const uint64_t id = Create(Url(std::string(c.name) + "/index.m3u8"), c.name);
    const int32_t event = RunToEnd(id);
    TAG_QJ_TASK_INFO_EX info{};
    info.nLength = sizeof(info);
    ASSERT_EQ(QJGetTaskInfo(id, &info), 9000);
    ASSERT_EQ(event, 1) << "error " << info.nErrorCode;
    EXPECT_EQ(info.nTaskStatus, 2u);
    EXPECT_EQ(info.nDownloadedFileCount, info.nTotalFileCount);
    EXPECT_EQ(QJReleaseTask(id), 9000);
    const std::string local = Local(c.name);
    if (std::string(c.name) != "single") {
      ExpectSameSegments(*www_ + "/" + c.name + "/index.m3u8", local + "index.m3u8");
    } else {
      // The byte ranges follow one another: the local pieces make the
      // served file again.
      std::string joined;
      for (const std::string& piece : UriLines(ReadFile(local + "index.m3u8"))) {
        joined += ReadFile(local + piece);
      }
      EXPECT_EQ(joined, ReadFile(*www_ + "/single/index.ts"));
    }
    EXPECT_FALSE(std::filesystem::exists(local + "hls.cfg"));
    EXPECT_NEAR(Seconds(Probe(local + "index.m3u8")),
                Seconds(Probe(*www_ + "/" + c.name + "/index.m3u8")), 0.2);
    EXPECT_EQ(PlayToEnd(local + "index.m3u8"), "");
  }
}

// With an index hub configured (the python3 fake hub, by address) the task
// records the hub's answer instead of a query it could not send.
TEST_F(HLSDownloadTest, TheIndexQueryGetsTheHubsAnswer) {
  FakeHub hub;
  ASSERT_NE(hub.port(), 0);
  Json::Value script;
  script["answers"]["2021"]["gcid"] = std::string(40, 'a');
  hub.Script(script);
  auto hubSetting = [](const std::string& host, int port) {
    return DownloadLib::Instance().Run([host, port] {
      Setting* s = SingletonEx<Setting>::GetInstance();
      if (s == nullptr) return 1;
      s->ChangeDocument([&](Json::Value& doc) {
        doc["content"]["server"]["query_res_info_host"] = host;
        doc["content"]["server"]["query_res_info_port"] = port;
        return 0;
      });
      return 9000;
    });
  };
  ASSERT_EQ(hubSetting("127.0.0.1", hub.port()), 9000);
  ASSERT_EQ(MakeStream("indexed", "-c copy"), "");
  const uint64_t id = Create(Url("indexed/index.m3u8"), "indexed");
  const int32_t event = RunToEnd(id);
  EXPECT_EQ(event, 1);
  // The answer may land after the last segment: wait for it.
  TAG_QJ_TASK_INFO_EX info{};
  for (int i = 0; i < 3000; ++i) {
    info = TAG_QJ_TASK_INFO_EX{};
    info.nLength = sizeof(info);
    ASSERT_EQ(QJGetTaskInfo(id, &info), 9000);
    if (info.nQueryIndexStatus != 1) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(info.nQueryIndexStatus, 2) << "answered";
  EXPECT_EQ(QJReleaseTask(id), 9000);
  ASSERT_EQ(hubSetting("", 80), 9000);
  ASSERT_EQ(hub.Requests().size(), 1u);
}

// The quality wanted: level 0 the highest variant, level 3 the lowest of
// three, or the bandwidth a variant announces.
TEST_F(HLSDownloadTest, MasterPlaylistVariantChoice) {
  ASSERT_EQ(MakeStream("master",
                       "-map 0:v -map 0:v -map 0:v -map 0:a -c:v libx264 -c:a aac -b:v:0 300k "
                       "-b:v:1 200k -b:v:2 100k -master_pl_name master.m3u8 -var_stream_map "
                       "\"v:0,agroup:aud v:1,agroup:aud v:2,agroup:aud "
                       "a:0,agroup:aud,default:yes,language:en\"",
                       "out_%v.m3u8"),
            "");
  const std::string master = ReadFile(*www_ + "/master/master.m3u8");
  std::smatch m;
  std::vector<uint64_t> bandwidths;
  for (auto it = master.cbegin();
       std::regex_search(it, master.cend(), m, std::regex("BANDWIDTH=(\\d+)"));
       it = m.suffix().first) {
    bandwidths.push_back(std::stoull(m[1]));
  }
  ASSERT_EQ(bandwidths.size(), 3u) << master;
  struct Case {
    const char* name;
    uint64_t wanted;
    const char* variant;
  } cases[] = {
      {"level0", 0, "out_0"}, {"level3", 3, "out_2"}, {"bybandwidth", bandwidths[1], "out_1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t id = Create(Url("master/master.m3u8"), c.name, c.wanted);
    ASSERT_EQ(RunToEnd(id), 1);
    EXPECT_EQ(QJReleaseTask(id), 9000);
    const std::string local = Local(c.name);
    const std::string index = ReadFile(local + "index.m3u8");
    EXPECT_NE(index.find(std::string("video/") + c.variant + ".m3u8"), std::string::npos) << index;
    for (const char* other : {"out_0", "out_1", "out_2"}) {
      if (std::string(other) != c.variant) {
        EXPECT_EQ(index.find(other), std::string::npos) << index;
      }
    }
    ExpectSameSegments(*www_ + "/master/" + c.variant + ".m3u8",
                       local + "video/" + c.variant + ".m3u8");
    ExpectSameSegments(*www_ + "/master/out_3.m3u8", local + "audio/group_aud/en/out_3.m3u8");
    EXPECT_FALSE(std::filesystem::exists(local + "hls.cfg"));
    EXPECT_NEAR(Seconds(Probe(local + "index.m3u8")), 4.0, 0.5);
    EXPECT_EQ(PlayToEnd(local + "index.m3u8"), "");
  }
}

// A segment the server never gives is started 17 times and then given up;
// the task fails with 170017 and the other files are there.
TEST_F(HLSDownloadTest, SegmentThatAlwaysFailsEndsTheTaskWith170017) {
  ASSERT_EQ(MakeStream("plain", "-c copy"), "");
  const std::string log = *dir_ + "/fault.log";
  // The server binds a port the system chooses and prints it: no other
  // program can take it between a choice and the bind.
  const std::string script =
      "import http.server, sys\n"
      "class H(http.server.SimpleHTTPRequestHandler):\n"
      "    def do_GET(self):\n"
      "        if self.path.endswith('index2.ts'):\n"
      "            open(sys.argv[2], 'a').write(self.path + '\\n')\n"
      "            self.send_error(404)\n"
      "            return\n"
      "        super().do_GET()\n"
      "    def log_message(self, *a):\n"
      "        pass\n"
      "s = http.server.ThreadingHTTPServer(('127.0.0.1', 0),\n"
      "    lambda *a: H(*a, directory=sys.argv[1]))\n"
      "print(s.server_address[1], flush=True)\n"
      "s.serve_forever()\n";
  std::ofstream(*dir_ + "/fault.py") << script;
  auto server = std::make_unique<nettest::ChildServer>(
      std::vector<std::string>{"python3", *dir_ + "/fault.py", *www_, log});
  ASSERT_NE(server->port(), 0);
  const std::string portText = std::to_string(server->port());
  const std::string url = "http://127.0.0.1:" + portText + "/plain/index.m3u8";
  const uint64_t id = Create(url, "faulty");
  const int32_t event = RunToEnd(id);
  TAG_QJ_TASK_INFO_EX info{};
  info.nLength = sizeof(info);
  ASSERT_EQ(QJGetTaskInfo(id, &info), 9000);
  server.reset();
  EXPECT_EQ(event, 3);
  EXPECT_EQ(info.nErrorCode, 170017);
  EXPECT_EQ(info.nTotalFileCount, 4u);
  EXPECT_EQ(info.nDownloadedFileCount, 3u);
  EXPECT_EQ(QJReleaseTask(id), 9000);
  // 17 starts (the first and 16 restarts); the origin may confirm a
  // missing file once within a start.
  const size_t asked = UriLines(ReadFile(log)).size();
  EXPECT_TRUE(asked == 17u || asked == 34u) << asked;
  EXPECT_TRUE(std::filesystem::exists(Local("faulty") + "hls.cfg"));
  EXPECT_FALSE(std::filesystem::exists(Local("faulty") + "index/2.ts"));
  EXPECT_TRUE(std::filesystem::exists(Local("faulty") + "index/3.ts"));
}

TEST_F(HLSDownloadTest, OnlyHttpAddressesMakeTasks) {
  Create("ftp://127.0.0.1/plain/index.m3u8", "ftp", 0, 0, 9113);
  Create("file:///etc/passwd", "file", 0, 0, 9113);
  TAG_TASK_PARAM_HLS p{};
  EXPECT_EQ(QJCreateHLSTask(&p, nullptr), 9112);
}

// The finished copy read through the engine's loopback play server.
TEST_F(HLSDownloadTest, LocalCopyPlaysThroughThePlayServer) {
  ASSERT_EQ(MakeStream("plain", "-c copy"), "");
  const uint64_t id = Create(Url("plain/index.m3u8"), "served");
  ASSERT_EQ(RunToEnd(id), 1);
  EXPECT_EQ(QJReleaseTask(id), 9000);
  const std::string path = Local("served") + "index.m3u8";
  std::string url;
  ASSERT_NO_FATAL_FAILURE(PlayUrl(path, &url));
  EXPECT_NEAR(
      Seconds(RunShell("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + url + "'")),
      4.0, 0.5)
      << url;
}

// At umask 000 an encrypted stream's task folder and every folder in it are
// its user's alone, and so are the key, the segments and the playlists;
// the play URL serves what the playlists name and not a file put beside
// them.
TEST_F(HLSDownloadTest, TaskFolderIsPrivateAtUmask000AndServesOnlyItsOwnFiles) {
  ASSERT_EQ(MakeStream("aes128", "-c copy -hls_key_info_file ../keyinfo"), "");
  const mode_t before = ::umask(0);
  const uint64_t id = Create(Url("aes128/index.m3u8"), "private");
  const int32_t event = RunToEnd(id);
  ::umask(before);
  ASSERT_EQ(event, 1);
  EXPECT_EQ(QJReleaseTask(id), 9000);
  const std::string local = Local("private");
  ASSERT_TRUE(std::filesystem::exists(local + "index/0.key"));
  size_t folders = 0, files = 0;
  auto modeOf = [](const std::filesystem::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777u;
  };
  EXPECT_EQ(modeOf(local), 0700u) << local;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(local)) {
    SCOPED_TRACE(entry.path().string());
    if (entry.is_directory()) {
      ++folders;
      EXPECT_EQ(modeOf(entry.path()), 0700u);
    } else {
      ++files;
      EXPECT_EQ(modeOf(entry.path()), 0600u);
    }
  }
  EXPECT_GE(folders, 1u);
  EXPECT_GE(files, 6u);

  std::ofstream(local + "notes.txt") << "planted";
  std::ofstream(local + "index/notes.ts") << "planted";
  const std::string path = local + "index.m3u8";
  std::string url;
  ASSERT_NO_FATAL_FAILURE(PlayUrl(path, &url));
  const std::string base = url.substr(0, url.rfind('/') + 1);
  auto status = [](const std::string& u) {
    return RunShell("curl -s -o /dev/null -w '%{http_code}' '" + u + "'");
  };
  EXPECT_EQ(status(url), "200");
  EXPECT_EQ(status(base + "index/0.key"), "200");
  EXPECT_EQ(status(base + "index/0.ts"), "200");
  EXPECT_EQ(status(base + "notes.txt"), "404");
  EXPECT_EQ(status(base + "index/notes.ts"), "404");
  EXPECT_EQ(status(base + "index.m3u8.bak"), "404");
}

// A player started on the play URL while the task is still on its first
// segment (the origin sends 100 KiB/s): the segments it asks for wait for
// their data instead of failing, and ffprobe and mpv both play.
TEST_F(HLSDownloadTest, PlaysThroughThePlayServerWhileItDownloads) {
  const std::string dir = *www_ + "/throttled";
  if (!std::filesystem::exists(dir)) {
    std::filesystem::create_directories(dir);
    // Two segments of about 300 KB: about three seconds each at that rate.
    ASSERT_EQ(RunShell("cd " + dir +
                       " && ffmpeg -v error -f lavfi -i testsrc=size=320x240:rate=25 "
                       "-f lavfi -i sine=frequency=440 -t 4 -c:v libx264 -g 25 -b:v 1200k "
                       "-minrate 1200k -maxrate 1200k -bufsize 600k -x264-params nal-hrd=cbr "
                       "-c:a aac -shortest -f hls -hls_time 2 -hls_list_size 0 "
                       "-hls_playlist_type vod index.m3u8"),
              "");
  }
  const uint64_t id = Create(Url("throttled/index.m3u8"), "early");
  ASSERT_EQ(QJStartTask(id), 9000);
  const std::string local = Local("early");
  // The local playlist is written before any segment is fetched.
  for (int i = 0; i < 2000 && !std::filesystem::exists(local + "index.m3u8"); ++i) usleep(5000);
  ASSERT_TRUE(std::filesystem::exists(local + "index.m3u8"));
  const std::vector<std::string> listed = UriLines(ReadFile(local + "index.m3u8"));
  ASSERT_EQ(listed.size(), 2u);
  const std::string path = local + "index.m3u8";
  std::string url;
  ASSERT_NO_FATAL_FAILURE(PlayUrl(path, &url));
  // Both players start before the first segment is whole.
  ASSERT_FALSE(std::filesystem::exists(local + listed[0]));
  std::string probe, play;
  std::thread prober([&] {
    probe = RunShell("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + url + "'");
  });
  std::thread player([&] {
    play = RunShell("mpv --no-config --vo=null --ao=null --untimed --frames=60 '" + url + "'");
  });
  prober.join();
  player.join();
  EXPECT_NEAR(Seconds(probe), 4.0, 0.5) << probe;
  EXPECT_NE(play.find("(End of file)"), std::string::npos) << play;
  EXPECT_EQ(play.find("exit "), std::string::npos) << play;
  EXPECT_EQ(StatusRecorder::Get().Wait(id, kWaitSeconds), 1);
  EXPECT_EQ(QJReleaseTask(id), 9000);
}

// The child of the crash test: its own engine downloads the stream named
// by the environment until the parent kills it.
TEST(HLSCrashChild, Run) {
  const char* url = getenv("HLS_CHILD_URL");
  if (url == nullptr) GTEST_SKIP() << "only as the crash test's child";
  const std::string dir = getenv("HLS_CHILD_DIR");
  const std::string path = getenv("HLS_CHILD_PATH");
  const std::string name = getenv("HLS_CHILD_NAME");
  DownloadMainThread::SetSeams(DownloadMainThread::Seams{});
  InitTexts texts(dir);
  TAG_QJ_DOWNLOAD_LIB_INIT_PARAM p = texts.Param();
  ASSERT_EQ(QJInit(&p), 9000);
  const HlsTaskParamTexts task{url, path, name};
  TAG_TASK_PARAM_HLS param = task.Param();
  uint64_t id = 0;
  ASSERT_EQ(QJCreateHLSTask(&param, &id), 9000);
  ASSERT_EQ(QJStartTask(id), 9000);
  sleep(600);
}

// kill -9 of a process in the middle of an HLS download; the next task on
// the same folder in continue mode resumes from "hls.cfg", does not fetch
// the finished segments again and ends with a playable copy.
TEST_F(HLSDownloadTest, ContinuesAfterTheProcessWasKilled) {
  ASSERT_EQ(MakeStream("slow", "-c:v libx264 -g 2 -c:a aac -hls_time 0.25"), "");
  const std::vector<std::string> served = UriLines(ReadFile(*www_ + "/slow/index.m3u8"));
  ASSERT_GE(served.size(), 10u);
  const std::string childDir = *dir_ + "/child";
  std::filesystem::create_directories(childDir);
  const std::string local = Local("crash");
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  env.push_back("HLS_CHILD_URL=" + Url("slow/index.m3u8"));
  env.push_back("HLS_CHILD_DIR=" + childDir);
  env.push_back("HLS_CHILD_PATH=" + *dir_ + "/out");
  env.push_back("HLS_CHILD_NAME=crash");
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  char filter[] = "--gtest_filter=HLSCrashChild.Run";
  char* argv[] = {self.data(), filter, nullptr};
  pid_t child = -1;
  ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  // Some segments finished, not all.
  auto finished = [&] {
    std::vector<size_t> done;
    for (size_t i = 0; i < served.size(); ++i) {
      if (std::filesystem::exists(local + "index/" + std::to_string(i) + ".ts")) done.push_back(i);
    }
    return done;
  };
  for (int i = 0; i < 600 && finished().size() < 3; ++i) usleep(50 * 1000);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  const std::vector<size_t> before = finished();
  ASSERT_GE(before.size(), 3u);
  ASSERT_LT(before.size(), served.size()) << "the download ended before the kill";
  ASSERT_TRUE(std::filesystem::exists(local + "hls.cfg"));
  // What a kill inside a save of the resume file or of a playlist leaves.
  const std::vector<std::string> temporaries = {"hls.cfg.Kx81Qa", "index.m3u8.p0LmN2",
                                                "index.m3u8.bak.Zz9Yy8"};
  for (const std::string& t : temporaries) std::ofstream(local + t) << "{";
  const size_t logMark = ReadFile(*dir_ + "/access.log").size();

  const uint64_t id = Create(Url("slow/index.m3u8"), "crash", 0, 1);
  const int32_t event = RunToEnd(id);
  TAG_QJ_TASK_INFO_EX info{};
  info.nLength = sizeof(info);
  ASSERT_EQ(QJGetTaskInfo(id, &info), 9000);
  ASSERT_EQ(event, 1) << "error " << info.nErrorCode;
  EXPECT_EQ(info.nTotalFileCount, served.size());
  EXPECT_EQ(QJReleaseTask(id), 9000);
  const std::string after = ReadFile(*dir_ + "/access.log").substr(logMark);
  for (size_t i : before) {
    EXPECT_EQ(after.find("/slow/" + served[i] + " "), std::string::npos) << served[i] << " again";
  }
  ExpectSameSegments(*www_ + "/slow/index.m3u8", local + "index.m3u8");
  EXPECT_FALSE(std::filesystem::exists(local + "hls.cfg"));
  for (const std::string& t : temporaries) EXPECT_FALSE(std::filesystem::exists(local + t)) << t;
  EXPECT_NEAR(Seconds(Probe(local + "index.m3u8")), Seconds(Probe(*www_ + "/slow/index.m3u8")),
              0.3);
}

}  // namespace
