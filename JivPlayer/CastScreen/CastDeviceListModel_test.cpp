/*
 * Feeds search events to the list model by hand and compares the resulting rows with short text
 * lines. A recording fake takes the place of the DLNA framework, and a drainable queue that of the
 * main queue, so posted tasks run when a test drains them. shape() waits for the rebuild queue and
 * then drains the main one, so rows and callbacks can be checked right after it.
 */
#include "CastScreen/CastDeviceListModel.h"

#include <gtest/gtest.h>

#include <thread>

#include "CastScreen/CastTestSupport.h"
#include "JVBasicService/LocalizableManager.h"
#include "platform/MainQueue.h"
#include "platform/testing/TestHome.h"

namespace {

using namespace cast_testing;

class CastDeviceListModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Installed before the list is built, so what the list posts to the main queue lands here.
    main_ = std::make_shared<jv::DrainableQueue>();
    jv::MainQueue::install(main_);
    LocalizableManager::shareInstance().setLanguage(LocalizableLanguage::zh_Hans, "JVLanguage");
    list_ = std::make_shared<CastDeviceListModel>(dlna_, events_);
    list_->attach();
    list_->onReload = [this] { ++reloads_; };
  }
  void TearDown() override {
    // The order matters: rebuilds post to the main queue, so they must finish before the drain,
    // and the drain must come before the queue is removed.
    list_->waitForRebuilds();
    main_->drain();
    jv::MainQueue::install(nullptr);
    LocalizableManager::shareInstance().setLanguage(LocalizableLanguage::en, "JVLanguage");
  }

  // The rows as kind:name lines.
  QStringList shape() {
    list_->waitForRebuilds();
    main_->drain();
    QStringList out;
    for (const auto& row : list_->rows()) {
      // Only the text before the first line break is kept. A section also shows its height, as in
      // @36, so layout changes are caught too.
      QString line = row->reuseId.value_or(QString()) + QLatin1Char(':') +
                     row->friendlyName.section('\n', 0, 0);
      if (cast_rows::is(row, cast_rows::kSection))
        line += QStringLiteral("@%1").arg(row->rowHeight);
      if (cast_rows::is(row, cast_rows::kSearching) && row->isError)
        line += QStringLiteral("!error");
      if (cast_rows::is(row, cast_rows::kSearching) && row->isNothing)
        line += QStringLiteral("!nothing");
      out << line;
    }
    return out;
  }

  jv::testing::TestHome home_;
  std::shared_ptr<jv::DrainableQueue> main_;
  // Declared before list_, so it is destroyed after the fixture lets go of the list, which holds a
  // reference to it.
  RecordingDlna dlna_;
  std::shared_ptr<RecordingEvents> events_ = std::make_shared<RecordingEvents>();
  std::shared_ptr<CastDeviceListModel> list_;
  int reloads_ = 0;
};

TEST_F(CastDeviceListModelTest, ASecondBatchReplacesTheDeviceRowsAndKeepsTheLastCastSelection) {
  list_->researchDevices();
  auto tv = makeDevice("Living TV", "a");
  auto box = makeDevice("Box", "b");
  list_->searchDevicesHandleWithSevices({tv});
  EXPECT_EQ(shape(), (QStringList{"CastProgressViewItem:投屏设备查找中",
                                  "CastServiceSectionItem:其他投屏方式@16",
                                  "CastOtherServiceCell:Living TV"}));
  // The last cast went to a device with uuid "b".
  auto lastDevice = makeDevice("Box (old)", "b");
  lastDevice->setState(10001);
  auto last = cast_rows::otherDevice(lastDevice);
  last->isSelected = true;
  // This row shares only the uuid with box; its name and device object differ, so the match must
  // go by uuid.
  list_->setLastSelectedViewModel(last);
  list_->searchDevicesHandleWithSevices({tv, box});
  EXPECT_EQ(shape(), (QStringList{"CastProgressViewItem:投屏设备查找中",
                                  "CastServiceSectionItem:其他投屏方式@16",
                                  "CastOtherServiceCell:Living TV", "CastOtherServiceCell:Box"}));
  const auto rows = list_->rows();
  EXPECT_FALSE(rows[2]->isSelected);
  EXPECT_TRUE(rows[3]->isSelected);
  // The state 10001 has moved from the old device object to the new one.
  EXPECT_EQ(box->state(), 10001);
  // Batches start no further search.
  EXPECT_EQ(dlna_.calls(), QStringList{"search"});
  // An empty batch is ignored.
  list_->searchDevicesHandleWithSevices({});
  // Still the searching row, the section and two devices.
  EXPECT_EQ(shape().size(), 4);
  EXPECT_GT(reloads_, 0);
}

