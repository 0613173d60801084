/*
 * Drives the playlist side of an HLS task without a network: text is handed to file handlers as if
 * it had been fetched, then the task's tables, the files on disk and the recorded hook calls are
 * compared with exact expectations. In the tests that deliver text, DownloadMainPlaylist comes
 * first because it creates the main handler; delivering a master then creates the handlers of the
 * chosen files, which are delivered next by their resolved URLs. The last outstanding file
 * triggers the hand-over to the segment sub-tasks, so checks placed between deliveries pin down
 * what must not have happened yet. Two further tests run outside the fixture: one feeds mutated
 * playlists, the other calls the master rewrite directly on hand-filled tables.
 */
#include "hls_task/hls_task_playlists.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "hls_task/hls_task_playlists_test_util.h"
#include "utility/fs_test_util.h"
#include "utility/slog_capture.h"

namespace {

using fs_test::Exists;
using fs_test::ReadFile;

// Each test gets its own scratch folder and log capture, so files and log counts don't carry over
// from one test to the next.
class HLSTaskPlaylistsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(tmp_.ok()); }
  // The trailing slash is required, since local paths are appended to this text directly. The task
  // directory lies one level below the scratch folder, so a file that landed beside it would still
  // show up in Files().
  std::string TaskDir() const { return tmp_.path() + "/task/"; }
  // Every file the task wrote, relative to the scratch folder.
  std::vector<std::string> Files() const { return FilesBelow(tmp_.path()); }
  fs_test::TempDir tmp_;
  SLogCapture log_;
};

// The query belongs to the URL that keys the tables, but not to local names: the main playlist is
// stored as index.m3u8.
const char kMediaUrl[] = "http://h/v/index.m3u8?tok=1";

// Covers the key cases in one playlist: k1 repeated with another IV (same file reused), k2, k1
// again after k2 (a new file), and METHOD=NONE (no file). It also has a map, a byte range without
// an offset, and no playlist type tag, which the rewrite has to add.
const char kMediaText[] =
    "#EXTM3U\n"
    "#EXT-X-VERSION:4\n"
    "#EXT-X-TARGETDURATION:10\n"
    "#EXT-X-MEDIA-SEQUENCE:0\n"
    "#EXT-X-KEY:METHOD=AES-128,URI=\"k1.key\",IV=0x01\n"
    "#EXTINF:10,\n"
    "s0.ts\n"
    "#EXT-X-KEY:METHOD=AES-128,URI=\"k1.key\",IV=0x02\n"
    "#EXTINF:9.009,\n"
    "s1.ts\n"
    "#EXT-X-KEY:METHOD=AES-128,URI=\"k2.key\"\n"
    "#EXT-X-MAP:URI=\"init.mp4\",BYTERANGE=\"1000@0\"\n"
    "#EXTINF:5,\n"
    "s2.ts\n"
    "#EXT-X-KEY:METHOD=AES-128,URI=\"k1.key\"\n"
    "#EXTINF:5,\n"
    "#EXT-X-BYTERANGE:100@0\n"
    "all.ts\n"
    "#EXTINF:5,\n"
    "#EXT-X-BYTERANGE:200\n"
    "all.ts\n"
    "#EXT-X-KEY:METHOD=NONE\n"
    "#EXTINF:1,\n"
    "s5.ts\n"
    "#EXT-X-ENDLIST\n";

