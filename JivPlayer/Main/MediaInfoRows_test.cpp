/*
 * Takes facts away from one MediaFacts step by step and checks which rows are left, then checks
 * how durations are cut and clamped.
 */
#include "Main/MediaInfoRows.h"

#include <gtest/gtest.h>

#include "JVBasicService/LocalizedString.h"

using namespace main_menu;

TEST(MediaInfoRowsTest, RowsForVideoAndForSoundOnly) {
  MediaFacts f;
  f.name = QStringLiteral("clip.mp4");
  f.location = QStringLiteral("/media/clip.mp4");
  // 999 ms past 3725 s: rounding would give 1:02:06, cutting gives the expected 1:02:05.
  f.durationMs = 3725999;
  f.width = 1280;
  f.height = 720;
  f.ratioConfig = QStringLiteral("1.777778");
  f.audioTracks = {QStringLiteral("English"), QStringLiteral("中文")};
  std::vector<QString> keys, values;
  for (const InfoRow& r : mediaInfoRows(f)) {
    keys.push_back(QString::fromLatin1(r.labelKey));
    values.push_back(r.value);
    EXPECT_TRUE(LocalizedString::allKeys().contains(QString::fromLatin1(r.labelKey))) << r.labelKey;
  }
  EXPECT_EQ(values, (std::vector<QString>{"clip.mp4", "/media/clip.mp4", "1:02:05", "1280 × 720",
                                          "1.78", "English, 中文"}));
  // Sound only, no ratio and no tracks: name, place and duration.
  f.width = 0;
  // The height is still 720; one missing dimension is enough to drop both picture rows.
  f.audioTracks.clear();
  EXPECT_EQ(mediaInfoRows(f).size(), 3u);
  // No ratio from the engine: no ratio row.
  f.width = 640;
  f.ratioConfig = QString();
  // Name, location, duration and a resolution of 640 × 720.
  EXPECT_EQ(mediaInfoRows(f).size(), 4u);
  EXPECT_EQ(mediaInfoDuration(-5), "0:00:00");
  EXPECT_EQ(mediaInfoDuration(59999), "0:00:59");
}
