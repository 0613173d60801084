// The media-information rows: the video text with its sticky quality, the
// audio-track texts and check, the size text and the window's height.
#include "MediaInfo/MediaInfoRows.h"

#include <gtest/gtest.h>

#include "JVBasicService/LocalizableManager.h"

namespace {

using namespace main_menu;

// Pins the interface language so that the expected texts can be literals, and restores the earlier
// one so that other tests are not affected.
class MediaInfoRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to be read before setLanguage replaces it.
    before = LocalizableManager::currentLanguage();
    LocalizableManager::shareInstance().setLanguage(LocalizableLanguage::zh_Hans, "JVLanguage");
  }
  void TearDown() override {
    LocalizableManager::shareInstance().setLanguage(before, "JVLanguage");
  }
  LocalizableLanguage before;
};

// Applied in order to one builder: the quality text stays until a
// description with six fields brings another.
TEST_F(MediaInfoRowsTest, VideoTextAndStickyQuality) {
  struct Case {
    QString config;
    QString video;
    QString quality;
  };
  // The order of the cases matters: the quality column is what the builder carries over from
  // earlier rows. In the second case 128000 / 1048576 is 0.122, shown as "0.12", and four fields
  // leave out the frame rate.
  const Case cases[] = {
      {"h264, 2097152, 1920, 1080, 23.976, high", "h264, 1920X1080, 23.98fps, 2.00mpbs", "high"},
      {"aac, 128000, 0, 0", "aac, 0X0, 0.12mpbs", "high"},
      {"hevc", "hevc", "high"},
      {"h264, 1048576, 1280, 720, 25 fps", "h264, 1280X720, 1.00mpbs", "high"},
      {"", "", "high"},
      {"h264, x, 1280, 720, 25.0fps", "h264, 1280X720, 25.00fps",
       "high"},  // the first four characters
      {"vp9,0,640,360,30;aac,1,2,3,4,other", "vp9, 640X360, 30.00fps, 0.00mpbs", "high"},
      {" av1 ,\\n1048576\\n, 1, 2, 3, low ", "av1, 1X2, 3.00fps, 1.00mpbs", "low"},
  };
  // One builder for the whole table; a new one per case would lose the carried quality.
  MediaInfoBuilder builder;
  for (const Case& c : cases) {
    QString config = c.config;
    // The table spells a line feed as a backslash and "n", which is turned into the real character
    // here. The last case thus shows that trimming also strips line feeds around a field.
    config.replace("\\n", "\n");
    EXPECT_EQ(builder.videoText(config), c.video) << c.config.toStdString();
    EXPECT_EQ(builder.qualityString(), c.quality) << c.config.toStdString();
  }
}

TEST_F(MediaInfoRowsTest, AudioTracksAndTheCheck) {
  struct Case {
    MediaInfoTrack track;
    QString text;
  };
  // The last case has a blank codec and no sample rate: the separators and the unit remain, which
  // explains the leading comma and the double space.
  const Case cases[] = {
      {{1, "mp3", "1", "", "44100"}, QString::fromUtf8("mp3, 单声道, 44100 Hz")},
      {{2, "aac", "2", "eng", "48000"}, QString::fromUtf8("aac, 立体声, eng, 48000 Hz")},
      {{3, "eac3", "8", "", "48000"}, QString::fromUtf8("eac3, 7.1 声道, 48000 Hz")},
      {{4, "ac3", "6", "", "48000"}, QString::fromUtf8("ac3, 6 声道, 48000 Hz")},
      {{5, " ", "2", "", ""}, QString::fromUtf8(", 立体声,  Hz")},
  };
  for (const Case& c : cases) EXPECT_EQ(MediaInfoBuilder::trackText(c.track), c.text);
  struct Check {
    QString config403;
    int id;
    bool current;
  };
  // Covers a sign, a trailing space, an empty text and a word. Id 0 is paired with the last two
  // because a failed conversion yields 0 and must not pass for a match.
  const Check checks[] = {{"2", 2, true},  {"2", 1, false},  {"+2", 2, true}, {"", 0, false},
                          {"x", 0, false}, {"2 ", 2, false}, {"-1", -1, true}};
  for (const Check& c : checks)
    EXPECT_EQ(MediaInfoBuilder::isCurrentTrack(c.config403, c.id), c.current);

  // A URL has the size "0b", 61000 ms is 61 s or "01:01", and five fields bring no quality.
  MediaFacts facts;
  facts.strVideoURL = "http://127.0.0.1/v.mp4";
  facts.allTimeinterval = 61000;
  facts.config301 = "h264,0,320,240,25";
  facts.config403 = "2";
  facts.tracks = {
      {1, "mp3", "1", "", "44100"}, {2, "aac", "2", "", "48000"}, {3, "aac", "2", "", "48000"}};
  MediaInfoBuilder builder;
  const auto rows = builder.rows(facts);
  // Summary, quality and three audio tracks; with no subtitle config there are no further rows.
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0], (MediaInfoModel{mediaInfoType::mediaInfo,
                                     "0b, 01:01, h264, 320X240, 25.00fps, 0.00mpbs"}));
  // The label stands alone because this builder has not read a sixth field yet.
  EXPECT_EQ(rows[1], (MediaInfoModel{mediaInfoType::qualityInfo, QString::fromUtf8("编码质量: ")}));
  EXPECT_FALSE(rows[2].isSelect);
  EXPECT_TRUE(rows[3].isSelect);
  EXPECT_FALSE(rows[4].isSelect);
  for (const auto& r : rows) EXPECT_FALSE(r.isCanSelect);
}

