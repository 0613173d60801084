// The More tab's decisions over fake stores.
#include "Setting/MoreTabModel.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

// Supplies fake hooks that add a line of text to calls, so a test can check both what was called
// and in which order; storedMode just reads a field and trace stays empty. The lambdas hold this,
// so the recorder must outlive the model from make() and must not be moved or copied in between.
struct Recorder {
  PlayLoopMode stored = PlayLoopMode::list;
  QStringList calls;
  MoreTabModel make() {
    MoreTabModel::Hooks hooks;
    hooks.storedMode = [this] { return stored; };
    hooks.storeMode = [this](int mode) { calls << QStringLiteral("store %1").arg(mode); };
    hooks.reportClick = [this](const QString& id) { calls << QStringLiteral("click ") + id; };
    hooks.setConfig = [this](qint64 id, const QString& v) {
      calls << QStringLiteral("%1=%2").arg(id).arg(v);
      return 0;
    };
    hooks.showTip = [this](int tip) { calls << QStringLiteral("tip %1").arg(tip); };
    return MoreTabModel(hooks);
  }
};

TEST(MoreTabModelTest, TheStoredModeIsMarked) {
  const struct {
    PlayLoopMode stored;
    int row;
  } cases[] = {{PlayLoopMode::list, 0},
               {PlayLoopMode::repeat, 1},
               {PlayLoopMode::pause, 2},
               {static_cast<PlayLoopMode>(7), 0}};
  for (const auto& c : cases) {
    Recorder r;
    r.stored = c.stored;
    auto tab = r.make();
    // The mark starts at -1, so a 0 after load() was really written by it, also for the unknown
    // mode 7.
    EXPECT_EQ(tab.selectIndex, -1);
    tab.load();
    EXPECT_EQ(tab.selectIndex, c.row) << static_cast<int>(c.stored);
  }
}

TEST(MoreTabModelTest, ChoosingARowStoresAndReportsOnce) {
  Recorder r;
  r.stored = PlayLoopMode::repeat;
  auto tab = r.make();
  tab.load();
  tab.changeLoopMode(1);  // the marked row
  EXPECT_TRUE(r.calls.isEmpty());
  tab.changeLoopMode(2);
  // Comparing the whole list fixes the order too: the report comes before the store.
  EXPECT_EQ(r.calls, (QStringList{"click pause", "store 2"}));
  r.calls.clear();
  tab.changeLoopMode(0);
  EXPECT_EQ(r.calls, (QStringList{"click loop", "store 0"}));
  r.calls.clear();
  tab.changeLoopMode(5);  // outside the list: no mark, nothing stored
  EXPECT_EQ(tab.selectIndex, 5);
  EXPECT_TRUE(r.calls.isEmpty());
  EXPECT_EQ(tab.rowTitleKey(1), QStringLiteral("more_loop_mode_repeat_title"));
  // Row 3 is the first one past the three modes.
  EXPECT_EQ(tab.rowTitleKey(3), QString());
}

TEST(MoreTabModelTest, HardwareSwitchSetsBothConfigsAndItsTip) {
  Recorder r;
  auto tab = r.make();
  tab.hardwareDecodingSwitched(true);
  // One switch sends the same text to both configs before the tip is shown.
  EXPECT_EQ(r.calls, (QStringList{"209=1", "231=1", "tip 10"}));
  r.calls.clear();
  tab.hardwareDecodingSwitched(false);
  EXPECT_EQ(r.calls, (QStringList{"209=0", "231=0", "tip 14"}));
}

}  // namespace
