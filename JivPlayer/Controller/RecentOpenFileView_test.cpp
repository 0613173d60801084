// The start page's recent-file rows: clicks with and without a target,
// the input row's Return, Tab and blanks, and the hover looks.
#include "Controller/RecentOpenFileView.h"

#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QTest>

#include "Main/PlayRequest.h"
#include "Controller/PlaybackTestSupport.h"
#include "Controller/QJMainWindowController.h"
#include "Controller/QJMainWindowParts_test_util.h"
#include "Controller/PlaybackController.h"
#include "Main/MainController.h"
#include "Main/ShellNotifications.h"
#include "Main/VipPrivilegeManager.h"
#include "Thumbnail/ThumbnailManager.h"
#include "platform/NotificationCenter.h"
#include "platform/testing/TestHome.h"

namespace {

class RowHost : public MainWindowController {
 public:
  QStringList calls;
  void clickOpenLocalFolderAction() override { calls << "chooser"; }
  void parseURLTO(const QString& text, bool needPlay, bool quiet) override {
    calls << QStringLiteral("parse %1 %2 %3").arg(text).arg(needPlay).arg(quiet);
  }
};

class RecentOpenFileViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setMainController(&host);
    token = jv::NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(ShellNotifications::setVideoNewUrl), [this](const jv::Notification& n) {
          objects << n.object.value<PlayRequest>().toMap();
          EXPECT_TRUE(n.userInfo.isEmpty());
        });
  }
  void TearDown() override {
    jv::NotificationCenter::defaultCenter().removeObserver(token);
    setMainController(nullptr);
  }
  static void hover(QWidget& w, bool in) {
    if (in) {
      QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
      QCoreApplication::sendEvent(&w, &enter);
    } else {
      QEvent leave(QEvent::Leave);
      QCoreApplication::sendEvent(&w, &leave);
    }
  }

  RowHost host;
  jv::NotificationCenter::Token token{};
  QList<QVariantMap> objects;
};

TEST_F(RecentOpenFileViewTest, Clicks) {
  struct Case {
    recentViewType type;
    std::optional<QString> target;
    QStringList calls;
    int posted;
  };
  const Case cases[] = {
      {recentViewType::openLocalRow, std::nullopt, {"chooser"}, 0},
      {recentViewType::openLocalRow, QString(), {"chooser"}, 0},
      {recentViewType::lastPlayedRow, std::nullopt, {}, 0},
      {recentViewType::textRow, std::nullopt, {}, 0},
      {recentViewType::urlInputRow, std::nullopt, {}, 0},
      {recentViewType::openLocalRow, QString("/m/a.mkv"), {}, 1},
      {recentViewType::lastPlayedRow, QString("http://h/v.mp4"), {}, 1},
  };
  for (const Case& c : cases) {
    host.calls.clear();
    objects.clear();
    RecentOpenFileView row(QRect(0, 0, 540, 26), c.type);
    row.urlString = c.target;
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(200, 13));
    EXPECT_EQ(host.calls, c.calls) << int(c.type);
    ASSERT_EQ(objects.size(), c.posted);
    if (c.posted) {
      const QVariantMap expected{
          {"videourlKey", *c.target}, {"addToPlaylist", "1"}, {"playSourceKey", 1}};
      EXPECT_EQ(objects[0], expected);
    }
  }
  EXPECT_EQ(recentViewTypeFromRawValue(3), recentViewType::urlInputRow);
  EXPECT_EQ(recentViewTypeFromRawValue(4), std::nullopt);
}

