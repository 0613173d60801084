#include "Corvekit/framework/framework_hls_forms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "hls_task/hls_task_playlists_test_util.h"
#include "utility/fs_test_util.h"
#include "utility/slog_capture.h"

namespace corvekit {
namespace {

using fs_test::ReadFile;

const char kMasterUrl[] = "http://h/m/master.m3u8";
const char kMaster[] =
    "#EXTM3U\n"
    "#EXT-X-SESSION-DATA:DATA-ID=\"com.x.title\",VALUE=\"Title\",URI=\"meta/Info.JSON\"\n"
    "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"Aud\",LANGUAGE=\"EN\",NAME=\"English\",DEFAULT=YES,"
    "URI=\"audio/en/prog.m3u8\"\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=300000,AUDIO=\"Aud\"\n"
    "hi/prog.m3u8\n"
    "#EXT-X-SESSION-KEY:METHOD=AES-128,URI=\"keys/Main.key\",KEYFORMAT=\"identity\"\n";
const char kShortMedia[] =
    "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXTINF:4,\na.ts\n#EXTINF:2.5,\nb.ts\n#EXT-X-ENDLIST\n";

class FrameworkHlsFormsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.ok());
    InstallFrameworkHlsForms();
    // The names and files of the form, written on this thread; the file
    // worker's open and write are framework_hls_file_test.cpp's.
    HLSFileHandlerForm form = HLSFileHandler::Form();
    form.makeStore = nullptr;
    HLSFileHandler::SetForm(form);
  }
  void TearDown() override { RemoveFrameworkHlsForms(); }
  std::string TaskDir() const { return tmp_.path() + "/task/"; }
  // Every file the task wrote, relative to the scratch folder.
  std::vector<std::string> Files() const { return FilesBelow(tmp_.path()); }
  fs_test::TempDir tmp_;
  SLogCapture log_;
};

// One file per playlist, no backup copies; renditions by group, language
// and name; session files straight in "data" and "key", lower-cased; a
// file left at a handler's path is gone once the handler opens.
TEST_F(FrameworkHlsFormsTest, OlderNamesAndOneFilePerPlaylist) {
  std::filesystem::create_directories(TaskDir() + "video");
  fs_test::WriteFile(TaskDir() + "video/prog.m3u8", "stale text of an earlier run");
  TestPlaylists task(kMasterUrl, TaskDir());
  ASSERT_EQ(task.DownloadMainPlaylist(""), 0);
  task.Deliver(kMasterUrl, kMaster);
  ASSERT_TRUE(task.finishes.empty()) << task.finishes[0];
  EXPECT_EQ(task.Paths(), (std::map<std::string, std::string>{
                              {kMasterUrl, "index.m3u8"},
                              {"http://h/m/hi/prog.m3u8", "video/prog.m3u8"},
                              {"http://h/m/audio/en/prog.m3u8", "aud/en/english/prog.m3u8"},
                              {"http://h/m/meta/Info.JSON", "data/info.json"},
                              {"http://h/m/keys/Main.key", "key/main.key"}}));
  EXPECT_FALSE(fs_test::Exists(TaskDir() + "video/prog.m3u8"));
  task.Deliver("http://h/m/meta/Info.JSON", "{}");
  task.Deliver("http://h/m/keys/Main.key", "0123456789abcdef");
  task.Deliver("http://h/m/hi/prog.m3u8", kShortMedia);
  task.Deliver("http://h/m/audio/en/prog.m3u8", kShortMedia);
  ASSERT_TRUE(task.finishes.empty()) << task.finishes[0];
  EXPECT_EQ(task.started, std::vector<uint32_t>{3});
  EXPECT_EQ(Files(), (std::vector<std::string>{"task/aud/en/english/prog.m3u8",
                                               "task/data/info.json", "task/index.m3u8",
                                               "task/key/main.key", "task/video/prog.m3u8"}));
  const std::string master = ReadFile(TaskDir() + "index.m3u8");
  EXPECT_NE(master.find("URI=\"aud/en/english/prog.m3u8\""), std::string::npos) << master;
  EXPECT_NE(master.find("URI=\"key/main.key\""), std::string::npos) << master;
}

TEST_F(FrameworkHlsFormsTest, HostileRenditionNamesStayInTheTaskFolder) {
  const std::string hostile =
      "#EXTM3U\n"
      "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"../..\",LANGUAGE=\"a/../../b\",NAME=\"../../../etc\","
      "URI=\"../../../../etc/evil.m3u8\"\n"
      "#EXT-X-SESSION-KEY:METHOD=AES-128,URI=\"../../../../../tmp/k%2f..%2fx.key\"\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=1,AUDIO=\"../..\"\n"
      "../../../v/../../x.m3u8\n";
  TestPlaylists task(kMasterUrl, TaskDir());
  ASSERT_EQ(task.DownloadMainPlaylist(""), 0);
  task.Deliver(kMasterUrl, hostile);
  ASSERT_TRUE(task.finishes.empty()) << task.finishes[0];
  for (const auto& [url, path] : task.Paths()) {
    task.Deliver(
        url, path.size() > 5 && path.compare(path.size() - 5, 5, ".m3u8") == 0 ? kShortMedia : "k");
  }
  ASSERT_TRUE(task.finishes.empty()) << task.finishes[0];
  for (const std::string& f : Files()) EXPECT_EQ(f.rfind("task/", 0), 0u) << f;
  EXPECT_EQ(task.Paths().size(), 4u);

  // A rendition naming ".." as a whole component is refused.
  TestPlaylists refused(kMasterUrl, TaskDir());
  ASSERT_EQ(refused.DownloadMainPlaylist(""), 0);
  refused.Deliver(kMasterUrl,
                  "#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"g\",NAME=\"..\",URI=\"a.m3u8\"\n"
                  "#EXT-X-STREAM-INF:BANDWIDTH=1,AUDIO=\"g\"\nv.m3u8\n");
  EXPECT_EQ(refused.finishes, std::vector<int32_t>{170008});
}

TEST_F(FrameworkHlsFormsTest, FolderThatCannotBeMadeFailsTheHandler) {
  fs_test::WriteFile(tmp_.path() + "/file", "x");
  TestPlaylists task(kMasterUrl, tmp_.path() + "/file/task/");
  EXPECT_EQ(task.DownloadMainPlaylist(""), 170008);
  EXPECT_EQ(log_.Count("mkdir failed, path:"), 1);
  EXPECT_EQ(log_.Count("open error, filename:"), 1);
}

}  // namespace
}  // namespace corvekit
