// The main window over the real engine (libmpv, software render, no sound
// output), offscreen: a clip made with ffmpeg goes through the whole play
// state, bad input ends in its own failure message, and closing the window
// closes the media.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include <QDir>
#include <QFile>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPushButton>
#include <QFileInfo>
#include <QListView>
#include <QMimeData>
#include <QDropEvent>
#include <QUrl>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>
#include <QTemporaryDir>

#include "Controller/OpenFailure.h"
#include "Controller/PlayingWindow_test_util.h"
#include "Controller/QJMainWindowController.h"
#include "Controller/QJMainWindowParts_test_util.h"
#include "View/ControlWidgets.h"
#include "Controller/KeyControl.h"
#include "Controller/PointerControl.h"
#include "Controller/LoadingView.h"
#include "Controller/PlaybackController.h"
#include "Controller/PlayerErrorView.h"
#include "PlayList/PlaylistView.h"
#include "Controller/PlayerEngine.h"
#include "View/RawKeyWalk.h"
#include "JVBasicService/LocalizableManager.h"
#include "JVLogger/LocalEventsRecord.h"
#include "JVPlayerCore/OrbPlayerManager.h"
#include "Main/ShellNotifications.h"
#include "Setting/PlayConfig.h"
#include "Setting/SettingService.h"
#include "platform/orbplayer/OrbPlayerMac.h"
#include "platform/orbplayer/testing/OrbTestMedia.h"
#include "platform/DefaultsStore.h"
#include "platform/testing/TestHome.h"

namespace {

using jv::testing::runEventLoopUntil;

class WindowPlaybackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    media = jv::testing::OrbTestMedia::make(folder.path());
    if (!media) GTEST_SKIP() << "ffmpeg could not make the test media";
    window = jv::testing::newPlayingWindow();
    window->show();
  }
  void TearDown() override { jv::testing::closePlayingWindow(window); }
  void open(const QString& path) {
    jv::NotificationCenter::defaultCenter().post(ShellNotifications::doubleClickLocalFile,
                                                 QStringList{path});
    // The request is made on the next turn of the event loop.
    runEventLoopUntil([&] { return windowParts(window).playback->strVideoURL == path; }, 5000);
  }
  qint64 state() const { return OrbPlayerManager::shard().orbPlayerGetState(); }
  bool atStartScreen() const {
    return windowParts(window).containterView->currentWidget() == windowParts(window).logoBgView;
  }

  jv::testing::TestHome home;
  QTemporaryDir folder;
  std::optional<jv::testing::OrbTestMedia> media;
  std::unique_ptr<QJMainWindowController> window;
};

