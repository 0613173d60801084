#include "platform/orbplayer/OrbPlayerMac.h"

#include <mpv/client.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <memory>

#include "platform/MachineIdentity.h"
#include "platform/orbplayer/OrbPlayerFilter.h"
#include "platform/orbplayer/testing/OrbTestMedia.h"
#include "platform/orbplayer/testing/OrbTestPicture.h"

namespace {

using jv::testing::litShare;
using jv::testing::OrbTestMedia;
using jv::testing::runEventLoopFor;
using jv::testing::runEventLoopUntil;

// Writes down every notice, in order, as a short text.
class RecordingDelegate : public OrbPlayerMacDelegate {
 public:
  QStringList events;
  QStringList subtitles;
  // Every hand-over: "code:text" per item, joined by "|"; "" for none.
  QStringList subtitleLists;
  int firstFrames = 0;
  std::optional<QString> completion;
  std::optional<qint64> seekedTo;
  std::optional<bool> opened;

  void onStateChanged(OrbPlayerMac*, qint64 previous, qint64 now) override {
    events << QStringLiteral("state %1->%2").arg(previous).arg(now);
  }
  void onErrorCode(OrbPlayerMac*, ORBPLAYER_ERROR_CODE code) override {
    events << QStringLiteral("error 0x%1").arg(static_cast<quint32>(code), 0, 16);
  }
  void onOpenFailure(OrbPlayerMac*) override { events << QStringLiteral("openFailure"); }
  void onOpenSucceeded(OrbPlayerMac*) override { events << QStringLiteral("openSucceeded"); }
  void onOpenComplete(OrbPlayerMac*, bool ok) override {
    opened = ok;
    events << QStringLiteral("openComplete %1").arg(ok);
  }
  void onPlayComplete(OrbPlayerMac*, std::optional<QString> result) override {
    completion = result.value_or(QStringLiteral("<none>"));
    events << QStringLiteral("playComplete ") + *completion;
  }
  void onFirstFrameRender(OrbPlayerMac*) override {
    ++firstFrames;
    events << QStringLiteral("firstFrame");
  }
  void onSeekCompleted(OrbPlayerMac*, qint64 position) override {
    seekedTo = position;
    events << QStringLiteral("seekCompleted");
  }
  void onShowOrbSubtitle(OrbPlayerMac*, std::optional<QList<OrbSubtitle>> items) override {
    if (items && !items->isEmpty()) subtitles << items->first().text;
    QStringList parts;
    for (const OrbSubtitle& item : items.value_or(QList<OrbSubtitle>())) {
      parts << QStringLiteral("%1:%2").arg(item.aligment).arg(item.text);
    }
    subtitleLists << parts.join('|');
  }
};

// Counts what the filter hands its delegate.
class CountingFilterDelegate : public OrbPlayerFilterDelegate {
 public:
  int prepared = 0;
  int firstFrames = 0;
  QImage lastFrame;
  void prepareAddFilter() override { ++prepared; }
  void didCompleteFirstFrameRender() override { ++firstFrames; }
  void receiveGifData(const QImage& frame) override { lastFrame = frame; }
};

class OrbPlayerMacTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    OrbPlayerMac::setDefaultOption(QStringLiteral("ao"), QStringLiteral("null"));
    folder_ = new QTemporaryDir();
    if (auto made = OrbTestMedia::make(folder_->path())) media_ = new OrbTestMedia(*made);
  }
  static void TearDownTestSuite() {
    delete media_;
    media_ = nullptr;
    delete folder_;
    folder_ = nullptr;
  }

  void SetUp() override {
    if (!media_) GTEST_SKIP() << "ffmpeg could not make the test media";
    engine_ = std::make_unique<OrbPlayerMac>();
    engine_->setDelegate(&delegate_);
  }
  void TearDown() override {
    if (engine_) engine_->setDelegate(nullptr);
    engine_.reset();
  }

  // Opens the fixture and waits until it has opened.
  void openFixture() {
    ASSERT_EQ(engine_->open(media_->video), 0);
    ASSERT_TRUE(runEventLoopUntil([&] { return delegate_.opened.has_value(); }));
    ASSERT_TRUE(*delegate_.opened);
  }

  static QTemporaryDir* folder_;
  static OrbTestMedia* media_;
  RecordingDelegate delegate_;
  std::unique_ptr<OrbPlayerMac> engine_;
};

