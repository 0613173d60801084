// The media-information rows over libmpv: a clip made by ffmpeg with an
// H.264 picture, three audio tracks (mono 44.1 kHz, stereo 48 kHz with a
// language, 7.1) and two subtitle tracks (one titled, one with a language),
// read through configs 301, 402, 403, 505 and 506.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "JVBasicService/LocalizableManager.h"
#include "MediaInfo/MediaInfoRows.h"
#include "Setting/AudioTrackModel.h"
#include "platform/orbplayer/OrbPlayerMac.h"
#include "platform/orbplayer/OrbPlayerMacDelegate.h"
#include "platform/orbplayer/testing/OrbTestMedia.h"
#include "platform/testing/QtPrinters.h"

namespace {

using jv::testing::runEventLoopUntil;

// Holds the outcome of an open in three states: empty while no answer has come, then true or
// false. The test can therefore wait for an answer first and judge it afterwards, instead of
// taking "not yet" for a failure.
class InfoOpenWatcher : public OrbPlayerMacDelegate {
 public:
  std::optional<bool> opened;
  void onOpenComplete(OrbPlayerMac*, bool success) override { opened = success; }
};

// The clip; none without ffmpeg.
std::optional<QString> makeThreeTrackClip(const QString& folder) {
  // None is also the result when the subtitle file cannot be written or ffmpeg fails or runs too
  // long, and the caller skips on it in each case.
  if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()) return std::nullopt;
  const QString path = folder + QStringLiteral("/tracks.mkv");
  const QString srt = folder + QStringLiteral("/lines.srt");
  QFile lines(srt);
  if (!lines.open(QIODevice::WriteOnly)) return std::nullopt;
  // One cue that ends at 2.5 s, inside the three-second clip. The same file is given to ffmpeg
  // twice, so the two subtitle tracks differ only in the metadata set below.
  lines.write("1\n00:00:00,000 --> 00:00:02,500\nHello\n\n");
  lines.close();
  QProcess ffmpeg;
  // Inputs count from 0 in the order of their -i: 0 is the picture, 1 to 3 the tones, 4 and 5 the
  // subtitle file. The order of the -map options fixes the track order in the clip, which the row
  // numbers in the test rely on. Specifiers such as a:1 and s:0 count output tracks of one kind,
  // again from 0, so "language=eng" lands on the 660 Hz stereo track and "title=Director" on the
  // first subtitle track.
  ffmpeg.start(QStringLiteral("ffmpeg"), {"-v",
                                          "error",
                                          "-y",
                                          "-f",
                                          "lavfi",
                                          "-i",
                                          "testsrc2=size=320x240:rate=25:duration=3",
                                          "-f",
                                          "lavfi",
                                          "-i",
                                          "sine=frequency=440:sample_rate=44100:duration=3",
                                          "-f",
                                          "lavfi",
                                          "-i",
                                          "sine=frequency=660:sample_rate=48000:duration=3",
                                          "-f",
                                          "lavfi",
                                          "-i",
                                          "sine=frequency=880:sample_rate=48000:duration=3",
                                          "-i",
                                          srt,
                                          "-i",
                                          srt,
                                          "-map",
                                          "0:v",
                                          "-map",
                                          "1:a",
                                          "-map",
                                          "2:a",
                                          "-map",
                                          "3:a",
                                          "-map",
                                          "4:s",
                                          "-map",
                                          "5:s",
                                          "-c:s",
                                          "srt",
                                          "-metadata:s:s:0",
                                          "title=Director",
                                          "-metadata:s:s:1",
                                          "language=fre",
                                          "-c:v",
                                          "libx264",
                                          "-preset",
                                          "ultrafast",
                                          "-b:v",
                                          "200k",
                                          "-c:a",
                                          "aac",
                                          "-ac:a:0",
                                          "1",
                                          "-ac:a:1",
                                          "2",
                                          "-ac:a:2",
                                          "8",
                                          "-channel_layout:a:2",
                                          "7.1",
                                          "-metadata:s:a:1",
                                          "language=eng",
                                          path});
  // The limit is in milliseconds, two minutes; the wait also returns false when the process could
  // not start.
  if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0) return std::nullopt;
  return path;
}

