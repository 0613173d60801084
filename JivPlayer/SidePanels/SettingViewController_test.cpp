// The settings panel driven offscreen over a fake engine: tabs made on
// first choice, the per-file reset with its document heights, the speed
// steps, the tab row's distance in full screen and the video requests.
#include "SidePanels/SettingViewController.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "View/AdjustmentBrickControl.h"
#include "View/FlatButton.h"
#include "SidePanels/AudioViewController.h"
#include "View/FlatComboBox.h"
#include "View/FlatSegmentControl.h"
#include "SidePanels/MoreViewController.h"
#include "View/RawKeyWalk.h"
#include "SidePanels/SubtitleTabPage.h"
#include "SidePanels/VideoViewController.h"
#include "JVBasicService/LocalizableManager.h"
#include "JVTheme/AppTheme.h"
#include "Setting/SettingService.h"
#include "platform/DefaultsStore.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/reactive/Scheduler.h"
#include "platform/testing/TestHome.h"

namespace {

// Each track is one record of seven comma-separated fields closed by a semicolon, with the index
// used twice because arg() replaces both %1 marks: trackList(2) gives
// "0,aac,eng,2,44100,0,T0;1,aac,eng,2,44100,0,T1;". A count of 0 gives a list without records.
QString trackList(int n) {
  QString list;
  for (int i = 0; i < n; ++i) list += QStringLiteral("%1,aac,eng,2,44100,0,T%1;").arg(i);
  return list;
}

// Builds a fresh panel for each test over a fake engine that is just the map configs_. Tests set
// the engine's state by writing to configs_ and read what the panel did from writes_, so a test
// that checks for exact writes clears that list right before the call it checks.
class SettingPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    jv::DefaultsStore::setStandard(nullptr);
    jv::MainQueue::install(queue_);
    SettingService::resetForTesting();
    // An id that was never set reads as a null string, and QMap::value() does not insert it.
    auto get = [this](qint64 id) { return configs_.value(id); };
    // Logs the write as "id=value" in call order, then stores it, so a later read gets the new
    // value as it would from an engine.
    auto set = [this](qint64 id, const QString& v) {
      writes_ << QStringLiteral("%1=%2").arg(id).arg(v);
      configs_[id] = v;
      return 0;
    };
    SettingViewController::Hooks hooks;
    hooks.getConfig = get;
    hooks.setConfig = set;
    hooks.resetSubtitleSize = [this] { ++subtitleResets_; };
    // The panel and its tabs share the same two lambdas, so a write lands in the one list
    // whichever of them made it.
    hooks.audio.getConfig = get;
    hooks.audio.setConfig = set;
    hooks.audio.rememberTrack = [](const AudioTrackModel&) {};
    hooks.audio.storeOffset = [](double) {};
    hooks.audio.trackPick = [] {};
    hooks.more.setConfig = set;
    hooks.more.reportClick = [](const QString&) {};
    hooks.video.getConfig = get;
    hooks.video.setConfig = set;
    hooks.video.count = [this](const QString& name) { counted_ << name; };
    hooks.video.videoAspectRatio = [] { return 16.0 / 9.0; };
    hooks.video.videoWidth = [] { return 1280; };
    hooks.video.videoHeight = [] { return 720; };
    hooks.video.equalizerValue = [](VideoEqualizerType) { return 0.5; };
    hooks.video.setEqualizerValue = [](double, VideoEqualizerType) {};
    // The slider animations take their time from this clock, which no test here advances.
    hooks.scheduler = &clock_;
    // The engine's values must be in place before the panel is built below, as it may read them
    // from then on. 104 is the play speed in percent and 402 the audio track list.
    configs_[104] = "100";
    configs_[402] = trackList(3);
    configs_[403] = "0";
    panel_ = std::make_unique<SettingViewController>(nullptr, hooks);
    panel_->resize(SettingViewController::designedWidth, 600);
    panel_->show();
  }
  void TearDown() override {
    // The panel goes first, while the queue is still installed; blocks it left there then run in
    // drain() before the globals are put back.
    panel_.reset();
    queue_->drain();
    SettingService::resetForTesting();
    jv::MainQueue::install(nullptr);
    jv::DefaultsStore::setStandard(nullptr);
  }

  // A click on a tab of the row, the pointer entering the control first.
  void clickTab(int tab) {
    FlatSegmentControl* row = panel_->segmentControl();
    // A failed ASSERT returns from this helper only; the calling test goes on.
    ASSERT_LT(tab, static_cast<int>(row->tabs().size()));
    const QPoint at = row->tabs()[tab].frame.center().toPoint();
    QEnterEvent enter(at, row->mapTo(row->window(), at), row->mapToGlobal(at));
    QCoreApplication::sendEvent(row, &enter);
    QTest::mouseClick(row, Qt::LeftButton, {}, at);
  }

  jv::testing::TestHome home_;
  std::shared_ptr<jv::DrainableQueue> queue_ = std::make_shared<jv::DrainableQueue>();
  jv::rx::VirtualTimeScheduler clock_;
  QMap<qint64, QString> configs_;
  QStringList writes_;
  QStringList counted_;
  int subtitleResets_ = 0;
  // Declared last, so it would also be destroyed first: its hooks capture this fixture and point
  // to clock_, and must not outlive them.
  std::unique_ptr<SettingViewController> panel_;
};

