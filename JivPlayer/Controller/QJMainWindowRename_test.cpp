// Renaming the playing file from the top bar, over the real engine and the
// ffmpeg clip, offscreen: the sheet moves the file, the title follows, the
// media is not opened again and plays on; a taken name brings the alert.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "Controller/PlayingWindow_test_util.h"
#include "Controller/QJMainWindowController.h"
#include "Controller/QJMainWindowParts_test_util.h"
#include "View/ControlWidgets.h"
#include "Controller/PlaybackController.h"
#include "Controller/TopBar.h"
#include "Controller/PlayerEngine.h"
#include "JVPlayerCore/OrbPlayerManager.h"
#include "JVPublic/Common.h"
#include "Main/ShellNotifications.h"
#include "platform/orbplayer/OrbPlayerMac.h"
#include "platform/orbplayer/testing/OrbTestMedia.h"
#include "platform/testing/PythonReaders.h"
#include "platform/testing/TestHome.h"

namespace {

using jv::testing::runEventLoopUntil;

QString tagsOf(const QString& path) { return jv::testing::tagsByPython(path); }

class WindowRenameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Ten seconds, so that the play on after the rename has room however
    // late a busy machine let the pause come.
    movie = jv::testing::OrbTestMedia::tenSecondClip(folder.path(), "Movie.mkv");
    ASSERT_FALSE(movie.isEmpty()) << "ffmpeg could not make the test clip";
    Common::shared().setFileTag(movie, QStringList{"Red"});
    if (tagsOf(movie) != "Red") GTEST_SKIP() << "the file system keeps no user attributes";
    window = jv::testing::newPlayingWindow();
    window->show();
  }
  void TearDown() override { jv::testing::closePlayingWindow(window); }

  qint64 state() const { return OrbPlayerManager::shard().orbPlayerGetState(); }
  void openAndPause() {
    jv::NotificationCenter::defaultCenter().post(ShellNotifications::doubleClickLocalFile,
                                                 QStringList{movie});
    ASSERT_TRUE(runEventLoopUntil(
        [&] { return state() == 4 && windowParts(window).playerButton->isEnabled(); }));
    windowParts(window).playback->playChangeToPause();
    ASSERT_TRUE(runEventLoopUntil([&] { return state() == 3; }));
  }
  // Presses the rename button and answers the sheet with `name` and `tags`.
  void rename(const QString& name, const QString& tags) {
    jv::NotificationCenter::defaultCenter().post(
        ShellNotifications::zmButtonMouseUp,
        QVariant::fromValue<QObject*>(windowParts(window).renameButton));
    QFileDialog* panel = nullptr;
    ASSERT_TRUE(runEventLoopUntil(
        [&] { return (panel = window->findChild<QFileDialog*>("renamePanel")); }, 5000));
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    EXPECT_EQ(QFileInfo(panel->directory().absolutePath()), QFileInfo(folder.path()));
    auto* field = panel->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), QFileInfo(windowParts(window).playback->strLocalVideoURL).fileName());
    auto* tagsField = panel->findChild<QLineEdit*>("renameTagsField");
    ASSERT_NE(tagsField, nullptr);
    sheetTags = tagsField->text();
    // The folder's listing arrives later and selects the file; the name is
    // typed once it has, as a user would.
    ASSERT_TRUE(runEventLoopUntil(
        [&] {
          return panel->selectedFiles().value(0) == windowParts(window).playback->strLocalVideoURL;
        },
        5000));
    QApplication::setActiveWindow(panel);
    field->setFocus();
    ASSERT_TRUE(runEventLoopUntil([&] { return field->hasFocus(); }, 5000));
    field->selectAll();
    QTest::keyClicks(field, name);
    tagsField->setText(tags);
    static_cast<QDialog*>(panel)->accept();
  }

  jv::testing::TestHome home;
  QTemporaryDir folder;
  QString movie;
  QString sheetTags;
  std::unique_ptr<QJMainWindowController> window;
};

TEST_F(WindowRenameTest, TheSheetMovesThePlayingFileAndTheTitleFollows) {
  openAndPause();
  ASSERT_TRUE(windowParts(window).renameButton->isVisibleTo(windowParts(window).titlebarView));
  const QByteArray bytes = [&] {
    QFile f(movie);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }();
  const qint64 before = windowParts(window).engine_->position();
  // A space typed into the sheet is text, not the play key.
  rename("My Film", "Green, Blue");
  EXPECT_EQ(sheetTags, "Red");
  const QString film = folder.filePath("My Film.mkv");
  ASSERT_TRUE(
      runEventLoopUntil([&] { return windowParts(window).playback->strVideoURL == film; }, 5000))
      << windowParts(window).playback->strVideoURL.toStdString() << " "
      << QDir(folder.path()).entryList().join(' ').toStdString() << " alert: "
      << (window->findChild<QMessageBox*>("renameAlert")
              ? window->findChild<QMessageBox*>("renameAlert")->text().toStdString()
              : "none");
  EXPECT_EQ(windowParts(window).playback->strLocalVideoURL, film);
  EXPECT_EQ(window->windowTitle(), "My Film.mkv");
  EXPECT_EQ(windowParts(window).titlebarView->titleTextField->text(), "My Film.mkv");
  EXPECT_FALSE(QFile::exists(movie));
  QFile f(film);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), bytes);
  EXPECT_EQ(tagsOf(film), "Green,Blue");
  // The button sits right after the new title.
  EXPECT_GT(windowParts(window).renameButton->x(),
            windowParts(window).titlebarView->titleTextField->x());
  // The media was not opened again: it is still paused where it was, and
  // plays on from there.
  EXPECT_EQ(state(), 3);
  windowParts(window).playback->pauseChangeToplay();
  EXPECT_TRUE(
      runEventLoopUntil([&] { return windowParts(window).engine_->position() >= before + 300; }));
}

TEST_F(WindowRenameTest, ATakenNameBringsTheAlertAndLeavesBothFilesAndTheirTags) {
  const QString taken = folder.filePath("Taken.mkv");
  {
    QFile f(taken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("someone else's");
  }
  Common::shared().setFileTag(taken, QStringList{"Theirs"});
  openAndPause();
  rename("Taken", "Mine");
  QMessageBox* alert = nullptr;
  ASSERT_TRUE(runEventLoopUntil(
      [&] { return (alert = window->findChild<QMessageBox*>("renameAlert")); }, 5000));
  EXPECT_FALSE(alert->text().isEmpty());
  static_cast<QDialog*>(alert)->accept();
  EXPECT_EQ(windowParts(window).playback->strVideoURL, movie);
  EXPECT_EQ(window->windowTitle(), "Movie.mkv");
  EXPECT_TRUE(QFile::exists(movie));
  EXPECT_EQ(tagsOf(movie), "Red");
  EXPECT_EQ(tagsOf(taken), "Theirs");
  QFile f(taken);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), "someone else's");
}

}  // namespace