TEST_F(WindowPlaybackTest, AClipOpensPlaysPausesResumesAndEndsAtTheStartScreen) {
  open(media->video);
  // A strip that lists nothing: the end of the media is the end (a listed
  // clip would follow the loop mode).
  windowParts(window).playlistView->setPlaylist(std::vector<FileKind>{}, std::nullopt);
  EXPECT_FALSE(atStartScreen());
  EXPECT_TRUE(windowParts(window).loadingView->openLabel->isVisibleTo(window.get()));
  ASSERT_TRUE(runEventLoopUntil(
      [&] { return state() == 4 && windowParts(window).playerButton->isEnabled(); }));
  // The clip is two seconds long: it is paused as soon as it plays, and
  // taken back to its start before it resumes. On a busy machine a clip
  // left to play while the checks ran reached its end before the pause,
  // or resumed so near its end that it was over before its playing state
  // was seen.
  windowParts(window).playback->playChangeToPause();
  ASSERT_TRUE(runEventLoopUntil([&] { return state() == 3; }));
  EXPECT_EQ(windowParts(window).playerButton->themeImageId(), 10);
  EXPECT_FALSE(windowParts(window).playerButton->shownImage().isNull());
  EXPECT_FALSE(windowParts(window).loadingView->openLabel->isVisibleTo(window.get()));
  EXPECT_TRUE(windowParts(window).playerButton->isEnabled());
  EXPECT_TRUE(windowParts(window).progressSlider->isEnabled());
  // The title follows on the next turn of the event loop.
  EXPECT_TRUE(runEventLoopUntil(
      [&] { return window->windowTitle() == QFileInfo(media->video).fileName(); }));
  ASSERT_EQ(OrbPlayerManager::shard().orbPlayerSetPosition(0, true), 0);
  ASSERT_TRUE(
      runEventLoopUntil([&] { return OrbPlayerManager::shard().orbPlayerGetPosition() < 200; }));
  ASSERT_EQ(state(), 3);
  windowParts(window).playback->pauseChangeToplay();
  ASSERT_TRUE(runEventLoopUntil([&] { return state() == 4; }));
  EXPECT_EQ(windowParts(window).playerButton->themeImageId(), 9);
  EXPECT_FALSE(windowParts(window).playerButton->shownImage().isNull());

  // The info timer moves the progress while it plays.
  ASSERT_TRUE(runEventLoopUntil(
      [&] { return windowParts(window).progressSlider->value() > 0 || atStartScreen(); }));
  ASSERT_TRUE(runEventLoopUntil([&] { return atStartScreen(); }, 20000));
  EXPECT_EQ(state(), 0);
  EXPECT_FALSE(windowParts(window).progressSlider->isEnabled());
  EXPECT_EQ(windowParts(window).progressSlider->value(), 0);
  EXPECT_TRUE(windowParts(window).tipLabel->isVisibleTo(window.get()));
  EXPECT_FALSE(windowParts(window).loadingView->openLabel->isVisibleTo(window.get()));
  EXPECT_TRUE(window->windowTitle().isEmpty());
}

// A clip dropped on the window as the file manager drops it opens and plays,
// and becomes the strip's only entry.
TEST_F(WindowPlaybackTest, AClipDroppedOnTheWindowPlays) {
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(media->video)});
  QWidget* content = window->centralWidget();
  const QPoint point(content->width() / 2, content->height() / 2);
  QDragEnterEvent enter(point, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(content, &enter);
  ASSERT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(point), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(content, &drop);
  ASSERT_TRUE(drop.isAccepted());
  ASSERT_TRUE(runEventLoopUntil(
      [&] { return windowParts(window).playback->strVideoURL == media->video; }, 5000));
  ASSERT_TRUE(runEventLoopUntil(
      [&] { return state() == 4 && windowParts(window).playerButton->isEnabled(); }));
  const qint64 first = windowParts(window).engine_->position();
  EXPECT_TRUE(
      runEventLoopUntil([&] { return windowParts(window).engine_->position() >= first + 300; }));
  EXPECT_EQ(windowParts(window).engine_->videoWidth(), 320);
  EXPECT_FALSE(atStartScreen());
  EXPECT_EQ(window->playlistCount(), 1);
}

