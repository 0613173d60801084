// The renderer switch and the per-file play settings, over the fake engine
// and window on a virtual clock.
#include <gtest/gtest.h>

#include <QFileInfo>

#include "Controller/PlaybackController.h"
#include "Controller/PlaybackTestSupport.h"
#include "JVPlayerCore/OrbPlayerManager.h"
#include "Setting/PlayConfig.h"
#include "Setting/SettingService.h"
#include "platform/DefaultsStore.h"
#include "platform/testing/QtPrinters.h"
#include "platform/testing/TestHome.h"

namespace {

using jv::testing::FakeEngine;
using jv::testing::RecordingView;

// Stands in for the window and menu side of a renderer switch. The flags set what the controller
// is told about the machine and the window, and the other fields keep what it asked for. The GPU
// question is not answered by itself: the callback waits in pendingAnswer until the test calls it,
// so a test can look at the state while the question is open.
class FakeRendererHost : public RendererHost {
 public:
  bool enabled = true;
  bool suggested = true;
  bool hasMenu = true;
  bool visible = true;
  bool screenShot = false;
  bool videoMenuHidden = false;
  // Stays -1 until a menu item is checked, which tells "never checked" apart from item 0.
  int checked = -1;
  int fronts = 0;
  QList<VRMode> panoramas;
  std::function<void(bool)> pendingAnswer;  // the question on screen

  bool gpuEnabled() const override { return enabled; }
  bool gpuSuggested() const override { return suggested; }
  void hideVideoMenu() override { videoMenuHidden = true; }
  // Without a menu it returns false and leaves checked alone; initRenderer takes that false as the
  // sign to leave the engine's renderer as it is.
  bool checkRendererItem(int index) override {
    if (hasMenu) checked = index;
    return hasMenu;
  }
  bool mainWindowVisible() const override { return visible; }
  // Only counts. It does not set visible, so a window hidden by the test stays hidden after being
  // brought to the front.
  void bringWindowToFront() override { ++fronts; }
  void askToUseGpu(std::function<void(bool)> answer) override { pendingAnswer = std::move(answer); }
  bool screenShotPending() const override { return screenShot; }
  void selectPanorama(VRMode mode) override { panoramas << mode; }
};

// Runs a real PlaybackController over the fakes. The controller takes references to the view, the
// engine and the clock, so these are declared before it. Time moves only when a test advances the
// clock.
class RendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    jv::DefaultsStore::setStandard(nullptr);
    SettingService::resetForTesting();
    services = std::make_unique<jv::testing::PlaybackServices>(clock, records);
    c.rendererHost = &host;
  }
  void TearDown() override {
    // Released first, while the clock and the records it refers to still exist; its destructor
    // also takes down the shared services.
    services.reset();
    SettingService::resetForTesting();
    jv::DefaultsStore::setStandard(nullptr);
  }
  // Plays a local file up to its first shown frame. The advances by 0 ms run the work the
  // controller has queued for the current moment, so each engine event finds the previous one
  // fully handled.
  void playFromReady(const QString& url) {
    c.openNewVideoNotify(
        QVariantMap{{"videourlKey", url}, {"playSourceKey", 1}, {"urlFromKey", 0}});
    clock.advanceBy(0);
    engine.openSucceeds();
    clock.advanceBy(0);
    engine.delegate->orbPlayerFirstFrameRendered();
    clock.advanceBy(0);
  }
  // Lets the reopen of a switch run up to open success, then the first frame.
  void reopenAfterSwitch(bool withPicture = true) {
    clock.advanceBy(800);
    // close() leaves the fake in state 6 and only a successful open() sets 1, so this proves the
    // media was really opened again.
    ASSERT_EQ(engine.engineState, 1) << "the media was not reopened";
    // The size has to be zero before open success, because that is where the controller reads it
    // to decide whether a first frame will come.
    if (!withPicture) engine.width = engine.height = 0;
    engine.openSucceeds();
    clock.advanceBy(0);
    if (withPicture) {
      engine.delegate->orbPlayerFirstFrameRendered();
      clock.advanceBy(0);
    }
  }
  // The last value sent for a config id. The space after the id keeps 41 from matching a call for
  // 410, and section from the third field on turns "setConfig 422 500.0" into "500.0".
  QString sent(qint64 id) const {
    const QStringList calls = engine.calls.filter(QStringLiteral("setConfig %1 ").arg(id));
    return calls.isEmpty() ? QStringLiteral("<none>") : calls.last().section(' ', 2);
  }
  int sentCount(qint64 id) const {
    return static_cast<int>(engine.calls.filter(QStringLiteral("setConfig %1 ").arg(id)).size());
  }

  jv::testing::TestHome home;
  jv::rx::VirtualTimeScheduler clock;
  FakeEngine engine;
  RecordingView view;
  PlaybackController c{view, engine, clock};
  FakeRendererHost host;
  QList<QVariantMap> records;
  std::unique_ptr<jv::testing::PlaybackServices> services;
};

