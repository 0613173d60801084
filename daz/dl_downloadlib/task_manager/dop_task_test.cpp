// The DOP task: its play URL, its kept token and resources, its scratch
// directory, and whole play requests: curl reads ranges through the loopback
// play server while nginx (rate-capped, logging each request's Range) is the
// origin; the origin must be asked only for what the player read.
#include "task_manager/dop_task.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "task_manager/download_lib.h"
#include "task_manager/p2sp_task.h"
#include "task_manager/p2sp_task_test_util.h"
#include "task_manager/composite_task_test_util.h"
#include "task_manager/sbase64_url.h"
#include "task_manager/task_manager.h"
#include "utility/fs_test_util.h"

namespace {

// python3's URL-safe Base64, the outside reference for the play URLs.
std::string UrlSafeB64(const std::string& text, bool keepPadding = false) {
  setenv("B64IN", text.c_str(), 1);
  std::string cmd = std::string(
                        "python3 -c \"import base64,os;s=base64.urlsafe_b64encode("
                        "os.environb[b'B64IN']).decode();print(s if ") +
                    (keepPadding ? "1" : "0") + " else s.rstrip('='))\"";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[8192];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// A play request through the task manager's DOP route, on the engine
// thread (RUDoraTask makes the player's VOD task instead).
int32_t PlayDop(TAG_TASK_PARAM* p, const std::string& trace, uint64_t* id, char* url,
                uint32_t length) {
  return DownloadLib::Instance().RunOnTaskManager(
      [&](TaskManager& m) { return m.PlayDopTask(p, trace, id, url, length); });
}

TEST(DopTaskTest, ParseDopUrlTable) {
  const std::string mp4 = "https://cdn.example/a/film.mp4?sig=1";
  const std::string u = UrlSafeB64(mp4);
  // A "u" of exactly 2048 characters: 1536 bytes encode without padding.
  const std::string longUrl = "http://h/" + std::string(1536 - 9 - 4, 'a') + ".mp4";
  const std::string u2048 = UrlSafeB64(longUrl);
  ASSERT_EQ(u2048.size(), 2048u);
  const std::string u2049 = u2048 + "A";
  struct Case {
    const char* name;
    std::string play;
    bool ok;
    std::string real;
    unsigned index;
  } cases[] = {
      {"Plain", "http://127.0.0.1:1/play?u=" + u + "&i=3", true, mp4, 3},
      {"PaddedBase64", "http://x/p?u=" + UrlSafeB64(mp4, true) + "&i=0", true, mp4, 0},
      {"NoIndexKeepsIt", "http://x/p?u=" + u, true, mp4, 77},
      {"EmptyIndexKeepsIt", "http://x/p?i=&u=" + u, true, mp4, 77},
      {"Exactly2048", "http://x/p?u=" + u2048, true, longUrl, 77},
      {"Over2048", "http://x/p?u=" + u2049, false, "", 77},
      {"NoU", "http://x/p?i=1", false, "", 77},
      {"EmptyU", "http://x/p?u=&i=1", false, "", 77},
      {"BadBase64", "http://x/p?u=aGVsbG8+Lw", false, "", 77},
      {"CapitalSchemeMp4", "http://x/p?u=" + UrlSafeB64("HTTPS://H.EXAMPLE/X.MP4"), true,
       "HTTPS://H.EXAMPLE/X.MP4", 77},
      {"Playlist", "http://x/p?u=" + UrlSafeB64("http://h/x.m3u8"), false, "", 77},
      {"PlaylistQuery", "http://x/p?u=" + UrlSafeB64("http://h/x.M3U8?k=1"), false, "", 77},
      {"OtherScheme", "http://x/p?u=" + UrlSafeB64("rtmp://h/x.mp4"), false, "", 77},
      {"SBase64Link", "http://x/p?u=" + UrlSafeB64(MakeSBase64Url(mp4)), true, mp4, 77},
      {"BrokenSBase64Link", "http://x/p?u=" + UrlSafeB64("sbase64://@@@"), false, "", 77},
      {"NotAUrl", "play?u=" + u, false, "", 77},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string real = "untouched";
    unsigned index = 77;
    int32_t type = -1;
    EXPECT_EQ(DopTask::ParseDopUrl(c.play, real, index, type), c.ok);
    if (c.ok) {
      EXPECT_EQ(real, c.real);
      EXPECT_EQ(type, 1);
    }
    EXPECT_EQ(index, c.index);
  }
}

TEST(DopTaskTest, UrlKinds) {
  struct {
    const char* url;
    int32_t type;
  } cases[] = {{"http://h/a.mp4", 1},  {"FTP://h/a.mkv", 1},
               {"qstp://h/a", 1},      {"jvn://h/a", 1},
               {"HTTPS://H/X.MP4", 1}, {"http://h/x.m3u8", 0},
               {"http://h/m3u8?x", 0}, {"http://h/x.m3u8.mp4", 1},
               {"rtmp://h/x.mp4", 0},  {"", 0}};
  for (const auto& c : cases) EXPECT_EQ(DopTask::GetTaskTypeFromUrl(c.url), c.type) << c.url;
}

TEST(DopTaskTest, BeforeStartKeepsTokenAndResourcesAndStopsOnlyWhenStarted) {
  DopTask task(5);
  TAG_QJ_TASK_INFO_EX info{};
  TAG_QJ_SPEED_BYTES extra[1];
  const uint32_t kinds[1] = {5};
  info.nExtraCount = 1;
  info.pExtraKinds = kinds;
  info.pExtraStat = extra;
  info.nFileSize = 1234;
  EXPECT_EQ(task.GetTaskInfo(&info), 9000);
  EXPECT_EQ(info.nLength, 224u);
  EXPECT_EQ(info.nFileSize, 0u);
  EXPECT_EQ(info.nExtraCount, 1u);
  EXPECT_EQ(info.pExtraStat, extra);
  EXPECT_EQ(task.GetTaskInfo(nullptr), 9112);
  TAG_ACCELERATE_TOKEN_PARAM token{1, "tok", 3, 9};
  EXPECT_EQ(task.SetAccelerateToken(&token, 0), 9000);
  EXPECT_TRUE(task.HasDelayedToken());
  EXPECT_EQ(task.AddServerResource("http://m/a", "", "", 0, 0, 2, 0), 9000);
  P2PResourceInfo peer;
  peer.peerId = "peer";
  EXPECT_EQ(task.AddPeerResource(&peer, 256, 0, 0, "", "", 0), 9000);
  EXPECT_EQ(task.DelayedCount(), 2u);
  EXPECT_EQ(task.RemoveAccelerateToken(0), 9000);
  EXPECT_FALSE(task.HasDelayedToken());
  EXPECT_EQ(task.StopTask(0), 9107);
  EXPECT_EQ(task.DelayedCount(), 2u);
}

TEST(DopTaskTest, DestructionRemovesOnlyItsScratchDirectory) {
  fs_test::TempDir dir;
  const std::string scratch = dir.Sub("dop_1");
  ASSERT_EQ(mkdir(scratch.c_str(), 0700), 0);
  fs_test::WriteFile(scratch + "/x.mp4.cfg", "cfg");
  fs_test::WriteFile(dir.Sub("beside.mp4"), "keep");
  {
    DopTask task(1);
    task.SetScratchDir(scratch);
    task.SetPath(scratch);
  }
  EXPECT_FALSE(fs_test::Exists(scratch));
  EXPECT_TRUE(fs_test::Exists(dir.Sub("beside.mp4")));
  // A task whose path is not the directory made for it removes nothing.
  {
    DopTask task(2);
    task.SetScratchDir(dir.Sub("other"));
    task.SetPath(dir.path());
  }
  {
    DopTask task(3);
    task.SetPath(dir.path());
  }
  EXPECT_TRUE(fs_test::Exists(dir.Sub("beside.mp4")));
}

// --- Whole play requests over the real engine ---

constexpr uint64_t kFileSize = 8ull << 20;

class DopPlayTest : public NginxEngineTest {
 protected:
  DopPlayTest() : NginxEngineTest("512k", "$uri $status $body_bytes_sent \"$http_range\"") {}
  void SetUp() override {
    NginxEngineTest::SetUp();
    p2sptest::WritePattern(www_ + "/film.mp4", kFileSize);
  }

  std::string PlayUrl(const std::string& name) const {
    return "http://127.0.0.1/dop?u=" +
           UrlSafeB64("http://127.0.0.1:" + std::to_string(port_) + "/" + name) + "&i=2";
  }
  static std::string Curl(const std::string& url, const std::string& range) {
    std::string out;
    if (FILE* p = popen(("curl -s --max-time 120 -r " + range + " '" + url + "'").c_str(), "r")) {
      char buf[65536];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
      pclose(p);
    }
    return out;
  }
  std::string Slice(uint64_t from, uint64_t length) const {
    std::ifstream in(www_ + "/film.mp4", std::ios::binary);
    in.seekg(static_cast<std::streamoff>(from));
    std::string out(length, '\0');
    in.read(out.data(), static_cast<std::streamsize>(length));
    return out;
  }
};

TEST_F(DopPlayTest, PlayerRangesAreAllTheOriginIsAskedFor) {
  const std::string play = PlayUrl("film.mp4");
  TAG_TASK_PARAM p{};
  p.szUrl = play.c_str();
  p.nUrlLen = static_cast<uint32_t>(play.size());
  p.szFilePath = out_.c_str();
  p.nFilePathLen = static_cast<uint32_t>(out_.size());
  uint64_t id = 0;
  char url[512] = {};
  ASSERT_EQ(PlayDop(&p, "trace-1", &id, url, 511), 9000);
  ASSERT_TRUE(std::regex_match(url, std::regex(R"(http://127\.0\.0\.1:\d+/.+/film\.mp4)"))) << url;

  // A player reads the head, then seeks far ahead. (The task's first origin
  // request, sent before anyone reads, asks for no range: it starts at 0.)
  const uint64_t a = 0, b = 6ull << 20, len = 256 * 1024;
  EXPECT_EQ(Curl(url, std::to_string(a) + "-" + std::to_string(a + len - 1)), Slice(a, len));
  EXPECT_EQ(Curl(url, std::to_string(b) + "-" + std::to_string(b + len - 1)), Slice(b, len));

  // The task shows its sub-task; the play directory holds no data file.
  TAG_QJ_TASK_INFO_EX info{};
  info.nLength = sizeof(info);
  ASSERT_EQ(QJGetTaskInfo(id, &info), 9000);
  EXPECT_EQ(info.nTaskStatus, static_cast<uint32_t>(QJ_TASK_RUNNING));
  std::string scratch;
  for (const auto& e : std::filesystem::directory_iterator(out_)) scratch = e.path().string();
  ASSERT_FALSE(scratch.empty());
  EXPECT_FALSE(fs_test::Exists(scratch + "/film.mp4"));

  // Every origin request starts inside one of the player's ranges. The
  // task reads ahead of the player within its buffer window (it keeps no
  // file), so a response may run on past a range's end, but never far
  // enough to fill the gap between the two reads.
  ASSERT_EQ(QJStopTask(id), 9000);
  std::ifstream logIn(log_);
  std::string line;
  uint64_t sent = 0;
  int requests = 0;
  std::regex entry(R"re(/film\.mp4 (\d+) (\d+) "(?:-|bytes=(\d+)-(\d*))")re");
  while (std::getline(logIn, line)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(line, m, entry)) << line;
    const uint64_t bytes = std::stoull(m[2]);
    const uint64_t from = m[3].matched ? std::stoull(m[3]) : 0;
    ++requests;
    sent += bytes;
    EXPECT_TRUE((from >= a && from < a + len) || (from >= b && from < b + len)) << line;
    if (from < b) {
      EXPECT_LT(from + bytes, b) << line;
    }
  }
  EXPECT_LT(sent, b - len) << "the gap between the reads was fetched";
  // nginx logs a request when its connection closes, which may come after
  // the stop: the player's bytes above prove what arrived, the log only
  // what the origin was asked for.
  EXPECT_GE(requests, 1);

  // Release removes the scratch directory and nothing beside it.
  fs_test::WriteFile(out_ + "/beside.txt", "keep");
  ASSERT_EQ(QJReleaseTask(id), 9000);
  EXPECT_FALSE(fs_test::Exists(scratch));
  EXPECT_TRUE(fs_test::Exists(out_ + "/beside.txt"));
}

TEST_F(DopPlayTest, RefusedPlayRequests) {
  uint64_t id = 0;
  char url[512];
  const std::string play = PlayUrl("film.mp4");
  TAG_TASK_PARAM p{};
  p.szUrl = play.c_str();
  p.nUrlLen = static_cast<uint32_t>(play.size());
  EXPECT_EQ(PlayDop(&p, "", &id, url, 511), 9112);  // no file path
  p.szFilePath = out_.c_str();
  p.nFilePathLen = static_cast<uint32_t>(out_.size());
  EXPECT_EQ(PlayDop(&p, "", nullptr, url, 511), 9112);
  p.nCreateMode = 2;
  EXPECT_EQ(PlayDop(&p, "", &id, url, 511), 9112);
  p.nCreateMode = 0;
  const std::string hls = "http://127.0.0.1/dop?u=" + UrlSafeB64("http://127.0.0.1/a.m3u8");
  p.szUrl = hls.c_str();
  p.nUrlLen = static_cast<uint32_t>(hls.size());
  EXPECT_EQ(PlayDop(&p, "", &id, url, 511), 9112);
  EXPECT_TRUE(std::filesystem::is_empty(out_));
}

}  // namespace
