#include "Controller/LaunchOpen.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "Controller/PlaybackController.h"
#include "Controller/PlaybackTestSupport.h"
#include "JVPlayInfo/PlayInfo.h"
#include "Main/LaunchArguments.h"
#include "platform/DefaultsStore.h"
#include "platform/orbplayer/OrbConfigId.h"
#include "platform/testing/QtPrinters.h"
#include "platform/testing/TestHome.h"

namespace {

using jv::testing::FakeEngine;
using jv::testing::RecordingView;

QString config(OrbConfigId id, const char* value) {
  return QStringLiteral("setConfig %1 %2").arg(orbConfigNumber(id)).arg(QLatin1String(value));
}

TEST(LaunchOpenTest, OnlyALaunchOfLocalFilesOpensTheFirstOfItsListEarly) {
  jv::testing::TestHome home;
  const QString folder = home.root() + "/media";
  QDir().mkpath(folder + "/dir.mkv");
  for (const char* name : {"b.mkv", "a.mkv"}) {
    QFile file(folder + "/" + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  const QString a = folder + "/a.mkv";
  const QString b = folder + "/b.mkv";
  const struct {
    QStringList files, urls, mediaUrls;
    std::optional<QString> early;
  } cases[] = {
      {{b, a}, {}, {}, a},  // the playlist's order, not the command line's
      {{a}, {}, {}, a},
      {{}, {}, {}, std::nullopt},
      {{a}, {}, {"http://127.0.0.1/v.mp4"}, std::nullopt},  // it would open first
      {{a}, {"jivplayer://play?x=1"}, {}, std::nullopt},
      {{folder + "/missing.mkv"}, {}, {}, std::nullopt},  // refused before the engine
      {{folder + "/dir.mkv"}, {}, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    LaunchArguments plan;
    plan.files = c.files;
    plan.urls = c.urls;
    plan.mediaUrls = c.mediaUrls;
    EXPECT_EQ(launch_open::mediaFor(plan), c.early) << c.files.join(' ').toStdString();
  }
}

class LaunchOpenTakeOverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    services = std::make_unique<jv::testing::PlaybackServices>(clock, records);
    ASSERT_TRUE(launch_open::start(engine, "/m/a.mkv", "/logs/OrbPlayerLog", false));
    c.takeOverLaunchOpen("/m/a.mkv", startedAt);
    // The picture goes to the window's view at once, and the window shows
    // the view rather than its start screen.
    ASSERT_EQ(engine.calls.last(), "setView");
    ASSERT_FALSE(view.startScreen);
    engine.calls.clear();
  }
  void TearDown() override {
    services.reset();
    jv::DefaultsStore::setStandard(nullptr);
  }
  static QVariantMap request(const QString& url) {
    return QVariantMap{{"videourlKey", url}, {"playSourceKey", 1}, {"urlFromKey", 0}};
  }

  jv::testing::TestHome home;
  jv::rx::VirtualTimeScheduler clock;
  FakeEngine engine;
  RecordingView view;
  PlaybackController c{view, engine, clock};
  QList<QVariantMap> records;
  std::unique_ptr<jv::testing::PlaybackServices> services;
  const QDateTime startedAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
};

TEST_F(LaunchOpenTakeOverTest, TheEngineIsPreparedAsTheChainPreparesItBeforeItsOpen) {
  FakeEngine fresh;
  ASSERT_TRUE(launch_open::start(fresh, "/m/a.mkv", "/logs/OrbPlayerLog", true));
  EXPECT_EQ(
      fresh.calls,
      (QStringList{
          config(OrbConfigId::renderer, "1"), "setLogFolder /logs/OrbPlayerLog", "setLogLevel 1",
          config(OrbConfigId::probeHardwareDecoder, "1"),
          config(OrbConfigId::hardwareDecoding, "1"), config(OrbConfigId::openTimeout, "3000"),
          config(OrbConfigId::playToCompletion, "1"), "holdNotices 1", "open /m/a.mkv vod=0"}));
  EXPECT_TRUE(fresh.held);
  // An engine that refuses the open is left to the chain, its notices free.
  FakeEngine refusing;
  refusing.openResults = {-1};
  EXPECT_FALSE(launch_open::start(refusing, "/m/a.mkv", "/logs/OrbPlayerLog", false));
  EXPECT_FALSE(refusing.held);
}

TEST_F(LaunchOpenTakeOverTest, TheLaunchFilesRequestTakesTheOpenOverWithoutOpeningAgain) {
  c.openNewVideoNotify(request("/m/a.mkv"));
  EXPECT_TRUE(engine.held);  // until the open's own turn
  clock.advanceBy(0);
  EXPECT_TRUE(engine.opens().isEmpty());
  EXPECT_EQ(engine.count("close"), 0);
  // The decoder is not set again under the opening media.
  EXPECT_EQ(engine.count(config(OrbConfigId::hardwareDecoding, "1")), 0);
  ASSERT_FALSE(engine.calls.isEmpty());
  EXPECT_EQ(engine.calls.mid(engine.calls.size() - 2), (QStringList{"setView", "holdNotices 0"}));
  EXPECT_FALSE(engine.held);
  EXPECT_EQ(engine.delegate, c.statusReceiver());
  EXPECT_FALSE(c.hasLaunchOpen());
  EXPECT_FALSE(c.hasPendingOpen());
  EXPECT_FALSE(c.isOpenNewVideoFile);
  EXPECT_FALSE(view.startScreen);
  EXPECT_EQ(c.strVideoURL, "/m/a.mkv");
  EXPECT_EQ(PlayInfo::firstFrameRenderStartTime, startedAt);
  // The engine's notices go on as for any open: the play starts.
  engine.openSucceeds();
  clock.advanceBy(0);
  EXPECT_EQ(engine.count("play"), 1);
  EXPECT_TRUE(view.openBuffer == false && view.openLabel == false);
}

// The launch media is opening from the take-over on: work that can wait
// for its first picture waits from then, through the chain's take-over,
// to the turn after the picture.
TEST_F(LaunchOpenTakeOverTest, WorkForAfterTheFirstPictureWaitsFromTheTakeOver) {
  int ran = 0;
  c.afterFirstPicture([&] { ++ran; });
  clock.advanceBy(0);
  EXPECT_EQ(ran, 0);
  c.openNewVideoNotify(request("/m/a.mkv"));
  clock.advanceBy(0);
  engine.openSucceeds();
  clock.advanceBy(0);
  EXPECT_EQ(ran, 0);
  c.onFirstFrameRender();
  EXPECT_EQ(ran, 0);
  clock.advanceBy(0);
  EXPECT_EQ(ran, 1);
}

TEST_F(LaunchOpenTakeOverTest, AnotherMediaFirstClosesTheLaunchOpenAndOpensAfterTheClose) {
  c.openNewVideoNotify(request("/m/b.mkv"));
  // The close is heard by this controller: the notices flow after it.
  EXPECT_EQ(engine.delegate, c.statusReceiver());
  const qsizetype close = engine.calls.indexOf("close");
  ASSERT_GE(close, 0);
  EXPECT_EQ(engine.calls.indexOf("holdNotices 0"), close + 1);
  EXPECT_EQ(engine.count("close"), 1);
  EXPECT_FALSE(c.hasLaunchOpen());
  EXPECT_TRUE(c.bisLastVideoClosing);
  clock.advanceBy(1000);
  EXPECT_TRUE(engine.opens().isEmpty());
  engine.ends("0x1");
  clock.advanceBy(200);
  EXPECT_EQ(engine.opens(), QStringList{"/m/b.mkv vod=0"});
  EXPECT_EQ(engine.count(config(OrbConfigId::hardwareDecoding, "1")), 1);
  // A later request for the launch media is an ordinary open.
  engine.openSucceeds();
  clock.advanceBy(0);
  engine.calls.clear();
  c.openNewVideoNotify(request("/m/a.mkv"));
  EXPECT_EQ(engine.count("close"), 1);
}

TEST_F(LaunchOpenTakeOverTest, ClosingTheWindowFirstClosesTheLaunchOpen) {
  c.windowWillClose();
  const qsizetype close = engine.calls.indexOf("close");
  ASSERT_GE(close, 0);
  EXPECT_EQ(engine.calls.indexOf("holdNotices 0"), close + 1);
  EXPECT_EQ(engine.delegate, c.statusReceiver());
  EXPECT_FALSE(c.hasLaunchOpen());
}

}  // namespace
