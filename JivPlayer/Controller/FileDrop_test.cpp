// Files dropped on the video and clicks on it: the decisions as tables, then
// the background view with real drag events (offscreen) and a virtual clock.
#include "Controller/FileDrop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include "Controller/BackgroudView.h"
#include "Controller/ClickDebouncer.h"
#include "JVPlayInfo/PlayInfo.h"
#include "Main/ShellNotifications.h"
#include "platform/NotificationCenter.h"

namespace {

using file_drop::DropAction;

// Each row sorts its paths once and gives the same lists to both decisions, which know nothing of
// each other. With b.mkv and a.srt on an audio-only media, the subtitle makes the enter answer
// false, while the drop answer is still playMedia because media is tested first.
TEST(FileDropTest, KindsEnterAndDropAsATable) {
  const struct {
    QStringList paths;
    bool audioOnly;
    bool acceptedAtEnter;
    DropAction drop;
  } rows[] = {
      {{"/m/b.mkv", "/m/a.MP4", "/m/a.srt"}, false, true, DropAction::playMedia},
      {{"/m/b.mkv", "/m/a.srt"}, true, false, DropAction::playMedia},  // refused at enter already
      {{"/m/a.mp3"}, true, true, DropAction::playMedia},
      {{"/m/a.srt"}, false, true, DropAction::loadSubtitle},
      {{"/m/a.srt"}, true, false, DropAction::loadSubtitle},
      {{"/t/a.torrent", "/t/b.TORRENT"}, false, true, DropAction::openTorrents},
      {{"/p/a.m3u8"}, false, true, DropAction::openPlaylist},
      {{"/p/a.m3u8", "/p/b.m3u8"}, false, true, DropAction::refuse},
      {{"/x/README", "/x/Makefile"}, false, false, DropAction::refuse},
      {{"/x/notes.txt"}, false, false, DropAction::refuse},
      {{}, false, false, DropAction::refuse},
  };
  for (const auto& row : rows) {
    const DroppedFiles files = DroppedFiles::sort(row.paths);
    EXPECT_EQ(file_drop::acceptAtEnter(files, {false, row.audioOnly}), row.acceptedAtEnter)
        << row.paths.join(",").toStdString();
    EXPECT_EQ(file_drop::actionAtDrop(files), row.drop) << row.paths.join(",").toStdString();
    // The braces fill EnterState by position, captureOrCoverMode first. That flag is tested before
    // the lists, so every row must be refused, including those accepted just above.
    EXPECT_FALSE(file_drop::acceptAtEnter(files, {true, false}));  // capture or cover mode
  }
  // One extension in two lists lands in both.
  const DroppedFiles m3u = DroppedFiles::sort({"/p/list.m3u"});
  // With the path in both lists actionAtDrop would answer playMedia, since it looks at media
  // before it counts playlists.
  EXPECT_EQ(m3u.media, QStringList{"/p/list.m3u"});
  EXPECT_EQ(m3u.playlists, QStringList{"/p/list.m3u"});
}

TEST(FileDropTest, SimilarFilesAreOfferedUnlessTheFileIsTheLoadedOne) {
  // The two paths are equal on purpose: the offer can then come only from the state counting as
  // nothing loaded.
  for (qint64 state : {0, 1, 6, 100})
    EXPECT_TRUE(file_drop::offerSimilarFiles(state, "/m/a.mkv", "/m/a.mkv")) << state;
  // In these states a media counts as loaded, so the path comparison decides: the same path gets
  // no offer, another one does.
  for (qint64 state : {2, 3, 4, 5}) {
    EXPECT_FALSE(file_drop::offerSimilarFiles(state, "/m/a.mkv", "/m/a.mkv")) << state;
    EXPECT_TRUE(file_drop::offerSimilarFiles(state, "/m/b.mkv", "/m/a.mkv")) << state;
  }
}

// Time comes in twice here: mouseDown takes the click's time in seconds, while the virtual clock,
// which releases the delayed single click, moves in milliseconds. The two must be kept in step by
// hand. In the second case 299 + 1 + 100 ms pass after the click at 20.0, so the next one is
// stamped 20.4.
TEST(ClickDebouncerTest, SingleDoubleAndDrag) {
  jv::rx::VirtualTimeScheduler clock;
  ClickDebouncer clicks(clock);
  QStringList seen;
  clicks.onSingleClick = [&] { seen << "single"; };
  clicks.onDoubleClick = [&] { seen << "double"; };

  // A quick double click: one double, no single.
  clicks.mouseDown(10.0);
  clock.advanceBy(100);
  clicks.mouseDown(10.1);
  EXPECT_EQ(seen, QStringList{"double"});
  // Waiting well past the 0.3 s delay shows that the first click's pending single was dropped, not
  // merely late.
  clock.advanceBy(1000);
  EXPECT_EQ(seen, QStringList{"double"});

  // Two clicks 0.4 s apart: two singles, each 0.3 s after its click.
  seen.clear();
  clicks.mouseDown(20.0);
  // One millisecond short of the delay nothing may be reported; the next step of 1 ms reaches it
  // exactly.
  clock.advanceBy(299);
  EXPECT_TRUE(seen.isEmpty());
  clock.advanceBy(1);
  EXPECT_EQ(seen, QStringList{"single"});
  clock.advanceBy(100);
  clicks.mouseDown(20.4);
  clock.advanceBy(300);
  EXPECT_EQ(seen, (QStringList{"single", "single"}));

  // A click then a drag within 0.3 s: nothing.
  seen.clear();
  clicks.mouseDown(30.0);
  // The drag comes at 200 ms, while the single click is still pending, and has to cancel it.
  clock.advanceBy(200);
  clicks.mouseDragged();
  clock.advanceBy(1000);
  EXPECT_TRUE(seen.isEmpty());
}

// Sends drag events to a plain widget served by a BackgroudView and records the notices that come
// out. Members are destroyed in reverse order, so the background goes before the clock and the
// widget it was given.
class BackgroudViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name :
         {ShellNotifications::customViewDragVideoFile, ShellNotifications::customViewDragZMFile,
          ShellNotifications::openSkarvelDownload, ShellNotifications::customViewDragM3u8File,
          ShellNotifications::customViewMouseDown, ShellNotifications::customViewDoubleClick}) {
      // One post appends to all three lists, so the same index in posted, objects and infos
      // belongs to the same notice. They have to be cleared together.
      tokens.push_back(jv::NotificationCenter::defaultCenter().addObserver(
          QString::fromLatin1(name), [this, name](const jv::Notification& n) {
            posted << QString::fromLatin1(name);
            objects << n.object;
            infos << n.userInfo;
          }));
    }
    view.resize(200, 100);
    // The state is read at the time of the call, so a test can change it between two drags without
    // building the view again.
    background.enterState = [this] { return state; };
    background.singleMediaDropped = [this](const QString& p) { singles << p; };
  }
  void TearDown() override {
    // The center is shared by the whole process and the observers capture this fixture; left
    // registered, they would be called after it is gone.
    for (auto t : tokens) jv::NotificationCenter::defaultCenter().removeObserver(t);
  }
  // Drags `paths` in and drops them: whether the enter and the drop were
  // accepted.
  std::pair<bool, bool> dragAndDrop(const QStringList& paths) {
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
    mime.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // Both events are sent whatever the enter answered, so a case that expects a refusal at enter
    // looks only at the first value of the pair.
    QCoreApplication::sendEvent(&view, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &drop);
    return {enter.isAccepted(), drop.isAccepted()};
  }

  jv::rx::VirtualTimeScheduler clock;
  QWidget view;
  BackgroudView background{&view, clock};
  file_drop::EnterState state;
  std::vector<jv::NotificationCenter::Token> tokens;
  QStringList posted;
  QVariantList objects;
  QList<QVariantMap> infos;
  QStringList singles;
};