TEST_F(HLSTaskPlaylistsTest, MediaPlaylistTaskListsSideFilesAndWritesLocalPlaylist) {
  TestPlaylists task(kMediaUrl, TaskDir());
  ASSERT_EQ(task.DownloadMainPlaylist(""), 0);
  task.Deliver(kMediaUrl, kMediaText);
  ASSERT_TRUE(task.finishes.empty()) << task.finishes[0];

  // Keys and maps share one counter and come before the segments, which count from 0 on their own.
  // Hence 0.key, 1.key, 2.map, 3.key, then 0.ts to 5.ts.
  EXPECT_EQ(task.Names(kMediaUrl),
            (std::vector<std::string>{"index/0.key", "index/1.key", "index/2.map", "index/3.key",
                                      "index/0.ts", "index/1.ts", "index/2.ts", "index/3.ts",
                                      "index/4.ts", "index/5.ts"}));
  const auto& entry = task.m_playlistInfos.at(kMediaUrl);
  // Equals the number of side files at the front of the list: three keys and one map. The first
  // segment is therefore files[4].
  EXPECT_EQ(entry.first, 4u);
  const auto& files = entry.second;
  EXPECT_EQ(files[0].url, "http://h/v/k1.key");
  // Only a key equal to the one just before it is shared. After k2 the k1 URL is listed a second
  // time, so the same URL appears at positions 0 and 3 under two local names.
  EXPECT_EQ(files[3].url, "http://h/v/k1.key") << "a key URL returning to an earlier one";
  EXPECT_EQ(files[2].url, "http://h/v/init.mp4");
  EXPECT_EQ(files[4].url, "http://h/v/s0.ts");
  EXPECT_EQ(files[4].dir, TaskDir() + "index/");
  EXPECT_EQ(files[4].range, "");
  // HTTP ranges include their last byte: 100@0 becomes 0-99. The next tag gives only a length of
  // 200, so it starts at 100 and ends at 100 + 200 - 1 = 299.
  EXPECT_EQ(files[7].range, "bytes=0-99");
  EXPECT_EQ(files[8].range, "bytes=100-299") << "a range without offset follows the previous one";
  EXPECT_EQ(files[4].duration, 0) << "only the chosen variant of a master records durations";

  // The segments' BYTERANGE tags are gone because each range is stored as a file of its own, and a
  // player applying the range again would read the wrong bytes. The IV attributes stay as
  // received, so two key tags can name the same 0.key and still differ.
  EXPECT_EQ(ReadFile(TaskDir() + "index.m3u8"),
            "#EXTM3U\n"
            "#EXT-X-VERSION:4\n"
            "#EXT-X-TARGETDURATION:10\n"
            "#EXT-X-MEDIA-SEQUENCE:0\n"
            "#EXT-X-PLAYLIST-TYPE:VOD\n"
            "#EXT-X-KEY:METHOD=AES-128,URI=\"index/0.key\",IV=0x01\n"
            "#EXTINF:10,\n"
            "index/0.ts\n"
            "#EXT-X-KEY:METHOD=AES-128,URI=\"index/0.key\",IV=0x02\n"
            "#EXTINF:9.009,\n"
            "index/1.ts\n"
            "#EXT-X-KEY:METHOD=AES-128,URI=\"index/1.key\"\n"
            "#EXT-X-MAP:URI=\"index/2.map\",BYTERANGE=\"1000@0\"\n"
            "#EXTINF:5,\n"
            "index/2.ts\n"
            "#EXT-X-KEY:METHOD=AES-128,URI=\"index/3.key\"\n"
            "#EXTINF:5,\n"
            "index/3.ts\n"
            "#EXTINF:5,\n"
            "index/4.ts\n"
            "#EXT-X-KEY:METHOD=NONE\n"
            "#EXTINF:1,\n"
            "index/5.ts\n"
            "#EXT-X-ENDLIST\n");
  // The backup holds the received text, not the rewritten one, so that a later run can parse it
  // again with the original URIs.
  EXPECT_EQ(ReadFile(TaskDir() + "index.m3u8.bak"), kMediaText);

  // One start call asking for three sub-tasks.
  EXPECT_EQ(task.started, std::vector<uint32_t>{3});
  EXPECT_EQ(task.m_selectedFileCount, 10u);
  EXPECT_EQ(task.stats["TaskAllFileCount"], 10);
  // Milliseconds summed over the segments: 10 + 9.009 + 5 + 5 + 5 + 1 = 35.009 s. The total is
  // recorded even though the single list entries carry a duration of 0.
  EXPECT_EQ(task.stats["Duration"], 35009);
  EXPECT_EQ(task.stats["MultiRate"], 1);
  EXPECT_EQ(task.m_selectPlaylists,
            (std::list<std::pair<std::string, uint32_t>>{{kMediaUrl, 10u}}));
  EXPECT_TRUE(task.m_playlistSelected.at(kMediaUrl));
  // The main playlist was counted as the one still to come; reaching 0 is what lets the sub-tasks
  // start.
  EXPECT_EQ(task.m_remainingPlaylists, 0);
}

TEST_F(HLSTaskPlaylistsTest, ContinuedTaskReadsThePlaylistFromItsBackup) {
  {
    // The inner scope destroys the first task and its handlers before the second one works in the
    // same directory.
    TestPlaylists first(kMediaUrl, TaskDir());
    ASSERT_EQ(first.DownloadMainPlaylist(""), 0);
    first.Deliver(kMediaUrl, kMediaText);
  }
  // Only the local playlist is removed. Its backup stays, and the second run must recreate
  // index.m3u8 from it.
  std::filesystem::remove(TaskDir() + "index.m3u8");
  TestPlaylists again(kMediaUrl, TaskDir());
  ASSERT_EQ(again.DownloadMainPlaylist(""), 0);
  // No text is delivered here: StartFetch returns true when the handler serves itself from the
  // backup, and parsing, rewriting and the start of the sub-tasks have all happened by the time it
  // returns.
  ASSERT_TRUE(again.Handler(kMediaUrl)->StartFetch());
  EXPECT_TRUE(again.finishes.empty());
  EXPECT_EQ(again.started, std::vector<uint32_t>{3});
  EXPECT_EQ(again.Names(kMediaUrl).size(), 10u);
  EXPECT_NE(ReadFile(TaskDir() + "index.m3u8").find("index/5.ts"), std::string::npos);
}

const char kMasterUrl[] = "http://h/m/master.m3u8";

// Deliberately untidy input: a byte order mark and an empty line before the header, CRLF line
// ends, an empty line between a variant's tag and its URI, and a query that itself contains
// ".m3u8". The variants are not sorted by bandwidth, and the renditions belong to two groups so
// that only the chosen variant's group may be kept.
const std::string kMasterText =
    "\xEF\xBB\xBF\n"
    "#EXTM3U\r\n"
    "#EXT-X-VERSION:6\r\n"
    "#EXT-X-SESSION-DATA:DATA-ID=\"com.x.title\",VALUE=\"Title\",URI=\"meta/info.json\"\r\n"
    "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",LANGUAGE=\"en\",DEFAULT=YES,URI=\"audio/en/"
    "prog.m3u8?a=1\"\r\n"
    "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud2\",LANGUAGE=\"fr\",URI=\"audio/fr/prog.m3u8\"\r\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=300000,AUDIO=\"aud\"\r\n"
    "\r\n"
    "hi/prog.m3u8?s=1&next=x.m3u8\r\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=100000,AUDIO=\"aud2\"\r\n"
    "lo/prog.m3u8\r\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=200000,AUDIO=\"aud2\"\r\n"
    "mid/prog.m3u8\r\n"
    "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=50000,URI=\"hi/iframe.m3u8\"\r\n"
    "#EXT-X-SESSION-KEY:METHOD=AES-128,URI=\"keys/main.key\",KEYFORMAT=\"identity\"\r\n";

// Relative URIs resolve against the master's folder, and the query stays part of the table key.
// Deliveries and look-ups have to use this full form.
const char kVariantUrl[] = "http://h/m/hi/prog.m3u8?s=1&next=x.m3u8";
const char kAudioUrl[] = "http://h/m/audio/en/prog.m3u8?a=1";

