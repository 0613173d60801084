/*
 * Checks which files below a playlist's folder may be served, first on plain strings and then on
 * disk. The string tests give playlist text to the reference reader and single URIs to the
 * resolver. The fixture builds a show folder in a temporary directory, and its tests ask
 * VodPlaylistFiles about paths there while playlists appear and change. Rewrites go through a
 * rename, so the path gets a new inode and a change can be noticed even when size and time agree.
 */
#include "vod_play/vod_playlist_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "utility/fs_test_util.h"

namespace {

using vod::PlaylistReference;

std::vector<std::string> Uris(const std::string& text, bool playlistsOnly = false) {
  std::vector<std::string> out;
  for (const PlaylistReference& r : vod::PlaylistReferences(text)) {
    if (!playlistsOnly || r.playlist) out.push_back(r.uri);
  }
  return out;
}

TEST(VodPlaylistReferencesTest, UriLinesAndUriAttributes) {
  // The awkward forms sit together here: a byte order mark, CRLF ends, "URI=" inside another
  // quoted value, a lower-case attribute name, a tag between the stream tag and its URI line,
  // blanks around a URI, a query, a fragment and an empty URI.
  const std::string master =
      "\xEF\xBB\xBF#EXTM3U\r\n"
      "#EXT-X-SESSION-KEY:METHOD=AES-128,URI=\"key/main.key\"\r\n"
      "#EXT-X-SESSION-DATA:DATA-ID=\"t\",VALUE=\"b,URI=\",URI=\"data/info.json\"\n"
      "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"English\", uri=\"audio/en/prog\"\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=300000,AUDIO=\"a\"\n"
      "#EXT-X-OTHER-TAG\n"
      "  video/prog?token=1  \n"
      "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=1,URI=\"iframe/prog#frag\"\n"
      "\n"
      "#EXT-X-MEDIA:TYPE=AUDIO,URI=\"\"\n";
  EXPECT_EQ(Uris(master), (std::vector<std::string>{"key/main.key", "data/info.json",
                                                    "audio/en/prog", "video/prog", "iframe/prog"}));
  // None of these three has an extension, so only the tag that names them can mark them as
  // playlists.
  EXPECT_EQ(Uris(master, true),
            (std::vector<std::string>{"audio/en/prog", "video/prog", "iframe/prog"}));

  // The absolute URI is still listed, since refusing it is the resolver's part. The upper-case
  // extension must count as a playlist too.
  const std::string media =
      "#EXTM3U\n#EXT-X-MAP:URI=\"index/init.mp4\",BYTERANGE=\"100@0\"\n"
      "#EXT-X-KEY:METHOD=AES-128,URI=\"index/0.key\",IV=0x01\n"
      "#EXTINF:1,\nindex/0.ts\n#EXTINF:1,\nhttp://o.example/1.ts\n#EXTINF:1,\nsub/"
      "list.M3U8\n#EXT-X-ENDLIST";
  EXPECT_EQ(Uris(media), (std::vector<std::string>{"index/init.mp4", "index/0.key", "index/0.ts",
                                                   "http://o.example/1.ts", "sub/list.M3U8"}));
  EXPECT_EQ(Uris(media, true), std::vector<std::string>{"sub/list.M3U8"})
      << "named by its extension";
  EXPECT_TRUE(Uris("").empty());
  EXPECT_TRUE(Uris("#EXT-X-KEY:URI=\"unterminated\n").empty());
}

TEST(VodPlaylistReferencesTest, ResolvedBelowTheFolderAsRequestsAre) {
  const std::string root = "/t/show/";
  // "%252e%252e" decodes to "%2e%2e" and then "..", so it must be refused like a plain "..". A
  // colon in the first component reads as a scheme, one after a "/" does not. "x%2500.ts" would
  // decode to a name with a NUL byte, and "." is the folder itself, not a file below it.
  struct Row {
    const char* base;
    const char* reference;
    const char* file;  // "" when refused
  } rows[] = {
      {"/t/show", "index/0.ts", "/t/show/index/0.ts"},
      {"/t/show/video", "../index/./0.ts", "/t/show/index/0.ts"},
      {"/t/show/video", "a%2520b.ts", "/t/show/video/a b.ts"},  // decoded twice
      {"/t/show", "../other/x.ts", ""},
      {"/t/show", "%252e%252e/x.ts", ""},
      {"/t/show", "/etc/passwd", ""},
      {"/t/show", "//host/x.ts", ""},
      {"/t/show", "http://o.example/x.ts", ""},
      {"/t/show", "file:x.ts", ""},
      {"/t/show", "seg:1/x.ts", ""},
      {"/t/show", "a/b:c.ts", "/t/show/a/b:c.ts"},
      {"/t/show", "x%2500.ts", ""},
      {"/t/show", ".", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.reference);
    EXPECT_EQ(vod::ResolveReference(root, r.base, r.reference), r.file);
  }
  EXPECT_EQ(vod::ResolveReference("/", "", "x.ts"), "/x.ts");
  EXPECT_EQ(vod::NormalPath("/a//b/./c/"), "/a/b/c");
  // The second ".." has no component left to take back.
  EXPECT_EQ(vod::NormalPath("/a/../.."), "");
  EXPECT_EQ(vod::NormalPath("a/b"), "");
}

class VodPlaylistFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(tmp_.ok()); }
  std::string Path(const std::string& name) const { return tmp_.path() + "/show/" + name; }
  void Write(const std::string& name, const std::string& text) {
    const std::string path = Path(name);
    ::mkdir((tmp_.path() + "/show").c_str(), 0700);
    // Only the show folder and the file's direct parent are made, so names may go one folder deep.
    // The mkdir results are ignored because the folders may exist from an earlier call.
    const size_t sep = path.rfind('/');
    ::mkdir(path.substr(0, sep).c_str(), 0700);
    // Written to a temporary and renamed, as the task writes its playlists.
    fs_test::WriteFile(path + ".tmp", text);
    ASSERT_EQ(::rename((path + ".tmp").c_str(), path.c_str()), 0);
  }
  fs_test::TempDir tmp_;
};

