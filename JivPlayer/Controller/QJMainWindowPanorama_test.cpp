// The window's panorama operations on the real widgets, offscreen, over a
// fake engine: the mode switch reshapes the window and lays the drag view
// under the controls, the picker slides in and out, a drag turns the view.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QScreen>
#include <QTest>

#include "Panorama/PanoramaGestureView.h"
#include "Panorama/PanoramaListViewController.h"
#include "Controller/PlaybackTestSupport.h"
#include "Controller/QJMainWindowController.h"
#include "Controller/QJMainWindowParts_test_util.h"
#include "View/ControlWidgets.h"
#include "Main/VipPrivilegeManager.h"
#include "JVBasicService/LocalizableManager.h"
#include "Panorama/PanoramaWindow.h"
#include "Setting/SettingService.h"
#include "Thumbnail/ThumbnailManager.h"
#include "platform/DefaultsStore.h"
#include "platform/testing/TestHome.h"

namespace {

class WindowPanoramaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    jv::DefaultsStore::setStandard(nullptr);
    SettingService::resetForTesting();
    SettingService::setAspectRatio(16.0 / 9.0);
    window = std::make_unique<QJMainWindowController>(&clock, &engine);
    window->awakeFromNib();
    window->setMinimumSize(0, 0);
    window->show();
    // A window that fits the screen, so that going back to flat finds its
    // saved size usable.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    w = screen.width() / 2;
    h = w * 9 / 16;
    window->setGeometry(screen.x() + 50, screen.y() + 40, w, h);
    QCoreApplication::processEvents();
  }
  void TearDown() override {
    window.reset();
    VipPrivilegeManager::resetShared();
    ThumbnailManager::shard().removeAll();
    SettingService::resetForTesting();
    jv::DefaultsStore::setStandard(nullptr);
  }
  // Index among the content's children: later is drawn above.
  int stackIndex(QWidget* w) const { return window->centralWidget()->children().indexOf(w); }
  // Waits for the picker's slide to end.
  bool pickerSettles(int x) {
    return QTest::qWaitFor(
        [&] {
          return window->panoramaViewController()->x() == x &&
                 !window->panoramaViewController()->findChild<QObject*>(
                     QStringLiteral("panoramaSlide"));
        },
        5000);
  }

  int w = 0, h = 0;
  jv::testing::TestHome home;
  jv::rx::VirtualTimeScheduler clock;
  jv::testing::FakeEngine engine;
  std::unique_ptr<QJMainWindowController> window;
};

TEST_F(WindowPanoramaTest, ModeSwitchReshapesTheWindowAndLaysTheDragViewUnderTheControls) {
  const QRect flat = window->geometry();
  const QSize flatContent = window->centralWidget()->size();
  window->selectPanorama(4);
  QCoreApplication::processEvents();
  EXPECT_EQ(window->panoramaWindow()->windowSizeBeforPanorama, QSizeF(flat.size()));
  EXPECT_EQ(engine.configs.value(204), "2.0");
  EXPECT_DOUBLE_EQ(window->windowRatio(), 2.0);
  // Same width and top edge, half as tall.
  const QRect panorama(flat.x(), flat.y(), flat.width(), flat.width() / 2);
  EXPECT_EQ(window->geometry(), panorama);
  ASSERT_TRUE(window->panoramaGestureView());
  PanoramaGestureView* first = window->panoramaGestureView();
  EXPECT_EQ(first->geometry(), window->centralWidget()->rect());
  EXPECT_GT(stackIndex(first), stackIndex(windowParts(window).containterView));
  EXPECT_LT(stackIndex(first), stackIndex(windowParts(window).controlFloatingView));
  EXPECT_LT(stackIndex(first), stackIndex(windowParts(window).bottomControlView));

  // Another panorama mode: a new drag view, the window unchanged.
  QPointer<PanoramaGestureView> old = first;
  window->selectPanorama(5);
  EXPECT_TRUE(old.isNull());
  ASSERT_TRUE(window->panoramaGestureView());
  EXPECT_EQ(window->geometry(), panorama);

  // A drag to the right and up turns the view by a tenth of the movement.
  PanoramaGestureView* view = window->panoramaGestureView();
  QTest::mousePress(view, Qt::LeftButton, {}, QPoint(400, 300));
  QMouseEvent move(QEvent::MouseMove, QPointF(435, 288), view->mapToGlobal(QPointF(435, 288)),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(view, &move);
  QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(435, 288));
  EXPECT_DOUBLE_EQ(view->gesture->horizental, 3.5);
  EXPECT_DOUBLE_EQ(view->gesture->vertical, 1.2);

  // Back to flat: the saved size with the top-right corner kept.
  window->selectPanorama(0);
  EXPECT_TRUE(window->panoramaGestureView().isNull());
  EXPECT_EQ(window->geometry(), flat);
  EXPECT_EQ(window->centralWidget()->size(), flatContent);
  EXPECT_EQ(engine.configs.value(204).toDouble(), 16.0 / 9.0);
  EXPECT_NEAR(window->windowRatio(), double(flat.width()) / flat.height(), 1e-9);
  EXPECT_EQ(SettingService::panoramaMode(), 0u);
}