TEST_F(RecentOpenFileViewTest, TheInputRow) {
  RecentOpenFileView row(QRect(0, 0, 540, 26), recentViewType::urlInputRow);
  row.show();
  QLineEdit* field = row.editField();
  EXPECT_EQ(field->geometry(), QRect(10, 4, 330, 18));
  EXPECT_EQ(row.vorlButton()->geometry(), QRect(345, 5, 16, 16));
  EXPECT_FALSE(field->placeholderText().isEmpty());
  EXPECT_NE(field->placeholderText(), "main_input_placeholder_msg");
  // Blanks: the field keeps them and nothing is called.
  QTest::keyClicks(field, "   ");
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(field->text(), "   ");
  EXPECT_TRUE(host.calls.isEmpty());
  // Tab ends editing without handing the text on.
  field->setText(" http://a/b.mp4 ");
  QTest::keyClick(field, Qt::Key_Tab);
  EXPECT_TRUE(host.calls.isEmpty());
  EXPECT_EQ(field->text(), " http://a/b.mp4 ");
  // Return hands on the trimmed text and empties the field.
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(host.calls, QStringList{"parse http://a/b.mp4 1 0"});
  EXPECT_TRUE(field->text().isEmpty());
  // Keys typed into the field are text.
  QTest::keyClicks(field, "a film");
  QTest::keyClick(field, Qt::Key_Left);
  QTest::keyClick(field, Qt::Key_Space);
  EXPECT_EQ(field->text(), "a fil m");
  // The small button hands it on too; the theme keeps the text.
  row.updateTheme();
  EXPECT_EQ(field->text(), "a fil m");
  row.vorlButton()->buttonAction();
  EXPECT_EQ(host.calls.last(), "parse a fil m 1 0");
}

TEST_F(RecentOpenFileViewTest, HoverLooks) {
  RecentOpenFileView row(QRect(0, 0, 540, 26), recentViewType::lastPlayedRow);
  const QColor normal = row.shownBackground();
  EXPECT_NE(normal.alpha(), 0);
  // Before the first theme there is no hover colour: the background goes.
  hover(row, true);
  EXPECT_EQ(row.shownBackground().alpha(), 0);
  hover(row, false);
  EXPECT_EQ(row.shownBackground(), normal);
  row.updateTheme();
  ASSERT_TRUE(row.hoverBgColor);
  hover(row, true);
  EXPECT_EQ(row.shownBackground(), *row.hoverBgColor);
  hover(row, false);
  EXPECT_EQ(row.shownBackground(), row.normalBackgroudColor());
  EXPECT_FALSE(row.iconImageView()->pixmap().isNull());
  EXPECT_EQ(row.iconImageView()->geometry(), QRect(514, 0, 24, 26));

  RecentOpenFileView text(QRect(0, 0, 540, 26), recentViewType::textRow);
  EXPECT_EQ(text.shownBackground().alpha(), 0);
  EXPECT_EQ(text.textfield()->geometry(), QRect(10, 4, 420, 18));
  EXPECT_EQ(text.timefield()->geometry(), QRect(440, 4, 60, 18));
  hover(text, true);
  EXPECT_EQ(text.textfield()->palette().color(QPalette::WindowText), text.hoverTextColor);
  EXPECT_EQ(text.shownBackground().alpha(), 0);
  hover(text, false);
  EXPECT_EQ(text.timefield()->palette().color(QPalette::WindowText), text.normalTextColor);
}

// The main window's own handler reads the request from the notification's
// object: a row's click opens its target.
TEST(RecentOpenFileWindowTest, TheMainWindowOpensARowsTarget) {
  jv::testing::TestHome home;
  jv::rx::VirtualTimeScheduler clock;
  jv::testing::FakeEngine engine;
  {
    QJMainWindowController window(&clock, &engine);
    window.awakeFromNib();
    ASSERT_EQ(mainController(), &window);
    RecentOpenFileView row(QRect(0, 0, 540, 26), recentViewType::openLocalRow);
    row.urlString = QStringLiteral("http://a/b.mp4");
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(100, 13));
    clock.advanceBy(0);
    EXPECT_EQ(windowParts(window).playback->strVideoURL, "http://a/b.mp4");
    EXPECT_EQ(engine.opens(), QStringList{"http://a/b.mp4 vod=0"});
    // An input row goes through the window's own line parser.
    RecentOpenFileView input(QRect(0, 0, 540, 26), recentViewType::urlInputRow);
    input.editField()->setText("  http://a/c.mp4 \n");
    input.parseEditValue();
    clock.advanceBy(0);
    EXPECT_EQ(windowParts(window).playback->strVideoURL, "http://a/c.mp4");
  }
  VipPrivilegeManager::resetShared();
  ThumbnailManager::shard().removeAll();
}

}  // namespace
