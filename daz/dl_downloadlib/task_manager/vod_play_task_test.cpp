// The player's play task (RUDoraTask): a VOD task on the link a play URL
// carries, storing the media under its GCID in the player's cache folder
// while the loopback play server serves it. nginx is the origin; an
// expired link is a location nginx refuses with 403. The task must report
// the refusal as origin code 104, keep running until it is given a good
// link, and end with the source's bytes (sha1sum).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>

#include "task_manager/qj_e2e_test_util.h"
#include "task_manager/task_manager.h"

namespace {

using p2sptest::StatusRecorder;

constexpr int kWaitSeconds = 120;
const std::string kGcid = "0123456789abcdef0123456789ABCDEF01234567";

// python3's URL-safe Base64, the outside reference for "u".
std::string UrlSafeB64(const std::string& text) {
  setenv("B64IN", text.c_str(), 1);
  return qje2e::CommandLine(
      "python3 -c \"import "
      "base64,os;print(base64.urlsafe_b64encode(os.environb[b'B64IN']).decode().rstrip('='))\"");
}

std::string Sha1(const std::string& path) {
  return qje2e::CommandLine("sha1sum '" + path + "' | cut -c1-40");
}

std::string PlayUrl(const std::string& link, const std::string& gcid) {
  return "http://127.0.0.1/vod?u=" + UrlSafeB64(link) + (gcid.empty() ? "" : "&g=" + gcid);
}

struct Request {
  std::string play, folder;
  TAG_TASK_PARAM param{};
  Request(std::string playUrl, std::string cacheFolder, uint32_t mode = 1)
      : play(std::move(playUrl)), folder(std::move(cacheFolder)) {
    param.nCreateMode = mode;
    param.szUrl = play.c_str();
    param.nUrlLen = static_cast<uint32_t>(play.size());
    param.szFilePath = folder.c_str();
    param.nFilePathLen = static_cast<uint32_t>(folder.size());
  }
};

class VodPlayTaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(nginx_.ok()) << nginx_.ErrorLog();
    source_ = folder_.www() + "/film.mp4";
    ASSERT_EQ(system(("head -c 3000000 /dev/urandom > '" + source_ + "'").c_str()), 0);
    ASSERT_TRUE(engine_.started());
  }

  qje2e::Folder folder_;
  // 3 MB at 512 KiB/s: the task is still running when the checks look.
  qje2e::Nginx nginx_{folder_, {"limit_rate 512k; location /expired/ { return 403; }"}};
  qje2e::Engine engine_{folder_.path()};
  std::string source_;
};

TEST_F(VodPlayTaskTest, ExpiredLinkReports104AndANewLinkFinishesTheFileUnderItsGcid) {
  Request r(PlayUrl(nginx_.Url(0, "expired/film.mp4"), kGcid), folder_.out() + "/cache/");
  uint64_t id = 0;
  char url[512] = {};
  ASSERT_EQ(RUDoraTask(&r.param, "trace-7", &id, url, 511), 9000);
  EXPECT_TRUE(std::regex_match(url, std::regex(R"(http://127\.0\.0\.1:\d+/.+/)" + kGcid))) << url;
  const std::string data = folder_.out() + "/cache/" + kGcid;

  // The refusal reaches the record as the origin code of a 403; the task
  // keeps running on it.
  TAG_QJ_TASK_INFO_EX info{};
  for (int i = 0; i < kWaitSeconds * 20; ++i) {
    info = qje2e::TaskInfo(id);
    if (info.nOriginErrCode != 0 || info.nTaskStatus != 1) break;
    usleep(50000);
  }
  EXPECT_EQ(info.nOriginErrCode, 104);
  EXPECT_EQ(info.nTaskStatus, 1u);

  // Create mode 1 finds the running task again by its link.
  uint64_t again = 0;
  char url2[512] = {};
  ASSERT_EQ(RUDoraTask(&r.param, "trace-7", &again, url2, 511), 9000);
  EXPECT_EQ(again, id);
  EXPECT_STREQ(url2, url);

  // A good link: a player reads the whole media through the play URL
  // while the file grows under the GCID, and both end as the source.
  const std::string good = nginx_.Url(0, "film.mp4");
  ASSERT_EQ(QJChangeOriginRes(id, good.c_str(), static_cast<uint32_t>(good.size())), 9000);
  const std::string played = folder_.path() + "/played.bin";
  ASSERT_EQ(system(("curl -s -f -o '" + played + "' '" + std::string(url) + "'").c_str()), 0);
  EXPECT_EQ(Sha1(played), Sha1(source_));
  ASSERT_EQ(StatusRecorder::Get().Wait(id, kWaitSeconds), 1);
  EXPECT_EQ(qje2e::TaskInfo(id).nOriginErrCode, 0);
  EXPECT_EQ(Sha1(data), Sha1(source_));
  EXPECT_EQ(QJReleaseTask(id), 9000);
}

TEST_F(VodPlayTaskTest, FileNameAndRefusedRequests) {
  // "g" that is not 40 hex digits names nothing: the link's name is used,
  // and "../x" never leaves the folder.
  for (const std::string& gcid : {std::string("../../x"), std::string("abc"), std::string()}) {
    SCOPED_TRACE(gcid);
    Request r(PlayUrl(nginx_.Url(0, "film.mp4"), gcid), folder_.out() + "/c");
    uint64_t id = 0;
    char url[512] = {};
    ASSERT_EQ(RUDoraTask(&r.param, "", &id, url, 511), 9000);
    EXPECT_TRUE(std::regex_match(url, std::regex(R"(http://127\.0\.0\.1:\d+/.+/film\.mp4)")))
        << url;
    EXPECT_FALSE(std::filesystem::exists(folder_.path() + "/x"));
    EXPECT_EQ(QJReleaseTask(id), 9000);
  }

  const std::string play = PlayUrl(nginx_.Url(0, "film.mp4"), kGcid);
  struct Case {
    const char* name;
    std::string url, folder;
    uint32_t mode;
    bool nullId;
  } cases[] = {
      {"no file path", play, "", 1, false},
      {"null task id", play, folder_.out(), 1, true},
      {"create mode 2", play, folder_.out(), 2, false},
      {"no play URL", nginx_.Url(0, "film.mp4"), folder_.out(), 1, false},
      {"HLS link", PlayUrl(nginx_.Url(0, "a.m3u8"), kGcid), folder_.out(), 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Request r(c.url, c.folder, c.mode);
    uint64_t id = 0;
    char url[512] = {};
    EXPECT_EQ(RUDoraTask(&r.param, "", c.nullId ? nullptr : &id, url, 511), 9112);
  }
  EXPECT_FALSE(std::filesystem::exists(folder_.out() + "/" + kGcid));
}

TEST(PlayUrlGcidTest, Table) {
  const struct {
    const char* url;
    const char* gcid;
  } cases[] = {
      {"http://h/p?u=abc&g=ff", "ff"},
      {"http://h/p?g=ff&u=abc", "ff"},
      {"http://h/p?gg=1&g=x", "x"},
      {"http://h/p?u=abc", ""},
      {"http://h/p", ""},
      {"http://h/p?g=a#g=b", "a"},
  };
  for (const auto& c : cases) EXPECT_EQ(TaskManager::PlayUrlGcid(c.url), c.gcid) << c.url;
}

}  // namespace