TEST_F(SettingPanelTest, FirstOpeningShowsTheSubtitleTabAndOthersAreMadeWhenChosen) {
  EXPECT_EQ(panel_->selectedTab(), SettingViewController::subtitle);
  EXPECT_NE(panel_->subtitleViewController(), nullptr);
  EXPECT_EQ(panel_->audioViewController(), nullptr);
  EXPECT_EQ(panel_->moreViewController(), nullptr);
  EXPECT_EQ(panel_->videoViewController(), nullptr);
  // This goes through the row's own mouse handling, while selectTab() further down takes the
  // direct way; both must end in the same selection.
  clickTab(SettingViewController::video);
  ASSERT_NE(panel_->videoViewController(), nullptr);
  EXPECT_TRUE(panel_->videoViewController()->isVisible());
  EXPECT_EQ(panel_->documentSize().height(), SettingViewController::kDocumentHeight);
  EXPECT_EQ(panel_->videoViewController()->width(), panel_->documentSize().width());
  clickTab(SettingViewController::audio);
  ASSERT_NE(panel_->audioViewController(), nullptr);
  // The earlier tab is hidden but not deleted, so its pointer can still be used here.
  EXPECT_FALSE(panel_->videoViewController()->isVisible());
  EXPECT_EQ(panel_->moreViewController(), nullptr);
  panel_->selectTab(4);  // beyond the row: nothing
  panel_->selectTab(-1);
  EXPECT_EQ(panel_->selectedTab(), SettingViewController::audio);
  EXPECT_EQ(panel_->segmentControl()->selectedIndex, SettingViewController::audio);
  // Visits the four tabs so that each one exists; the check after it can then look through the
  // texts of the whole panel.
  for (int tab = 0; tab < SettingViewController::kTabCount; ++tab) panel_->selectTab(tab);
  EXPECT_TRUE(jv::testing::rawKeysShown(panel_.get()).isEmpty())
      << jv::testing::rawKeysShown(panel_.get()).join('\n').toStdString();
}