// Folders chosen in the open dialog, beside each other: their media become
// the strip in sorted order (other files in them left out) and the first
// plays.
TEST_F(WindowPlaybackTest, FoldersChosenInTheOpenDialogPlayTheirMediaInOrder) {
  QTemporaryDir root;
  for (const char* name : {"b/2.mp4", "b/1.mp4", "a/3.mp4", "b/notes.txt", "single.mp4"}) {
    const QString path = root.filePath(name);
    QDir().mkpath(QFileInfo(path).path());
    if (QString(name).endsWith(".mp4")) {
      ASSERT_TRUE(QFile::copy(media->video, path));
    } else {
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
  }
  jv::DefaultsStore::standard().set("LastOpenFolderPathKey", root.path());
  window->openLocalFolderAction();
  ASSERT_TRUE(windowParts(window).openDialog);
  QFileDialog* dialog = windowParts(window).openDialog;
  auto* rows = dialog->findChild<QListView*>("listView");
  ASSERT_TRUE(rows);
  const auto rowOf = [&](const QString& name) {
    QAbstractItemModel* model = rows->model();
    const QModelIndex parent = rows->rootIndex();
    for (int i = 0; i < model->rowCount(parent); ++i) {
      const QModelIndex index = model->index(i, 0, parent);
      if (index.data().toString() == name) return index;
    }
    return QModelIndex();
  };
  ASSERT_TRUE(
      runEventLoopUntil([&] { return rowOf("a").isValid() && rowOf("b").isValid(); }, 10000));
  rows->selectionModel()->select(rowOf("a"),
                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
  rows->selectionModel()->select(rowOf("b"),
                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
  QCoreApplication::processEvents();
  QDir().mkpath(JV_ARTIFACTS_DIR);
  dialog->grab().save(QStringLiteral(JV_ARTIFACTS_DIR "/open-dialog-folders.png"));
  // The dialog's own Open button, as the user presses it.
  auto* buttons = dialog->findChild<QDialogButtonBox*>("buttonBox");
  ASSERT_TRUE(buttons);
  QPushButton* open = buttons->button(QDialogButtonBox::Open);
  ASSERT_TRUE(open);
  ASSERT_TRUE(open->isEnabled());
  open->click();
  EXPECT_FALSE(windowParts(window).playback->isSheetDialogOpen);
  const QString first = root.filePath("a/3.mp4");
  ASSERT_TRUE(
      runEventLoopUntil([&] { return windowParts(window).playback->strVideoURL == first; }, 10000));
  QStringList listed;
  for (const FileKind& item : windowParts(window).playlistView->model.datas()) {
    if (const auto* local = std::get_if<LocalFile>(&item)) listed << local->path;
  }
  EXPECT_EQ(listed, (QStringList{first, root.filePath("b/1.mp4"), root.filePath("b/2.mp4")}));
  EXPECT_TRUE(runEventLoopUntil(
      [&] { return state() == 4 && windowParts(window).playerButton->isEnabled(); }));
  EXPECT_EQ(jv::DefaultsStore::standard().value("LastOpenFolderPathKey").toString(), root.path());
}

// Bad input, each with its own failure text from the language tables: the
// playback-error title with its id, the table's description and the reason.
TEST_F(WindowPlaybackTest, EachBadInputShowsItsOwnFailureText) {
  const auto write = [&](const QString& name, const QByteArray& bytes) {
    const QString path = folder.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  };
  QByteArray random(64 * 1024, '\0');
  QRandomGenerator gen(23);
  for (char& b : random) b = static_cast<char>(gen.generate() & 0xFF);
  // An MP4 keeps its index at its end: cut short, the index is gone.
  const QString mp4 = folder.filePath("whole.mp4");
  QProcess ffmpeg;
  ffmpeg.start("ffmpeg",
               {"-loglevel", "error", "-y", "-i", media->video, "-c", "copy", "-sn", mp4});
  ASSERT_TRUE(ffmpeg.waitForFinished(30000));
  QFile whole(mp4);
  ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
  const QByteArray clip = whole.readAll();
  ASSERT_GT(clip.size(), 1000);
  QDir(folder.path()).mkdir("a folder.mkv");
  // 4 GB of nothing: a sparse file, no disk taken.
  const QString sparse = folder.filePath("sparse.mp4");
  {
    QFile f(sparse);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(qint64(4) << 30));
  }
  struct Case {
    QString path;
    OpenFailure failure;
  };
  const Case cases[] = {
      {folder.filePath("missing.mkv"), {2, "player_failed_reason_missing"}},
      {folder.filePath("a folder.mkv"), {1, "player_failed_reason_folder"}},
      {write("empty.mkv", {}), {1, "player_failed_reason_empty"}},
      {write("random.mkv", random), {1, "player_failed_reason_not_media"}},
      {write("notes.mp4", "Not a film, only a few lines of text.\n"),
       {1, "player_failed_reason_not_media"}},
      {sparse, {1, "player_failed_reason_not_media"}},
      // Only a media file cut short tells of its missing part.
      {write("truncated.mp4", clip.left(clip.size() / 3)), {3, "player_failed_reason_format"}},
  };
  const OpenFailure::Localizer localized = [](const QString& key) {
    return LocalizableManager::string(key);
  };
  QDir().mkpath(JV_ARTIFACTS_DIR);
  for (const Case& c : cases) {
    const QString name = QFileInfo(c.path).fileName();
    windowParts(window).tipLabel->hide();
    windowParts(window).playback->lastOpenFailure.reset();
    open(c.path);
    // First the engine's answer. libmpv gives up on the file of zeros only
    // after it has run every format's probe over its first 10 MiB, twice:
    // seconds of one processor, which a loaded machine stretches many times
    // over. The bound is a guard against an answer that never comes.
    ASSERT_TRUE(runEventLoopUntil(
        [&] { return windowParts(window).playback->lastOpenFailure.has_value(); }, 120000))
        << name.toStdString();
    // Then the window's own part: it shows the failure once the engine has
    // settled.
    ASSERT_TRUE(runEventLoopUntil(
        [&] { return windowParts(window).tipLabel->isVisibleTo(window.get()); }, 20000))
        << name.toStdString();
    EXPECT_EQ(*windowParts(window).playback->lastOpenFailure, c.failure) << name.toStdString();
    const QString shown = windowParts(window).tipLabel->text();
    EXPECT_EQ(shown, c.failure.message(localized)) << name.toStdString();
    // Texts of the tables, not their keys.
    EXPECT_FALSE(shown.contains("player_failed")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(LocalizableManager::string(c.failure.reasonKey)));
    window->grab().save(QStringLiteral(JV_ARTIFACTS_DIR "/open-failure-") + name + ".png");
    EXPECT_TRUE(atStartScreen());
    EXPECT_FALSE(windowParts(window).loadingView->openLabel->isVisibleTo(window.get()));
    EXPECT_FALSE(windowParts(window).loadingView->openbufferImageView->isAnimating());
  }
  // In Chinese, from the Chinese table.
  LocalizableManager::shareInstance().setLanguage(LocalizableLanguage::zh_Hans, LanguageTableName);
  for (const char* name : {"notes.mp4", "empty.mkv"}) {
    windowParts(window).tipLabel->hide();
    open(folder.filePath(name));
    ASSERT_TRUE(runEventLoopUntil(
        [&] { return windowParts(window).tipLabel->isVisibleTo(window.get()); }, 20000));
    const QString shown = windowParts(window).tipLabel->text();
    EXPECT_TRUE(shown.contains(QString(name) == "notes.mp4" ? QStringLiteral("这不是媒体文件")
                                                            : QStringLiteral("该文件是空的")))
        << shown.toStdString();
    EXPECT_FALSE(shown.contains("player_failed")) << shown.toStdString();
  }
  LocalizableManager::shareInstance().setLanguage(LocalizableLanguage::en, LanguageTableName);
}

// An MP4 with its index at the end, from a server that answers every range
// request with the whole file: libmpv opens it, cannot seek back from the
// index to the pictures, and reaches the end with nothing shown. That is a
// failure that says so, not "Playback finished".
TEST_F(WindowPlaybackTest, ANetworkVideoItsServerWillNotSeekInSaysSo) {
  const QString served = folder.filePath("served");
  ASSERT_TRUE(QDir().mkpath(served));
  QProcess ffmpeg;
  ffmpeg.start("ffmpeg",
               {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                "testsrc=size=320x180:rate=25:duration=6", "-c:v", "libx264", "-preset",
                "ultrafast", "-b:v", "2M", "-pix_fmt", "yuv420p", served + "/index-at-end.mp4"});
  ASSERT_TRUE(ffmpeg.waitForFinished(120000) && ffmpeg.exitCode() == 0);
  // Python's file server knows no ranges: a request for one gets the whole.
  QProcess server;
  server.setWorkingDirectory(served);
  server.start("python3", {"-c",
                           "import http.server,sys\n"
                           "s=http.server.ThreadingHTTPServer(('127.0.0.1',0),"
                           "http.server.SimpleHTTPRequestHandler)\n"
                           "print(s.server_address[1],flush=True)\n"
                           "s.serve_forever()\n"});
  ASSERT_TRUE(server.waitForStarted(10000));
  ASSERT_TRUE(server.waitForReadyRead(30000));
  const int port = server.readLine().trimmed().toInt();
  ASSERT_GT(port, 0);
  const QString url = QStringLiteral("http://127.0.0.1:%1/index-at-end.mp4").arg(port);
  windowParts(window).tipLabel->hide();
  windowParts(window).playback->openNewVideoNotify(
      QVariantMap{{"videourlKey", url}, {"playSourceKey", 1}, {"urlFromKey", 2}});
  ASSERT_TRUE(runEventLoopUntil(
      [&] { return windowParts(window).tipLabel->isVisibleTo(window.get()); }, 60000));
  const OpenFailure::Localizer localized = [](const QString& key) {
    return LocalizableManager::string(key);
  };
  const QString shown = windowParts(window).tipLabel->text();
  EXPECT_EQ(shown, OpenFailure::serverRefusesSeeking().message(localized));
  EXPECT_NE(shown, LocalizableManager::string("player_finished_title"));
  EXPECT_FALSE(shown.contains("player_failed")) << shown.toStdString();
  EXPECT_TRUE(atStartScreen());
  server.kill();
  server.waitForFinished(10000);
}

// Closing the window closes the media: libmpv goes idle with no audio
// output left, the program stays, and a later start shows the window again.
TEST_F(WindowPlaybackTest, ClosingTheWindowClosesTheMediaAndAReopenShowsIt) {
  OrbPlayerMac& engine = OrbPlayerManager::shard().orbplayer();
  open(media->video);
  ASSERT_TRUE(runEventLoopUntil([&] { return state() == 4; }));
  EXPECT_EQ(OrbTestAccess::property(engine, "idle-active"), QStringLiteral("no"));
  EXPECT_TRUE(OrbTestAccess::property(engine, "current-ao").has_value());
  std::vector<QString> completions;
  const auto token = jv::NotificationCenter::defaultCenter().addObserver(
      ShellNotifications::playComplete,
      [&](const jv::Notification&) { completions.push_back("complete"); });
  // What this file was given must not reach the next one.
  SettingService::setAudioOffset(1.5);
  SettingService::setMd5(media->video);
  SettingService::setAudioChannel(AudioChannel::left);

  EXPECT_TRUE(window->close());
  ASSERT_TRUE(runEventLoopUntil([&] { return state() == 0 && !completions.empty(); }));
  EXPECT_EQ(SettingService::audioOffset(), 0);
  EXPECT_FALSE(SettingService::md5());
  EXPECT_EQ(SettingService::audioChannel(), AudioChannel::stereo);
  EXPECT_EQ(SettingService::aspectRatio(), 0);
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(runEventLoopUntil(
      [&] { return OrbTestAccess::property(engine, "idle-active") == QStringLiteral("yes"); }));
  EXPECT_FALSE(OrbTestAccess::property(engine, "current-ao").has_value());
  // It stays closed: nothing opens the media again.
  EXPECT_FALSE(windowParts(window).playback->hasPendingOpen());
  EXPECT_TRUE(runEventLoopUntil([&] { return atStartScreen(); }));
  EXPECT_EQ(state(), 0);
  jv::NotificationCenter::defaultCenter().removeObserver(token);

  // A later start without media asks for the window.
  jv::NotificationCenter::defaultCenter().post(ShellNotifications::showWindow);
  EXPECT_TRUE(window->isVisible());
  // A later start with a media opens it in the window.
  window->close();
  open(media->video);
  ASSERT_TRUE(runEventLoopUntil([&] { return state() == 4; }));
  EXPECT_TRUE(window->isVisible());
}

// The x at which a slider's value becomes `value` under the pointer.
int xForValue(const CustomSlider* slider, int value) {
  for (int x = 0; x < slider->width(); ++x) {
    if (slider->valueAt(QPoint(x, slider->height() / 2)) >= value) return x;
  }
  return slider->width() - 1;
}

TEST_F(WindowPlaybackTest, DraggingTheProgressSliderSeeksAndTheVolumeControlsReachTheEngine) {
  open(media->video);
  ASSERT_TRUE(runEventLoopUntil(
      [&] { return state() == 4 && windowParts(window).progressSlider->isEnabled(); }));
  // Paused, so that the position stays where the seek puts it.
  jv::NotificationCenter::defaultCenter().post(
      ShellNotifications::zmButtonMouseUp,
      QVariant::fromValue<QObject*>(windowParts(window).playerButton));
  ASSERT_TRUE(runEventLoopUntil([&] { return state() == 3; }));
  window->showControlView();
  EXPECT_TRUE(windowParts(window).controlFloatingView->isVisible());

  // Precise seeks: the engine ignores so short a clip's key frame index, so
  // a key-frame seek would land at its start. The window asks the menu,
  // whose seek mode is ticked only when its play items are next checked
  // (on a loaded machine that may come after this drag): the answer is
  // fixed here.
  windowParts(window).playback->accurateSeekFor = [](main_menu::EventKind) { return true; };
  CustomSlider* slider = windowParts(window).progressSlider;
  const int y = slider->height() / 2;
  QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(xForValue(slider, 10), y));
  QTest::mouseMove(slider, QPoint(xForValue(slider, 30), y));
  QTest::mouseMove(slider, QPoint(xForValue(slider, 50), y));
  QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(xForValue(slider, 50), y));
  EXPECT_EQ(slider->value(), 50);
  const qint64 duration = OrbPlayerManager::shard().orbPlayerGetDuration();
  ASSERT_GT(duration, 0);
  qint64 position = -1;
  EXPECT_TRUE(runEventLoopUntil(
      [&] {
        position = OrbPlayerManager::shard().orbPlayerGetPosition();
        return std::abs(position - duration / 2) < 250;
      },
      10000))
      << "position " << position << " of " << duration;
  EXPECT_FALSE(windowParts(window).playback->bisSliderBarDrag);

  // The volume slider: the fraction goes to the engine.
  CustomSlider* volume = windowParts(window).voiceSlider;
  QTest::mouseClick(volume, Qt::LeftButton, {},
                    QPoint(xForValue(volume, 30), volume->height() / 2));
  // A 90-point slider moves in steps of about one.
  EXPECT_NEAR(volume->value(), 30, 1);
  const QString fraction = QString::asprintf("%f", volume->value() / 100.0);
  EXPECT_EQ(OrbPlayerManager::shard().orbPlayerGetConfig(421), fraction);
  EXPECT_EQ(OrbPlayerManager::shard().orbPlayerGetConfig(424), QStringLiteral("1.0"));
  // The mute button mutes the engine and unmutes it again.
  const auto clickMute = [&] {
    QTest::mouseClick(windowParts(window).voiceControlButton, Qt::LeftButton);
  };
  clickMute();
  EXPECT_EQ(OrbPlayerManager::shard().orbPlayerGetConfig(420), QStringLiteral("1"));
  EXPECT_EQ(windowParts(window).voiceControlButton->themeImageId(), 12);
  clickMute();
  EXPECT_EQ(OrbPlayerManager::shard().orbPlayerGetConfig(420), QStringLiteral("0"));
  EXPECT_EQ(OrbPlayerManager::shard().orbPlayerGetConfig(421), fraction);
  EXPECT_EQ(windowParts(window).voiceControlButton->themeImageId(), 11);
}

