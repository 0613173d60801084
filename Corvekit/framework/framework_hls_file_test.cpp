#include "Corvekit/framework/framework_hls_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Corvekit/framework/framework_hls_forms.h"
#include "data_manager/storage_test_util.h"
#include "hls_task/hls_task_playlists_test_util.h"
#include "utility/fs_test_util.h"
#include "utility/slog_capture.h"

namespace corvekit {
namespace {

const char kUrl[] = "http://h/v/index.m3u8";
const char kMedia[] =
    "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXTINF:4,\na.ts\n#EXTINF:2.5,\nb.ts\n#EXT-X-ENDLIST\n";
// kMedia as the local player reads it.
const char kLocalMedia[] =
    "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXT-X-MEDIA-SEQUENCE:0\n#EXT-X-PLAYLIST-TYPE:VOD\n"
    "#EXTINF:4,\nindex/0.ts\n#EXTINF:2.5,\nindex/1.ts\n#EXT-X-ENDLIST\n";

// The playlist side of a task on eng_main with the real file worker: the
// framework's forms open and write its files there.
class FrameworkHlsFileTest : public storage_test::StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    InstallFrameworkHlsForms();
  }
  void TearDown() override {
    On([this] { task_.reset(); });
    StorageTest::TearDown();
    RemoveFrameworkHlsForms();
  }
  std::string TaskDir() const { return dir_.Sub("task") + "/"; }
  // Creates the task and its main playlist's handler; the handler's open
  // answer is awaited.
  void StartMain() {
    On([this] {
      task_ = std::make_unique<OpenRecorder>(kUrl, TaskDir());
      ASSERT_EQ(task_->DownloadMainPlaylist(""), 0);
      EXPECT_FALSE(task_->Handler(kUrl)->IsOpened()) << "the open runs on the file worker";
    });
    WaitUntil([this] { return task_->opened + task_->finishes.size() > 0; });
  }
  // Counts the open notices.
  class OpenRecorder : public TestPlaylists {
   public:
    using TestPlaylists::TestPlaylists;
    void NotifyFileOpened(HLSFileHandler*) override { ++opened; }
    int opened = 0;
  };
  std::unique_ptr<OpenRecorder> task_;
  SLogCapture log_;
};

// Each way the file worker answers a handler of the framework's form, as
// the task sees it: the text at offset 0 of a fresh file; an open or a
// write that fails finishes the task once with 170015 or 170016 and logs
// the system's error text.
TEST_F(FrameworkHlsFileTest, OpenAndWriteAnswers) {
  struct Case {
    const char* name;
    std::function<void()> arrange;  // before the main playlist's handler
    bool deviceFull;
    std::vector<int32_t> finishes;
    const char* logged;  // "" when nothing failed
  };
  const std::vector<Case> cases = {
      {"a stale file is replaced by the written text",
       [&] { fs_test::WriteFile(TaskDir() + "index.m3u8", std::string(4096, 'x')); },
       false,
       {},
       ""},
      {"a folder in the file's place: the open fails",
       [&] { std::filesystem::create_directories(TaskDir() + "index.m3u8"); },
       false,
       {170015},
       "open data file failed, errno: "},
      {"a full device: the write fails", [] {}, true, {170016}, "write data file failed, errno: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(TaskDir());
    std::filesystem::create_directories(TaskDir());
    log_.Clear();
    io_.device_full = c.deviceFull;
    c.arrange();
    StartMain();
    bool opened = false;
    On([&] { opened = task_->opened == 1; });
    if (opened) {
      On([&] {
        EXPECT_TRUE(task_->Handler(kUrl)->IsOpened());
        ASSERT_TRUE(task_->Deliver(kUrl, kMedia));
      });
      // The write is under way until the worker answers.
      WaitUntil([&] {
        return !task_->finishes.empty() ||
               (!c.deviceFull && fs_test::ReadFile(TaskDir() + "index.m3u8") == kLocalMedia);
      });
    }
    On([&] {
      EXPECT_EQ(task_->finishes, c.finishes);
      if (c.finishes.empty()) {
        EXPECT_EQ(task_->started, std::vector<uint32_t>{3});
      }
    });
    if (c.finishes.empty()) {
      EXPECT_EQ(fs_test::ReadFile(TaskDir() + "index.m3u8"), kLocalMedia);
    }
    if (*c.logged != '\0') {
      EXPECT_EQ(log_.Count(c.logged), 1) << c.logged;
    }
    On([&] { task_.reset(); });
    io_.device_full = false;
  }
}

// A handler destroyed while its open and then its write are under way is
// told nothing, and the write's buffer goes back to the pool (ASan, the
// pool count in TearDown).
TEST_F(FrameworkHlsFileTest, HandlerGoneWhileTheWorkerRuns) {
  TestLatch started, release;
  io_.HoldNextOpen(&started, &release);
  On([this] {
    task_ = std::make_unique<OpenRecorder>(kUrl, TaskDir());
    ASSERT_EQ(task_->DownloadMainPlaylist(""), 0);
  });
  started.Wait();
  On([this] { task_->ReleaseFileHandle(); });
  release.Open();
  StartMain();
  On([this] { EXPECT_EQ(task_->opened, 1); });
  TestLatch writeStarted, writeRelease;
  io_.HoldNextWrite(&writeStarted, &writeRelease);
  On([this] { ASSERT_TRUE(task_->Deliver(kUrl, kMedia)); });
  writeStarted.Wait();
  On([this] { task_->ReleaseFileHandle(); });
  writeRelease.Open();
  WaitUntil([] { return qj_get_thread_task_memory_manager()->TaskCount() == 0; });
  On([this] { EXPECT_TRUE(task_->finishes.empty()); });
}

}  // namespace
}  // namespace corvekit
