// A task's file played while it downloads: the task fetches an MP4
// whose index sits at its end from a rate-capped nginx, and players read
// the task's local URL (QJGetLocalUrl) at the same time. ffprobe must read
// the clip's duration and format before the task is done, the tail must be
// fetched out of order (nginx's log), a range not yet downloaded must come
// back with the source's bytes, and mpv must play the URL to its end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "task_manager/qj_e2e_test_util.h"

namespace {

using p2sptest::ReadFile;
using p2sptest::StatusRecorder;

// The lines of a command's output (stderr joined) and its exit status.
std::string Shell(const std::string& cmd, int* status = nullptr) {
  std::string out;
  if (FILE* p = popen((cmd + " 2>&1").c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int rc = pclose(p);
    if (status != nullptr) *status = rc;
  }
  return out;
}

// "key=value" of ffprobe's -show_format output.
std::string Field(const std::string& text, const std::string& key) {
  const size_t at = text.find("\n" + key + "=");
  if (at == std::string::npos) return {};
  const size_t from = at + key.size() + 2;
  return text.substr(from, text.find('\n', from) - from);
}

bool StillDownloading(uint64_t id, uint64_t size) {
  const TAG_QJ_TASK_INFO_EX info = qje2e::TaskInfo(id);
  return info.nTaskStatus == 1 && info.nDownloadedSize < size;
}

// The task kinds whose file a player reads while it downloads.
enum class Kind { kP2sp, kVod };

void PlayWhileDownloading(Kind kind) {
  qje2e::Folder folder;
  // Capped hard enough that the players finish their first reads well
  // before the task does (they are done within two seconds, four on a
  // loaded machine), and no harder: the P2SP task fetches over several
  // connections at once, the VOD task mostly over one, ranges one after
  // another, so each kind has its own cap for a download of 15-20 s.
  qje2e::Nginx nginx(folder, {kind == Kind::kVod ? "limit_rate 192k;" : "limit_rate 64k;"});
  ASSERT_TRUE(nginx.ok()) << nginx.ErrorLog();
  const std::string source = folder.www() + "/clip.mp4";
  int rc = -1;
  // Constant bitrate with filler: 8 s of 8 Mbit/s, a file of about 8 MB.
  Shell(
      "ffmpeg -v error -y -f lavfi -i testsrc=duration=8:size=640x360:rate=25 -f lavfi -i "
      "sine=duration=8 "
      "-c:v libx264 -preset ultrafast -b:v 8M -minrate 8M -maxrate 8M -bufsize 2M -x264-params "
      "nal-hrd=cbr "
      "-c:a aac -shortest '" +
          source + "'",
      &rc);
  ASSERT_EQ(rc, 0);
  const std::string clip = ReadFile(source);
  const uint64_t size = clip.size();
  // No faststart: the index is behind the media data.
  ASSERT_GT(clip.find("moov"), clip.find("mdat"));
  const uint64_t tail = clip.rfind("moov") - 4;
  const std::string expected = Shell("ffprobe -v error -show_format '" + source + "'");
  ASSERT_FALSE(Field(expected, "duration").empty());

  qje2e::Engine engine(folder.path());
  ASSERT_TRUE(engine.started());
  p2sptest::TaskParam param{nginx.Url(0, "clip.mp4"), folder.out() + "/", "clip.mp4", "", 0};
  TAG_TASK_PARAM p = param.Param();
  uint64_t id = 0;
  ASSERT_EQ(kind == Kind::kVod ? QJCreateVodTask(&p, 0, &id) : QJCreateP2spTask(&p, &id), 9000);
  ASSERT_EQ(QJStartTask(id), 9000);
  const std::string path = folder.out() + "/clip.mp4";
  char buffer[1024] = {};
  ASSERT_EQ(QJGetLocalUrl(path.c_str(), static_cast<int32_t>(path.size()), buffer, sizeof buffer),
            9000);
  const std::string url = buffer;

  // ffprobe reads the clip through the play server before the task ends.
  const std::string probed = Shell("ffprobe -v error -show_format '" + url + "'", &rc);
  EXPECT_EQ(rc, 0) << probed;
  EXPECT_EQ(Field(probed, "duration"), Field(expected, "duration"));
  EXPECT_EQ(Field(probed, "format_name"), Field(expected, "format_name"));
  EXPECT_TRUE(StillDownloading(id, size)) << "the task ended before the player had read the clip";

  // The index came from nginx out of order: a request for the range that
  // holds its start has been answered whole while the body is still coming.
  bool tailFetched = false;
  for (const qje2e::LogLine& line : nginx.Lines(0)) {
    unsigned long long from = 0;
    unsigned long long to = 0;
    if (std::sscanf(line.range.c_str(), "bytes=%llu-%llu", &from, &to) == 2 && from <= tail &&
        tail <= to && line.bodyBytes == to - from + 1) {
      tailFetched = true;
    }
  }
  EXPECT_TRUE(tailFetched) << "index at " << tail << " of " << size << "\n"
                           << ReadFile(nginx.Log(0));

  // A range ahead of the download is answered with the source's bytes.
  const uint64_t from = size * 3 / 4;
  ASSERT_TRUE(StillDownloading(id, size));
  const std::string part = folder.path() + "/part.bin";
  Shell("curl -s -o '" + part + "' -r " + std::to_string(from) + "-" +
            std::to_string(from + 65535) + " '" + url + "'",
        &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(ReadFile(part) == clip.substr(from, 65536)) << "the range did not match the source";

  // mpv, started while the task downloads, plays the clip to its end.
  ASSERT_TRUE(StillDownloading(id, size));
  const std::string played =
      Shell("mpv --no-config --vo=null --ao=null --msg-level=all=info '" + url + "'", &rc);
  EXPECT_EQ(rc, 0) << played;
  EXPECT_NE(played.find("(End of file)"), std::string::npos) << played;

  ASSERT_EQ(StatusRecorder::Get().Wait(id, 240), 1);
  EXPECT_EQ(QJReleaseTask(id), 9000);
  EXPECT_TRUE(ReadFile(path) == clip) << "the downloaded clip differs from the source";
}

TEST(VodTaskPlayTest, P2spTaskFilePlaysWhileItDownloads) { PlayWhileDownloading(Kind::kP2sp); }

// The VOD task fetches only around what the player asks for: once ffprobe
// has asked for the clip's tail, the tail is fetched first, and the rest
// follows the player's reads.
TEST(VodTaskPlayTest, VodTaskFilePlaysWhileItDownloads) { PlayWhileDownloading(Kind::kVod); }

}  // namespace