// No label, button, tool tip, action or window title shows a key of the
// language tables, in English and in Chinese: at start, while the clip
// plays, and after a failed open with its message and error overlay.
TEST_F(WindowPlaybackTest, NoWidgetShowsARawKeyInEnglishOrChinese) {
  for (const char* code : {"en", "zh-CN"}) {
    LocalizableManager::shareInstance().setLanguage(QString::fromLatin1(code));
    window.reset();
    window = std::make_unique<QJMainWindowController>();
    window->awakeFromNib();
    window->show();
    const auto check = [&](const char* when) {
      EXPECT_EQ(jv::testing::rawKeysShown(window.get()), QStringList()) << code << ", " << when;
      // The walk reaches the window's texts.
      EXPECT_FALSE(jv::testing::textsShown(window.get()).isEmpty());
    };
    check("at start");
    EXPECT_TRUE(jv::testing::textsShown(window.get())
                    .contains(LocalizableManager::string("player_control_tool_tip_play")));
    open(media->video);
    ASSERT_TRUE(runEventLoopUntil([&] { return state() == 4; }));
    check("while playing");
    OrbPlayerManager::shard().orbPlayerClose();
    ASSERT_TRUE(runEventLoopUntil([&] { return state() == 0; }, 10000));
    windowParts(window).tipLabel->hide();
    open(folder.filePath("missing.mkv"));
    ASSERT_TRUE(runEventLoopUntil(
        [&] { return windowParts(window).tipLabel->isVisibleTo(window.get()); }, 20000));
    check("after a failed open");
    // The error overlay in the same language.
    PlayerError error;
    error.errorId = 150;
    window->showPlayError(error, true);
    ASSERT_NE(windowParts(window).errorView, nullptr);
    check("with the error overlay");
    EXPECT_EQ(windowParts(window).errorView->retryButton->text(),
              LocalizableManager::string("player_failed_retry_button"));
  }
  LocalizableManager::shareInstance().setLanguage(QStringLiteral("en"));
}

