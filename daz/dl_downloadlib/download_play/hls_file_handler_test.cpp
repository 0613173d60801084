#include "download_play/hls_file_handler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utility/fs_test_util.h"

namespace {

using fs_test::Exists;
using fs_test::ReadFile;
using fs_test::WriteFile;

class Recorder : public HLSFileHandlerEvents {
 public:
  void NotifyAllDataRead(HLSFileHandler*, const char* data, uint64_t offset,
                         uint64_t length) override {
    calls.push_back("read " + std::to_string(offset) + " " + std::string(data, length));
  }
  void NotifyAllDataRecved(HLSFileHandler*, uint64_t first, uint64_t length) override {
    calls.push_back("recved " + std::to_string(first) + " " + std::to_string(length));
  }
  void NotifySuccessUrl(HLSFileHandler*, const std::string& url,
                        const std::string& alternative) override {
    calls.push_back("success " + url + " " + alternative);
  }
  std::vector<std::string> calls;
};

class HLSFileHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(tmp_.ok()); }
  std::string Dir() const { return tmp_.path() + "/task/video/"; }
  fs_test::TempDir tmp_;
  Recorder events_;
};

TEST_F(HLSFileHandlerTest, OpensItsDirectoryAndReplacesBothFiles) {
  HLSFileHandler h(&events_, "http://h/p.m3u8", Dir(), "p.m3u8", true);
  ASSERT_EQ(h.Open(), 0);
  EXPECT_EQ(h.GetCutPath(), Dir() + "p.m3u8");
  EXPECT_EQ(h.GetBakPath(), Dir() + "p.m3u8.bak");
  EXPECT_FALSE(h.StartFetch()) << "no backup yet: the task fetches the URL";
  EXPECT_TRUE(events_.calls.empty());
  ASSERT_EQ(h.WriteCutFile("#EXTM3U\nlocal\n"), 0);
  ASSERT_EQ(h.WriteBakFile("#EXTM3U\nremote\n"), 0);
  ASSERT_EQ(h.WriteCutFile("#EXTM3U\n"), 0);
  EXPECT_EQ(ReadFile(h.GetCutPath()), "#EXTM3U\n");
  EXPECT_EQ(ReadFile(h.GetBakPath()), "#EXTM3U\nremote\n");

  h.OnFetchComplete(9, "http://h2/p.m3u8");
  EXPECT_EQ(h.GetFinalUrl(), "http://h2/p.m3u8");
  EXPECT_EQ(events_.calls,
            (std::vector<std::string>{"success http://h/p.m3u8 http://h/p.m3u8", "recved 0 9"}));
}

TEST_F(HLSFileHandlerTest, DeliversTheBackupInsteadOfFetching) {
  {
    HLSFileHandler first(&events_, "http://h/p.m3u8", Dir(), "p.m3u8", true);
    ASSERT_EQ(first.Open(), 0);
    ASSERT_EQ(first.WriteBakFile("#EXTM3U\nsaved\n"), 0);
  }
  HLSFileHandler noBak(&events_, "http://h/p.m3u8", Dir(), "p.m3u8", false);
  EXPECT_FALSE(noBak.StartFetch()) << "backup use not allowed";
  HLSFileHandler h(&events_, "http://h/p.m3u8", Dir(), "p.m3u8", true);
  ASSERT_TRUE(h.StartFetch());
  EXPECT_TRUE(h.IsFromBak());
  EXPECT_EQ(events_.calls, (std::vector<std::string>{"read 0 #EXTM3U\nsaved\n", "recved 0 14"}));
  ASSERT_EQ(h.WriteBakFile("other"), 0);
  EXPECT_EQ(ReadFile(h.GetBakPath()), "#EXTM3U\nsaved\n") << "its own source is kept";
}

TEST_F(HLSFileHandlerTest, RefusesDirectoriesItCannotUse) {
  WriteFile(tmp_.path() + "/file", "x");
  HLSFileHandler underFile(&events_, "http://h/p", tmp_.path() + "/file/sub/", "p", true);
  EXPECT_NE(underFile.Open(), 0);
  HLSFileHandler noName(&events_, "http://h/p", Dir(), "", true);
  EXPECT_NE(noName.Open(), 0);
}

TEST_F(HLSFileHandlerTest, FallsBackToItsAlternativeOnce) {
  HLSFileHandler same(&events_, "http://h/p", Dir(), "p", true);
  EXPECT_FALSE(same.OnFetchFailed());
  HLSFileHandler h(&events_, "http://decoded/p", Dir(), "p", true);
  h.SetAlternativeUrl("http://original/p%20");
  ASSERT_TRUE(h.OnFetchFailed());
  EXPECT_EQ(h.GetUrl(), "http://original/p%20");
  EXPECT_EQ(h.GetAlternativeUrl(), "http://decoded/p");
  EXPECT_FALSE(h.OnFetchFailed());
  EXPECT_EQ(h.GetAvgSpeed(), 0u);
}

}  // namespace
