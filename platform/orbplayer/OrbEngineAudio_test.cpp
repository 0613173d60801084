// The engine's audio outputs and its output channel layout (config 426)
// against libmpv with the null output, playing a tone made by ffmpeg.
#include <gtest/gtest.h>
#include <mpv/client.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "platform/orbplayer/OrbEngineConfig.h"
#include "platform/orbplayer/OrbPlayerMac.h"
#include "platform/orbplayer/OrbPlayerMacDelegate.h"
#include "platform/orbplayer/testing/OrbTestMedia.h"

using jv::testing::runEventLoopUntil;

namespace {

class OpenWatcher : public OrbPlayerMacDelegate {
 public:
  // Empty until the engine answers, so a test can tell an open still under way from one that
  // failed.
  std::optional<bool> opened;
  void onOpenComplete(OrbPlayerMac*, bool success) override { opened = success; }
};

class OrbEngineAudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The null output lets the tests run without a sound device. The default is set before the
    // engine is made, so that it is in place whenever the core starts.
    OrbPlayerMac::setDefaultOption(QStringLiteral("ao"), QStringLiteral("null"));
    engine_ = std::make_unique<OrbPlayerMac>();
    engine_->setDelegate(&watcher_);
  }
  void TearDown() override {
    // The watcher is detached first, so that nothing the engine reports while it is destroyed
    // reaches the test.
    engine_->setDelegate(nullptr);
    engine_.reset();
  }

  // A 30 s stereo tone; none without ffmpeg.
  std::optional<QString> makeTone() {
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()) return std::nullopt;
    const QString path = folder_.filePath(QStringLiteral("tone.wav"));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i",
                                            "sine=frequency=440:duration=30", "-ac", "2", path});
    // A program that does not start, or that runs past the minute, also ends up here, and the
    // caller then skips its test.
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) return std::nullopt;
    return path;
  }

  QTemporaryDir folder_;
  OpenWatcher watcher_;
  std::unique_ptr<OrbPlayerMac> engine_;
};

TEST_F(OrbEngineAudioTest, OutputsAreListedAndTheChosenOneReadsBack) {
  const auto outputs = OrbEngineConfig::audioOutputs(*engine_);
  ASSERT_TRUE(outputs.has_value());
  ASSERT_FALSE(outputs->empty());
  // libmpv puts its automatic choice at the head of the list.
  EXPECT_EQ(outputs->front().name, QStringLiteral("auto"));
  for (const auto& output : *outputs)
    EXPECT_FALSE(output.description.isEmpty()) << output.name.toStdString();

  // With the null output the list may hold a single device, and the last one is then "auto"
  // itself.
  const QString chosen = outputs->back().name;
  ASSERT_EQ(OrbEngineConfig::setAudioOutput(*engine_, chosen), 0);
  EXPECT_EQ(OrbEngineConfig::audioOutput(*engine_), chosen);
}

TEST_F(OrbEngineAudioTest, ChannelLayoutCountsReachTheOutput) {
  const auto tone = makeTone();
  if (!tone) GTEST_SKIP() << "ffmpeg could not make the tone";
  ASSERT_EQ(engine_->open(*tone), 0);
  ASSERT_TRUE(runEventLoopUntil([&] { return watcher_.opened.has_value(); }));
  ASSERT_TRUE(*watcher_.opened);

  // The eight rows of the channel menu send these counts.
  for (const int count : {1, 2, 2, 3, 5, 6, 7, 8}) {
    ASSERT_EQ(engine_->setConfig(426, QString::number(count)), 0) << count;
    // Config 426 has no getter, so this reads back the stored count and not the layout text. The
    // count "6" is set as "5.1" and still reads "6".
    EXPECT_EQ(engine_->getConfig(426), QString::number(count));
    const QString want = QString::number(count);
    // The output is set up again after the option changes, so its real channel count is polled
    // until it matches.
    EXPECT_TRUE(runEventLoopUntil([&] {
      return OrbTestAccess::property(*engine_, "audio-out-params/channel-count") == want;
    })) << count
        << " gave "
        << OrbTestAccess::property(*engine_, "audio-out-params/channel-count")
               .value_or("none")
               .toStdString();
  }
}

TEST_F(OrbEngineAudioTest, CountsWithoutALayoutAreRefused) {
  for (const char* value : {"0", "4", "9", "-2", "six", ""}) {
    // "six" and "" fail as integers, while 0, 4, 9 and -2 parse but have no layout. Both ways end
    // in the same error.
    EXPECT_EQ(engine_->setConfig(426, QString::fromLatin1(value)), MPV_ERROR_OPTION_FORMAT)
        << value;
  }
  EXPECT_EQ(OrbEngineConfig::audioChannelsForCount(7), QStringLiteral("6.1"));
}

}  // namespace
