// The More tab's widgets driven by QTest over fake stores.
#include "SidePanels/MoreViewController.h"

#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "View/RawKeyWalk.h"

namespace {

TEST(MoreViewControllerTest, RowsMarkTheStoredModeAndClicksStoreAndSwitch) {
  QStringList calls;
  MoreTabModel::Hooks hooks;
  hooks.storedMode = [] { return PlayLoopMode::repeat; };
  hooks.storeMode = [&](int mode) { calls << QStringLiteral("store %1").arg(mode); };
  hooks.reportClick = [&](const QString& id) { calls << QStringLiteral("click ") + id; };
  hooks.setConfig = [&](qint64 id, const QString& v) {
    calls << QStringLiteral("%1=%2").arg(id).arg(v);
    return 0;
  };
  hooks.showTip = [&](int tip) { calls << QStringLiteral("tip %1").arg(tip); };
  MoreViewController tab(nullptr, hooks);
  tab.resize(268, 400);
  tab.show();

  QListWidget* list = tab.tableView();
  ASSERT_EQ(list->count(), 3);
  for (int row = 0; row < 3; ++row) {
    EXPECT_EQ(list->item(row)->icon().isNull(), row != 1) << row;
    EXPECT_FALSE(list->item(row)->text().startsWith(QStringLiteral("more_"))) << row;
  }
  EXPECT_TRUE(jv::testing::rawKeysShown(&tab).isEmpty());

  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    list->visualItemRect(list->item(1)).center());
  EXPECT_TRUE(calls.isEmpty());
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    list->visualItemRect(list->item(2)).center());
  EXPECT_EQ(calls, (QStringList{"click pause", "store 2"}));
  EXPECT_FALSE(list->item(2)->icon().isNull());
  EXPECT_TRUE(list->item(1)->icon().isNull());

  calls.clear();
  QTest::mouseClick(tab.hardwareSwitch(), Qt::LeftButton);
  EXPECT_EQ(calls, (QStringList{"209=0", "231=0", "tip 14"}));
  calls.clear();
  QTest::mouseClick(tab.hardwareSwitch(), Qt::LeftButton);
  EXPECT_EQ(calls, (QStringList{"209=1", "231=1", "tip 10"}));
}

}  // namespace