TEST_F(MediaInfoRowsTest, SizeTextHeightsAndKinds) {
  MediaInfoBuilder builder;
  // Stands in for the disk: one path has a size, and every other path reads as a file that is
  // gone.
  builder.fileSize = [](const QString& p) -> std::optional<qint64> {
    if (p == "/m/a.mkv") return 1500000;
    return std::nullopt;
  };
  EXPECT_EQ(builder.sizeText("http://host/a.mkv"), "0b");
  EXPECT_EQ(builder.sizeText("/m/gone.mkv"), "0b");
  // Only the difference from "0b" is checked, since the exact wording comes from Common's
  // formatter.
  EXPECT_NE(builder.sizeText("/m/a.mkv"), "0b");
  // 2 * 30 + 132 is 192, 20 rows would need 732 and are capped at 430, and no rows leave the bare
  // 132.
  EXPECT_EQ(MediaInfoBuilder::windowHeight(2), 192);
  EXPECT_EQ(MediaInfoBuilder::windowHeight(20), 430);
  EXPECT_EQ(MediaInfoBuilder::windowHeight(0), 132);
  EXPECT_EQ(mediaInfoTypeFromRawValue(4), mediaInfoType::trackInfo);
  // 6 and -1 lie just outside the accepted range on either side.
  EXPECT_EQ(mediaInfoTypeFromRawValue(6), std::nullopt);
  EXPECT_EQ(mediaInfoTypeFromRawValue(-1), std::nullopt);
}

// The subtitle tracks follow the audio tracks: built-in ones by their names
// with the current one (config 506 counts the built-in ones only) marked,
// added files by their file names.
TEST_F(MediaInfoRowsTest, SubtitleTracksAndTheCheck) {
  struct Case {
    const char* config505;
    const char* config506;
    std::vector<MediaInfoModel> rows;
  };
  const auto row = [](const char* name, bool selected) {
    return MediaInfoModel{mediaInfoType::subtitleInfo, QString::fromUtf8(name), selected, false};
  };
  // In the third case the added file stands between two built-in tracks and is shown without its
  // folder. The last two cases show that an empty or non-numeric position marks nothing.
  const Case cases[] = {
      {"", "", {}},
      {"English;chi", "1", {row("English", false), row("chi", true)}},
      {"English;/home/u/My Subs.srt;chi",
       "0",
       {row("English", true), row("My Subs.srt", false), row("chi", false)}},
      {"English;chi", "", {row("English", false), row("chi", false)}},
      {"English", "x", {row("English", false)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config505);
    EXPECT_EQ(MediaInfoBuilder::subtitleRows(c.config505, c.config506), c.rows);
  }
  // No URL, audio tracks or video description are set, so the rows are the summary, the quality
  // and the one subtitle track, which has to come last.
  MediaFacts facts;
  facts.config505 = "English";
  facts.config506 = "0";
  MediaInfoBuilder builder;
  const std::vector<MediaInfoModel> rows = builder.rows(facts);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows.back(), row("English", true));
}

}  // namespace
