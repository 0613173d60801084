#include "CastScreen/CastServicesListView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QTest>

#include "CastScreen/CastDeviceCell.h"

#include "CastScreen/CastTestSupport.h"
#include "CastScreen/CastViewLooks.h"
#include "CastScreen/QjCastColor.h"
#include "platform/MainQueue.h"

namespace {

using namespace cast_testing;

// The device list of a test's own home, on a main queue the test drains.
struct ListOnQueue {
  ListOnQueue() {
    jv::MainQueue::install(main);
    list->attach();
  }
  // Lets the list's rebuilds end and runs what they posted before the queue goes.
  void finish() {
    list->waitForRebuilds();
    main->drain();
    jv::MainQueue::install(nullptr);
  }

  jv::testing::TestHome home;
  std::shared_ptr<jv::DrainableQueue> main = std::make_shared<jv::DrainableQueue>();
  RecordingDlna dlna;
  jv::rx::MainThreadScheduler scheduler;
  std::shared_ptr<CastDeviceListModel> list =
      std::make_shared<CastDeviceListModel>(dlna, std::make_shared<RecordingEvents>());
};

TEST(CastServicesListViewTest,
     ButtonsTakeTheirHoverPicturesAndTheHelpTitleIsUnderlinedInTheBrandColour) {
  ListOnQueue bench;
  jv::rx::MainThreadScheduler& scheduler = bench.scheduler;
  const std::shared_ptr<CastDeviceListModel>& list = bench.list;
  {
    CastServicesListView view(list, scheduler);
    const bool dark = QjCastColor::dark();
    EXPECT_EQ(view.refreshButton->property("iconName").toString(),
              cast_looks::themed("cast_searchBtn", dark));
    pointer(view.refreshButton, true);
    EXPECT_EQ(view.refreshButton->property("iconName").toString(),
              cast_looks::themed("cast_searchBtn", dark, true));
    pointer(view.refreshButton, false);
    EXPECT_EQ(view.refreshButton->property("iconName").toString(),
              cast_looks::themed("cast_searchBtn", dark));
    pointer(view.askMoreButton, true);
    EXPECT_EQ(view.askMoreButton->property("iconName").toString(),
              cast_looks::themed("cast_icon_cast_help", dark, true));

    EXPECT_FALSE(view.helpButton->underline());
    pointer(view.helpButton, true);
    EXPECT_TRUE(view.helpButton->underline());
    EXPECT_EQ(view.helpButton->titleColor(), QjCastColor().brandColor());
    pointer(view.helpButton, false);
    EXPECT_FALSE(view.helpButton->underline());
    EXPECT_EQ(view.helpButton->titleColor(), QColor::fromRgbF(0.6, 0.6, 0.6));

    // A search shows the turning indicator in the refresh button's place.
    view.setSearching(true);
    EXPECT_TRUE(view.refreshButton->isHidden());
    EXPECT_FALSE(view.progressIndicator->isHidden());
    view.setSearching(false);
    EXPECT_FALSE(view.refreshButton->isHidden());
    EXPECT_TRUE(view.progressIndicator->isHidden());
  }
  bench.finish();
}

// The pointer moves over the device list while it is rebuilt by searches
// and by a cast starting and ending (the cells are made anew each time and
// the old ones go while the pointer may be on them), and finally the list
// itself goes with the pointer on a cell. No hover handler may run on a
// cell that is gone or going (the sanitizer build catches one that does).
TEST(CastServicesListViewTest, PointerMovesOverTheListWhileItIsRebuiltAndWhenItGoes) {
  ListOnQueue bench;
  RecordingDlna& dlna = bench.dlna;
  jv::rx::MainThreadScheduler& scheduler = bench.scheduler;
  const std::shared_ptr<CastDeviceListModel>& list = bench.list;
  const std::shared_ptr<jv::DrainableQueue>& main = bench.main;
  const std::vector<QJUpnpDevicePtr> devices = {
      makeDevice("Living room", "a-1"), makeDevice("Bedroom", "b-2"), makeDevice("Kitchen", "c-3"),
      makeDevice("Study", "d-4")};
  auto settle = [&] {
    list->waitForRebuilds();
    main->drain();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    main->drain();
  };
  auto cells = [&](QWidget* view) {
    std::vector<CastDeviceCell*> out;
    for (QWidget* w : view->findChildren<QWidget*>()) {
      if (auto* c = dynamic_cast<CastDeviceCell*>(w); c && c->isVisible()) out.push_back(c);
    }
    return out;
  };
  QWidget window;
  window.resize(420, 560);
  auto* view = new CastServicesListView(list, scheduler, &window);
  view->setGeometry(window.rect());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  list->searchDevicesHandleWithSevices({devices.begin(), devices.begin() + 3});
  settle();
  ASSERT_EQ(cells(view).size(), 3u);
  int hovered = 0;
  for (int round = 0; round < 24; ++round) {
    // A search brings two to four devices; a cast marks one as current and
    // in one of the cast states, its end marks it idle again.
    const size_t count = 2 + size_t(round % 3);
    std::vector<QJUpnpDevicePtr> batch(devices.begin(), devices.begin() + count);
    dlna.castting = round % 4 == 1 || round % 4 == 2;
    dlna.current = dlna.castting ? batch[round % count] : nullptr;
    for (const auto& d : batch) d->setState(d == dlna.current ? 1 + round % 5 : 0);
    list->searchDevicesHandleWithSevices(batch);
    // The pointer crosses the old cells while the new ones are on their way.
    for (CastDeviceCell* cell : cells(view)) {
      QTest::mouseMove(&window, cell->mapTo(&window, cell->rect().center()));
      ++hovered;
    }
    list->waitForRebuilds();
    main->drain();
    for (CastDeviceCell* cell : cells(view)) {
      QTest::mouseMove(&window, cell->mapTo(&window, cell->rect().center()));
      QCoreApplication::processEvents();
    }
    settle();
    EXPECT_EQ(cells(view).size(), count) << round;
  }
  EXPECT_GT(hovered, 24);
  // The list goes while the pointer is on one of its cells.
  const std::vector<CastDeviceCell*> last = cells(view);
  ASSERT_FALSE(last.empty());
  QTest::mouseMove(&window, last.front()->mapTo(&window, last.front()->rect().center()));
  QCoreApplication::processEvents();
  EXPECT_TRUE(last.front()->underMouse());
  delete view;
  settle();
  bench.finish();
}

}  // namespace