TEST_F(VodPlaylistFilesTest, OnlyWhatThePlaylistsNameAndNewNamesOnceTheyChange) {
  Write("index.m3u8",
        "#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,URI=\"audio/"
        "prog.m3u8\"\n#EXT-X-STREAM-INF:BANDWIDTH=1\nvideo/prog\n");
  Write("video/prog",
        "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"../key/0.key\"\n#EXTINF:1,\n0.ts\n");
  // From the audio folder, "../../outside.ts" climbs to the temporary directory, one level above
  // the show folder, so naming it must not be enough.
  Write("audio/prog.m3u8", "#EXTM3U\n#EXTINF:1,\na0.ts\n#EXTINF:1,\n../../outside.ts\n");
  // This file exists but no playlist names it, while the key and the segments are named but never
  // created: the answer must follow the playlists, not the disk.
  fs_test::WriteFile(Path("notes.txt"), "planted");
  VodPlaylistFiles files(tmp_.path() + "/show/");
  files.AddPlaylist(Path("index.m3u8"));
  for (const char* named : {"index.m3u8", "video/prog", "audio/prog.m3u8", "key/0.key",
                            "video/0.ts", "audio/a0.ts", "video//./0.ts"}) {
    EXPECT_TRUE(files.Names(Path(named))) << named;
  }
  for (const char* other : {"notes.txt", "0.ts", "video/1.ts", "video/prog.bak"}) {
    EXPECT_FALSE(files.Names(Path(other))) << other;
  }
  EXPECT_FALSE(files.Names(tmp_.path() + "/outside.ts"));

  // A playlist that grows names its new segment; one that no longer names a
  // file stops serving it.
  Write("video/prog", "#EXTM3U\n#EXTINF:1,\n0.ts\n#EXTINF:1,\n1.ts\n");
  // Keep this check before the next one: by the header's rule an unknown name is what causes a
  // re-read, and "key/0.key" is still known until then.
  EXPECT_TRUE(files.Names(Path("video/1.ts")));
  EXPECT_FALSE(files.Names(Path("key/0.key")));
  // A playlist that was not there yet is read once it is.
  Write("index.m3u8",
        "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nvideo/"
        "prog\n#EXT-X-STREAM-INF:BANDWIDTH=2\nlate.m3u8\n");
  // The index now names a playlist that does not exist. Its absence is a state too, so its later
  // appearance has to count as a change.
  EXPECT_FALSE(files.Names(Path("late0.ts")));
  Write("late.m3u8", "#EXTM3U\n#EXTINF:1,\nlate0.ts\n");
  EXPECT_TRUE(files.Names(Path("late0.ts")));
}

TEST_F(VodPlaylistFilesTest, AFifoOrAFolderUnderAPlaylistsNameIsNotRead) {
  Write("index.m3u8",
        "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nfifo.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=2\ndir."
        "m3u8\n");
  // Opening a FIFO for reading normally blocks until a writer comes, so a scan that opened it
  // would hang here instead of failing.
  ASSERT_EQ(::mkfifo(Path("fifo.m3u8").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(Path("dir.m3u8").c_str(), 0700), 0);
  VodPlaylistFiles files(tmp_.path() + "/show/");
  files.AddPlaylist(Path("index.m3u8"));
  // The index names the FIFO, so the name is known even though nothing can be read from it.
  EXPECT_TRUE(files.Names(Path("fifo.m3u8")));
  EXPECT_FALSE(files.Names(Path("x.ts")));
}

}  // namespace
