// The audio tab's widgets driven by QTest over a fake engine.
#include "SidePanels/AudioViewController.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QMap>
#include <QTest>

#include "View/AdjustmentBrickControl.h"
#include "View/FlatTextField.h"
#include "View/RawKeyWalk.h"
#include "JVBasicService/LocalizableManager.h"

namespace {

// Runs the tab over hooks that read from configs_ and record each write in writes_ as "id=value",
// so a test can compare the exact writes and their order.
class AudioViewControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AudioTabModel::Hooks hooks;
    hooks.getConfig = [this](qint64 id) { return configs_.value(id); };
    hooks.setConfig = [this](qint64 id, const QString& v) {
      writes_ << QStringLiteral("%1=%2").arg(id).arg(v);
      return 0;
    };
    hooks.rememberTrack = [](const AudioTrackModel&) {};
    hooks.storeOffset = [](double) {};
    hooks.trackPick = [this] { ++events_; };
    // Three tracks, each ended by a semicolon; the language code and the last field come back in
    // the row titles, as in " (A, English)". The "1" under 403 makes the second row the current
    // one.
    configs_[402] = "0,aac,eng,2,44100,0,A;1,aac,jpn,2,44100,0,B;2,ac3,fra,6,48000,0,C;";
    configs_[403] = "1";
    tab_ = std::make_unique<AudioViewController>(nullptr, hooks);
    tab_->resize(268, 400);
    tab_->show();
    tab_->resetAudioTracks();
    // Drops whatever was written while the tab was set up, so the tests see only the writes they
    // cause.
    writes_.clear();
  }

  QMap<qint64, QString> configs_;
  QStringList writes_;
  int events_ = 0;
  // Declared last so that it is destroyed first, while the maps and lists its hooks reach through
  // `this` still exist.
  std::unique_ptr<AudioViewController> tab_;
};

TEST_F(AudioViewControllerTest, RowsShowNumberedTitlesWithTheCurrentOneChecked) {
  QListWidget* list = tab_->tableView();
  ASSERT_EQ(list->count(), 3);
  EXPECT_EQ(list->height(), 90);
  const QString format = LocalizableManager::string("audio_track_title");
  EXPECT_NE(format, QStringLiteral("audio_track_title"));
  // The number, then what the file tells of the track: title, language.
  const char* details[] = {" (A, English)", " (B, Japanese)", " (C, French)"};
  for (int row = 0; row < 3; ++row) {
    EXPECT_TRUE(
        list->item(row)->text().endsWith(QString::number(row + 1) + QLatin1String(details[row])))
        << list->item(row)->text().toStdString();
    // Only row 1 may carry an icon, matching the "1" stored under 403.
    EXPECT_EQ(list->item(row)->icon().isNull(), row != 1) << row;
  }
  EXPECT_TRUE(tab_->offsetAdjustmentControl()->isEnabled());
  EXPECT_TRUE(jv::testing::rawKeysShown(tab_.get()).isEmpty());
  for (const char* key :
       {"menu_item_title_audio_track_choose", "menu_item_title_audio_track_offset"}) {
    EXPECT_NE(LocalizableManager::string(key), QString::fromLatin1(key));
  }
}

TEST_F(AudioViewControllerTest, ClickingARowPicksItTypingAndDraggingSetTheOffset) {
  QListWidget* list = tab_->tableView();
  const QRect third = list->visualItemRect(list->item(2));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, third.center());
  // A pick writes the offset back to 0 before it writes the new track.
  EXPECT_EQ(writes_, (QStringList{"422=0", "403=2"}));
  EXPECT_EQ(events_, 1);
  // The items are fetched again by row, since the pick rebuilt the list and deleted the earlier
  // ones.
  EXPECT_FALSE(list->item(2)->icon().isNull());
  EXPECT_TRUE(list->item(1)->icon().isNull());

  writes_.clear();
  FlatTextField* field = tab_->offsetTimeTextField();
  field->setFocus();
  field->selectAll();
  QTest::keyClicks(field, "1.5s");
  QTest::keyClick(field, Qt::Key_Return);
  // One write for four typed characters and Return: the partial texts write nothing, and moving
  // the bar to 1.5 adds no second write. The 1.5 s are written as 1500.
  EXPECT_EQ(writes_, QStringList{"422=1500"});
  EXPECT_EQ(field->text(), QStringLiteral("1.5s"));
  EXPECT_DOUBLE_EQ(tab_->offsetAdjustmentControl()->value(), 1.5);

  field->selectAll();
  QTest::keyClicks(field, "601");
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(tab_->lastHint(), QStringLiteral(" -600.0, 600.0 "));
  // 601 lies outside the hinted range, so the list still holds just the earlier write.
  EXPECT_EQ(writes_, QStringList{"422=1500"});

  writes_.clear();
  AdjustmentBrickControl* control = tab_->offsetAdjustmentControl();
  const int w = control->width();
  QTest::mousePress(control, Qt::LeftButton, {}, QPoint(w / 2, 10));
  // A drag has no newly changed button but holds the left one. At three quarters of the width the
  // bar stands at -10 + 0.75 * 20 = 5, written as 5000; the press in the middle gives 0.
  QMouseEvent drag(QEvent::MouseMove, QPointF(w * 0.75, 10),
                   control->mapToGlobal(QPointF(w * 0.75, 10)), Qt::NoButton, Qt::LeftButton, {});
  QCoreApplication::sendEvent(control, &drag);
  QTest::mouseRelease(control, Qt::LeftButton, {}, QPoint(w * 3 / 4, 10));
  ASSERT_EQ(writes_.size(), 2);  // every pointer event reaches the engine
  EXPECT_EQ(writes_[0], QStringLiteral("422=0"));
  EXPECT_EQ(writes_[1], QStringLiteral("422=5000"));
  EXPECT_EQ(field->text(), QStringLiteral("5.0s"));
}

}  // namespace
