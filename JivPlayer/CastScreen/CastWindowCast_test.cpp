/*
 * Checks the panel's look rules and the text readers as plain functions, then drives a
 * CastWindowCast over the fakes of CastStartFixture. The window's callbacks append a word each to
 * one list, and the fake player and DLNA side keep their own call lists, so a test compares whole
 * sequences, order included. The expectations come straight after the calls and so need immediate_
 * to have run every posted window change by then. Tests clear the window list between steps but
 * not the call lists, which keep growing.
 */
#include "CastScreen/CastWindowCast.h"

#include <gtest/gtest.h>

#include "CastScreen/CastTestSupport.h"
#include "JVBasicService/LocalizableManager.h"
#include "platform/DefaultsStore.h"
#include "platform/MainQueue.h"
#include "platform/testing/TestHome.h"

namespace {

using namespace cast_testing;
using cast_panel::PanelType;
using cast_panel::StatusLook;

// Runs the state numbers through statusLook. The pending flag matters for 30003: it reads as
// interrupted with a reconnect button when nothing is pending, and as connecting without one when
// something is. State 30002 has no look at all.
TEST(CastPanelStatusTest, StatusTable) {
  struct Case {
    qint64 state;
    bool pending;
    std::optional<StatusLook::Kind> kind;
    const char* text;
    int offset;
    bool reconnect;
  };
  const Case cases[] = {
      {0, false, StatusLook::Kind::interrupted, "cast_status_interrupted", 20, true},
      {10002, false, StatusLook::Kind::interrupted, "cast_status_interrupted", 20, true},
      {20002, false, StatusLook::Kind::interrupted, "cast_status_interrupted", 20, true},
      {30003, false, StatusLook::Kind::interrupted, "cast_status_interrupted", 20, true},
      {10000, false, StatusLook::Kind::connecting, "cast_status_connecting", 16, false},
      {20000, false, StatusLook::Kind::connecting, "cast_status_connecting", 16, false},
      {10001, false, StatusLook::Kind::casting, "cast_status_casting", 0, false},
      {20001, false, StatusLook::Kind::casting, "cast_status_casting", 0, false},
      {30001, false, StatusLook::Kind::casting, "cast_status_casting", 0, false},
      {30003, true, StatusLook::Kind::connecting, "cast_status_connecting", 16, false},
      {30002, false, std::nullopt, "", 0, false},
  };
  for (const Case& c : cases) {
    const auto look = cast_panel::statusLook(c.state, c.pending);
    ASSERT_EQ(look.has_value(), c.kind.has_value()) << c.state;
    // The row without a look ends here, as reading an empty optional below would be undefined.
    if (!look) continue;
    EXPECT_EQ(look->kind, *c.kind) << c.state;
    EXPECT_EQ(look->textKey, QString::fromLatin1(c.text));
    EXPECT_EQ(look->textOffset, c.offset);
    EXPECT_EQ(look->reconnectShown, c.reconnect);
    // The icon has no column in the table because it follows from the kind: every look but casting
    // shows it.
    EXPECT_EQ(look->iconShown, look->kind != StatusLook::Kind::casting);
  }
  // The language is set explicitly so that the expected texts do not depend on the machine's own
  // language.
  LocalizableManager::shareInstance().setLanguage(LocalizableLanguage::zh_Hans, "JVLanguage");
  EXPECT_EQ(LocalizableManager::string(QStringLiteral("cast_status_interrupted")),
            QStringLiteral("投屏中断"));
  EXPECT_EQ(LocalizableManager::string(QStringLiteral("cast_status_connecting")),
            QStringLiteral("连接中"));
  EXPECT_EQ(LocalizableManager::string(QStringLiteral("cast_status_casting")),
            QStringLiteral("投屏中"));
  LocalizableManager::shareInstance().setLanguage(LocalizableLanguage::en, "JVLanguage");
  EXPECT_EQ(LocalizableManager::string(QStringLiteral("cast_status_interrupted")),
            QStringLiteral("Cast interrupted"));
}

// The tip depends on the mode and the file together: no file or a cloud file gives none in normal
// mode, while a local file does. With the strengthened mode on, the same cloud file gets a tip
// too, with the other image and title.
TEST(CastPanelStatusTest, TipRulesAndTheTVCard) {
  const FileKind local = LocalFile{QStringLiteral("/v/a")};
  const FileKind cloud = CloudFile{DriveFileEntity{}, std::nullopt};
  EXPECT_FALSE(cast_panel::trengthenButton(false, std::nullopt).tipShown);
  EXPECT_FALSE(cast_panel::trengthenButton(false, cloud).tipShown);
  const auto normalLocal = cast_panel::trengthenButton(false, local);
  EXPECT_TRUE(normalLocal.tipShown);
  EXPECT_EQ(normalLocal.tipImage, QStringLiteral("trengthen_cast_tips_normal"));
  EXPECT_EQ(normalLocal.titleKey, QStringLiteral("cast_mode_normal"));
  const auto onCloud = cast_panel::trengthenButton(true, cloud);
  EXPECT_TRUE(onCloud.tipShown);
  EXPECT_EQ(onCloud.tipImage, QStringLiteral("trengthen_cast_tips_open"));
  EXPECT_EQ(onCloud.titleKey, QStringLiteral("cast_mode_trengthen"));
  EXPECT_TRUE(cast_panel::qjtvCardHidden(true));
  EXPECT_FALSE(cast_panel::qjtvCardHidden(false));
}

TEST(CastWindowReadingTest, VolumeAndPositionTexts) {
  // Only an optional sign followed by digits to the very end counts, so a lone sign, a leading
  // space, a fraction or a trailing letter gives none. The last text is all digits but too large
  // for an int, and must give none rather than a wrapped number.
  const std::pair<const char*, std::optional<int>> volumes[] = {{"+35", 35},
                                                                {"35", 35},
                                                                {"-3", -3},
                                                                {"35.5", std::nullopt},
                                                                {"", std::nullopt},
                                                                {"+", std::nullopt},
                                                                {" 35", std::nullopt},
                                                                {"3x", std::nullopt},
                                                                {"99999999999999", std::nullopt}};
  for (const auto& [text, value] : volumes)
    EXPECT_EQ(cast_window::volumeFromText(QString::fromLatin1(text)), value) << text;
  // 0:10:00 is 600 seconds and 0:20:00 is 1200, so the progress is 600 / 1200 = 50 percent.
  const auto r = cast_window::readPosition(QStringLiteral("0:10:00"), QStringLiteral("0:20:00"));
  EXPECT_EQ(r.position, 600);
  EXPECT_EQ(r.progress, 50);
  // A zero duration has no percentage; dividing by it would hand the progress bar an infinite
  // value.
  EXPECT_FALSE(
      cast_window::readPosition(QStringLiteral("0:10:00"), QStringLiteral("0:00:00")).progress);
  EXPECT_FALSE(cast_window::readPosition(QStringLiteral("junk"), QStringLiteral("NOT_IMPLEMENTED"))
                   .progress);
}

// Holds a CastWindowCast whose window is a set of recording callbacks. A test steers it through
// logo_ and panelHidden_ and reads the outcome from window_.
class CastWindowCastTest : public CastStartFixture {
 protected:
  void SetUp() override {
    CastStartFixture::SetUp();
    start_ = std::make_shared<CastStart>(fakePorts(), list_);
    trengthen_ =
        std::make_shared<CastTrengthenModel>(dlna_, CastTrengthenFacts::shell(), immediate_);
    // updateTrengthenCastButton, reloadDeviceList and clickCastDeviceUpdatePlayUrl stay unset, so
    // window_ can never show a call of them.
    CastWindowCast::Window w;
    w.logoBgVisible = [this] { return logo_; };
    w.castListHidden = [this](bool hide, bool) { note(hide ? "list hide" : "list show"); };
    w.trengthenHidden = [this](bool hide, bool) {
      note(hide ? "trengthen hide" : "trengthen show");
    };
    // Also stores the flag, so controlPanelIsHidden answers according to the last show or hide, as
    // a real panel would.
    w.controlPanelHidden = [this](bool hide) {
      panelHidden_ = hide;
      note(hide ? "panel hide" : "panel show");
    };
    w.controlPanelIsHidden = [this] { return panelHidden_; };
    w.setQJTVCardHidden = [this](bool h) { note(h ? "card hidden" : "card shown"); };
    w.updateDeviceStatu = [this] { note("updateDeviceStatu"); };
    w.pauseChangeToplay = [this] { note("pauseChangeToplay"); };
    w.playChangeToPause = [this] { note("playChangeToPause"); };
    w.setProgress = [this](double p) { note(QStringLiteral("progress %1").arg(p)); };
    w.updateTime = [this](double d, double p) { note(QStringLiteral("time %1 %2").arg(d).arg(p)); };
    w.setVoice = [this](int v) { note(QStringLiteral("voice %1").arg(v)); };
    w.playTimeinterval = [this] { return playMs_; };
    // Owned by a shared_ptr because the class derives from enable_shared_from_this, which can only
    // hand out pointers to an object owned that way.
    cast_ = std::make_shared<CastWindowCast>(dlna_, player_, start_, trengthen_, immediate_, w);
  }
  void note(const QString& s) { window_ << s; }

