// Screenshots of the controls in the dark and the light theme, and of a
// Chinese alert and error overlay, taken under a virtual X server and kept
// as build artifacts. The program runs itself under Xvfb for the shots.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>
#include <QGridLayout>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>

#include "View/ControlWidgets.h"
#include "View/FlatButton.h"
#include "View/FlatTextField.h"
#include "View/HoverButton.h"
#include "Popups/ItemListView.h"
#include "Controller/PlayerErrorView.h"
#include "View/PopUpButton.h"
#include "View/ShotsUnderX.h"
#include "View/TimeSlider.h"
#include "JVBasicService/LocalizableManager.h"
#include "JVTheme/ThemeColorManager.h"
#include "platform/orbplayer/testing/OrbTestMedia.h"

namespace {

// Links the two tests: TakeShots skips itself while this environment variable is empty, and
// ControlsScreenshots hands its name to the run under Xvfb.
constexpr const char* kShotsVariable = "JV_CONTROLS_SHOTS";

QString shotPath(const QString& name) {
  // The literals are joined at compile time, so JV_ARTIFACTS_DIR must be a string literal.
  return QStringLiteral(JV_ARTIFACTS_DIR "/controls-%1.png").arg(name);
}

QString L(const char* key) { return LocalizableManager::string(QString::fromLatin1(key)); }

void settle() { jv::testing::runEventLoopFor(150); }

// Reads the pixels from the screen rather than rendering the widget, so the window has to be
// shown, on top and painted first. That is why raise and settle come before the grab.
QPixmap grab(QWidget* w) {
  w->show();
  w->raise();
  settle();
  return w->screen()->grabWindow(w->winId());
}

// Every control of the player once, in the theme in force.
std::unique_ptr<QWidget> gallery(std::vector<std::unique_ptr<VideoSpeedEvent>>& items) {
  // The page owns its controls as Qt children, but the list is handed bare pointers to the objects
  // in `items`. The caller must therefore keep `items` alive longer than the page.
  auto page = std::make_unique<QWidget>();
  page->setWindowTitle(QStringLiteral("controls"));
  page->resize(760, 640);
  // Read once while building, so the theme must be set before gallery is called.
  const bool dark = ThemeColorManager::shard().appTheme == AppTheme::dark;
  page->setStyleSheet(dark ? "QWidget#page { background: #202020 }"
                           : "QWidget#page { background: #EDEDED }");
  // Matches the #page selector above, which limits the background to the page itself and leaves
  // the controls their own look.
  page->setObjectName("page");
  int x = 20;
  for (int image : {10, 9, 70, 69, 11, 12, 41, 42, 27, 28, 29}) {
    auto* b = new QJNSZMButton(page.get());
    b->setGeometry(x, 20, 32, 32);
    b->setThemeImage(image, 0);
    x += 40;
  }
  int y = 70;
  for (const QString& id :
       {CustomSliderCell::progressId, CustomSliderCell::voiceId, CustomSliderCell::settingId}) {
    auto* s = new CustomSlider(id, page.get());
    s->setGeometry(20, y, 300, 20);
    s->setValue(60);
    y += 28;
  }
  // Placed below the three sliders of the loop: y has grown from 70 by 3 times 28 to 154.
  auto* disabled = new CustomSlider(CustomSliderCell::settingId, page.get());
  disabled->setGeometry(20, y, 300, 20);
  disabled->setValue(30);
  disabled->setEnabled(false);
  auto* time = new TimeSlider(page.get());
  time->setGeometry(20, y + 28, 300, 24);
  time->setValue(6);
  auto* flat = new FlatButton(page.get());
  flat->setGeometry(360, 70, 120, 32);
  flat->setTitle(L("player_failed_retry_button"));
  flat->setTitleColor(Qt::white);
  flat->setBackgroundColor(QColor(0x3F, 0x85, 0xFF));
  auto* hover = new JVHoverButton(page.get());
  hover->setGeometry(500, 70, 119, 36);
  hover->setText(L("player_failed_retry_button"));
  hover->renderWithTextColor(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                             std::nullopt);
  auto* field = new FlatTextField(page.get());
  field->setGeometry(360, 120, 120, 24);
  field->setText(QStringLiteral("0.5s"));
  auto* popup = new PopUpButton(page.get());
  popup->setGeometry(360, 160, 120, 26);
  popup->addItem(QStringLiteral("1920x1080"));
  auto* list = new ItemListViewController(page.get());
  for (int i = 0; i < 6; ++i) {
    // The vector may move its unique_ptrs as it grows, but the events stay where they are, so the
    // pointers collected below remain valid.
    items.push_back(std::make_unique<VideoSpeedEvent>(static_cast<VideoSpeedType>(i), true));
    // Just the second row is selected, so the shot shows a row with a check mark beside rows
    // without.
    items.back()->isSelected = i == 1;
  }
  std::vector<const PrivilegeEvent*> rows;
  for (const auto& item : items) rows.push_back(item.get());
  list->setItems(rows);
  // Six rows of 32 and 8 to spare, 200 in height.
  list->setGeometry(500, 120, 140, 6 * 32 + 8);
  auto* error = new PlayerErrorView(page.get());
  error->move(60, 340);
  error->resize(640, 284);
  error->show(150, true);
  return page;
}

TEST(ControlsShotsUnderX, TakeShots) {
  if (qEnvironmentVariableIsEmpty(kShotsVariable))
    GTEST_SKIP() << "runs under Xvfb from ControlsScreenshots";
  for (const AppTheme& theme : {AppTheme::dark, AppTheme::light}) {
    ThemeColorManager::shard().appTheme = theme;
    // Declared before the page, so it is destroyed after it, as the list's pointers need.
    std::vector<std::unique_ptr<VideoSpeedEvent>> items;
    auto page = gallery(items);
    const QPixmap shot = grab(page.get());
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(shotPath(theme == AppTheme::dark ? "dark" : "light")));
  }
  // The shots below are taken in the dark theme, whichever theme the loop ended with.
  ThemeColorManager::shard().appTheme = AppTheme::dark;