TEST(MediaInfoEngineTest, RowsOfAThreeTrackClip) {
  QTemporaryDir folder;
  const auto clip = makeThreeTrackClip(folder.path());
  if (!clip) GTEST_SKIP() << "ffmpeg could not make the clip";
  // The language is shared by the whole process and the rows are compared as Chinese text, so the
  // one in use is kept here and put back at the end.
  const LocalizableLanguage before = LocalizableManager::currentLanguage();
  LocalizableManager::shareInstance().setLanguage(LocalizableLanguage::zh_Hans, "JVLanguage");
  // Set before the engine is made; the null output lets the clip play on a machine with no sound
  // device.
  OrbPlayerMac::setDefaultOption(QStringLiteral("ao"), QStringLiteral("null"));
  InfoOpenWatcher watcher;
  auto engine = std::make_unique<OrbPlayerMac>();
  engine->setDelegate(&watcher);
  // The fallback "none" tells a missing value from an empty one: with nothing open the config must
  // be present and empty.
  EXPECT_EQ(engine->getConfig(301).value_or("none"), "");  // nothing open
  ASSERT_EQ(engine->open(*clip), 0);
  // A 0 from open() is not yet the outcome, which reaches the watcher while the event loop runs.
  ASSERT_TRUE(runEventLoopUntil([&] { return watcher.opened.has_value(); }, 20000));
  ASSERT_TRUE(*watcher.opened);
  const QString video = engine->getConfig(301).value_or(QString());
  const QStringList fields = video.split(',');
  // Codec, bit rate, width, height and frame rate. The split keeps empty parts, so
  // "h264,,320,240,25" still gives five fields; the check must stop the test, since the fields are
  // indexed next.
  ASSERT_EQ(fields.size(), 5) << video.toStdString();
  EXPECT_EQ(fields[0], "h264");
  EXPECT_EQ(fields[2], "320");
  EXPECT_EQ(fields[3], "240");
  EXPECT_EQ(fields[4], "25");
  // A bit rate not known yet is left empty, never written as 0.
  if (!fields[1].isEmpty()) {
    bool numeric = false;
    EXPECT_GT(fields[1].toLongLong(&numeric), 0);
    EXPECT_TRUE(numeric);
  }

  // "1" picks the second audio track, counted from 0, which is row 3 below. The value is polled
  // until it reads back, so the facts are gathered after the switch.
  ASSERT_EQ(engine->setConfig(403, "1"), 0);
  ASSERT_TRUE(runEventLoopUntil([&] { return engine->getConfig(403) == QString("1"); }));
  const QString list = engine->getConfig(402).value_or(QString());
  main_menu::MediaFacts facts;
  facts.fileName = "tracks.mkv";
  facts.strVideoURL = "http://127.0.0.1:1/tracks.mkv";
  // In milliseconds: 3000 appears as "00:03" in the first row.
  facts.allTimeinterval = 3000;
  facts.config301 = video;
  facts.config403 = engine->getConfig(403).value_or(QString());
  for (const AudioTrackModel& t : audioTracks([&] { return list; })) {
    // Takes the language's name, not its code, which is why the stereo row reads "English" though
    // the clip is tagged "eng".
    facts.tracks.push_back({t.id, t.codeid, t.channels, t.languageName(), t.sampleRate});
  }
  facts.config505 = engine->getConfig(505).value_or(QString());
  facts.config506 = engine->getConfig(506).value_or(QString());
  main_menu::MediaInfoBuilder builder;
  const auto rows = builder.rows(facts);
  // Row 0 is the picture, rows 2 to 4 the audio tracks in clip order and rows 5 and 6 the
  // subtitles; row 1 is only counted. A failure prints the raw track list.
  ASSERT_EQ(rows.size(), 7u) << list.toStdString();
  EXPECT_TRUE(rows[0].name.startsWith("0b, 00:03, h264, 320X240, 25.00fps"))
      << rows[0].name.toStdString();
  // A bit rate still unknown must not show up as a zero rate.
  EXPECT_FALSE(rows[0].name.contains("0.00mpbs")) << rows[0].name.toStdString();
  // The mono track has no language tag, so that part is left out altogether, with no empty place
  // between the commas.
  EXPECT_EQ(rows[2].name, QString::fromUtf8("aac, 单声道, 44100 Hz"));
  // The stereo track's language, by its name.
  EXPECT_EQ(rows[3].name, QString::fromUtf8("aac, 立体声, English, 48000 Hz"));
  EXPECT_EQ(rows[4].name, QString::fromUtf8("aac, 7.1 声道, 48000 Hz"));
  EXPECT_FALSE(rows[2].isSelect);
  EXPECT_TRUE(rows[3].isSelect);
  EXPECT_FALSE(rows[4].isSelect);
  // The two subtitle tracks, the current one marked.
  EXPECT_EQ(rows[5].type, main_menu::mediaInfoType::subtitleInfo);
  // A title is shown when the track has one; the other track has only its language, shown as the
  // bare code.
  EXPECT_EQ(rows[5].name, "Director");
  EXPECT_EQ(rows[6].type, main_menu::mediaInfoType::subtitleInfo);
  EXPECT_EQ(rows[6].name, "fre");
  // Exactly one of the two must be marked; which one is left open.
  EXPECT_NE(rows[5].isSelect, rows[6].isSelect);

  // The watcher is detached first, so that nothing the engine does while it is destroyed calls
  // back into it. The engine goes before the temporary folder that holds its clip.
  engine->setDelegate(nullptr);
  engine.reset();
  LocalizableManager::shareInstance().setLanguage(before, "JVLanguage");
}

}  // namespace