  bool logo_ = false;
  bool panelHidden_ = true;
  QStringList window_;
  std::shared_ptr<CastTrengthenModel> trengthen_;
  std::shared_ptr<CastWindowCast> cast_;
};

TEST_F(CastWindowCastTest, StopHandsTheRendererPositionBack) {
  struct Case {
    double rendererSeconds;
    double localMs;
    qint64 durationMs;
    qint64 state;
    QStringList calls;
  };
  // The later of the two positions wins, compared in milliseconds: 600 s is 600000 and beats
  // 20000, while 10 s is 10000 and loses to it. In the last row 700000 lies past the 600000
  // duration, so the player is closed instead of sought. States 3 and 2 need a play after the
  // seek, state 4 does not.
  const Case cases[] = {
      {600, 20'000, 1'000'000, 3, {"duration", "seek:600000:1", "play"}},
      {600, 20'000, 1'000'000, 4, {"duration", "seek:600000:1"}},
      {10, 20'000, 1'000'000, 2, {"duration", "seek:20000:1", "play"}},
      {700, 0, 600'000, 3, {"duration", "close"}},
  };
  for (const Case& c : cases) {
    // A fresh player for each row, so its call list holds that row's calls alone.
    FakePlayer player;
    player.durationMs = c.durationMs;
    player.stateValue = c.state;
    dlna_.relTime = c.rendererSeconds;
    playMs_ = c.localMs;
    CastWindowCast::Window w;
    w.playTimeinterval = [&c] { return c.localMs; };
    // Lives on the stack, so weak_from_this is empty here; the row is judged by the player's
    // calls, not by window changes.
    CastWindowCast cast(dlna_, player, start_, trengthen_, immediate_, w);
    cast.stopCastSetPlayerPoist();
    EXPECT_EQ(player.calls(), c.calls) << c.rendererSeconds;
  }
}

TEST_F(CastWindowCastTest, PlaySuccessShowsThePanelOrStopsWithoutMedia) {
  dlna_.current = makeDevice("QJ", "q", true);
  cast_->playSuccess();
  EXPECT_EQ(window_, (QStringList{"list hide", "trengthen hide", "panel show", "card hidden"}));
  window_.clear();
  // With the logo background visible there is no media to control: the cast is stopped and the
  // window stays untouched.
  logo_ = true;
  cast_->playSuccess();
  EXPECT_TRUE(window_.isEmpty());
  EXPECT_EQ(dlna_.calls(), QStringList{"stopCast"});
}

TEST_F(CastWindowCastTest, PositionAnswersPauseOnlyWhileThePanelShowsAndTheCastRuns) {
  player_.stateValue = 4;
  dlna_.relTime = 30;
  dlna_.trackDuration = 120;
  dlna_.castting = true;
  // The info is left empty on purpose: the numbers expected below come from relTime and
  // trackDuration of the DLNA fake.
  cast_->upnpGetPositionInfoResponse({});
  EXPECT_TRUE(player_.calls().isEmpty());
  EXPECT_TRUE(window_.isEmpty());
  panelHidden_ = false;
  cast_->upnpGetPositionInfoResponse({});
  EXPECT_EQ(player_.calls(), QStringList{"pause"});
  // 30 of 120 seconds is 25 percent; the time goes out in milliseconds, duration first.
  EXPECT_EQ(window_, (QStringList{"progress 25", "time 120000 30000"}));
  window_.clear();
  // The cast has ended and the playback was handed back, but the panel
  // hides a turn later: an answer still on its way changes nothing.
  dlna_.castting = false;
  // Put back to the state that drew a pause before, so the unchanged call list shows that the
  // ended cast is what holds it back.
  player_.stateValue = 4;
  cast_->upnpGetPositionInfoResponse({});
  EXPECT_EQ(player_.calls(), QStringList{"pause"});
  EXPECT_TRUE(window_.isEmpty());
  // Volume answers are still shown although castting is false; the text 35.5 is no whole number
  // and leaves no entry.
  cast_->upnpGetVolumeResponse(QStringLiteral("+35"));
  cast_->upnpGetVolumeResponse(QStringLiteral("35.5"));
  EXPECT_EQ(window_, QStringList{"voice 35"});
}

TEST_F(CastWindowCastTest, PanelButtonsAndStates) {
  cast_->panelAction(PanelType::trengthen);
  EXPECT_EQ(window_, (QStringList{"list hide", "trengthen show"}));
  window_.clear();
  cast_->panelAction(PanelType::change);
  EXPECT_EQ(window_, (QStringList{"list show", "trengthen hide"}));
  window_.clear();
  cast_->panelAction(PanelType::refresh);  // no device chosen: nothing cast
  // Waits for sends still under way, otherwise the empty call list could merely mean that it was
  // read too early.
  start_->waitForSends();
  EXPECT_TRUE(dlna_.calls().isEmpty());
  window_.clear();
  cast_->currentCastStateChanged(10001);
  cast_->currentCastStateChanged(30001);
  cast_->currentCastStateChanged(30003);
  // One log for all three states: the device status is updated three times, with a change of the
  // play button between one update and the next.
  EXPECT_EQ(window_, (QStringList{"updateDeviceStatu", "pauseChangeToplay", "updateDeviceStatu",
                                  "playChangeToPause", "updateDeviceStatu"}));
  window_.clear();
  // The hand-back on stop compares the position with this duration, and a position beyond it would
  // close the player.
  player_.durationMs = 1'000'000;
  cast_->panelAction(PanelType::stop);
  EXPECT_EQ(dlna_.calls(), QStringList{"stopCast"});
  EXPECT_EQ(window_, (QStringList{"panel hide", "trengthen hide"}));
}

TEST_F(CastWindowCastTest, ANewVideoEndsTheCastWithoutACommand) {
  cast_trengthen::storeChoice(QStringLiteral("2"));
  cast_->openNewVideoFileAndShamStopCast();
  // The renderer gets no stop command here, unlike the panel's stop button, which calls stopCast.
  EXPECT_EQ(dlna_.calls(), QStringList{"stopCastNoCommand"});
  EXPECT_EQ(window_, QStringList{"panel hide"});
  // The stored choice changes some time after the call returns, so this polls for up to 500 x 20
  // ms = 10 seconds and leaves as soon as it has changed. If it never does, the expectation below
  // fails.
  for (int i = 0; i < 500 && !cast_trengthen::isTrengthenCastChosen(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(jv::DefaultsStore::standard().string(QStringLiteral("castTrengthEnable")),
            QStringLiteral("1"));
}

}  // namespace
