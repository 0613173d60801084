// Whole HLS downloads through the engine's C API (QJInit, QJCreateHLSTask,
// QJStartTask and the status callback) on the real engine threads, from
// nginx serving streams that ffmpeg makes at test time. The oracles are the
// served files themselves, ffprobe reading the local index.m3u8 from disk,
// and nginx's access log.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../../../bench/local_nginx.h"
#include "net_reactor/loopback_port.h"
#include "task_manager/download_lib.h"
#include "task_manager/download_main_thread.h"
#include "task_manager/hls_task.h"
#include "task_manager/p2sp_task_test_util.h"
#include "task_manager/qj_download_lib.h"
#include "task_manager/qj_param_texts.h"
#include "task_manager/task_manager.h"
#include "utility/fs_test_util.h"

namespace {

using fs_test::ReadFile;
using p2sptest::StatusRecorder;

const int kWaitSeconds = getenv("HLS_WAIT") ? atoi(getenv("HLS_WAIT")) : 240;

std::string RunShell(const std::string& cmd) {
  std::string out;
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (p == nullptr) return "popen failed";
  std::array<char, 512> buf;
  while (fgets(buf.data(), buf.size(), p) != nullptr) out += buf.data();
  const int rc = pclose(p);
  if (rc != 0) out += "exit " + std::to_string(rc);
  return out;
}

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
    char tmpl[] = "/tmp/hls_dl_XXXXXX";
    dir_ = new std::string(mkdtemp(tmpl));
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
    std::ofstream(*www_ + "/keyinfo")
        << "../enc.key\n" << *www_ << "/enc.key\n00112233445566778899aabbccddeeff\n";
    port_ = FreeLoopbackPort();
    nginx_ = StartLocalNginx(*www_, port_, "access_log " + *dir_ + "/access.log plain;",
                             "log_format plain '$request_uri $status';");
    ASSERT_GT(nginx_, 0) << ReadFile(*www_ + "/error.log");
    DownloadMainThread::SetSeams(DownloadMainThread::Seams{});
    texts_ = new InitTexts(*dir_);
    TAG_QJ_DOWNLOAD_LIB_INIT_PARAM p = texts_->Param();
    ASSERT_EQ(QJInit(&p), 9000);
    QJSetTaskStatusCallback(&StatusRecorder::Callback);
  }
  static void TearDownTestSuite() {
    while (QJUnInit() == 9000) {
    }
    StatusRecorder::Get().Clear();
    StopLocalNginx(nginx_);
    delete texts_;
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
    return RunShell("cd " + dir + " && ffmpeg -v error -i ../src.mp4 -f hls -hls_time 1 "
                    "-hls_list_size 0 -hls_playlist_type vod " + options + " " + playlist);
  }
  static std::string Url(const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + path;
  }

  uint64_t Create(const std::string& url, const std::string& name, uint64_t bandwidth = 0,
                  uint32_t mode = 0, int32_t expect = 9000) {
    const std::string out = *dir_ + "/out";
    TAG_TASK_PARAM_HLS p{};
    p.nCreateMode = mode;
    p.nMaxConcurrent = 3;
    p.nBandwidth = bandwidth;
    p.szUrl = url.c_str();
    p.nUrlLen = static_cast<uint32_t>(url.size());
    p.szFilePath = out.c_str();
    p.nFilePathLen = static_cast<uint32_t>(out.size());
    p.szFileName = name.c_str();
    p.nFileNameLen = static_cast<uint32_t>(name.size());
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
  static std::string Probe(const std::string& playlist) {
    return RunShell("ffprobe -v error -allowed_extensions ALL -show_entries format=duration "
                    "-of csv=p=0 " + playlist);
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
  static InitTexts* texts_;
};

std::string* HLSDownloadTest::dir_ = nullptr;
std::string* HLSDownloadTest::www_ = nullptr;
int HLSDownloadTest::port_ = 0;
pid_t HLSDownloadTest::nginx_ = -1;
InitTexts* HLSDownloadTest::texts_ = nullptr;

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
  }
}

}  // namespace