TEST_F(SettingPanelTest, ANewFileResetsTheTabsAndSizesTheDocumentForItsTracks) {
  panel_->selectTab(SettingViewController::audio);
  const struct {
    int tracks;
    // The heights fit 181 plus 30 for each track: 3 tracks give 271 and 5 give 331. No tracks
    // count as one row, 211, and with 6 the height stops at 346 instead of 361, the same as with
    // 8.
    int height;
  } cases[] = {{3, 271}, {8, 346}, {0, 211}, {5, 331}, {6, 346}};
  for (const auto& c : cases) {
    // Track list, rotation and audio offset are all changed before the reset, so that each pass
    // has something to put back.
    configs_[402] = trackList(c.tracks);
    SettingService::setRotation(90);
    panel_->audioViewController()->offsetAdjustmentControl()->setValue(2);
    // Moving the offset control may write to the engine too; clearing here leaves just the writes
    // of resetData() for the checks.
    writes_.clear();
    panel_->resetData();
    EXPECT_EQ(panel_->documentSize(), QSize(panel_->audioViewController()->width() + 10, c.height))
        << c.tracks;
    // The fake engine already holds 100 here, so the speed must be written even when it has not
    // changed.
    EXPECT_TRUE(writes_.contains("104=100"));
    EXPECT_TRUE(writes_.contains("41=0"));
    EXPECT_TRUE(writes_.contains("422=0"));
    EXPECT_EQ(SettingService::rotation(), 0);
    EXPECT_EQ(panel_->audioViewController()->offsetAdjustmentControl()->value(), 0);
    EXPECT_EQ(panel_->audioViewController()->pos(), QPoint(0, 0));
  }
  // One reset of the subtitle size for each of the five files.
  EXPECT_EQ(subtitleResets_, 5);
  // With the More tab shown the document keeps its size.
  panel_->selectTab(SettingViewController::more);
  const QSize before = panel_->documentSize();
  configs_[402] = trackList(3);
  panel_->resetData();
  EXPECT_EQ(panel_->documentSize(), before);
}

TEST_F(SettingPanelTest, SpeedStepsStayBetweenHalfAndThreeTimes) {
  // The step counts in whole speeds, so 0.25 adds 25 points: 100 becomes 125. 290 would become 315
  // and is held at 300; 100 with a step of -1 would become 0 and is held at 50. An engine value
  // such as "fast" is no number and must cause no write at all.
  const struct {
    const char* engine;
    double step;
    const char* expected;  // nullptr: nothing written
  } cases[] = {{"100", 0.25, "125"},  {"290", 0.25, "300"},    {"100", -1, "50"},
               {"125", -0.25, "100"}, {"fast", 0.25, nullptr}, {"", 0.25, nullptr}};
  for (const auto& c : cases) {
    configs_[104] = QString::fromLatin1(c.engine);
    writes_.clear();
    panel_->changeVideoPlaySpeed(c.step);
    if (c.expected) {
      // Comparing the whole list also proves that a step writes once and touches no other config.
      EXPECT_EQ(writes_, QStringList{QStringLiteral("104=") + c.expected})
          << c.engine << " " << c.step;
    } else {
      EXPECT_TRUE(writes_.isEmpty()) << c.engine;
    }
  }
}

TEST_F(SettingPanelTest, FullScreenMovesTheTabRowAndResizingKeepsTheTabAsWideAsTheScrollView) {
  EXPECT_EQ(panel_->segmentControl()->y(), 37);
  panel_->enterFullScreen();
  EXPECT_EQ(panel_->segmentTopDistance(), 57);
  EXPECT_EQ(panel_->segmentControl()->y(), 57);
  panel_->exitFullScreen();
  EXPECT_EQ(panel_->segmentTopDistance(), 37);
  panel_->selectTab(SettingViewController::more);
  panel_->resize(360, 600);
  // The row's four tabs span the wider control.
  const auto& tabs = panel_->segmentControl()->tabs();
  // Must hold before tabs.back() is used, which is undefined on an empty vector.
  ASSERT_EQ(tabs.size(), 4u);
  EXPECT_NEAR(tabs.back().frame.right(), panel_->segmentControl()->width(), 1e-6);
  EXPECT_EQ(panel_->documentSize().width(), panel_->scrollView()->width());
  EXPECT_EQ(panel_->moreViewController()->width(), panel_->scrollView()->width());
  // A short panel shows the vertical scroller: 15 points narrower.
  panel_->resize(360, 200);
  // The scroll area shows its scroller during event handling, so the events have to run before the
  // panel measures itself again.
  QCoreApplication::processEvents();
  panel_->updateDocumentViewFrame();
  // Whether the scroller shows depends on the layout and style in use, so the narrower width is
  // checked just when it does.
  if (panel_->scrollView()->verticalScrollBar()->isVisible()) {
    EXPECT_EQ(panel_->documentSize().width(), panel_->scrollView()->width() - 15);
  }
}