// What initRenderer sends to the engine (config 901), stores and checks in the menu for each mix
// of GPU support, GPU suggestion and stored choice. For example, the automatic choice 0 gives
// renderer 0 on a suggested machine and 1 on another.
TEST_F(RendererTest, StartUpTable) {
  const struct {
    bool enabled;
    bool suggested;
    std::optional<int> stored;  // "RendererConfig"
    QString engine901;
    int renderer;
    int checked;
    bool videoMenuHidden;
  } rows[] = {
      {false, true, 2, "1", -1, -1, true},  // no render node: software, renderer left as it was
      {true, true, 0, "0", 0, 0, false},
      {true, false, 0, "1", 1, 0, false},
      {true, true, 1, "1", 1, 1, false},
      {true, false, 2, "0", 0, 2, false},
      {true, true, 5, "0", 0, 0, false},  // out of range reads as automatic
      {true, false, std::nullopt, "1", 1, 0, false},
  };
  for (const auto& row : rows) {
    SettingService::resetForTesting();
    // A value no row expects from a real choice, so a renderer left untouched shows up as -1.
    SettingService::setRenderer(-1);
    jv::DefaultsStore::standard().remove("RendererConfig");
    if (row.stored) jv::DefaultsStore::standard().set("RendererConfig", *row.stored);
    // Assigned into the same object, so the pointer the controller holds stays valid while every
    // flag returns to its default.
    host = FakeRendererHost();
    host.enabled = row.enabled;
    host.suggested = row.suggested;
    engine.calls.clear();
    c.initRenderer();
    // Compares the whole call list, so a second or different engine call would fail the row too.
    EXPECT_EQ(engine.calls, QStringList{"setConfig 901 " + row.engine901})
        << row.stored.value_or(-1);
    EXPECT_EQ(SettingService::renderer(), row.renderer);
    EXPECT_EQ(host.checked, row.checked);
    EXPECT_EQ(host.videoMenuHidden, row.videoMenuHidden);
  }
  // No renderer submenu: neither the renderer nor the engine is touched.
  host = FakeRendererHost();
  // checkRendererItem now answers false, and initRenderer returns before it stores or sends a
  // renderer.
  host.hasMenu = false;
  SettingService::setRenderer(1);
  engine.calls.clear();
  c.initRenderer();
  EXPECT_TRUE(engine.calls.isEmpty());
  EXPECT_EQ(SettingService::renderer(), 1);
}

// One running story: each step starts from the choice and renderer the step before left behind, so
// the steps cannot be reordered. The engine stays in state 0 throughout, which makes a switch
// finish at once instead of reopening a media.
TEST_F(RendererTest, MenuChoices) {
  SettingService::setRendererConfig(1);
  SettingService::setRenderer(1);
  // The configured renderer: nothing.
  c.updateRenderer("OpenGL");
  EXPECT_FALSE(c.isChangingRenderer);
  // The early return for an unchanged choice comes before the menu is touched.
  EXPECT_EQ(host.checked, -1);
  EXPECT_TRUE(engine.calls.isEmpty());
  // A title that is no renderer: nothing.
  c.updateRenderer("Vulkan");
  EXPECT_EQ(SettingService::rendererConfig(), 1);

  // GPU on a machine not suggested for it: the question first.
  host.suggested = false;
  c.updateRenderer("Metal");
  ASSERT_TRUE(host.pendingAnswer);
  EXPECT_EQ(SettingService::rendererConfig(), 1);
  // Taking the callback out also empties the field, so the next question has to be asked anew for
  // the following call to have something to run.
  std::exchange(host.pendingAnswer, nullptr)(false);  // "暂不修改设置"
  EXPECT_EQ(SettingService::rendererConfig(), 1);
  EXPECT_EQ(SettingService::renderer(), 1);
  c.updateRenderer("Metal");
  std::exchange(host.pendingAnswer, nullptr)(true);  // "使用Metal"
  EXPECT_EQ(SettingService::rendererConfig(), 2);
  EXPECT_EQ(host.checked, 2);
  EXPECT_EQ(SettingService::renderer(), 0);
  // Nothing open: the engine takes it at once, the tip shows, the switch is over.
  EXPECT_EQ(sent(901), "0");
  EXPECT_FALSE(c.isChangingRenderer);
  clock.advanceBy(0);
  // The recorded line is the tip type 8, a space and an empty message.
  EXPECT_EQ(view.tips, QStringList{"8 "});

  // Automatic on a suggested machine: the GPU, already in use: only the
  // stored choice changes.
  host.suggested = true;
  engine.calls.clear();
  c.updateRenderer("智能选择");
  EXPECT_EQ(SettingService::rendererConfig(), 0);
  EXPECT_EQ(host.checked, 0);
  EXPECT_TRUE(engine.calls.isEmpty());

  // A choice while a switch is under way is ignored.
  c.isChangingRenderer = true;
  c.updateRenderer("OpenGL");
  EXPECT_EQ(SettingService::rendererConfig(), 0);
  c.isChangingRenderer = false;

  // With the window hidden: brought to the front, but the switch does not run.
  host.visible = false;
  c.updateRenderer("OpenGL");
  EXPECT_EQ(host.fronts, 1);
  // The choice is stored before the visibility check, and the renderer only after it; so with a
  // hidden window the configuration moves to 1 while the renderer in use stays 0.
  EXPECT_EQ(SettingService::rendererConfig(), 1);
  EXPECT_EQ(SettingService::renderer(), 0);
}

