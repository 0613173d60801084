// The play server as the C API reaches it: started with the library,
// URLs by QJGetLocalUrl, the player's state through QJSynPlay*.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>

#include "task_manager/download_lib.h"
#include "task_manager/qj_engine_test_util.h"
#include "task_manager/task_manager.h"

namespace {

class LocalUrlTest : public QJEngineTest {};

std::string LocalUrl(const std::string& path, int32_t* ret, int32_t size = 512) {
  std::string buf(static_cast<size_t>(size), 'x');
  *ret = QJGetLocalUrl(path.c_str(), static_cast<int32_t>(path.size()), buf.data(), size);
  return *ret == 9000 ? std::string(buf.c_str()) : std::string();
}

TEST_F(LocalUrlTest, UrlOfAVideoFileServesIt) {
  ASSERT_EQ(Start(), 9000);
  const std::string path = dir_.Sub("my film %1.mp4");
  fs_test::WriteFile(path, "0123456789");
  int32_t ret = 0;
  const std::string url = LocalUrl(path, &ret);
  ASSERT_EQ(ret, 9000);
  EXPECT_TRUE(std::regex_match(
      url, std::regex(R"(http://127\.0\.0\.1:\d+/[0-9a-f]{16}/.+/my%2520film%2520%25251\.mp4)")))
      << url;
  std::string body;
  if (FILE* p = popen(("curl -s -r 2-5 '" + url + "'").c_str(), "r")) {
    char b[64] = {};
    size_t n = fread(b, 1, sizeof b, p);
    body.assign(b, n);
    pclose(p);
  }
  EXPECT_EQ(body, "2345");
  // A playlist counts as video; the buffer must hold the URL and its NUL.
  LocalUrl(dir_.Sub("index.M3U8"), &ret);
  EXPECT_EQ(ret, 9000);
  LocalUrl(path, &ret, static_cast<int32_t>(url.size()));
  EXPECT_EQ(ret, 9301);
}

TEST_F(LocalUrlTest, RefusedPathsAndArguments) {
  ASSERT_EQ(Start(), 9000);
  int32_t ret = 0;
  LocalUrl(dir_.Sub("notes.txt"), &ret);
  EXPECT_EQ(ret, 9402);
  LocalUrl(dir_.Sub("noext"), &ret);
  EXPECT_EQ(ret, 9402);
  LocalUrl("film.mp4", &ret);  // no separator
  EXPECT_EQ(ret, 9112);
  char buf[64];
  EXPECT_EQ(QJGetLocalUrl("", 0, buf, sizeof buf), 9112);
  EXPECT_EQ(QJGetLocalUrl(nullptr, 4, buf, sizeof buf), 9112);
  EXPECT_EQ(QJGetLocalUrl("/a.mp4", 6, nullptr, 64), 9112);
  EXPECT_EQ(QJGetLocalUrl("/a.mp4", 6, buf, 0), 9112);
  ASSERT_EQ(QJUnInit(), 9000);
  // The last QJUnInit stopped the server with the library.
  LocalUrl(dir_.Sub("film.mp4"), &ret);
  EXPECT_EQ(ret, 9102);
}

TEST_F(LocalUrlTest, SynPlayReachesTheTask) {
  ASSERT_EQ(Start(), 9000);
  TAG_TASK_PARAM p = TaskParam("http://127.0.0.1/v.mp4");
  uint64_t id = 0;
  ASSERT_EQ(QJCreateVodTask(&p, 0, &id), 9000);
  EXPECT_EQ(QJSynPlayPos(id, 1234), 9000);
  EXPECT_EQ(QJSynPlayCached(id, 15), 9000);
  EXPECT_EQ(QJSynPlayState(id, 10), 9000);
  EXPECT_EQ(QJSynPlayBitrate(id, 2500000), 9000);
  EXPECT_EQ(QJSynPlaySpeed(id, 2.0f), 9000);
  EXPECT_EQ(QJSynPlayBitrate(id + 100, 1), 9104);
  std::vector<std::string> calls = log_.Calls();
  std::vector<std::string> play;
  std::copy_if(calls.begin(), calls.end(), std::back_inserter(play), [](const std::string& c) {
    return c.rfind("pos", 0) == 0 || c.rfind("cached", 0) == 0 || c.rfind("state", 0) == 0 ||
           c.rfind("bitrate", 0) == 0 || c.rfind("speed", 0) == 0;
  });
  EXPECT_EQ(play, (std::vector<std::string>{"pos 1234", "cached 15", "state 10", "bitrate 2500000",
                                            "speed 2.000000"}));
}

TEST_F(LocalUrlTest, LocalUrlByIdAndTaskByFileName) {
  ASSERT_EQ(Start(), 9000);
  TAG_TASK_PARAM p = TaskParam("http://127.0.0.1/v.mp4");
  uint64_t id = 0;
  ASSERT_EQ(QJCreateVodTask(&p, 0, &id), 9000);
  const std::string path = dir_.Sub("v.mp4");
  ASSERT_EQ(QJSetFileName(id, path.c_str(), static_cast<uint32_t>(path.size())), 9000);
  int32_t ret = 0;
  const std::string byPath = LocalUrl(path, &ret);
  std::string byId;
  uint64_t found = 0;
  DownloadLib::Instance().RunOnTaskManager([&](TaskManager& m) {
    m.GetLocalUrlById(id, byId);
    Task* t = m.GetTaskFromFileName(path);
    found = t != nullptr ? t->GetTaskId() : 0;
    EXPECT_EQ(m.GetTaskFromFileName(path + ".other"), nullptr);
    std::string none;
    EXPECT_EQ(m.GetLocalUrlById(id + 100, none), 9104);
    return 9000;
  });
  EXPECT_EQ(byId, byPath);
  EXPECT_EQ(found, id);
}

}  // namespace