TEST_F(WindowPanoramaTest, PickerSlidesInAndOutAndPicksAMode) {
  PanoramaListViewController* picker = window->panoramaViewController();
  ASSERT_TRUE(picker);
  const int width = window->centralWidget()->width();
  EXPECT_EQ(picker->x(), width);
  EXPECT_EQ(picker->height(), window->centralWidget()->height());
  EXPECT_EQ(picker->titleLabel->text(), LocalizableManager::string("panorama_picker_title"));
  EXPECT_NE(picker->titleLabel->text(), "panorama_picker_title");

  window->showPanoramaListView(false);
  ASSERT_TRUE(pickerSettles(width - picker->width()));
  EXPECT_GT(stackIndex(picker), stackIndex(windowParts(window).controlFloatingView));

  // A press on the right-hand 3D cell switches the mode through the window.
  PanoramaItemBgView* cell = picker->cells[3];
  EXPECT_EQ(picker->picker.datas[3].mode, PanoramaMode::horizontal);
  QTest::mouseClick(cell, Qt::LeftButton);
  EXPECT_EQ(SettingService::panoramaMode(), 5u);
  EXPECT_EQ(cell->look, 2);
  EXPECT_EQ(picker->cells[0]->look, 0);
  EXPECT_TRUE(window->panoramaGestureView());

  window->showPanoramaListView(false);
  ASSERT_TRUE(pickerSettles(width));
  // true on a hidden picker keeps it out.
  window->showPanoramaListView(true);
  ASSERT_TRUE(pickerSettles(width));

  // The title stands 55 points from the top in full screen, 32 otherwise.
  const int titleCentre = picker->titleLabel->geometry().center().y();
  window->showFullScreen();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->isFullScreen(); }, 5000));
  QCoreApplication::processEvents();
  EXPECT_EQ(picker->titleLabel->geometry().center().y() - titleCentre, 55 - 32);
  window->showNormal();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isFullScreen(); }, 5000));
  QCoreApplication::processEvents();
  EXPECT_EQ(picker->titleLabel->geometry().center().y(), titleCentre);
}

TEST_F(WindowPanoramaTest, PointerIsTheHandOnlyOverThePictureInAPanoramaMode) {
  const QSize content = window->centralWidget()->size();
  const QPointF picture(content.width() / 4.0, content.height() / 3.0);
  EXPECT_TRUE(window->isCursorArrow(picture));  // flat
  window->selectPanorama(4);
  window->activateWindow();
  if (!window->isActiveWindow()) GTEST_SKIP() << "the platform gives no active window";
  EXPECT_FALSE(window->isCursorArrow(picture));
  const QRect bar = windowParts(window).bottomControlView->geometry();
  if (!windowParts(window).bottomControlView->isHidden()) {
    EXPECT_TRUE(window->isCursorArrow(bar.center()));
  }
}

}  // namespace