// Follows a switch through snapshot, close, reopen, open success and first frame. The values are
// changed between the snapshot and the reopen, so finding the old ones afterwards shows they came
// from the snapshot.
TEST_F(RendererTest, ASwitchDuringPlaybackKeepsThePlaySettingsOnce) {
  SettingService::setRenderer(0);
  playFromReady("/m/a.mkv");
  // Written straight into the fake's configs (104 is the speed), so the controller can read it
  // without a setConfig line appearing among the calls.
  engine.configs[104] = "150";
  engine.positionMs = 61'000;
  SettingService::setAudioOffset(0.5);
  SettingService::setSubtitleOffset(-1.25);
  SettingService::setFilterPath("/filters/warm.png");
  SettingService::setAspectRatio(2.0);
  SettingService::setRotation(90);
  SettingService::setAudioChannel(AudioChannel::right);
  engine.calls.clear();

  c.updateRenderer("OpenGL");
  EXPECT_TRUE(c.isChangingRenderer);
  ASSERT_TRUE(c.playSetting);
  EXPECT_EQ(c.playSetting->speed, "150");
  EXPECT_EQ(engine.count("close"), 1);
  EXPECT_EQ(sent(901), "1");

  // The reopen resets the file's values as a new file would.
  SettingService::setAudioOffset(0);
  SettingService::setSubtitleOffset(0);
  SettingService::setFilterPath("");
  engine.configs[104] = "100";
  reopenAfterSwitch();
  EXPECT_EQ(sent(104), "150");
  // Offsets are kept in seconds and sent in milliseconds: 0.5 becomes 500.0, and -1.25 becomes
  // -1250.0 below.
  EXPECT_EQ(sent(422), "500.0");
  EXPECT_EQ(sent(509), "-1250.0");
  EXPECT_EQ(SettingService::filterPath(), "/filters/warm.png");
  EXPECT_EQ(OrbPlayerManager::shard().filter()->colorFilterImagePath(), "/filters/warm.png");
  // Config 41 carries a rotation code, not degrees: 90 degrees goes out as 2.
  EXPECT_EQ(sent(41), "2");
  EXPECT_EQ(sent(204), "0.5");  // 2.0 under a quarter turn
  EXPECT_EQ(SettingService::audioChannel(), AudioChannel::right);
  EXPECT_EQ(host.panoramas.size(), 1);
  EXPECT_FALSE(c.isChangingRenderer);
  EXPECT_FALSE(c.playSetting);
  clock.advanceBy(500);
  // The position the engine reported when the switch began comes back as a precise seek.
  EXPECT_TRUE(engine.calls.contains("setPosition 61000 1"));

  // A later first frame puts nothing back.
  engine.calls.clear();
  engine.delegate->orbPlayerFirstFrameRendered();
  clock.advanceBy(0);
  // The first frame of the switch dropped the snapshot and cleared the flag, so this one stops
  // after the equalizers.
  EXPECT_EQ(sentCount(41), 0);
  EXPECT_EQ(host.panoramas.size(), 1);
}

TEST_F(RendererTest, SnapshotRotationCodes) {
  const std::pair<int, QString> rows[] = {{90, "2"}, {-90, "1"}, {180, "3"}, {0, "0"}};
  for (const auto& [degrees, code] : rows) {
    engine.calls.clear();
    // Builds the snapshot and sets the switch flag without a real switch. It is needed in each
    // round, since the first frame uses the snapshot up.
    c.saveSetting();
    c.playSetting->rotation = degrees;
    c.onFirstFrameRender();
    clock.advanceBy(0);
    EXPECT_EQ(sent(41), code) << degrees;
    EXPECT_FALSE(c.isChangingRenderer);
  }
}