// Has no media sequence and no playlist type, so both must appear in the local copy.
const char kShortMedia[] =
    "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXTINF:4,\na.ts\n#EXTINF:2.5,\nb.ts\n#EXT-X-ENDLIST\n";

TEST_F(HLSTaskPlaylistsTest, MasterTaskFetchesChosenFilesAndRewritesMaster) {
  TestPlaylists task(kMasterUrl, TaskDir());
  ASSERT_EQ(task.DownloadMainPlaylist(""), 0);
  task.Deliver(kMasterUrl, kMasterText);
  ASSERT_TRUE(task.finishes.empty()) << task.finishes[0];
  // With no bandwidth requested the highest variant, 300000, wins. Its URI comes first, then its
  // rendition, then the session data and the session key, all spelled as in the master.
  EXPECT_EQ(task.m_selectUris,
            (std::vector<std::string>{"hi/prog.m3u8?s=1&next=x.m3u8", "audio/en/prog.m3u8?a=1",
                                      "meta/info.json", "keys/main.key"}));
  // Local paths are built from attributes, not from remote folders: type, group and language for
  // the rendition, the lower-cased VALUE for session data, method and key format for the session
  // key. The file name is cut from the URI without its query.
  EXPECT_EQ(task.Paths(), (std::map<std::string, std::string>{
                              {kMasterUrl, "index.m3u8"},
                              {kVariantUrl, "video/prog.m3u8"},
                              {kAudioUrl, "audio/aud/en/prog.m3u8"},
                              {"http://h/m/meta/info.json", "data/title/info.json"},
                              {"http://h/m/keys/main.key", "key/aes-128/identity/main.key"}}));
  EXPECT_EQ(task.m_playlistNumbers.at(kVariantUrl), 1u);
  EXPECT_EQ(task.m_playlistNumbers.at(kAudioUrl), 4u);
  EXPECT_EQ(task.stats["MultiRate"], 3);
  // Lines of variants and renditions that were not chosen are dropped, and so is the I-frame
  // variant, since a player would find no local file behind them. The byte order mark and the
  // empty lines go too, while the CRLF line ends stay. The variant line keeps its query after the
  // local path; the rendition's URI loses its own.
  EXPECT_EQ(
      ReadFile(TaskDir() + "index.m3u8"),
      "#EXTM3U\r\n"
      "#EXT-X-VERSION:6\r\n"
      "#EXT-X-SESSION-DATA:DATA-ID=\"com.x.title\",VALUE=\"Title\",URI=\"data/title/info.json\"\r\n"
      "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",LANGUAGE=\"en\",DEFAULT=YES,URI=\"audio/aud/en/"
      "prog.m3u8\"\r\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=300000,AUDIO=\"aud\"\r\n"
      "video/prog.m3u8?s=1&next=x.m3u8\r\n"
      "#EXT-X-SESSION-KEY:METHOD=AES-128,URI=\"key/aes-128/identity/"
      "main.key\",KEYFORMAT=\"identity\"\r\n");
  EXPECT_EQ(ReadFile(TaskDir() + "index.m3u8.bak"), kMasterText);
  // One variant, one rendition and two session files. Session files count like playlists, so the
  // sub-tasks wait for them as well.
  EXPECT_EQ(task.m_remainingPlaylists, 4);

  // Session files are documents, kept as they came, even binary keys; they
  // are written together once every file of the master is in.
  const std::string key(
      "\x00\x01\x02\xff"
      "0123456789ab",
      16);
  task.Deliver("http://h/m/meta/info.json", "{\"title\":\"x\"}");
  // The key begins with a zero byte, which is why its length of 16 is given explicitly; text
  // handling that stopped at a zero would store nothing.
  task.Deliver("http://h/m/keys/main.key", key);
  ASSERT_TRUE(task.finishes.empty()) << task.finishes[0];
  // Both session files have been received but are still held in memory, because two playlists are
  // outstanding.
  EXPECT_FALSE(Exists(TaskDir() + "data/title/info.json"));
  EXPECT_TRUE(task.started.empty());

  task.Deliver(kVariantUrl, kShortMedia);
  // This is the fourth and last file: its arrival writes the session files and starts the
  // sub-tasks.
  task.Deliver(kAudioUrl, kShortMedia);
  ASSERT_TRUE(task.finishes.empty()) << task.finishes[0];
  EXPECT_EQ(ReadFile(TaskDir() + "data/title/info.json"), "{\"title\":\"x\"}");
  EXPECT_EQ(ReadFile(TaskDir() + "data/title/info.json.bak"), "{\"title\":\"x\"}");
  EXPECT_EQ(ReadFile(TaskDir() + "key/aes-128/identity/main.key"), key);
  EXPECT_EQ(task.started, std::vector<uint32_t>{3});
  // Segment names are relative to the local playlist's own folder: video/prog.m3u8 names
  // prog/0.ts, which is video/prog/0.ts below the task directory.
  EXPECT_EQ(ReadFile(TaskDir() + "video/prog.m3u8"),
            "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXT-X-MEDIA-SEQUENCE:0\n#EXT-X-PLAYLIST-TYPE:VOD\n"
            "#EXTINF:4,\nprog/0.ts\n#EXTINF:2.5,\nprog/1.ts\n#EXT-X-ENDLIST\n");
  const auto& video = task.m_playlistInfos.at(kVariantUrl).second;
  // dir already ends with the folder that name begins with. The file is video/prog/1.ts, so
  // joining dir and the whole name would repeat "prog/".
  EXPECT_EQ(video[1].dir, TaskDir() + "video/prog/");
  EXPECT_EQ(video[1].name, "prog/1.ts");
  // Segments resolve against the remote URL of their own playlist (hi/), not against the local
  // path.
  EXPECT_EQ(video[1].url, "http://h/m/hi/b.ts");
  EXPECT_EQ(video[1].duration, 2.5);
  const auto& audio = task.m_playlistInfos.at(kAudioUrl).second;
  EXPECT_EQ(audio[0].dir, TaskDir() + "audio/aud/en/prog/");
  // Durations are kept for the chosen variant only; the rendition's entries stay at 0 although its
  // text is the same.
  EXPECT_EQ(audio[0].duration, 0);
  EXPECT_EQ(task.m_selectPlaylists,
            (std::list<std::pair<std::string, uint32_t>>{{kVariantUrl, 2u}, {kAudioUrl, 2u}}));
  EXPECT_EQ(task.stats["Bandwidth"], 300000);
  // Two segments of the variant and two of the rendition. The session files are not part of this
  // count.
  EXPECT_EQ(task.stats["TaskAllFileCount"], 4);
}