QTemporaryDir* OrbPlayerMacTest::folder_ = nullptr;
OrbTestMedia* OrbPlayerMacTest::media_ = nullptr;

TEST_F(OrbPlayerMacTest, OpenReportsSuccessDurationAndAFirstFrameThatIsNotBlack) {
  openFixture();
  EXPECT_NEAR(static_cast<double>(engine_->duration()), 2000.0, 100.0);
  EXPECT_EQ(engine_->getVideoWidth(), 320);
  EXPECT_EQ(engine_->getVideoHeight(), 240);
  EXPECT_EQ(engine_->getCodecID(), ORBPLAYER_CODEC_ID_H264);
  ASSERT_TRUE(runEventLoopUntil([&] { return delegate_.firstFrames > 0; }));
  EXPECT_GT(litShare(engine_->currentFrame()), 0.5);
  EXPECT_EQ(delegate_.events.mid(0, 4),
            (QStringList{"state 0->1", "openComplete 1", "openSucceeded", "state 1->5"}));
  ASSERT_TRUE(runEventLoopUntil([&] { return engine_->state() == OrbPlayerMac::kPlaying; }));
  EXPECT_EQ(engine_->getConfig(901), QStringLiteral("1"));  // software renderer
}

// A screenshot was the picture as drawn, at the view's size (1744x981 for a
// 1920x1080 source); the source frame comes at the media's own size,
// whatever size the picture is drawn at.
TEST_F(OrbPlayerMacTest, TheSourceFrameHasTheMediasOwnSize) {
  std::optional<QImage> beforeOpen;
  engine_->sourceFrame([&](QImage image) { beforeOpen = image; });
  ASSERT_TRUE(beforeOpen.has_value());
  EXPECT_TRUE(beforeOpen->isNull());
  openFixture();
  ASSERT_TRUE(runEventLoopUntil([&] { return delegate_.firstFrames > 0; }));
  std::optional<QImage> frame;
  engine_->sourceFrame([&](QImage image) { frame = image; });
  ASSERT_TRUE(runEventLoopUntil([&] { return frame.has_value(); }));
  EXPECT_EQ(frame->size(), QSize(320, 240));
  EXPECT_GT(litShare(*frame), 0.5);
  // Asked for, then libmpv goes: the answer still comes, empty.
  std::optional<QImage> afterDestroy;
  engine_->sourceFrame([&](QImage image) { afterDestroy = image; });
  engine_->destroy();
  ASSERT_TRUE(runEventLoopUntil([&] { return afterDestroy.has_value(); }));
}

TEST_F(OrbPlayerMacTest, PlayingToTheEndCompletesWithAutoCompleted) {
  openFixture();
  ASSERT_TRUE(runEventLoopUntil([&] { return delegate_.completion.has_value(); }));
  EXPECT_EQ(*delegate_.completion, QStringLiteral("0x0"));
  EXPECT_EQ(engine_->state(), OrbPlayerMac::kReady);
  EXPECT_EQ(delegate_.events.filter("state").last(), QStringLiteral("state 4->0"));
  EXPECT_EQ(delegate_.firstFrames, 1);
  // The embedded subtitle track is shown, so its items reach the delegate.
  EXPECT_TRUE(delegate_.subtitles.contains(OrbTestMedia::kEmbeddedCue))
      << delegate_.subtitles.join('|').toStdString();
}