// Installed as the shared event record for its lifetime: keeps where each
// completed seek landed, as the player reports it ("onSeekCompleted: <ms>",
// the clock's reading when libmpv finished the seek). Reports may come
// from any thread.
class SeekReports : public LocalEventsRecord {
 public:
  SeekReports() : LocalEventsRecord(QStringLiteral("/nonexistent/"), [] { return QDateTime(); }) {}
  void track(const EventType& event, bool) override {
    static const QString kSeek = QStringLiteral("[player]: delegate onSeekCompleted: ");
    if (event.kind != EventType::Kind::report || !event.payload.startsWith(kSeek)) return;
    std::lock_guard<std::mutex> lock(mutex_);
    landed_.push_back(event.payload.mid(kSeek.size()).toLongLong());
  }
  std::vector<qint64> landed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return landed_;
  }

 private:
  std::mutex mutex_;
  std::vector<qint64> landed_;
};

// A renderer switch during playback at 1.5x: the media reopens with the
// software renderer at the position it had, still at 1.5x.
TEST_F(WindowPlaybackTest, ARendererSwitchKeepsThePositionAndTheSpeed) {
  const QString clip = jv::testing::OrbTestMedia::tenSecondClip(folder.path(), "ten-seconds.mkv");
  ASSERT_FALSE(clip.isEmpty());
  SettingService::setRenderer(0);
  open(clip);
  ASSERT_TRUE(runEventLoopUntil([&] { return state() == 4; }));
  PlayerEngine& engine = *windowParts(window).engine_;
  engine.setConfig(104, "150");
  ASSERT_TRUE(runEventLoopUntil([&] { return engine.position() >= 2500; }));
  auto* seeks = new SeekReports;
  LocalEventsRecord::setShared(std::unique_ptr<LocalEventsRecord>(seeks));
  struct Uninstall {
    ~Uninstall() { LocalEventsRecord::setShared(nullptr); }
  } uninstall;
  const qint64 before = engine.position();
  windowParts(window).playback->finishSelectRendererWithResult(1);
  EXPECT_TRUE(windowParts(window).playback->isChangingRenderer);
  // Reopened from 0 (the reopen's own resume seeks to the file's start),
  // then sought back: a seek lands near where it was, and it plays on from
  // there. Where it landed is the clock's own reading when libmpv ended the
  // seek, compared with its reading at the switch; the clock read after the
  // wait has played on for however long the reopen and the wait took on a
  // loaded machine. A seek that never comes back fails the wait.
  const auto backNearBefore = [&] {
    for (qint64 at : seeks->landed())
      if (at >= before - 1000) return at;
    return qint64(-1);
  };
  ASSERT_TRUE(runEventLoopUntil(
      [&] {
        return state() == 4 && !windowParts(window).playback->isChangingRenderer &&
               backNearBefore() >= 0;
      },
      20000))
      << ::testing::PrintToString(seeks->landed()) << " for " << before;
  const qint64 landed = backNearBefore();
  EXPECT_LT(landed - before, 1000)
      << ::testing::PrintToString(seeks->landed()) << " for " << before;
  EXPECT_GE(engine.position(), landed - 1000);
  EXPECT_EQ(engine.getConfig(104), "150");
  EXPECT_EQ(engine.getConfig(901), "1");
  EXPECT_EQ(SettingService::renderer(), 1);
  SettingService::setRenderer(0);
}