TEST_F(SettingPanelTest, PictureRequestsReachTheVideoTab) {
  EXPECT_EQ(panel_->getCurrentRatioIndex(), 0);
  panel_->changeVideoRatio(2);
  ASSERT_NE(panel_->videoViewController(), nullptr);
  EXPECT_EQ(panel_->selectedTab(), SettingViewController::subtitle);  // made, not shown
  EXPECT_EQ(panel_->getCurrentRatioIndex(), 2);
  // 9 lies outside the ratios, and the one chosen before must stay.
  panel_->changeVideoRatio(9);
  EXPECT_EQ(panel_->getCurrentRatioIndex(), 2);
  writes_.clear();
  panel_->setVideoRotatingOrFliping(1);
  panel_->setVideoRotatingOrFliping(2);
  panel_->setVideoRotatingOrFliping(3);
  // 4 is past the last kind. The exact lists below show that it writes nothing: one value for 41
  // from the rotation, and two for 46, where mirroring writes its own kind, 2 or 3.
  panel_->setVideoRotatingOrFliping(4);
  // filter() keeps the entries that contain the text, so other configs written by the same calls
  // do not disturb the comparison.
  EXPECT_EQ(writes_.filter(QStringLiteral("41=")), QStringList{"41=2"});
  EXPECT_EQ(writes_.filter(QStringLiteral("46=")), (QStringList{"46=2", "46=3"}));
  EXPECT_EQ(counted_.count(QStringLiteral("rotate")), 1);
  int loaded = 0;
  // Set after the panel was built, so the button must look the hook up when it is clicked. The
  // lambda refers to a local of this test, and the panel lives on until TearDown(), so nothing may
  // click the button after the test body.
  panel_->hooks().openSubtitleFile = [&] { ++loaded; };
  QTest::mouseClick(panel_->subtitleViewController()->addSubtitleBtn(), Qt::LeftButton);
  EXPECT_EQ(loaded, 1);
  panel_->updateUIElementState(false);
  EXPECT_FALSE(panel_->subtitleViewController()->addSubtitleBtn()->isEnabled());
  // The tab lists the file and applies it through its view model.
  panel_->applySubtitleWithLocalPath(QStringLiteral("/m/a.srt"));
  EXPECT_EQ(panel_->subtitleViewController()->currentFile(), QStringLiteral("/m/a.srt"));
  // An empty list would make the expected index below -1, so the test stops here in that case.
  ASSERT_FALSE(panel_->subtitleViewController()->model().list.empty());
  EXPECT_EQ(panel_->subtitleViewController()->model().selectIndex,
            static_cast<int>(panel_->subtitleViewController()->model().list.size()) - 1);
  // Without a `defer` the lookup runs inside the call, and the result can be checked right after
  // it.
  panel_->beginHandleSubtitle();
  EXPECT_EQ(panel_->subtitleViewController()->currentFile(), QString());
}