TEST_F(OrbPlayerMacTest, SubtitleItemsComeWithTheirPlaceWhileLibmpvDrawsNone) {
  const QString srt = folder_->filePath("places.srt");
  QFile file(srt);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(
      "1\n00:00:00,000 --> 00:00:00,900\n{\\an8}Top cue\n\n"
      "2\n00:00:01,000 --> 00:00:01,900\nBottom cue\n\n");
  file.close();
  ASSERT_EQ(engine_->setConfig(8, "0"), 0);
  openFixture();
  EXPECT_EQ(OrbTestAccess::property(*engine_, "sub-visibility"), QStringLiteral("no"));
  ASSERT_EQ(engine_->setConfig(503, srt), 0);
  ASSERT_EQ(engine_->setConfig(8, "1"), 0);
  engine_->play();
  ASSERT_TRUE(runEventLoopUntil([&] { return delegate_.subtitleLists.contains("2:Bottom cue"); }))
      << delegate_.subtitleLists.join(" / ").toStdString();
  const qsizetype top = delegate_.subtitleLists.indexOf("8:Top cue");
  ASSERT_GE(top, 0) << delegate_.subtitleLists.join(" / ").toStdString();
  EXPECT_LT(top, delegate_.subtitleLists.indexOf("2:Bottom cue"));
}

TEST_F(OrbPlayerMacTest, SubtitleItemsStopWhileTheirConfigIsOff) {
  openFixture();
  ASSERT_TRUE(runEventLoopUntil([&] { return !delegate_.subtitles.isEmpty(); }));
  const qsizetype before = delegate_.subtitleLists.size();
  ASSERT_EQ(engine_->setConfig(504, "0"), 0);
  EXPECT_EQ(engine_->getConfig(504), QStringLiteral("0"));
  // What was shown is taken away at once, and nothing comes after.
  ASSERT_GT(delegate_.subtitleLists.size(), before);
  EXPECT_EQ(delegate_.subtitleLists.last(), QString());
  ASSERT_TRUE(runEventLoopUntil([&] { return delegate_.completion.has_value(); }));
  for (qsizetype i = before; i < delegate_.subtitleLists.size(); ++i)
    EXPECT_EQ(delegate_.subtitleLists[i], QString());
  EXPECT_EQ(engine_->setConfig(504, "maybe"), MPV_ERROR_OPTION_FORMAT);
}

TEST_F(OrbPlayerMacTest, ClosingDuringPlayCompletesWithNormalClose) {
  openFixture();
  ASSERT_TRUE(runEventLoopUntil([&] { return engine_->state() == OrbPlayerMac::kPlaying; }));
  EXPECT_EQ(engine_->close(), 0);
  EXPECT_EQ(engine_->state(), OrbPlayerMac::kClosing);
  ASSERT_TRUE(runEventLoopUntil([&] { return delegate_.completion.has_value(); }));
  EXPECT_EQ(*delegate_.completion, QStringLiteral("0x1"));
  EXPECT_EQ(delegate_.events.filter("state").mid(delegate_.events.filter("state").size() - 2),
            (QStringList{"state 4->6", "state 6->0"}));
  EXPECT_EQ(engine_->duration(), 0);
  EXPECT_EQ(engine_->close(), 0);  // nothing open: nothing happens
}

TEST_F(OrbPlayerMacTest, MissingFileGivesTheOpenFailure) {
  ASSERT_EQ(engine_->open(folder_->filePath("missing.mkv")), 0);
  ASSERT_TRUE(runEventLoopUntil([&] { return delegate_.completion.has_value(); }));
  EXPECT_EQ(delegate_.events,
            (QStringList{"state 0->1", "error 0x80000001", "openComplete 0", "openFailure",
                         "state 1->0", "playComplete 0x80000001"}));
  EXPECT_EQ(engine_->open(QString()), MPV_ERROR_INVALID_PARAMETER);
}

// Held, the notices wait while libmpv opens and decodes the media; released,
// they come as they would have, in their order. A close asked for while
// they are held completes once they flow again.
TEST_F(OrbPlayerMacTest, HeldNoticesWaitWhileTheMediaOpensAndComeInOrderOnRelease) {
  engine_->holdNotices(true);
  ASSERT_EQ(engine_->open(media_->video), 0);
  ASSERT_TRUE(runEventLoopUntil([&] {
    return OrbTestAccess::property(*engine_, "video-params/w") == QStringLiteral("320");
  }));
  runEventLoopFor(100);
  EXPECT_EQ(delegate_.events, QStringList{"state 0->1"});
  EXPECT_EQ(engine_->state(), OrbPlayerMac::kOpening);
  EXPECT_EQ(engine_->duration(), 0);
  engine_->holdNotices(false);
  ASSERT_TRUE(runEventLoopUntil([&] { return engine_->state() == OrbPlayerMac::kPlaying; }));
  EXPECT_EQ(delegate_.events.mid(0, 4),
            (QStringList{"state 0->1", "openComplete 1", "openSucceeded", "state 1->5"}));
  EXPECT_NEAR(static_cast<double>(engine_->duration()), 2000.0, 100.0);

  delegate_.events.clear();
  engine_->holdNotices(true);
  EXPECT_EQ(engine_->close(), 0);
  runEventLoopFor(100);
  EXPECT_FALSE(delegate_.completion.has_value());
  engine_->holdNotices(false);
  ASSERT_TRUE(runEventLoopUntil([&] { return delegate_.completion.has_value(); }));
  EXPECT_EQ(*delegate_.completion, QStringLiteral("0x1"));
  EXPECT_EQ(delegate_.events.filter("state"), (QStringList{"state 4->6", "state 6->0"}));
}