// The audio track chosen for a file comes back when it opens again.
TEST_F(WindowPlaybackTest, ASecondOpenPlaysTheChosenAudioTrack) {
  const QString clip = folder.filePath("two-tracks.mkv");
  QProcess ffmpeg;
  ffmpeg.start("ffmpeg", {"-v",
                          "error",
                          "-y",
                          "-f",
                          "lavfi",
                          "-i",
                          "testsrc=size=320x240:rate=25:duration=6",
                          "-f",
                          "lavfi",
                          "-i",
                          "sine=frequency=440:duration=6",
                          "-f",
                          "lavfi",
                          "-i",
                          "sine=frequency=880:duration=6",
                          "-map",
                          "0:v",
                          "-map",
                          "1:a",
                          "-map",
                          "2:a",
                          "-c:v",
                          "libx264",
                          "-pix_fmt",
                          "yuv420p",
                          "-c:a",
                          "aac",
                          clip});
  ASSERT_TRUE(ffmpeg.waitForFinished(60000));
  ASSERT_EQ(ffmpeg.exitCode(), 0);
  PlayerEngine& engine = *windowParts(window).engine_;
  open(clip);
  // libmpv may report playing before the window's open-success step ran.
  ASSERT_TRUE(runEventLoopUntil([&] { return state() == 4 && SettingService::md5().has_value(); }));
  EXPECT_EQ(SettingService::md5(), clip);
  EXPECT_EQ(engine.getConfig(403), "0");
  // The user picks the second track; it is remembered for this file.
  AudioTrackModel track;
  track.id = 1;
  rememberAudioTrack(track);
  OrbPlayerManager::shard().orbPlayerClose();
  ASSERT_TRUE(runEventLoopUntil([&] { return state() == 0; }, 10000));
  open(clip);
  ASSERT_TRUE(runEventLoopUntil([&] { return state() == 4; }));
  EXPECT_TRUE(runEventLoopUntil([&] { return engine.getConfig(403) == "1"; }, 5000))
      << engine.getConfig(403).toStdString();
}

}  // namespace