// The tab row is the flat segment control: its titles from the language
// tables in tab order, the chosen tab in the panel's blue, the others in
// the theme's tab colours.
TEST_F(SettingPanelTest, TheTabRowShowsTheTabTitlesInTheThemesColours) {
  FlatSegmentControl* row = panel_->segmentControl();
  QStringList expected;
  for (const char* key :
       {"subtitle_title", "audio_title", "more_setting_title", "video_setting_title"}) {
    expected << LocalizableManager::string(QString::fromLatin1(key));
  }
  // Runs the blocks waiting in the main queue before the row's titles are read.
  queue_->drain();
  QStringList drawn;
  for (const auto& tab : row->tabs()) drawn << tab.title;
  EXPECT_EQ(drawn, expected);
  // The chosen tab has the same blue and white in both themes; the fill and text of the others
  // change with the theme.
  const struct {
    int theme;
    AppTheme colours;
    QColor text;
  } themes[] = {{0, AppTheme::dark, Qt::white}, {1, AppTheme::light, QColor(34, 34, 34)}};
  for (const auto& t : themes) {
    panel_->applyTheme(t.theme);
    panel_->selectTab(SettingViewController::more);
    const auto& tabs = row->tabs();
    for (int i = 0; i < SettingViewController::kTabCount; ++i) {
      const bool chosen = i == SettingViewController::more;
      EXPECT_EQ(tabs[i].fill, chosen ? QColor(0x45, 0x7C, 0xFF) : t.colours.tabBackgroundColor())
          << t.theme << i;
      EXPECT_EQ(tabs[i].titleColor, chosen ? QColor(Qt::white) : t.text) << t.theme << i;
    }
    EXPECT_EQ(row->pressedTabColor(), t.colours.pressedTabBackgroundColor());
  }
  // A click on the chosen tab sends nothing: the tab's page stays as it is.
  ASSERT_NE(panel_->moreViewController(), nullptr);
  // The shifted position is a marker: it survives only if the click on the chosen tab leaves the
  // page alone.
  panel_->moreViewController()->move(0, 40);
  clickTab(SettingViewController::more);
  EXPECT_EQ(panel_->moreViewController()->pos(), QPoint(0, 40));
  clickTab(SettingViewController::subtitle);
  EXPECT_EQ(panel_->selectedTab(), SettingViewController::subtitle);
  EXPECT_FALSE(panel_->moreViewController()->isVisible());
}

}  // namespace

namespace {

// A click on the panel's background ends there (the video below hears
// nothing) and is announced.
TEST_F(SettingPanelTest, BackgroundClicksStayInThePanelAndAreAnnounced) {
  QWidget host;
  host.resize(600, 600);
  // Takes the place of the video: as the panel's parent it receives each press that the panel
  // ignores, because Qt passes ignored mouse events up to the parent.
  struct Catcher : QWidget {
    using QWidget::QWidget;
    int presses = 0;
    void mousePressEvent(QMouseEvent*) override { ++presses; }
  };
  auto* below = new Catcher(&host);
  below->resize(600, 600);
  // Qt hides a widget when its parent changes; host.show() below brings the panel up together with
  // the host.
  panel_->setParent(below);
  panel_->setGeometry(300, 0, SettingViewController::designedWidth, 600);
  host.show();
  int announced = 0;
  auto token = jv::NotificationCenter::defaultCenter().addObserver(
      SettingViewController::backgroundClickNotification,
      [&](const jv::Notification&) { ++announced; });
  QTest::mouseClick(panel_.get(), Qt::LeftButton, {}, QPoint(5, 590));
  // QWidget's own double-click handler calls mousePressEvent(), so a double click that got through
  // would count in below->presses as well.
  QTest::mouseDClick(panel_.get(), Qt::LeftButton, {}, QPoint(5, 590));
  // The observer refers to a local counter and must be gone before this test returns.
  jv::NotificationCenter::defaultCenter().removeObserver(token);
  EXPECT_EQ(below->presses, 0);
  EXPECT_GE(announced, 1);
  // Takes the panel back from the widget tree. `host` deletes its children at the end of this
  // body, and panel_ would then delete the panel a second time. The checks above are EXPECTs,
  // which do not return early, so this line is reached even when one fails.
  panel_->setParent(nullptr);
}

}  // namespace