TEST_F(HLSTaskPlaylistsTest, VariantChoice) {
  // The bandwidth is repeated in the URI, so the chosen URI can be checked as well as the chosen
  // number.
  auto master = [](std::vector<int> bandwidths) {
    std::string text = "#EXTM3U\n";
    for (int b : bandwidths) {
      text += "#EXT-X-STREAM-INF:BANDWIDTH=" + std::to_string(b) + "\nv" + std::to_string(b) +
              ".m3u8\n";
    }
    return text;
  };
  struct Case {
    std::vector<int> bandwidths;
    // 0 takes the highest bandwidth. In these cases 1, 2 and 3 act as levels around the middle of
    // the sorted list, the lower middle for an even count: of 1, 2, 3, 4 the middle is 2, so level
    // 1 gives 3 and level 3 gives 1. Larger values are a ceiling: 250000 takes 200000 out of
    // 100000, 200000 and 300000, and an exact match is allowed.
    uint64_t requested;
    uint64_t chosen;
  } cases[] = {
      {{300000, 100000, 200000}, 0, 300000},
      {{100000, 200000, 300000}, 1, 300000},
      {{200000, 300000, 100000}, 2, 200000},
      {{300000, 100000, 200000}, 3, 100000},
      {{1, 2, 3, 4}, 1, 3},
      {{1, 2, 3, 4}, 3, 1},
      {{1, 2, 3, 4, 5}, 2, 3},
      {{1, 2, 3, 4, 5}, 3, 2},
      {{100000, 300000, 200000}, 250000, 200000},
      {{300000, 100000}, 250000, 100000},
      {{500000}, 3, 500000},
      {{100000, 200000}, 200000, 200000},
  };
  for (const Case& c : cases) {
    TestPlaylists task(kMasterUrl, TaskDir(), c.requested);
    ASSERT_TRUE(task.ChooseFrom(master(c.bandwidths)));
    EXPECT_EQ(task.m_selectedBandwidth, c.chosen) << c.requested;
    // The chosen variant must be the first entry, ahead of any rendition.
    EXPECT_EQ(task.m_selectUris.front(), "v" + std::to_string(c.chosen) + ".m3u8");
  }
}

TEST_F(HLSTaskPlaylistsTest, RenditionChoicePrefersDefaultAndLaterMatches) {
  TestPlaylists task(kMasterUrl, TaskDir());
  ASSERT_TRUE(
      task.ChooseFrom("#EXTM3U\n"
                      "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",DEFAULT=YES,URI=\"a1.m3u8\"\n"
                      "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",URI=\"a2.m3u8\"\n"
                      "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"s\",URI=\"s1.m3u8\"\n"
                      "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"s\",URI=\"s2.m3u8\"\n"
                      "#EXT-X-MEDIA:TYPE=VIDEO,GROUP-ID=\"other\",URI=\"o.m3u8\"\n"
                      "#EXT-X-STREAM-INF:BANDWIDTH=5,AUDIO=\"a\",SUBTITLES=\"s\"\nv.m3u8\n"));
  // In the audio group the entry marked DEFAULT=YES holds against a later one. In the subtitle
  // group nothing is marked, so the last match, s2, wins. The VIDEO entry is left out because the
  // variant names no such group.
  EXPECT_EQ(task.m_selectUris, (std::vector<std::string>{"v.m3u8", "a1.m3u8", "s2.m3u8"}));
}

