// The local playlists as a real player reads them: streams made by ffmpeg
// are run through the playlist side, every listed file is copied from the
// stream as a segment sub-task would fetch it (whole or by its range), and
// ffprobe must read the local index.m3u8 without a complaint, for the
// stream's whole duration.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <vector>
#include <string>

#include "hls_task/hls_playlist_names.h"
#include "hls_task/hls_task_playlists_test_util.h"
#include "utility/fs_test_util.h"

namespace {

using fs_test::ReadFile;

const std::string kOrigin = "http://o.example/s/";

class HLSLocalPlayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    src_ = new fs_test::TempDir();
    const std::string d = src_->path();
    ASSERT_EQ(RunShell("ffmpeg -v error -f lavfi -i testsrc=size=96x64:rate=10 -f lavfi "
                       "-i sine=frequency=440 -t 4 -c:v libx264 -g 10 -c:a aac -shortest " +
                       d + "/src.mp4"),
              "");
  }
  static void TearDownTestSuite() {
    delete src_;
    src_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(task_.ok()); }

  // Makes the stream into <src>/<name>/ with the extra ffmpeg options.
  static std::string MakeStream(const std::string& name, const std::string& options,
                                const std::string& playlist = "index.m3u8") {
    const std::string dir = src_->path() + "/" + name;
    std::filesystem::create_directories(dir);
    return RunShell("cd " + dir +
                    " && ffmpeg -v error -i ../src.mp4 -f hls -hls_time 1 "
                    "-hls_list_size 0 -hls_playlist_type vod " +
                    options + " " + playlist);
  }
  static std::string SourceOf(const std::string& url) {
    std::string path = url.substr(kOrigin.size());
    return src_->path() + "/" + path.substr(0, path.find('?'));
  }

  // Runs the task's playlist side over the stream `name` and fetches every
  // listed file; returns ffprobe's report on the local playlist.
  std::string DownloadAndProbe(const std::string& name, const std::string& playlist) {
    const std::string dir = task_.path() + "/" + name + "/";
    const std::string url = kOrigin + name + "/" + playlist;
    TestPlaylists task(url, dir, 0);
    EXPECT_EQ(task.DownloadMainPlaylist(""), 0);
    std::vector<std::string> pending{url};
    while (!pending.empty()) {
      const std::string u = pending.back();
      pending.pop_back();
      std::set<std::string> before;
      for (const auto& e : task.m_fileHandlers) before.insert(e.first);
      EXPECT_TRUE(task.Deliver(u, ReadFile(SourceOf(u)))) << u;
      for (const auto& e : task.m_fileHandlers) {
        if (before.count(e.first) == 0) pending.push_back(e.first);
      }
    }
    EXPECT_TRUE(task.finishes.empty());
    EXPECT_EQ(task.started.size(), 1u);
    for (const auto& [playlistUrl, entry] : task.m_playlistInfos) {
      for (const auto& info : entry.second) {
        std::string data = ReadFile(SourceOf(info.url));
        if (!info.range.empty()) {
          long long first = 0, last = 0;
          EXPECT_EQ(std::sscanf(info.range.c_str(), "bytes=%lld-%lld", &first, &last), 2);
          data = data.substr(first, last - first + 1);
        }
        std::filesystem::create_directories(info.dir);
        std::ofstream(info.dir + GetPlaylistName(info.name, "/"), std::ios::binary) << data;
      }
    }
    // The side files keep their names (".key", ".map"), which ffmpeg reads
    // from a local file only with every extension allowed; over the local
    // play server's HTTP no such check applies.
    return RunShell(
        "ffprobe -v error -allowed_extensions ALL -show_entries format=duration "
        "-of csv=p=0 " +
        dir + "index.m3u8");
  }

  static fs_test::TempDir* src_;
  fs_test::TempDir task_;
};

fs_test::TempDir* HLSLocalPlayTest::src_ = nullptr;

double Seconds(const std::string& report) { return std::atof(report.c_str()); }

TEST_F(HLSLocalPlayTest, LocalPlaylistsPlayFromTheTaskDirectory) {
  std::ofstream(src_->path() + "/enc.key", std::ios::binary) << "0123456789abcdef";
  std::ofstream(src_->path() + "/keyinfo")
      << "../enc.key\n"
      << src_->path() << "/enc.key\n00112233445566778899aabbccddeeff\n";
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
    ASSERT_EQ(MakeStream(c.name, c.options), "") << c.name;
    const std::string report = DownloadAndProbe(c.name, "index.m3u8");
    EXPECT_NEAR(Seconds(report), 4.0, 0.5) << c.name << ": " << report;
  }
}

TEST_F(HLSLocalPlayTest, MasterWithVariantsAndAudioRendition) {
  ASSERT_EQ(MakeStream("master",
                       "-map 0:v -map 0:v -map 0:a -c:v libx264 -c:a aac -b:v:0 200k "
                       "-b:v:1 100k -master_pl_name master.m3u8 -var_stream_map "
                       "\"v:0,agroup:aud v:1,agroup:aud a:0,agroup:aud,default:yes,language:en\"",
                       "out_%v.m3u8"),
            "");
  const std::string report = DownloadAndProbe("master", "master.m3u8");
  EXPECT_NEAR(Seconds(report), 4.0, 0.5) << report;
  const std::string local = ReadFile(task_.path() + "/master/index.m3u8");
  EXPECT_NE(local.find("video/out_0.m3u8"), std::string::npos) << local;
  EXPECT_EQ(local.find("out_1.m3u8"), std::string::npos) << local;
  EXPECT_NE(local.find("URI=\"audio/group_aud/en/out_2.m3u8\""), std::string::npos) << local;
}

}  // namespace