// A core made ahead on a thread of its own is the next engine's: it starts
// with the class-wide options and the engine's own end-of-media choice, and
// plays as a core the engine makes itself.
TEST_F(OrbPlayerMacTest, APreparedCoreIsTheNextEnginesWithItsOwnChoices) {
  ASSERT_EQ(engine_->setConfig(9, "0"), 0);  // stays on its last frame
  engine_->destroy();
  OrbPlayerMac::prepareCore();
  openFixture();
  EXPECT_EQ(OrbTestAccess::property(*engine_, "keep-open"), QStringLiteral("yes"));
  EXPECT_EQ(OrbTestAccess::property(*engine_, "ao"), QStringLiteral("null"));
  EXPECT_EQ(OrbTestAccess::property(*engine_, "vo"), QStringLiteral("libmpv"));
  ASSERT_TRUE(runEventLoopUntil([&] { return delegate_.firstFrames > 0; }));
  // The next engine makes its own.
  RecordingDelegate other;
  OrbPlayerMac second;
  second.setDelegate(&other);
  ASSERT_EQ(second.open(media_->video), 0);
  ASSERT_TRUE(runEventLoopUntil([&] { return other.opened.has_value(); }));
  EXPECT_TRUE(*other.opened);
  EXPECT_EQ(OrbTestAccess::property(second, "keep-open"), QStringLiteral("no"));
  second.setDelegate(nullptr);
}

// The turn and mirror filter is in libmpv's chain exactly while a turn or a
// mirror is set, once, also after the core was made anew.
TEST_F(OrbPlayerMacTest, TheTurnFilterIsInTheChainOnlyWhileATurnIsSet) {
  openFixture();
  auto turns = [&] {
    return OrbTestAccess::property(*engine_, "vf").value_or(QString()).count("@orbturn");
  };
  const struct {
    qint64 id;
    const char* value;
    int inChain;
  } steps[] = {{41, "0", 0}, {41, "2", 1}, {41, "3", 1}, {46, "1", 1},
               {41, "0", 1}, {46, "0", 0}, {46, "0", 0}, {46, "2", 1}};
  for (const auto& step : steps) {
    EXPECT_EQ(engine_->setConfig(step.id, step.value), 0) << step.id << " " << step.value;
    EXPECT_EQ(turns(), step.inChain) << step.id << " " << step.value;
  }
  engine_->destroy();
  delegate_.opened.reset();
  openFixture();
  EXPECT_EQ(turns(), 0);
  EXPECT_EQ(engine_->setConfig(46, "0"), 0);
  EXPECT_EQ(engine_->setConfig(41, "1"), 0);
  EXPECT_EQ(turns(), 1);
}

TEST_F(OrbPlayerMacTest, SeeksLandPreciselyOrOnTheKeyFrameBefore) {
  ASSERT_EQ(engine_->setConfig(8, "0"), 0);  // open paused
  openFixture();
  EXPECT_EQ(engine_->state(), OrbPlayerMac::kPaused);
  ASSERT_EQ(engine_->setPosition(1200, true), 0);
  ASSERT_TRUE(runEventLoopUntil([&] { return delegate_.seekedTo.has_value(); }));
  EXPECT_NEAR(static_cast<double>(*delegate_.seekedTo), 1200.0, 50.0);
  delegate_.seekedTo.reset();
  ASSERT_EQ(engine_->setPosition(1500, false), 0);  // key frames sit at 0 s and 1 s
  ASSERT_TRUE(runEventLoopUntil([&] { return delegate_.seekedTo.has_value(); }));
  EXPECT_NEAR(static_cast<double>(*delegate_.seekedTo), 1000.0, 50.0);
}