TEST_F(BackgroudViewTest, DropsPostTheirKindsNotice) {
  EXPECT_TRUE(view.acceptDrops());
  EXPECT_EQ(dragAndDrop({"/m/b.mkv", "/m/a.mkv", "/m/a.srt"}), std::make_pair(true, true));
  EXPECT_EQ(posted, QStringList{ShellNotifications::customViewDragVideoFile});
  EXPECT_EQ(objects.value(0).toStringList(), (QStringList{"/m/b.mkv", "/m/a.mkv"}));
  // The single-file callback arrives through the scheduler, so the clock has to run before its
  // absence means anything.
  clock.advanceBy(0);
  EXPECT_TRUE(singles.isEmpty());  // two files: no similar-files offer

  posted.clear();
  objects.clear();
  infos.clear();
  state.audioOnly = true;
  EXPECT_FALSE(dragAndDrop({"/m/b.mkv", "/m/a.srt"}).first);
  state.audioOnly = false;
  // Two playlists pass at enter, which asks only for some known kind, and fail at the drop, which
  // needs exactly one.
  EXPECT_EQ(dragAndDrop({"/p/a.m3u8", "/p/b.m3u8"}), std::make_pair(true, false));
  EXPECT_FALSE(dragAndDrop({"/x/README", "/x/LICENSE"}).first);
  EXPECT_TRUE(posted.isEmpty());

  // A subtitle alone, torrents, one playlist, one media file.
  EXPECT_EQ(dragAndDrop({"/m/a.srt", "/m/b.ass"}), std::make_pair(true, true));
  // A value other than 0 is set first, so that the check after the drop proves the torrent drop
  // reset it.
  PlayInfo::launchSource = 7;
  EXPECT_EQ(dragAndDrop({"/t/x.torrent"}), std::make_pair(true, true));
  EXPECT_EQ(PlayInfo::launchSource, 0);
  EXPECT_EQ(dragAndDrop({"/p/a.m3u8"}), std::make_pair(true, true));
  EXPECT_EQ(dragAndDrop({"/m/one.mkv"}), std::make_pair(true, true));
  EXPECT_EQ(posted, (QStringList{ShellNotifications::customViewDragZMFile,
                                 ShellNotifications::openSkarvelDownload,
                                 ShellNotifications::customViewDragM3u8File,
                                 ShellNotifications::customViewDragVideoFile}));
  // The indexes follow the order of the drops: 0 the subtitle, 1 the torrent, 2 the playlist. Of
  // the two subtitles only the first path is handed on.
  EXPECT_EQ(objects.value(0).toString(), "/m/a.srt");
  EXPECT_EQ(infos.value(1).value("paths").toStringList(), QStringList{"/t/x.torrent"});
  EXPECT_EQ(infos.value(2).value("paths").toStringList(), QStringList{"/p/a.m3u8"});
  // Still empty although the media notice is already posted: the offer waits for the clock's next
  // turn.
  EXPECT_TRUE(singles.isEmpty());
  clock.advanceBy(0);
  EXPECT_EQ(singles, QStringList{"/m/one.mkv"});

  // Not local files: refused.
  QMimeData web;
  // The extension is one of a media file, so the refusal is due to the address not being local,
  // not to an unknown kind.
  web.setUrls({QUrl("https://example.invalid/a.mkv")});
  QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&view, &enter);
  EXPECT_FALSE(enter.isAccepted());
}

}  // namespace