// Stored equalizer values run from 0 to 1 and the engine's from -100 to 100, so 0.5 is neutral and
// becomes 0. No switch is needed here: the equalizers are sent before the check for one.
TEST_F(RendererTest, EqualizersReachTheEngineScaledAtEveryFirstFrame) {
  const std::pair<double, double> rows[] = {{0.0, -100.0}, {0.5, 0.0}, {1.0, 100.0}};
  for (const auto& [stored, engineValue] : rows) {
    for (int type : {0, 1, 2, 5, 6})
      jv::DefaultsStore::standard().set(QStringLiteral("VideoEqualizerType.%1").arg(type), stored);
    c.onFirstFrameRender();
    clock.advanceBy(0);
    auto filter = OrbPlayerManager::shard().filter();
    ASSERT_TRUE(filter);
    for (std::uint32_t type : {0u, 1u, 2u, 5u, 6u})
      EXPECT_EQ(filter->equalizers().at(type), engineValue) << type;
  }
  // Never stored: neutral.
  for (int type : {0, 1, 2, 5, 6})
    jv::DefaultsStore::standard().remove(QStringLiteral("VideoEqualizerType.%1").arg(type));
  c.onFirstFrameRender();
  clock.advanceBy(0);
  EXPECT_EQ(OrbPlayerManager::shard().filter()->equalizers().at(6), 0.0);
  // Reading a missing value also writes the neutral 0.5 back to the store. The fallback of -1
  // would show if the key were still absent.
  EXPECT_EQ(jv::DefaultsStore::standard().value("VideoEqualizerType.6").toDouble(-1), 0.5);
}

TEST_F(RendererTest, AudioOnlyMediaEndTheSwitchAtOpenSuccess) {
  SettingService::setRenderer(1);
  playFromReady("/m/song.mp3");
  engine.configs[104] = "125";
  host.suggested = true;
  c.updateRenderer("Metal");
  ASSERT_TRUE(c.isChangingRenderer);
  // Raised by hand, so the checks below pass only if the end of the switch takes them down.
  view.openBuffer = view.openLabel = true;
  reopenAfterSwitch(false);
  EXPECT_FALSE(c.isChangingRenderer);
  EXPECT_FALSE(view.openBuffer);
  EXPECT_FALSE(view.openLabel);
  EXPECT_EQ(sent(104), "125");
  // Rotation is restored at the first frame, which never comes for a media without picture.
  EXPECT_EQ(sentCount(41), 0);
}

// The switch itself still goes through with nothing open; only the tip is held back.
TEST_F(RendererTest, NoTipWhileAScreenShotIsPending) {
  SettingService::setRenderer(1);
  host.screenShot = true;
  c.updateRenderer("Metal");
  clock.advanceBy(0);
  EXPECT_TRUE(view.tips.isEmpty());
  EXPECT_EQ(SettingService::renderer(), 0);
}

TEST_F(RendererTest, InactiveStates) {
  for (qint64 state = 0; state <= 6; ++state) {
    engine.engineState = state;
    // States 0, 1 and 6 count as inactive, 2 to 5 as active.
    EXPECT_EQ(c.isPlayerInactive(), state < 2 || state == 6) << state;
  }
}

// The saved record is keyed by the decoded path while the file is opened by its encoded one, so
// the track and channel are found only because the key is decoded at open success.
TEST_F(RendererTest, OpenSuccessKeysTheFileAndRestoresItsTrackAndChannel) {
  PlayConfigModel record;
  record.gcid = "/m/a b.mkv";
  record.date = QDateTime::currentDateTimeUtc();
  record.audioChannel = AudioChannel::left;
  AudioTrackModel track;
  track.id = 2;
  record.audioTrack = track;
  ASSERT_TRUE(PlayConfigArchive::save({record}));

  playFromReady("/m/a%20b.mkv");
  EXPECT_EQ(SettingService::md5(), "/m/a b.mkv");
  EXPECT_EQ(SettingService::name(), "a%20b.mkv");
  EXPECT_EQ(sent(403), "2");
  EXPECT_EQ(sent(423), "1");
  EXPECT_EQ(SettingService::audioChannel(), AudioChannel::left);
  // Not a switch: none of the snapshot's values are sent.
  EXPECT_EQ(sentCount(104), 0);
  EXPECT_EQ(sentCount(41), 0);

  // Another file remembers nothing.
  engine.ends();
  clock.advanceBy(1000);
  engine.calls.clear();
  // Puts the engine and the controller back to having nothing open before the second file, so its
  // open runs like the first.
  engine.engineState = 0;
  c.strVideoURL.clear();
  playFromReady("/m/other.mkv");
  EXPECT_EQ(sentCount(403), 0);
  EXPECT_EQ(sentCount(423), 0);
}

}  // namespace