TEST_F(OrbPlayerMacTest, PauseAndPlayMoveThroughTheirStates) {
  openFixture();
  ASSERT_TRUE(runEventLoopUntil([&] { return engine_->state() == OrbPlayerMac::kPlaying; }));
  ASSERT_EQ(engine_->pause(), 0);
  EXPECT_EQ(engine_->state(), OrbPlayerMac::kPausing);
  ASSERT_TRUE(runEventLoopUntil([&] { return engine_->state() == OrbPlayerMac::kPaused; }));
  ASSERT_EQ(engine_->play(), 0);
  EXPECT_EQ(engine_->state(), OrbPlayerMac::kPlay);
  ASSERT_TRUE(runEventLoopUntil([&] { return engine_->state() == OrbPlayerMac::kPlaying; }));
}

TEST_F(OrbPlayerMacTest, OpeningAnotherMediaEndsTheFirstAndRendersOneFirstFramePerOpen) {
  openFixture();
  ASSERT_TRUE(runEventLoopUntil([&] { return delegate_.firstFrames == 1; }));
  delegate_.opened.reset();
  ASSERT_EQ(engine_->open(media_->video), 0);
  // The first media is on its way out: a seek in it would be lost with it.
  EXPECT_NE(engine_->setPosition(1200, true), 0);
  ASSERT_TRUE(runEventLoopUntil([&] { return delegate_.opened.has_value(); }));
  ASSERT_TRUE(runEventLoopUntil([&] { return delegate_.firstFrames == 2; }));
  EXPECT_EQ(delegate_.events.filter("playComplete"), QStringList{"playComplete 0x1"});
  EXPECT_EQ(delegate_.events.filter("openSucceeded").size(), 2);
  ASSERT_TRUE(runEventLoopUntil([&] {
    return delegate_.completion == QStringLiteral("0x0") &&
           delegate_.events.filter("playComplete").size() == 2;
  }));
  EXPECT_EQ(delegate_.firstFrames, 2);
}

// Open and close over and over, closing at every stage of the open (at once,
// once opened, after the first frame) and letting libmpv go every third
// time: each cycle ends with its completion, and nothing is painted between
// a close and the next open. The count is small here; sanitizer runs raise
// it with JV_ORB_CYCLES, and since such a build runs many times slower on a
// shared machine, each wait there is bounded at two minutes instead of 20 s
// (a cycle that hangs still fails) and every 50th cycle is printed.
TEST_F(OrbPlayerMacTest, OpenCloseCyclesEndCleanlyAndPaintNothingAfterClose) {
  const bool longRun = qEnvironmentVariableIsSet("JV_ORB_CYCLES");
  const int cycles = longRun ? qEnvironmentVariableIntValue("JV_ORB_CYCLES") : 12;
  const int bound = longRun ? 120000 : 20000;
  auto runEventLoopUntil = [bound](const std::function<bool()>& done) {
    return jv::testing::runEventLoopUntil(done, bound);
  };
  for (int i = 0; i < cycles; ++i) {
    SCOPED_TRACE(i);
    if (longRun && i % 50 == 0) {
      std::printf("cycle %d\n", i);
      std::fflush(stdout);
    }
    delegate_.completion.reset();
    delegate_.opened.reset();
    const int framesBefore = delegate_.firstFrames;
    ASSERT_EQ(engine_->open(media_->video), 0);
    switch (i % 3) {
      case 0:
        break;  // closed at once
      case 1:
        ASSERT_TRUE(runEventLoopUntil([&] { return delegate_.opened.has_value(); }));
        break;
      default:
        ASSERT_TRUE(runEventLoopUntil([&] { return delegate_.firstFrames > framesBefore; }));
        break;
    }
    ASSERT_EQ(engine_->close(), 0);
    const quint64 shownAtClose = engine_->framesShown();
    ASSERT_TRUE(runEventLoopUntil([&] { return delegate_.completion.has_value(); }));
    EXPECT_EQ(*delegate_.completion, QStringLiteral("0x1"));
    EXPECT_EQ(engine_->state(), OrbPlayerMac::kReady);
    // Frames still on their way when the close came are dropped.
    jv::testing::runEventLoopFor(20);
    EXPECT_EQ(engine_->framesShown(), shownAtClose);
    EXPECT_TRUE(engine_->currentFrame().isNull());
    if (i % 3 == 2) engine_->destroy();
  }
}

