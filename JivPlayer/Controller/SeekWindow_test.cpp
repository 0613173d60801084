// The jump dialog's widgets: typing into its fields, its texts from the
// language tables, and how each way of ending it answers.
#include "Controller/SeekWindow.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

#include "JVBasicService/LocalizableManager.h"

namespace {

// Fixes the interface language so that the expected Chinese texts hold, and shows a parent for ask
// to centre the dialog on. The language belongs to a shared manager, so TearDown puts the earlier
// one back for the tests that follow.
class SeekWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    before = LocalizableManager::currentLanguage();
    LocalizableManager::shareInstance().setLanguage(LocalizableLanguage::zh_Hans, "JVLanguage");
    parent.resize(800, 500);
    parent.show();
  }
  void TearDown() override {
    LocalizableManager::shareInstance().setLanguage(before, "JVLanguage");
  }
  // Runs the dialog and, once it shows, `act` on it.
  qint64 run(SeekWindowController& seek, std::function<void()> act) {
    // ask blocks inside exec, so the action is queued beforehand and runs in the dialog's own
    // event loop. The action has to end the dialog, or ask does not return.
    QTimer::singleShot(0, &seek, [&seek, act] {
      EXPECT_TRUE(QTest::qWaitForWindowExposed(&seek, 5000));
      act();
    });
    return seek.ask();
  }

  LocalizableLanguage before;
  QWidget parent;
};

TEST_F(SeekWindowTest, TypingShowsTheShareAndTheOverRangeNote) {
  SeekWindowController seek(&parent);
  seek.initData(7200000);
  EXPECT_EQ(seek.durationTextField->text(), QString::fromUtf8("总时长 02:00:00"));
  EXPECT_EQ(seek.progressTextField->text(), QString::fromUtf8("希望跳转至："));
  EXPECT_FALSE(seek.sureButton->isEnabled());
  QTest::keyClicks(seek.hourTextField, "1");
  EXPECT_EQ(seek.hourTextField->text(), "1");
  EXPECT_TRUE(seek.sureButton->isEnabled());
  // One hour is 3600000 of 7200000 ms, hence exactly half.
  EXPECT_EQ(seek.persentTextField->text(), "50.00%");
  EXPECT_EQ(seek.progressTextField->text(), QString::fromUtf8("希望跳转至：进度的"));
  EXPECT_EQ(seek.progressTextField->width(), 120);
  // Each key is validated on its own: after the 8 the entry is 1 h 8 min and still fits, but the 0
  // makes it 1 h 80 min, or 8400000 ms, which is beyond 7200000 and empties the field.
  QTest::keyClicks(seek.minuteTextField, "80");
  EXPECT_TRUE(seek.minuteTextField->text().isEmpty());
  EXPECT_EQ(seek.progressTextField->text(), QString::fromUtf8("希望跳转至：(超过时长范围)"));
  EXPECT_EQ(seek.progressTextField->width(), 170);
  EXPECT_FALSE(seek.sureButton->isEnabled());
  EXPECT_EQ(seek.hourTextField->text(), "1");  // the others keep their text
  // Keys that move or play elsewhere are text here: space and arrows edit.
  QTest::keyClick(seek.secondTextField, Qt::Key_Space);
  QTest::keyClick(seek.secondTextField, Qt::Key_Left);
  QTest::keyClicks(seek.secondTextField, "3");
  // Left put the cursor before the space, so the 3 landed in front of it.
  EXPECT_EQ(seek.secondTextField->text(), "3 ");
  // Nothing has ended the dialog, so the initial answer is still in place.
  EXPECT_EQ(seek.result64(), -1);
}

TEST_F(SeekWindowTest, EachWayOfEnding) {
  struct Case {
    const char* name;
    std::function<void(SeekWindowController&)> act;
    qint64 answer;
  };
  const Case cases[] = {
      {"confirm",
       [](SeekWindowController& s) {
         QTest::keyClicks(s.hourTextField, "1");
         s.sureButton->click();
       },
       3600000},
      {"return",
       [](SeekWindowController& s) {
         QTest::keyClicks(s.minuteTextField, "30");
         // The line edit leaves Return to the dialog, which clicks its default button; typing 30
         // minutes has enabled that button.
         QTest::keyClick(s.minuteTextField, Qt::Key_Return);
       },
       1800000},
      {"cancel",
       [](SeekWindowController& s) {
         QTest::keyClicks(s.hourTextField, "1");
         s.cancelButton->click();
       },
       -1},
      {"escape",
       [](SeekWindowController& s) {
         QTest::keyClicks(s.hourTextField, "1");
         QTest::keyClick(s.hourTextField, Qt::Key_Escape);
       },
       -1},
      {"close", [](SeekWindowController& s) { s.close(); }, -1},
      // Return with nothing reachable does not end it; Cancel then does.
      {"return while disabled",
       [](SeekWindowController& s) {
         QTest::keyClick(s.secondTextField, Qt::Key_Return);
         EXPECT_TRUE(s.isVisible());
         s.cancelButton->click();
       },
       -1},
  };
  // Sharing the controller shows that neither an earlier answer nor leftover text reaches the next
  // run: the cancel case must give -1 although 1800000 was stored just before it.
  SeekWindowController seek(&parent);  // one controller for every run
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seek.initData(7200000);
    const qint64 answer = run(seek, [&seek, &c] { c.act(seek); });
    EXPECT_EQ(answer, c.answer);
    EXPECT_FALSE(seek.isVisible());
    // Reset: the fields are empty and the prompt is back.
    EXPECT_TRUE(seek.hourTextField->text().isEmpty());
    EXPECT_TRUE(seek.minuteTextField->text().isEmpty());
    EXPECT_TRUE(seek.durationTextField->text().isEmpty());
    EXPECT_EQ(seek.progressTextField->text(), QString::fromUtf8("希望跳转至："));
  }
}

TEST_F(SeekWindowTest, NoMediaAllowsOnlyCancel) {
  SeekWindowController seek(&parent);
  seek.initData(0);
  EXPECT_TRUE(seek.durationTextField->text().isEmpty());
  // With a duration of 0 even one second lies out of range, so the field is emptied at once and OK
  // stays disabled.
  QTest::keyClicks(seek.secondTextField, "1");
  EXPECT_FALSE(seek.sureButton->isEnabled());
  EXPECT_TRUE(seek.secondTextField->text().isEmpty());
}

}  // namespace