TEST_F(CastDeviceListModelTest, SearchEnds) {
  struct Case {
    const char* name;
    std::vector<QJUpnpDevicePtr> devices;
    bool fail;
    // How often the whole search runs on one list; three rounds show that the closing rows do not
    // pile up.
    int searches;
    QStringList rows;
  };
  const std::vector<Case> cases = {
      {"only other renderers",
       {makeDevice("R1", "1")},
       false,
       1,
       {"CastServiceSectionItem:推荐投屏方式@36", "CastQJTVServiceItem:unknow",
        "CastServiceSectionItem:其他投屏方式@26", "CastOtherServiceCell:R1"}},
      {"nothing found three times",
       {},
       false,
       3,
       {"CastProgressViewItem:投屏设备查找中!nothing", "CastServiceSectionItem:推荐投屏方式@16",
        "CastQJTVServiceItem:unknow", "CastServiceSectionItem:解决方案@26",
        "CastNetworkErrorCell:unknow"}},
      {"a failure",
       {makeDevice("R1", "1")},
       true,
       1,
       {"CastProgressViewItem:投屏设备查找中!error", "CastServiceSectionItem:解决方案@26",
        "CastNetworkErrorCell:unknow"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has a new list, also put in list_ so that shape() and TearDown act on it. The
    // events are called on it directly, so it is not attached.
    auto list = std::make_shared<CastDeviceListModel>(dlna_, events_);
    list_ = list;
    for (int i = 0; i < c.searches; ++i) {
      list->researchDevices();
      // A case without devices gets no batch at all, just the end of the search.
      if (!c.devices.empty()) list->searchDevicesHandleWithSevices(c.devices);
      if (c.fail) {
        list->searchDevicesFailedWithError({1, QStringLiteral("down")});
      } else {
        list->searchFinishHandle();
      }
    }
    EXPECT_EQ(shape(), c.rows);
  }
}

// The remembered name takes the place of the placeholder and keeps the solution rows away, though
// no device was found. The section stays at 16, since there are no other renderers to raise it.
TEST_F(CastDeviceListModelTest, RememberedTVApplicationOfTheLastWiFiStandsAlone) {
  dlna_.lastWiFiClient = true;
  dlna_.lastQJTVName = QStringLiteral("Bedroom TV");
  list_->researchDevices();
  list_->searchFinishHandle();
  EXPECT_EQ(shape(), (QStringList{"CastProgressViewItem:投屏设备查找中!nothing",
                                  "CastServiceSectionItem:推荐投屏方式@16",
                                  "CastQJTVServiceItem:Bedroom TV"}));
  EXPECT_TRUE(list_->rows()[1]->showInstallationTutorialButton);
  // The astray type marks the row as remembered rather than found.
  EXPECT_EQ(list_->rows()[2]->qjtvType, DeviceStatu::astray);
}

TEST_F(CastDeviceListModelTest, TheTVApplicationSectionIsRaisedWhenOneIsFound) {
  list_->researchDevices();
  list_->searchDevicesHandleWithSevices({makeDevice("QJ", "q", true), makeDevice("R", "r")});
  list_->searchFinishHandle();
  // The searching row is gone and the first section has risen from 16 to 36, while the second
  // keeps the 16 its batch gave it.
  EXPECT_EQ(shape(),
            (QStringList{"CastServiceSectionItem:推荐投屏方式@36", "CastQJTVServiceItem:QJ",
                         "CastServiceSectionItem:其他投屏方式@16", "CastOtherServiceCell:R"}));
  EXPECT_TRUE(list_->hasDeviceRows());
}

TEST_F(CastDeviceListModelTest, PreSearchRecordsNoStatisticsAndTheNextSearchComparesByName) {
  bool finished = false;
  // A new list starts with its pre-search flag set, so this end reports nothing and its batch
  // becomes the reference for later searches.
  list_->preCastSearchWithFinish([&] { finished = true; });
  list_->searchDevicesHandleWithSevices({makeDevice("A", "1"), makeDevice("B", "2")});
  list_->searchFinishHandle();
  list_->waitForRebuilds();
  // True without draining the main queue, because the callback runs on the rebuild queue.
  EXPECT_TRUE(finished);
  EXPECT_FALSE(list_->isPreSearch());
  EXPECT_TRUE(events_->calls().isEmpty());
  // The same names under other ids count as the same search result.
  list_->researchDevices();
  list_->searchDevicesHandleWithSevices({makeDevice("B", "3"), makeDevice("A", "4")});
  list_->searchFinishHandle();
  list_->waitForRebuilds();
  ASSERT_EQ(events_->calls().size(), 1);
  // No TV application, four rows (searching, section and two devices), success, and a match with
  // the pre-search.
  EXPECT_EQ(events_->calls()[0], QStringLiteral("search:0:4:1:1"));
  list_->researchDevices();
  // C in place of B breaks the match, although the batch again holds two devices. The reference is
  // still the pre-search.
  list_->searchDevicesHandleWithSevices({makeDevice("C", "5"), makeDevice("A", "4")});
  list_->searchFinishHandle();
  list_->waitForRebuilds();
  EXPECT_EQ(events_->calls().last(), QStringLiteral("search:0:4:1:0"));
}

TEST_F(CastDeviceListModelTest, RefreshWhileScanningKeepsTheRowsAndStillAsksAgain) {
  list_->researchDevices();
  list_->searchDevicesHandleWithSevices({makeDevice("A", "1")});
  ASSERT_EQ(shape().size(), 3);
  // With a scan running, the reset must keep the three rows.
  dlna_.scanning = true;
  dlna_.clear();
  bool searching = false;
  list_->onSearching = [&](bool s) { searching = s; };
  list_->refreshCastDeviceList();
  // shape() also drains the main queue, so onSearching has run before the next check.
  EXPECT_EQ(shape().size(), 3);
  EXPECT_TRUE(searching);
  EXPECT_EQ(dlna_.calls(), QStringList{"reSearch"});
  EXPECT_EQ(events_->calls(), QStringList{"click:0:1"});
}

// Batches, failures and ends from several threads at once leave one whole
// list: the last event's rebuild, with no row lost or doubled.
TEST_F(CastDeviceListModelTest, EventsFromManyThreadsLeaveAWholeList) {
  // Repeated, since the threads interleave differently each time.
  for (int round = 0; round < 20; ++round) {
    auto list = std::make_shared<CastDeviceListModel>(dlna_, events_);
    list_ = list;
    list->researchDevices();
    std::vector<QJUpnpDevicePtr> all;
    // Devices 0, 3 and 6 are TV applications, the other five plain renderers.
    for (int i = 0; i < 8; ++i)
      all.push_back(makeDevice(QStringLiteral("D%1").arg(i), QString::number(i), i % 3 == 0));
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
      threads.emplace_back([&, t] {
        for (int k = 1; k <= 8; ++k) {
          // Each batch is a prefix of 1 to 8 devices: k = 5 with t = 2 gives 7 % 8 + 1 = 8, and k
          // = 6 with t = 2 gives 1.
          std::vector<QJUpnpDevicePtr> batch(all.begin(), all.begin() + ((k + t) % 8) + 1);
          list->searchDevicesHandleWithSevices(batch);
          // Ends fall between the batches and thread 2 adds one failure, so different kinds of
          // rebuild mix on the queue.
          if (k % 3 == t % 3) list->searchFinishHandle();
          if (k == 5 && t == 2) list->searchDevicesFailedWithError({1, QStringLiteral("lost")});
        }
      });
    }
    for (auto& t : threads) t.join();
    // Queued after the threads have joined, these two events come last and decide the final rows,
    // whatever order went before.
    list->searchDevicesHandleWithSevices(all);
    list->searchFinishHandle();
    const QStringList rows = shape();
    EXPECT_EQ(rows.count(QStringLiteral("CastServiceSectionItem:推荐投屏方式@36")), 1);
    EXPECT_EQ(rows.count(QStringLiteral("CastServiceSectionItem:其他投屏方式@16")), 1);
    for (int i = 0; i < 8; ++i) {
      const QString kind = i % 3 == 0 ? "CastQJTVServiceItem:" : "CastOtherServiceCell:";
      EXPECT_EQ(rows.count(kind + QStringLiteral("D%1").arg(i)), 1) << rows.join(',').toStdString();
    }
    // Two sections and eight devices; the searching row went when the search ended with TV
    // applications found.
    EXPECT_EQ(rows.size(), 10);
  }
}

}  // namespace