  // A Chinese alert and the error overlay in Chinese.
  LocalizableManager::shareInstance().setLanguage(QStringLiteral("zh-CN"));
  // Stops here if the language did not switch, or English shots would be saved under the Chinese
  // names.
  ASSERT_EQ(L("player_failed_retry_button"), QStringLiteral("重试"));
  QMessageBox alert;
  alert.setWindowTitle(L("app_name"));
  alert.setText(L("player_failed_title"));
  alert.setInformativeText(L("player_failed_desc_1xx"));
  alert.addButton(L("player_failed_retry_button"), QMessageBox::AcceptRole);
  alert.setModal(false);
  const QPixmap alertShot = grab(&alert);
  ASSERT_FALSE(alertShot.isNull());
  EXPECT_TRUE(alertShot.save(shotPath("alert-zh")));
  PlayerErrorView error;
  error.show(150, true);
  const QPixmap errorShot = grab(&error);
  EXPECT_TRUE(errorShot.save(shotPath("error-zh")));
  LocalizableManager::shareInstance().setLanguage(QStringLiteral("en"));
}

TEST(ControlsScreenshots, BothThemesAndAChineseAlertUnderXvfb) {
  // Chinese texts need a font with their glyphs, or they show as boxes.
  EXPECT_FALSE(QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty())
      << "no Chinese font: scripts/install-deps.sh installs fonts-wqy-microhei";
  jv::testing::XvfbServer xvfb("1280x800x24");
  ASSERT_FALSE(xvfb.display().isEmpty()) << "Xvfb did not start";
  QDir().mkpath(JV_ARTIFACTS_DIR);
  const QStringList names{"dark", "light", "alert-zh", "error-zh"};
  // Removes the shots of an earlier run, so that the check at the end can pass only on files this
  // run wrote.
  for (const QString& name : names) QFile::remove(shotPath(name));

  // The filter must spell the suite and test name of TakeShots exactly.
  const jv::testing::ChildRun shots = xvfb.runTest(kShotsVariable, "ControlsShotsUnderX.TakeShots");
  ASSERT_NO_FATAL_FAILURE(jv::testing::expectChildPassed(shots));
  // Loading the file covers a missing shot as well as an unreadable one, since both give a null
  // image.
  for (const QString& name : names)
    EXPECT_FALSE(QImage(shotPath(name)).isNull()) << name.toStdString();
}

}  // namespace