// Separators inside attribute values become "_", so a whole value stays one folder name: "../.."
// turns into ".._..", an ordinary name. The percent sign is replaced too, which keeps "%2f" from
// being read as a separator later. From the variant's URI only the last part, x.m3u8, is used.
TEST_F(HLSTaskPlaylistsTest, NamesFromTheMasterStayInsideTheTaskDirectory) {
  const std::string hostile =
      "#EXTM3U\n"
      "#EXT-X-MEDIA:TYPE=\"AUDIO/../../..\",GROUP-ID=\"../..\",LANGUAGE=\"a/../../b\","
      "URI=\"../../../../etc/evil.m3u8\"\n"
      "#EXT-X-SESSION-DATA:DATA-ID=\"d\",VALUE=\"/etc\",URI=\"..%2f..%2fpasswd\"\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=1,AUDIO=\"../..\"\n"
      "../../../v/../../x.m3u8\n";
  TestPlaylists task(kMasterUrl, TaskDir());
  ASSERT_EQ(task.DownloadMainPlaylist(""), 0);
  task.Deliver(kMasterUrl, hostile);
  ASSERT_TRUE(task.finishes.empty()) << task.finishes[0];
  // Turns the table round, from local path to URL, so that the deliveries below can look up the
  // resolved URLs by local path.
  std::map<std::string, std::string> paths;
  for (const auto& [url, entry] : task.m_fileHandlers) paths[entry.first] = url;
  EXPECT_EQ(paths.count("video/x.m3u8"), 1u);
  EXPECT_EQ(paths.count("audio_.._.._../.._../a_.._.._b/evil.m3u8"), 1u);
  EXPECT_EQ(paths.count("data/_etc/..%2f..%2fpasswd"), 0u);
  EXPECT_EQ(paths.count("data/_etc/.._2f.._2fpasswd"), 1u);
  const std::string rewritten = ReadFile(TaskDir() + "index.m3u8");
  EXPECT_NE(rewritten.find("URI=\"audio_.._.._../.._../a_.._.._b/evil.m3u8\""), std::string::npos)
      << rewritten;
  EXPECT_NE(rewritten.find("\nvideo/x.m3u8\n"), std::string::npos) << rewritten;
  // Delivering all the remaining files makes the task write everything it would write, including
  // the held-back session file, before the folder is listed.
  task.Deliver(paths["video/x.m3u8"], kShortMedia);
  task.Deliver(paths["audio_.._.._../.._../a_.._.._b/evil.m3u8"], kShortMedia);
  task.Deliver(paths["data/_etc/.._2f.._2fpasswd"], "x");
  ASSERT_TRUE(task.finishes.empty()) << task.finishes[0];
  for (const std::string& f : Files()) EXPECT_EQ(f.rfind("task/", 0), 0u) << f;

  // Parts that cannot become a name: a folder or file that is exactly "..", and a name that is
  // empty once the query is cut off, as in "x/?a.m3u8". The task ends with 170008 instead of
  // choosing another name.
  struct Refused {
    const char* name;
    std::string master;
  } refused[] = {
      {"group ..",
       "#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"..\",URI=\"a.m3u8\"\n"
       "#EXT-X-STREAM-INF:BANDWIDTH=1,AUDIO=\"..\"\nv.m3u8\n"},
      {"variant name ..", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nx/..\n"},
      {"variant name empty", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nx/?a.m3u8\n"},
  };
  for (const Refused& r : refused) {
    TestPlaylists t(kMasterUrl, TaskDir());
    ASSERT_EQ(t.DownloadMainPlaylist(""), 0);
    t.Deliver(kMasterUrl, r.master);
    EXPECT_EQ(t.finishes, std::vector<int32_t>{170008}) << r.name;
  }
}

TEST_F(HLSTaskPlaylistsTest, BadPlaylistsFailTheTaskOnce) {
  struct Case {
    const char* name;
    std::string text;
    int32_t code;
    // Whether the InnerErrorCode statistic is recorded. Only the HTML page does so, although other
    // cases end with the same 170001.
    bool innerError;
  } cases[] = {
      {"HTML page", "<HTML><body>not here</body></HTML>", 170001, true},
      {"no playlist at all", "hello\n", 170001, false},
      {"live playlist", "#EXTM3U\n#EXTINF:4,\na.ts\n", 170018, false},
      {"master without variant URI", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\n", 170001, false},
      {"master with a media tag",
       "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n#EXT-X-ENDLIST\n", 170004, false},
      {"media with a master tag", "#EXTM3U\n#EXTINF:4,\na.ts\n#EXT-X-MEDIA:TYPE=AUDIO\n", 170005,
       false},
      {"media without segments", "#EXTM3U\n#EXTINF:4,\n#EXT-X-ENDLIST\n", 170001, false},
      {"variant without suffix", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nplaylist\n", 170001,
       false},
  };
  for (const Case& c : cases) {
    TestPlaylists task(kMediaUrl, TaskDir());
    ASSERT_EQ(task.DownloadMainPlaylist(""), 0);
    task.Deliver(kMediaUrl, c.text);
    task.Deliver(kMediaUrl, c.text);  // nothing more once failed
    EXPECT_EQ(task.finishes, std::vector<int32_t>{c.code}) << c.name;
    EXPECT_EQ(task.stats.count("InnerErrorCode"), c.innerError ? 1u : 0u) << c.name;
    EXPECT_TRUE(task.started.empty()) << c.name;
  }
}

TEST_F(HLSTaskPlaylistsTest, CollectsTextUpToTenMebibytes) {
  TestPlaylists task(kMediaUrl, TaskDir());
  ASSERT_EQ(task.DownloadMainPlaylist(""), 0);
  HLSFileHandler* h = task.Handler(kMediaUrl);
  // Five bytes over the limit of 10485760, so this buffer also serves for the smaller piece sent
  // below.
  const std::string big(kHlsMaxIndexSize + 5, '#');
  task.NotifyAllDataRead(h, big.data(), 0, big.size());
  EXPECT_TRUE(task.finishes.empty()) << "the first piece is not limited";
  task.NotifyAllDataRead(h, "x", 0, 1);  // offset 0 restarts the text
  // One byte is already held, so this piece brings the text to exactly the limit, which is still
  // accepted. The single byte after it goes over and ends the task with 170000.
  task.NotifyAllDataRead(h, big.data(), 1, kHlsMaxIndexSize - 1);
  EXPECT_TRUE(task.finishes.empty()) << "exactly 10 MiB";
  task.NotifyAllDataRead(h, "y", kHlsMaxIndexSize, 1);
  EXPECT_EQ(task.finishes, std::vector<int32_t>{170000});
  EXPECT_EQ(log_.Count("index file too large"), 1);

  TestPlaylists restart(kMediaUrl, TaskDir());
  ASSERT_EQ(restart.DownloadMainPlaylist(""), 0);
  HLSFileHandler* r = restart.Handler(kMediaUrl);
  // These seven bytes must be forgotten when the real text starts; if they were kept, the text
  // would not begin with its header.
  restart.NotifyAllDataRead(r, "garbage", 0, 7);
  restart.Deliver(kMediaUrl, kShortMedia);
  EXPECT_TRUE(restart.finishes.empty());
  EXPECT_EQ(restart.started.size(), 1u);

  TestPlaylists empty(kMediaUrl, TaskDir());
  ASSERT_EQ(empty.DownloadMainPlaylist(""), 0);
  // A fetch that completes without any data is a failure of its own, 170002, and does not reach
  // the parser.
  empty.Handler(kMediaUrl)->OnFetchComplete(0, "");
  EXPECT_EQ(empty.finishes, std::vector<int32_t>{170002});
}

TEST_F(HLSTaskPlaylistsTest, FallbackToTheOriginalUrlMovesTheMainPlaylist) {
  const std::string original = "http://orig/v/index.m3u8?tok=1";
  TestPlaylists task(kMediaUrl, TaskDir());
  ASSERT_EQ(task.DownloadMainPlaylist(original), 0);
  HLSFileHandler* h = task.Handler(kMediaUrl);
  // True means the handler has switched to its alternative URL and can be fetched again. With that
  // used up, the second failure returns false.
  ASSERT_TRUE(h->OnFetchFailed());
  EXPECT_FALSE(h->OnFetchFailed()) << "only once";
  EXPECT_EQ(h->GetUrl(), original);
  task.NotifyAllDataRead(h, kShortMedia, 0, strlen(kShortMedia));
  h->OnFetchComplete(strlen(kShortMedia), "");
  ASSERT_TRUE(task.finishes.empty()) << task.finishes[0];
  // After the successful fetch the table entry moves to the URL that really answered. Everything
  // that follows is keyed by it, so a look-up by the old URL finds nothing.
  EXPECT_EQ(task.m_redirectUrl, original);
  EXPECT_EQ(task.m_fileHandlers.count(kMediaUrl), 0u);
  EXPECT_EQ(task.m_selectPlaylists, (std::list<std::pair<std::string, uint32_t>>{{original, 2u}}));
  EXPECT_EQ(task.Names(original), (std::vector<std::string>{"index/0.ts", "index/1.ts"}));
}

}  // namespace

namespace {

// ffmpeg-made playlists (the fuzz corpus), mutated a few thousand times:
// lines dropped, doubled and swapped, tags and attribute texts spliced in,
// bytes changed, text cut. Nothing may crash or read out of bounds (the
// sanitizer build runs this too), and no file may land outside the task
// directory.
TEST(HLSTaskPlaylistsMutation, SurvivesMutatedFfmpegPlaylists) {
  std::vector<std::string> seeds;
  // The path is relative to the working directory, and directory_iterator throws when the folder
  // does not exist. It lists files in no fixed order, so the same random numbers may pick other
  // seeds on another file system.
  for (const auto& e : std::filesystem::directory_iterator("../../../fuzz/hls_playlist/corpus")) {
    if (e.path().filename().string().rfind("ffmpeg_", 0) == 0) seeds.push_back(ReadFile(e.path()));
  }
  ASSERT_GE(seeds.size(), 5u);
  // Whole lines are mixed with fragments such as an opening URI attribute or a bare carriage
  // return, so that an insertion can also break the syntax inside a line.
  const char* splices[] = {"#EXT-X-KEY:METHOD=AES-128,URI=\"k.key\",IV=0x1\n",
                           "#EXT-X-KEY:METHOD=NONE\n",
                           "#EXT-X-MAP:URI=\"../../i.mp4\",BYTERANGE=\"10@5\"\n",
                           "#EXT-X-BYTERANGE:100\n",
                           "#EXT-X-STREAM-INF:BANDWIDTH=7,AUDIO=\"..\"\n",
                           "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"../..\",URI=\"../a.m3u8\"\n",
                           "#EXT-X-SESSION-DATA:VALUE=\"/\",URI=\"d.json\"\n",
                           "#EXT-X-ENDLIST\n",
                           "URI=\"",
                           "\r",
                           ".m3u8",
                           "#EXTINF:-1,\n",
                           "http://x/y.m3u8\n"};
  // A fixed start makes the number sequence the same in each run. It must not be zero, because
  // shifts and XORs would then yield zero for good.
  uint64_t state = 0x9e3779b97f4a7c15ull;
  auto next = [&state]() {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    return state;
  };
  std::string base = "/dev/shm";  // no disk flushes for thousands of small files
  if (!std::filesystem::is_directory(base)) base = std::filesystem::temp_directory_path();
  // mkdtemp writes the final name over the X characters, so the template has to be a modifiable
  // string, and tpl holds the real path afterwards.
  std::string tpl = base + "/hls_mut_XXXXXX";
  ASSERT_NE(::mkdtemp(tpl.data()), nullptr);
  const std::string dir = tpl + "/task/";
  for (int i = 0; i < 3000; ++i) {
    std::string text = seeds[next() % seeds.size()];
    const int edits = 1 + static_cast<int>(next() % 4);
    // Stops as soon as an edit has emptied the text, since the next position is taken modulo its
    // size.
    for (int e = 0; e < edits && !text.empty(); ++e) {
      size_t at = next() % text.size();
      size_t lineStart = text.rfind('\n', at);
      lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
      size_t lineEnd = text.find('\n', at);
      // Both bounds include the line's own newline: in "ab\ncd\n" position 4 gives 3 to 6, the
      // line "cd\n". A position on a newline gives an empty range just behind it (position 2 gives
      // 3 to 3), so dropping or doubling then changes nothing. Both bounds stay within the text's
      // size.
      lineEnd = lineEnd == std::string::npos ? text.size() : lineEnd + 1;
      switch (next() % 6) {
        case 0:
          text.erase(lineStart, lineEnd - lineStart);
          break;
        case 1:
          text.insert(lineStart, text.substr(lineStart, lineEnd - lineStart));
          break;
        case 2:
          text.insert(lineStart, splices[next() % std::size(splices)]);
          break;
        case 3:
          text[at] = static_cast<char>(next());
          break;
        case 4:
          text.resize(at);
          break;
        default:
          text.insert(at, splices[next() % std::size(splices)]);
          break;
      }
    }
    DrivePlaylistSide(text, dir, next() % 5);
  }
  for (const auto& e : std::filesystem::recursive_directory_iterator(tpl)) {
    // The slash added to folders lets the task directory itself match dir, which ends with one. A
    // sibling whose name merely starts with "task" does not match.
    const std::string path = e.path().string() + (e.is_directory() ? "/" : "");
    EXPECT_EQ(path.rfind(dir, 0), 0u) << path;
  }
  std::filesystem::remove_all(tpl);
}

}  // namespace

namespace {

TEST_F(HLSTaskPlaylistsTest, MasterReachedThroughAnotherMasterIsReplacedByItsChoice) {
  const std::string outerUrl = "http://h/m/master.m3u8";
  const std::string innerUrl = "http://h/m/inner/top.m3u8";
  const std::string realUrl = "http://h/m/inner/real.m3u8";
  TestPlaylists task(outerUrl, TaskDir());
  ASSERT_EQ(task.DownloadMainPlaylist(""), 0);
  ASSERT_TRUE(task.Deliver(outerUrl, "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=9\ninner/top.m3u8\n"));
  EXPECT_EQ(ReadFile(TaskDir() + "index.m3u8"),
            "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=9\nvideo/top.m3u8\n");
  ASSERT_TRUE(task.Deliver(innerUrl, "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=5\nreal.m3u8\n"));
  // The inner file turns out to be a master, so its entry gives way to the playlist it chose. That
  // one takes over the local path video/top.m3u8, which keeps the outer master, already written
  // with this name, correct.
  EXPECT_EQ(task.m_fileHandlers.count(innerUrl), 0u);
  ASSERT_EQ(task.m_fileHandlers.count(realUrl), 1u);
  EXPECT_EQ(task.m_fileHandlers.at(realUrl).first, "video/top.m3u8");
  // The replacement does not count as a finished playlist: the chosen one is still to come.
  EXPECT_TRUE(task.started.empty());
  ASSERT_TRUE(task.Deliver(realUrl, kShortMedia));
  ASSERT_TRUE(task.finishes.empty()) << task.finishes[0];
  EXPECT_EQ(task.started, std::vector<uint32_t>{3});
  EXPECT_EQ(task.Names(realUrl), (std::vector<std::string>{"top/0.ts", "top/1.ts"}));
  EXPECT_EQ(task.m_playlistInfos.at(realUrl).second[0].dir, TaskDir() + "video/top/");
  // Local names follow the inherited path (top/), while remote addresses follow the URL of the
  // playlist that really listed the segments.
  EXPECT_EQ(task.m_playlistInfos.at(realUrl).second[0].url, "http://h/m/inner/a.ts");
  EXPECT_NE(ReadFile(TaskDir() + "video/top.m3u8").find("top/1.ts"), std::string::npos);
  EXPECT_EQ(task.m_selectPlaylists, (std::list<std::pair<std::string, uint32_t>>{{realUrl, 2u}}));
}

TEST_F(HLSTaskPlaylistsTest, UnusableTaskDirectoryFailsWith170008) {
  // A regular file stands where a folder is needed, so the task directory cannot be created. The
  // code comes back from the call itself, before anything is delivered.
  fs_test::WriteFile(tmp_.path() + "/file", "x");
  TestPlaylists task(kMediaUrl, tmp_.path() + "/file/task/");
  EXPECT_EQ(task.DownloadMainPlaylist(""), 170008);
  EXPECT_EQ(log_.Count("open error, filename:"), 1);
}

}  // namespace

namespace {

// A master may name many renditions and session entries. The filter keeps
// the chosen ones by set look-up, whatever their number; session files up to
// the bound are fetched and written; beyond it the master is refused before
// anything is fetched.
TEST_F(HLSTaskPlaylistsTest, MasterWithThousandsOfEntries) {
  std::string master = "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1,AUDIO=\"a\"\nv.m3u8\n";
  for (int i = 0; i < 30000; ++i) {
    master +=
        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"other\",URI=\"other/" + std::to_string(i) + ".m3u8\"\n";
  }
  std::vector<std::string> data;
  for (size_t i = 0; i < kHlsMaxSessionFiles; ++i) {
    // Every name is also the start of a longer one (d1.json, d10.json...):
    // only the URI itself chooses a line.
    data.push_back("d" + std::to_string(i) + ".json");
    master += "#EXT-X-SESSION-DATA:DATA-ID=\"d\",URI=\"" + data.back() + "\"\n";
  }
  TestPlaylists task(kMasterUrl, TaskDir());
  ASSERT_EQ(task.DownloadMainPlaylist(""), 0);
  task.Deliver(kMasterUrl, master);
  ASSERT_TRUE(task.finishes.empty()) << task.finishes[0];
  // The two others are the main playlist and the variant; none of the 30000 renditions gets a
  // handler, because the variant names group "a".
  EXPECT_EQ(task.m_fileHandlers.size(), kHlsMaxSessionFiles + 2);
  const std::string index = ReadFile(TaskDir() + "index.m3u8");
  EXPECT_EQ(index.find("other/"), std::string::npos);
  size_t lines = 0;
  for (char c : index) lines += c == '\n';
  // The header, the variant's tag and its URI, then one line for each session file.
  EXPECT_EQ(lines, 1 + 2 + kHlsMaxSessionFiles);
  std::vector<std::string> local;
  for (const std::string& d : data) {
    auto handler = task.m_fileHandlers.find("http://h/m/" + d);
    ASSERT_NE(handler, task.m_fileHandlers.end()) << d;
    local.push_back(handler->second.first);
    // The closing quote and the newline are part of the search, so d1.json cannot be found inside
    // a longer name.
    ASSERT_NE(index.find("URI=\"" + local.back() + "\"\n"), std::string::npos) << d;
  }
  for (const std::string& d : data)
    ASSERT_TRUE(task.Deliver("http://h/m/" + d, "{\"" + d + "\":1}")) << d;
  task.Deliver("http://h/m/v.m3u8", kShortMedia);
  ASSERT_TRUE(task.finishes.empty()) << task.finishes[0];
  EXPECT_EQ(task.started.size(), 1u);
  for (size_t i = 0; i < data.size(); ++i) {
    // Every document carries its own name, so two files written to one local path or swapped would
    // show up here.
    EXPECT_EQ(ReadFile(TaskDir() + local[i]), "{\"" + data[i] + "\":1}");
  }
  // No temporary is left beside them.
  for (const std::string& f : Files()) EXPECT_EQ(f.find(".json."), f.find(".json.bak")) << f;

  // The tag ends inside an open query, to which the loop adds a number: the URLs all differ
  // although path and file name are the same. The last case is one entry over the bound of 1024.
  struct Case {
    const char* tag;
    size_t count;
  } cases[] = {{"#EXT-X-SESSION-DATA:DATA-ID=\"d\",URI=\"d.json?", 32000},
               {"#EXT-X-SESSION-KEY:METHOD=AES-128,URI=\"k.key?", 32000},
               {"#EXT-X-SESSION-DATA:DATA-ID=\"d\",URI=\"d.json?", kHlsMaxSessionFiles + 1}};
  for (const Case& c : cases) {
    std::string big = "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n";
    for (size_t i = 0; i < c.count; ++i) big += c.tag + std::to_string(i) + "\"\n";
    fs_test::TempDir dir;
    TestPlaylists refused(kMasterUrl, dir.path() + "/task/");
    ASSERT_EQ(refused.DownloadMainPlaylist(""), 0);
    // A capture per case keeps the two cases of 32000 apart; each must log its refusal exactly
    // once.
    SLogCapture log;
    refused.Deliver(kMasterUrl, big);
    EXPECT_EQ(refused.finishes, std::vector<int32_t>{170001}) << c.count;
    EXPECT_EQ(log.Count("too many session files: " + std::to_string(c.count)), 1);
    // Only the main playlist is left, so the refusal came before any handler was made, the
    // variant's included.
    EXPECT_EQ(refused.m_fileHandlers.size(), 1u);
    EXPECT_TRUE(refused.started.empty());
  }
}

// A kept line of a master carrying thousands of quoted URIs beside a
// thousand session files, as a server may send it (the rewrite once searched
// every file's URL for each URI): each URI takes the file its URL names, or
// else the first file whose URL holds it, or nothing.
TEST(HLSMasterRewrite, ManyUrisBesideManySessionFiles) {
  const std::string masterUrl = "http://h/m/index.m3u8";
  // Nothing is parsed or written here. The fields the rewrite reads are filled by hand, and the
  // null handlers show that it needs only the URLs and local paths from the table.
  TestPlaylists task(masterUrl, "/nonexistent/");
  task.m_masterUrl = masterUrl;
  task.m_playlistSuffix = ".m3u8";
  task.m_fileHandlers["http://h/m/v.m3u8"] = {"video/v.m3u8", nullptr};
  for (size_t i = 0; i < kHlsMaxSessionFiles - 2; ++i) {
    const std::string name = "d" + std::to_string(i) + ".json";
    task.m_fileHandlers["http://h/m/" + name] = {"session/" + name, nullptr};
  }
  std::string master =
      "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n#EXT-X-SESSION-DATA:DATA-ID=\"d\"";
  std::string expected =
      "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nvideo/v.m3u8\n"
      "#EXT-X-SESSION-DATA:DATA-ID=\"d\"";
  for (size_t i = 0; i < 20000; ++i) {
    // Every third URI is a full file name that can match a URL exactly. The others lack the suffix
    // and can only be found as part of one.
    const std::string uri =
        i % 3 == 0 ? "d" + std::to_string(i) + ".json" : "d" + std::to_string(i);
    master += ",URI=\"" + uri + "\"";
    std::string path;
    auto named = task.m_fileHandlers.find("http://h/m/" + uri);
    if (named != task.m_fileHandlers.end()) {
      path = named->second.first;
    } else {
      // The plain search that defines the expected result, in the map's sorted order. For "d5" the
      // first hit is d5.json, because "." sorts before the digits and so ahead of d50.json.
      for (const auto& [url, entry] : task.m_fileHandlers) {
        if (url.find(uri) != std::string::npos) {
          path = entry.first;
          break;
        }
      }
    }
    expected += ",URI=\"" + path + "\"";
  }
  master += "\n";
  expected += "\n";
  std::string out;
  ASSERT_EQ(task.RewriteMasterUrl(master, out), 0);
  // Compared as a plain condition, so a mismatch does not print two very long strings.
  EXPECT_TRUE(out == expected);
  EXPECT_NE(out.find(",URI=\"session/d5.json\",URI=\"session/d6.json\""), std::string::npos);
  // The table ends at d1021, 1022 files counted from d0. d1020.json matches exactly and d1021 as
  // part of a URL, while d1022 and d1023.json match nothing and get an empty URI.
  EXPECT_NE(out.find(",URI=\"session/d1020.json\",URI=\"session/d1021.json\",URI=\"\",URI=\"\","),
            std::string::npos);
}

}  // namespace
