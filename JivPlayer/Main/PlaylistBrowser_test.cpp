/*
 * Runs the search over a fixed list of paths, one table row per search text, then checks titles
 * directly.
 */
#include "Main/PlaylistBrowser.h"

#include <gtest/gtest.h>

using namespace main_menu;

TEST(PlaylistBrowserTest, SearchTable) {
  // "Holiday" appears here as a file name, in lower case and as a folder, so one search tells the
  // three apart.
  const QStringList paths = {"/media/a/Holiday.mp4", "/media/b/holiday-2.mkv",
                             "/media/Holiday/clip.mov", "/media/c/Other.avi"};
  struct Case {
    const char* search;
    QStringList listed;
  } cases[] = {
      {"", paths},
      {"   \t ", paths},                      // spaces only list everything
      {"Holiday", {"/media/a/Holiday.mp4"}},  // the folder's name does not count
      {" holiday ", {"/media/b/holiday-2.mkv"}},
      {"HOLIDAY", {}},  // case-sensitive
      {".m", {"/media/a/Holiday.mp4", "/media/b/holiday-2.mkv", "/media/Holiday/clip.mov"}},
  };
  // Streaming the search text names the failing row.
  for (const Case& c : cases)
    EXPECT_EQ(playlistBrowserList(paths, QString::fromUtf8(c.search)), c.listed) << c.search;
  EXPECT_TRUE(playlistBrowserList({}, "x").isEmpty());
  EXPECT_EQ(playlistBrowserTitle("/media/a/Holiday.mp4"), "Holiday.mp4");
  EXPECT_EQ(playlistBrowserTitle("clip.mov"), "clip.mov");
}