// Config ids that read back what was set, on an open media.
struct ReadBackCase {
  const char* name;
  qint64 id;
  QString value;
  QString readBack;
};

// Hardware decoding has libmpv try its decoders only on a machine with a
// GPU render node; the setting reads back as it was given either way.
TEST_F(OrbPlayerMacTest, HardwareDecodingTriesDecodersOnlyWithARenderNode) {
  QTemporaryDir machine;
  ASSERT_TRUE(QDir().mkpath(machine.filePath("dev/dri")));
  struct Restore {
    ~Restore() { jv::MachineIdentity::install(nullptr); }
  } restore;
  jv::MachineIdentity::install(std::make_unique<jv::MachineIdentity>(machine.path()));
  struct Case {
    const char* name;
    bool renderNode;
    const char* value;
    const char* hwdec;
  };
  const Case cases[] = {
      {"no render node, on", false, "1", "no"},
      {"no render node, off", false, "0", "no"},
      {"render node, on", true, "1", "auto-safe"},
      {"render node, off", true, "0", "no"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFile node(machine.filePath("dev/dri/renderD128"));
    if (c.renderNode) {
      ASSERT_TRUE(node.open(QIODevice::WriteOnly));
      node.close();
    } else {
      node.remove();
    }
    EXPECT_EQ(engine_->setConfig(209, c.value), 0);
    EXPECT_EQ(engine_->getConfig(209), QString::fromLatin1(c.value));
    EXPECT_EQ(OrbTestAccess::property(*engine_, "hwdec"), QString::fromLatin1(c.hwdec));
  }
}

TEST_F(OrbPlayerMacTest, ConfigIdsReadBackWhatWasSet) {
  ASSERT_EQ(engine_->setConfig(8, "0"), 0);
  openFixture();
  // The display aspect (106) is known once a frame was decoded, which may
  // come after the open under load.
  ASSERT_TRUE(runEventLoopUntil([&] { return delegate_.firstFrames > 0; }));
  const ReadBackCase cases[] = {
      {"speed in percent", 104, "150", "150"},
      {"speed back to normal", 104, "100", "100"},
      {"subtitle offset", 509, "-500", "-500"},
      {"subtitle offset, fractional", 509, "1500.5", "1500.500"},
      {"audio offset", 422, "250", "250"},
      {"subtitles hidden", 504, "0", "0"},
      {"subtitles shown", 504, "1", "1"},
      {"built-in subtitle cleared", 506, "", ""},
      {"built-in subtitle chosen", 506, "0", "0"},
      {"audio track", 403, "0", "0"},
      {"no audio track", 403, "-1", "-1"},
      {"mute", 420, "1", "1"},
      {"video control kept", 8000, "1", "1"},
      {"auto play kept", 8, "1", "1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(engine_->setConfig(c.id, c.value), 0) << c.name;
    EXPECT_EQ(engine_->getConfig(c.id), c.readBack) << c.name;
  }
  EXPECT_EQ(engine_->getConfig(402), QStringLiteral("0,aac,und,1,44100,0,und;"));
  EXPECT_EQ(engine_->getConfig(505), QStringLiteral("English"));
  EXPECT_EQ(engine_->getConfig(502), QStringLiteral("subrip"));
  EXPECT_EQ(engine_->getConfig(106), QStringLiteral("1.333333"));
  EXPECT_EQ(engine_->getConfig(116), QStringLiteral("25"));
  // The speed read back is libmpv's, also after a refused value and once
  // the core is gone (a new one starts at normal speed).
  EXPECT_EQ(engine_->setConfig(104, "125"), 0);
  EXPECT_LT(engine_->setConfig(104, "-5"), 0);
  EXPECT_EQ(engine_->getConfig(104), QStringLiteral("125"));
  EXPECT_EQ(OrbTestAccess::property(*engine_, "speed"), QStringLiteral("1.250000"));
  engine_->destroy();
  EXPECT_EQ(engine_->getConfig(104), QStringLiteral("100"));
}

TEST_F(OrbPlayerMacTest, SubtitleFilesAreAddedAndRemovedThroughTheirConfigId) {
  ASSERT_EQ(engine_->setConfig(8, "0"), 0);
  openFixture();
  ASSERT_EQ(engine_->setConfig(503, media_->subtitle), 0);
  EXPECT_EQ(engine_->getConfig(503), media_->subtitle);
  EXPECT_EQ(engine_->getConfig(505), QStringLiteral("English;") + media_->subtitle);
  EXPECT_EQ(engine_->getConfig(506), QString());  // the added file, not a built-in track, shows
  ASSERT_EQ(engine_->setConfig(503, QString()), 0);
  EXPECT_EQ(engine_->getConfig(503), QString());
  EXPECT_EQ(engine_->getConfig(505), QStringLiteral("English"));
  EXPECT_LT(engine_->setConfig(503, folder_->filePath("missing.srt")), 0);
}

TEST_F(OrbPlayerMacTest, UnknownAndMalformedConfigValuesAreRefused) {
  EXPECT_EQ(engine_->setConfig(123456, "1"), MPV_ERROR_OPTION_NOT_FOUND);
  EXPECT_EQ(engine_->getConfig(123456), std::nullopt);
  EXPECT_EQ(engine_->setConfig(104, "fast"), MPV_ERROR_OPTION_FORMAT);
  EXPECT_EQ(engine_->setConfig(8, "yes"), MPV_ERROR_OPTION_FORMAT);
  EXPECT_EQ(engine_->setConfig(106, "1.5"), MPV_ERROR_NOT_IMPLEMENTED);
  EXPECT_EQ(engine_->setConfig(403, "0"), MPV_ERROR_PROPERTY_UNAVAILABLE);  // nothing open
  EXPECT_EQ(engine_->getConfig(4), QString());
}

TEST_F(OrbPlayerMacTest, FilterHearsOfTheMediaAndHandsOverFramesWhileCapturing) {
  CountingFilterDelegate filterDelegate;
  auto filter = OrbPlayerFilter::filterWithDelegate(&filterDelegate);
  filter->setIsNeedGif(true);
  filter->setEqualizerValue(40, VideoEqualizerTypeBrightness);
  openFixture();
  ASSERT_TRUE(runEventLoopUntil([&] { return !filterDelegate.lastFrame.isNull(); }));
  EXPECT_EQ(filterDelegate.prepared, 1);
  EXPECT_EQ(filterDelegate.firstFrames, 1);
  EXPECT_EQ(filterDelegate.lastFrame.size(), QSize(320, 240));
  filter->setDelogoFilterWithCoord({0.1, 0.3, 0.1, 0.3});
  filter->removeFilterWithFilterId(FILTER_ID_DELOGO);
  EXPECT_EQ(filter->delogoArea(), std::nullopt);
  engine_->close();
  ASSERT_TRUE(runEventLoopUntil([&] { return delegate_.completion.has_value(); }));
}

TEST_F(OrbPlayerMacTest, EngineLogKeepsLinksWithoutTheirQuery) {
  const QString logDir = folder_->filePath("enginelog");
  engine_->setlogDir(logDir);
  // A cloud-style link to a closed port on this machine.
  ASSERT_EQ(engine_->open(QStringLiteral("http://127.0.0.1:1/v/nothing.mkv?token=SECRET-TOKEN")),
            0);
  ASSERT_TRUE(runEventLoopUntil([&] { return delegate_.completion.has_value(); }));
  const QString path = QDir(logDir).filePath("orbplayer.log");
  QByteArray text;
  ASSERT_TRUE(runEventLoopUntil([&] {
    QFile file(path);
    text = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    return text.contains("nothing.mkv");
  })) << text.toStdString();
  EXPECT_FALSE(text.contains("SECRET-TOKEN")) << text.toStdString();
}

}  // namespace
