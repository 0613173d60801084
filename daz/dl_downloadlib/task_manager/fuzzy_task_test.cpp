// The fuzzy task: the URL's kind, and whole downloads through the real
// engine against nginx serving an ffmpeg-made HLS stream, including the
// switches between a plain download and an HLS one.
#include "task_manager/fuzzy_task.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "utility/setting.h"
#include "task_manager/composite_task_test_util.h"
#include "task_manager/download_lib.h"
#include "hls_task/hls_task_playlists_test_util.h"
#include "task_manager/qj_engine_test_util.h"
#include "task_manager/task_manager.h"
#include "utility/fs_test_util.h"
#include "utility/singleton_ex.h"

namespace {

TEST(FuzzyTaskTest, UrlKinds) {
  const struct {
    const char* url;
    int32_t type;
  } cases[] = {{"http://h/a/Index.M3U8", 16},
               {"https://h/live.m3u8?token=1", 16},
               {"https://h/x.m3u8.mp4", 1},
               {"https://h/film.mp4", 1},
               {"ftp://h/a.bin", 1},
               {"rtmp://h/live.m3u8", 0},
               {"rtmp://h/a.mp4", 0},
               {"sbase64://QUFodHRwOi8vaC9hL2luZGV4Lm0zdThaWg==", 16},  // wraps .../index.m3u8
               {"sbase64://@@@", 0},
               {"", 0}};
  // The kind hangs on the end of the path and on the scheme. Case and a query after .m3u8 make no
  // difference, while .m3u8 in the middle of a name (x.m3u8.mp4) stays a plain file. An rtmp
  // address gives 0 even when its path ends in .m3u8, and so does a wrapped text that cannot be
  // decoded.
  for (const auto& c : cases) EXPECT_EQ(FuzzyTask::GetTaskTypeFromUrl(c.url), c.type) << c.url;
}

TEST(FuzzyTaskTest, BeforeAnySubTaskKeepsTokenAndResources) {
  FuzzyTask task(7);
  TAG_QJ_TASK_INFO_EX info{};
  // The stale 99 proves that the call resets the caller's structure even when there is no sub-task
  // to ask.
  info.nFileSize = 99;
  EXPECT_EQ(task.GetTaskInfo(&info), 9000);
  EXPECT_EQ(info.nLength, 224u);
  EXPECT_EQ(info.nFileSize, 0u);
  EXPECT_EQ(task.GetTaskInfo(nullptr), 9112);
  // Without a sub-task the token and the resource are accepted and kept aside; a stop or start is
  // refused, since no kind was chosen by a URL.
  TAG_ACCELERATE_TOKEN_PARAM token{1, "tok", 3, 0};
  EXPECT_EQ(task.SetAccelerateToken(&token, 0), 9000);
  EXPECT_TRUE(task.HasDelayedToken());
  EXPECT_EQ(task.AddServerResource("http://m/a", "", "", 0, 0, 2, 0), 9000);
  EXPECT_EQ(task.DelayedCount(), 1u);
  EXPECT_EQ(task.StopTask(0), 9107);
  EXPECT_EQ(task.StartTask(), 9121);  // no kind set
}

// A server that accepts connections and never answers.
class SilentServer {
 public:
  SilentServer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    // The address was bound with port 0, so the kernel picked a free port; it can be read back
    // only after bind.
    port_ = ntohs(a.sin_port);
    // Nothing calls accept. The kernel completes the handshakes within the backlog by itself, so a
    // client connects, sends its request and then waits for an answer.
    listen(fd_, 16);
  }
  ~SilentServer() { close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Tests drive the engine from their own thread. Whatever touches a FuzzyTask goes through OnTask
// or Main, which run it on the engine thread, and waiting is done by polling from outside so that
// the engine loop stays free.
class FuzzyEngineTest : public NginxEngineTest {
 protected:
  FuzzyEngineTest() : NginxEngineTest("0", "$request_uri $status") {}
  void SetUp() override {
    NginxEngineTest::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function, so it has to be asked for
    // here before the server's folder is used.
    if (HasFatalFailure()) return;
    // At 10 frames a second, -g 10 puts a key frame at each second, which lets -hls_time 1 cut
    // there: 3 seconds give index0.ts to index2.ts.
    ASSERT_EQ(RunShell("cd " + www_ +
                       " && mkdir s && cd s && ffmpeg -v error -f lavfi -i "
                       "testsrc=size=96x64:rate=10 -t 3 -c:v libx264 -g 10 -f hls -hls_time 1 "
                       "-hls_list_size 0 -hls_playlist_type vod index.m3u8"),
              "");
    // Lies next to the targets of all downloads; TearDown checks that no switch between kinds
    // removed it.
    fs_test::WriteFile(out_ + "/beside.txt", "keep");
  }
  void TearDown() override {
    NginxEngineTest::TearDown();
    // Whatever a switch removed, the folder's other files stay.
    EXPECT_EQ(fs_test::ReadFile(out_ + "/beside.txt"), "keep");
  }

  // The stream's playlist padded with comment lines to `size` bytes.
  void WritePaddedPlaylist(const std::string& name, size_t size) {
    std::string text = fs_test::ReadFile(www_ + "/s/index.m3u8");
    while (text.size() < size) {
      const size_t line = std::min<size_t>(1000, size - text.size());
      // A comment line needs two bytes, '#' and the newline, so a single missing byte is filled
      // with a bare newline; line - 2 would wrap around there. With 2500 bytes missing the loop
      // adds lines of 1000, 1000 and 500 bytes, which hits the size exactly.
      text += line == 1 ? std::string("\n") : "#" + std::string(line - 2, 'x') + "\n";
    }
    fs_test::WriteFile(www_ + "/s/" + name, text);
  }
  // Callers capture their locals by reference and read them right afterwards, so they depend on
  // `fn` having run by the time this returns.
  static int32_t Main(const std::function<int32_t(TaskManager&)>& fn) {
    return DownloadLib::Instance().RunOnTaskManager(fn);
  }
  static void SetSwitch(bool on) {
    // The setting sits in a process-wide singleton and outlives the test. Tests that turn the
    // switch on turn it off as their last step, and the SwitchOff tests rely on finding it off.
    DownloadLib::Instance().Run([&] {
      if (Setting* s = SingletonEx<Setting>::GetInstance()) {
        s->ChangeDocument([&](Json::Value& doc) {
          doc["content"]["hls"]["bool_hls_to_p2sp_switch"] = on;
          return 0;
        });
      }
      return 9000;
    });
  }
  uint64_t Create(const std::string& url, const std::string& name, uint32_t mode = 0,
                  int32_t expect = 9000) {
    // The structure holds bare pointers into `url`, `name` and out_, which stay alive until Main
    // has returned. Mode 1 continues an earlier download, mode 0 starts a new one.
    TAG_TASK_PARAM p{};
    p.nCreateMode = mode;
    p.szUrl = url.c_str();
    p.nUrlLen = static_cast<uint32_t>(url.size());
    p.szFilePath = out_.c_str();
    p.nFilePathLen = static_cast<uint32_t>(out_.size());
    p.szFileName = name.c_str();
    p.nFileNameLen = static_cast<uint32_t>(name.size());
    uint64_t id = 0;
    EXPECT_EQ(Main([&](TaskManager& m) { return m.CreateFuzzyTask(&p, &id); }), expect);
    return id;
  }
  // Runs `fn` on the fuzzy task on the engine thread.
  static int32_t OnTask(uint64_t id, const std::function<int32_t(FuzzyTask&)>& fn) {
    return Main([&](TaskManager& m) {
      auto* t = dynamic_cast<FuzzyTask*>(m.GetTaskById(id));
      // No caller expects -1, so a task that is missing or of another class fails the comparison
      // instead of crashing the engine thread.
      return t != nullptr ? fn(*t) : -1;
    });
  }
  static TAG_QJ_TASK_INFO_EX Info(uint64_t id) {
    TAG_QJ_TASK_INFO_EX info{};
    info.nLength = sizeof(info);
    EXPECT_EQ(QJGetTaskInfo(id, &info), 9000);
    return info;
  }
  // The fuzzy task's own status once it has ended (or after a minute).
  static int32_t WaitEnd(uint64_t id) {
    // 1200 rounds of 50 ms make the minute. The status is read from the task object and not
    // through Info, because Info can already show a sub-task's failure while the fuzzy task itself
    // still counts as running.
    for (int i = 0; i < 1200; ++i) {
      const int32_t status = OnTask(id, [](FuzzyTask& t) { return t.GetTaskStatus(); });
      if (status == QJ_TASK_SUCCESS || status == QJ_TASK_FAILED) return status;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
  }
};

TEST_F(FuzzyEngineTest, SmallPlaylistBecomesHlsDownloadAndLargeFileStaysFile) {
  // Both files are valid playlists and differ only in size, on either side of kMaxPlaylistSize:
  // 2097151 bytes are still inspected, 2097152 are not.
  WritePaddedPlaylist("small", 2097151);
  WritePaddedPlaylist("large", 2097152);
  const uint64_t small = Create(Url("s/small"), "small");
  const uint64_t large = Create(Url("s/large"), "large");
  ASSERT_EQ(QJStartTask(small), 9000);
  ASSERT_EQ(QJStartTask(large), 9000);
  EXPECT_EQ(WaitEnd(small), QJ_TASK_SUCCESS);
  EXPECT_EQ(WaitEnd(large), QJ_TASK_SUCCESS);
  // 16 and 1 are the values GetTaskTypeFromUrl uses for HLS and P2SP. Both URLs look like plain
  // files, so the 16 can only come from the switch.
  EXPECT_EQ(OnTask(small, [](FuzzyTask& t) { return static_cast<int32_t>(t.GetSubType()); }), 16);
  EXPECT_EQ(OnTask(large, [](FuzzyTask& t) { return static_cast<int32_t>(t.GetSubType()); }), 1);
  // The playlist became a directory of that name holding the local copy.
  EXPECT_TRUE(std::filesystem::is_directory(out_ + "/small"));
  EXPECT_TRUE(fs_test::Exists(out_ + "/small/index.m3u8"));
  // The served index0.ts is found locally as index/0.ts; comparing the bytes shows that the
  // segments were fetched and not just the playlist.
  EXPECT_EQ(fs_test::ReadFile(out_ + "/small/index/0.ts"),
            fs_test::ReadFile(www_ + "/s/index0.ts"));
  EXPECT_EQ(fs_test::ReadFile(out_ + "/large"), fs_test::ReadFile(www_ + "/s/large"));
  ASSERT_EQ(QJReleaseTask(small), 9000);
  ASSERT_EQ(QJReleaseTask(large), 9000);
}

TEST_F(FuzzyEngineTest, ContinuedTaskFindsItsKindOnDisk) {
  // A plain download whose target is a directory had become HLS.
  ASSERT_EQ(mkdir((out_ + "/was_hls").c_str(), 0700), 0);
  // The server has no s/video. The kind must therefore come from the directory on disk during
  // StartTask, not from anything that is downloaded.
  const uint64_t a = Create(Url("s/video"), "was_hls", 1);
  ASSERT_EQ(QJStartTask(a), 9000);
  EXPECT_EQ(OnTask(a,
                   [](FuzzyTask& t) {
                     return t.GetHlsTask() != nullptr ? static_cast<int32_t>(t.GetSubType()) : 0;
                   }),
            16);
  // An HLS download whose target is a file had become a plain one.
  fs_test::WriteFile(out_ + "/was_file", "partial");
  const uint64_t b = Create(Url("s/index.m3u8"), "was_file", 1);
  ASSERT_EQ(QJStartTask(b), 9000);
  EXPECT_EQ(
      OnTask(b,
             [](FuzzyTask& t) {
               FuzzySubTask* sub = t.GetP2spTask();
               return sub != nullptr && sub->IsFromHls() ? static_cast<int32_t>(t.GetSubType()) : 0;
             }),
      1);
  // The plain download has to aim at the file that was found, not at a new name. Its folder is
  // reported with a trailing slash although Create passed none.
  EXPECT_EQ(OnTask(b,
                   [&](FuzzyTask& t) {
                     return t.GetP2spTask()->GetPath() == out_ + "/" &&
                            t.GetP2spTask()->GetFileName() == "was_file";
                   }),
            1);
  ASSERT_EQ(QJReleaseTask(a), 9000);
  ASSERT_EQ(QJReleaseTask(b), 9000);
}

TEST_F(FuzzyEngineTest, DelayedTokenAndResourcesReachTheSubTaskAtFirstInfo) {
  // A server that never answers keeps the download from ending, so the counts below cannot change
  // through a finish.
  SilentServer silent;
  const uint64_t id =
      Create("http://127.0.0.1:" + std::to_string(silent.port()) + "/film.mp4", "film.mp4");
  ASSERT_EQ(OnTask(id,
                   [&](FuzzyTask& t) {
                     TAG_ACCELERATE_TOKEN_PARAM token{1, "tok", 3, 0};
                     t.SetAccelerateToken(&token, 0);
                     t.AddServerResource(Url("s/index0.ts"), "", "", 0, 0, 2, 0);
                     // While it is delayed, an entry is not checked: this one counts among the
                     // three and is refused only when it is handed to the sub-task.
                     t.AddServerResource("not a url", "", "", 0, 0, 2, 0);  // refused
                     t.AddServerResource(Url("s/index1.ts"), "", "", 0, 0, 2, 0);
                     return static_cast<int32_t>(t.DelayedCount());
                   }),
            3);
  ASSERT_EQ(QJStartTask(id), 9000);
  // Starting creates the sub-task but hands nothing over yet; the first GetTaskInfo, made by Info
  // below, does that.
  EXPECT_EQ(OnTask(id, [](FuzzyTask& t) { return static_cast<int32_t>(t.DelayedCount()); }), 3);
  Info(id);
  // Tens hold the delayed resources and the unit the token: 2 * 10 + 0 = 20. The token has gone
  // over, but the list with the refused entry in it is not emptied by this one call.
  EXPECT_EQ(OnTask(id,
                   [](FuzzyTask& t) {
                     return static_cast<int32_t>(t.DelayedCount()) * 10 +
                            (t.HasDelayedToken() ? 1 : 0);
                   }),
            20);
  ASSERT_EQ(QJReleaseTask(id), 9000);
}

TEST_F(FuzzyEngineTest, SilentHlsWithKnownGcidIsReplacedByPlainDownload) {
  SetSwitch(true);
  SilentServer silent;
  const uint64_t id =
      Create("http://127.0.0.1:" + std::to_string(silent.port()) + "/live/index.m3u8", "show.mp4");
  std::atomic<uint64_t> offset{0};
  ASSERT_EQ(OnTask(id,
                   [&](FuzzyTask& t) {
                     // Time is moved by an offset instead of by sleeping. It is atomic because the
                     // test thread sets it while the engine thread reads it through the clock.
                     t.SetClock([&offset] { return pal_current_time_ms() + offset.load(); });
                     return 0;
                   }),
            0);
  ASSERT_EQ(QJStartTask(id), 9000);
  ASSERT_TRUE(std::filesystem::is_directory(out_ + "/show.mp4"));
  // The name starts with that of the HLS directory, so a removal that matched by prefix would take
  // this file too.
  fs_test::WriteFile(out_ + "/show.mp4.txt", "neighbour");
  // Silent, but not yet for long enough; then the hub knows it as one file.
  const auto kind = [&] {
    return OnTask(id, [](FuzzyTask& t) {
      // Runs the check by hand, so the test need not wait for the task's timer.
      t.HlsToP2sp();
      return static_cast<int32_t>(t.GetSubType());
    });
  };
  EXPECT_EQ(kind(), 16);
  ASSERT_EQ(OnTask(id,
                   [](FuzzyTask& t) {
                     // Stands in for the hub's answer; without a GCID there is no single file to
                     // switch to, and the task stays HLS however long it is silent.
                     t.GetHlsTask()->SetGcid(std::string(20, 'g'));
                     return 0;
                   }),
            0);
  // The limit is 15000 ms (m_nHlsToP2spMaxInterval). The clock still adds real time to the offset,
  // so 14000 leaves about a second for the test's own steps, while 15100 is over the limit at
  // once.
  offset = 14000;
  EXPECT_EQ(kind(), 16);
  offset = 15100;
  EXPECT_EQ(kind(), 1);
  EXPECT_EQ(OnTask(id,
                   [&](FuzzyTask& t) {
                     FuzzySubTask* sub = t.GetP2spTask();
                     return t.GetHlsTask() == nullptr && sub != nullptr && sub->IsFromHls() &&
                            sub->GetPath() == out_ + "/" && sub->GetFileName() == "show.mp4";
                   }),
            1);
  // The directory has to be gone, since the plain file takes the same name.
  EXPECT_FALSE(std::filesystem::is_directory(out_ + "/show.mp4"));
  EXPECT_EQ(fs_test::ReadFile(out_ + "/show.mp4.txt"), "neighbour");
  ASSERT_EQ(QJReleaseTask(id), 9000);
  SetSwitch(false);
}

TEST_F(FuzzyEngineTest, PlainDownloadTurnedHlsSwitchesBackWithoutTouchingTheFolder) {
  // A master playlist behind a plain-looking URL whose variant never comes.
  SilentServer silent;
  fs_test::WriteFile(www_ + "/s/master",
                     "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=100000\nhttp://127.0.0.1:" +
                         std::to_string(silent.port()) + "/v.m3u8\n");
  SetSwitch(true);
  const uint64_t id = Create(Url("s/master"), "master");
  std::atomic<uint64_t> offset{0};
  OnTask(id, [&](FuzzyTask& t) {
    t.SetClock([&offset] { return pal_current_time_ms() + offset.load(); });
    return 0;
  });
  ASSERT_EQ(QJStartTask(id), 9000);
  int32_t kind = 0;
  // Waits up to 30 seconds for the small file to be fetched, recognised as a playlist and replaced
  // by an HLS sub-task. The variant's silence then keeps that sub-task from ending.
  for (int i = 0; i < 600 && kind != 16; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kind = OnTask(id, [](FuzzyTask& t) {
      return t.GetHlsTask() != nullptr ? static_cast<int32_t>(t.GetSubType()) : 0;
    });
  }
  ASSERT_EQ(kind, 16);
  EXPECT_TRUE(std::filesystem::is_directory(out_ + "/master"));
  // Beyond the 15000 ms limit, yet harmless until the GCID is set below.
  offset = 20000;
  // The HLS directory goes, the user's folder and what is beside stay, and
  // the plain download takes the directory's place.
  EXPECT_EQ(OnTask(id,
                   [&](FuzzyTask& t) {
                     // GCID and check share one call on the engine thread, so the timer's own
                     // check cannot come between them and the result belongs to this call.
                     t.GetHlsTask()->SetGcid(std::string(20, 'g'));
                     t.HlsToP2sp();
                     FuzzySubTask* sub = t.GetP2spTask();
                     return t.GetSubType() == 1 && sub != nullptr && sub->IsFromHls() &&
                            sub->GetPath() == out_ + "/" && sub->GetFileName() == "master" &&
                            !std::filesystem::is_directory(out_ + "/master");
                   }),
            1);
  ASSERT_EQ(QJReleaseTask(id), 9000);
  EXPECT_TRUE(std::filesystem::is_directory(out_));
  SetSwitch(false);
}

TEST_F(FuzzyEngineTest, FailedHlsWithKnownGcidIsReplacedByPlainDownload) {
  SetSwitch(true);
  // The stream's playlist is gone.
  const uint64_t id = Create(Url("s/gone.m3u8"), "film.mp4");
  // Start and GCID go in one call on the engine thread. An HLS end is handled on a later loop
  // pass, so the failure cannot be processed before the GCID is there.
  ASSERT_EQ(Main([&](TaskManager& m) {
              const int32_t ret = m.StartTask(id);
              auto* t = dynamic_cast<FuzzyTask*>(m.GetTaskById(id));
              t->GetHlsTask()->SetGcid(std::string(20, 'g'));
              return ret;
            }),
            9000);
  int32_t kind = 16;
  // No clock is moved here: the failure itself must cause the switch, not the stall limit.
  for (int i = 0; i < 1200 && kind == 16; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kind = OnTask(id, [](FuzzyTask& t) { return static_cast<int32_t>(t.GetSubType()); });
  }
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(OnTask(id,
                   [](FuzzyTask& t) {
                     return t.GetP2spTask() != nullptr && t.GetP2spTask()->IsFromHls();
                   }),
            1);
  ASSERT_EQ(QJReleaseTask(id), 9000);
  SetSwitch(false);
}

TEST_F(FuzzyEngineTest, SwitchOffLeavesFailedHlsShowing) {
  const uint64_t id = Create(Url("s/gone.m3u8"), "gone");
  ASSERT_EQ(QJStartTask(id), 9000);
  TAG_QJ_TASK_INFO_EX info{};
  for (int i = 0; i < 1200 && info.nTaskStatus != QJ_TASK_FAILED; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Info passes on the sub-task's failure, which is how the host learns of it when no switch
    // takes place.
    info = Info(id);
  }
  EXPECT_EQ(info.nTaskStatus, static_cast<uint32_t>(QJ_TASK_FAILED));
  // The fuzzy task's own status stays at running, so WaitEnd would use up its whole minute here.
  EXPECT_EQ(OnTask(id,
                   [](FuzzyTask& t) {
                     return t.GetTaskStatus() == QJ_TASK_RUNNING && t.GetHlsTask() != nullptr;
                   }),
            1);
  ASSERT_EQ(QJReleaseTask(id), 9000);
}

TEST_F(FuzzyEngineTest, SwitchOffLeavesSilentHlsRunning) {
  SilentServer silent;
  const uint64_t id =
      Create("http://127.0.0.1:" + std::to_string(silent.port()) + "/index.m3u8", "quiet");
  std::atomic<uint64_t> offset{0};
  OnTask(id, [&](FuzzyTask& t) {
    t.SetClock([&offset] { return pal_current_time_ms() + offset.load(); });
    return 0;
  });
  ASSERT_EQ(QJStartTask(id), 9000);
  // Four times the stall limit, and a GCID follows: each condition for a switch is met except the
  // setting.
  offset = 60000;
  EXPECT_EQ(OnTask(id,
                   [](FuzzyTask& t) {
                     t.GetHlsTask()->SetGcid("g");
                     t.HlsToP2sp();
                     return t.GetHlsTask() != nullptr ? static_cast<int32_t>(t.GetSubType()) : 0;
                   }),
            16);
  ASSERT_EQ(QJReleaseTask(id), 9000);
}

TEST_F(FuzzyEngineTest, RefusedRequests) {
  // A URL without a kind gives 9113. A name that is empty, "..", or has a separator gives 9112,
  // because a switch may later remove an entry of that name and it must stand for one inside the
  // folder.
  Create("rtmp://h/a.m3u8", "a", 0, 9113);
  Create(Url("s/index.m3u8"), "", 0, 9112);
  Create(Url("s/index.m3u8"), "..", 0, 9112);
  Create(Url("s/video"), "a/b", 0, 9112);
}

}  // namespace
