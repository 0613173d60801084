// The style-filter panel driven by QTest offscreen over a list of its own:
// choosing, marking, hovering, sliding and the class-level look.
#include "SidePanels/FilterViewController.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include "View/RawKeyWalk.h"
#include "JVPlayInfo/PlayInfo.h"
#include "JVPlayerCore/OrbPlayerManager.h"
#include "JVPublic/PlistFile.h"
#include "Main/DataStaticManager.h"
#include "Setting/SettingService.h"
#include "platform/DefaultsStore.h"
#include "platform/MainQueue.h"
#include "platform/orbplayer/OrbPlayerFilter.h"
#include "platform/testing/TestHome.h"

namespace {

using Mouse = FilterViewItem::MouseState;

class FilterPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    jv::DefaultsStore::setStandard(nullptr);
    jv::MainQueue::install(queue_);
    SettingService::resetForTesting();
    FilterViewController::selectedFilterName().reset();
    PlayInfo::filterId = 0;
    auto services = DataStaticManager::defaultServices();
    services.track = [this](const QVariantMap& r) {
      records_.append(r);
      return true;
    };
    DataStaticManager::resetShared(std::make_unique<DataStaticManager>(services));
    FilterViewController::windowHooks().showTip = [this](const QString& text) { tips_ << text; };
    // Two looks share one table: both are marked when it is applied.
    QVariantList looks;
    auto look = [](const char* name, const char* title, const char* color) {
      return QVariantMap{{"name", QString::fromUtf8(name)}, {"title", title}, {"color", color}};
    };
    looks << look("原画质", "filter_name_original", "")
          << look("鲜艳", "filter_name_vivid", "/t/vivid.png")
          << look("怀旧", "filter_name_vintage", "/t/same.png")
          << look("黑白", "filter_name_mono", "/t/same.png");
    ASSERT_TRUE(PlistFile::writeAtomically(looks, resources_.filePath("FilterImage.plist")));
    window_.resize(800, 500);
    panel_ = new FilterViewController(&window_, resources_.path());
    panel_->resize(FilterViewController::kWidth, 500);
    panel_->move(800, 0);
    panel_->animate = [this](QWidget* p, const QRect& frame, std::function<void()> done) {
      moves_ << frame;
      p->setGeometry(frame);
      if (done) done();
    };
    FilterViewController::windowHooks().panel = panel_;
    window_.show();
  }
  void TearDown() override {
    FilterViewController::windowHooks() = {};
    DataStaticManager::resetShared();
    jv::MainQueue::install(nullptr);
    jv::DefaultsStore::setStandard(nullptr);
  }
  int selectFilterCounts() const {
    int n = 0;
    for (const QVariantMap& r : records_) {
      const QByteArray text = QJsonDocument::fromVariant(r).toJson(QJsonDocument::Compact);
      n += text.contains("\"selectFilter\"") && text.contains("wyv_player_function_click");
    }
    return n;
  }
  QList<Mouse> states() const {
    QList<Mouse> out;
    for (FilterViewItem* item : panel_->items()) out << item->itemState();
    return out;
  }

  jv::testing::TestHome home_;
  std::shared_ptr<jv::DrainableQueue> queue_ = std::make_shared<jv::DrainableQueue>();
  QTemporaryDir resources_;
  QWidget window_;
  FilterViewController* panel_ = nullptr;
  QList<QVariantMap> records_;
  QStringList tips_;
  QList<QRect> moves_;
};

TEST_F(FilterPanelTest, CellsFirstDrawNormalThenTheLookInForceIsMarked) {
  ASSERT_EQ(panel_->items().size(), 4);
  EXPECT_EQ(states(), (QList<Mouse>{Mouse::normal, Mouse::normal, Mouse::normal, Mouse::normal}));
  queue_->drain();  // the next turn: the settings' look in force, the unfiltered one
  EXPECT_EQ(states(), (QList<Mouse>{Mouse::press, Mouse::normal, Mouse::normal, Mouse::normal}));
  EXPECT_EQ(FilterViewController::selectedFilterName(), QStringLiteral("原画质"));
  // Every text is the language table's: no raw key in the widget walk.
  EXPECT_TRUE(jv::testing::rawKeysShown(panel_).isEmpty());
  EXPECT_NE(panel_->titleTextField()->text(), QStringLiteral("filter_panel_title"));
}

TEST_F(FilterPanelTest, ChoosingTheThirdLookAppliesItRemembersItAndMarksItsTable) {
  queue_->drain();
  FilterViewItem* third = panel_->items()[2];
  QTest::mouseClick(third, Qt::LeftButton, {}, QPoint(20, 20));
  // At once: the selected name and the statistics' look id.
  EXPECT_EQ(FilterViewController::selectedFilterName(), QStringLiteral("怀旧"));
  EXPECT_EQ(PlayInfo::filterId, 2);
  EXPECT_EQ(style_filter::currentFilterName(), QStringLiteral("怀旧"));
  EXPECT_EQ(selectFilterCounts(), 0);
  queue_->drain();
  // The list's colour path follows the resources path directly.
  const QString table = resources_.path() + QStringLiteral("/t/same.png");
  EXPECT_EQ(SettingService::currentFilter(), FilterModel(QStringLiteral("怀旧"), 2, table));
  EXPECT_EQ(SettingService::filterPath(), table);
  ASSERT_TRUE(OrbPlayerManager::shard().filter());
  EXPECT_EQ(OrbPlayerManager::shard().filter()->colorFilterImagePath(), table);
  EXPECT_EQ(selectFilterCounts(), 1);
  ASSERT_EQ(tips_.size(), 1);
  EXPECT_FALSE(tips_[0].contains(QStringLiteral("%@")));
  EXPECT_EQ(states(), (QList<Mouse>{Mouse::normal, Mouse::normal, Mouse::press, Mouse::press}));

  // The unfiltered look hands the engine the empty path.
  QTest::mouseClick(panel_->items()[0], Qt::LeftButton, {}, QPoint(20, 20));
  queue_->drain();
  EXPECT_EQ(OrbPlayerManager::shard().filter()->colorFilterImagePath(), QString());
  EXPECT_EQ(states(), (QList<Mouse>{Mouse::press, Mouse::normal, Mouse::normal, Mouse::normal}));
  EXPECT_EQ(tips_.size(), 2);
  EXPECT_NE(tips_[0], tips_[1]);
}

TEST_F(FilterPanelTest, HoverLeavesTheSelectedCellMarked) {
  queue_->drain();
  auto items = panel_->items();
  emit items[0]->mouseEntered();  // the selected cell
  EXPECT_EQ(states(), (QList<Mouse>{Mouse::press, Mouse::normal, Mouse::normal, Mouse::normal}));
  emit items[1]->mouseEntered();
  EXPECT_EQ(states(), (QList<Mouse>{Mouse::press, Mouse::horover, Mouse::normal, Mouse::normal}));
  emit items[2]->mouseEntered();  // entering one cell clears another's hover
  EXPECT_EQ(states(), (QList<Mouse>{Mouse::press, Mouse::normal, Mouse::horover, Mouse::normal}));
  emit items[2]->mouseExited();
  emit items[0]->mouseExited();
  EXPECT_EQ(states(), (QList<Mouse>{Mouse::press, Mouse::normal, Mouse::normal, Mouse::normal}));
}

TEST_F(FilterPanelTest, SlidesInAndOutAndHideActsOnlyWhenIn) {
  EXPECT_TRUE(panel_->panelHidden());
  panel_->hideFilterView();  // out already
  EXPECT_TRUE(moves_.isEmpty());
  panel_->animationFilterView();
  EXPECT_FALSE(panel_->panelHidden());
  EXPECT_EQ(moves_.last().topLeft(), QPoint(800 - FilterViewController::kWidth, 0));
  panel_->animationFilterView();
  EXPECT_TRUE(panel_->panelHidden());
  EXPECT_EQ(moves_.last().topLeft(), QPoint(800, 0));
  int resigned = 0;
  panel_->checkResignFirstResponder = [&] { ++resigned; };
  panel_->animationFilterView();
  panel_->hideFilterView();
  EXPECT_EQ(moves_.size(), 4);
  EXPECT_EQ(resigned, 1);
  panel_->enterFullScreen();
  EXPECT_EQ(panel_->titleTopDistance(), 60);
  panel_->exitFullScreen();
  EXPECT_EQ(panel_->titleTopDistance(), 35);
}

}  // namespace
