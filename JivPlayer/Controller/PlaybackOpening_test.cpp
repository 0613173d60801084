// Files that join the playlist when one media file is opened on its own, on
// a temporary tree; the search's answer is taken from the main queue.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <thread>

#include "Controller/PlaybackController.h"
#include "Controller/PlaybackTestSupport.h"
#include "Controller/OpenChoice.h"
#include "Controller/SimilarFiles.h"
#include "Setting/SettingService.h"
#include "platform/NotificationCenter.h"
#include "platform/DefaultsStore.h"
#include "platform/MainQueue.h"
#include "platform/testing/TestHome.h"

namespace {

// Keeps the list and the current file from the latest playlist update. Each update overwrites the
// one before, so a test reads the state after its last step.
class ListView : public jv::testing::RecordingView {
 public:
  QStringList listed;
  QString current;
  void updatePlaylists(const QStringList& paths, bool, const QString& path) override {
    listed = paths;
    current = path;
  }
};

// The searches run on a real worker thread, while their answers wait in a queue the test drains
// itself. Controller work deferred with a delay still follows the virtual clock, so a full open
// needs answer() first and then an advance of the clock.
class OpeningTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Drops settings left by an earlier test; one test below relies on the add-files key being
    // absent.
    jv::DefaultsStore::setStandard(nullptr);
    services = std::make_unique<jv::testing::PlaybackServices>(clock, records);
    jv::MainQueue::install(mainQueue);
    // Two files with a listed extension, one that is not media, one with its extension in capitals
    // and one in a sub-folder, so that each filter rule has a file to act on.
    for (const char* name : {"b.mkv", "a.mkv", "c.txt", "X.MKV", "sub/d.mp4"}) {
      QDir().mkpath(QFileInfo(dir.filePath(name)).path());
      QFile f(dir.filePath(name));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
  }
  void TearDown() override {
    jv::MainQueue::install(nullptr);
    services.reset();
    jv::DefaultsStore::setStandard(nullptr);
  }
  // Waits for the search to hand its answer to the main queue, then runs it.
  bool answer() {
    // The search takes real time, which the virtual clock cannot skip. The wait ends after 10000
    // sleeps of 1 ms, about ten seconds or a little more, and the drain then finds nothing and
    // returns false, so a lost answer fails the test instead of hanging it.
    for (int i = 0; i < 10000 && mainQueue->empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return mainQueue->drain() > 0;
  }

  jv::testing::TestHome home;
  QTemporaryDir dir;
  jv::rx::VirtualTimeScheduler clock;
  jv::testing::FakeEngine engine;
  ListView view;
  PlaybackController c{view, engine, clock};
  QList<QVariantMap> records;
  std::unique_ptr<jv::testing::PlaybackServices> services;
  // Shared because it is also handed to MainQueue::install. TearDown takes it out again, so later
  // tests do not post into it.
  std::shared_ptr<jv::DrainableQueue> mainQueue = std::make_shared<jv::DrainableQueue>();
};

TEST_F(OpeningTest, TheSortedFolderBecomesTheListAndTheChosenFilePlays) {
  jv::DefaultsStore::standard().set("isAutoAddFilesKey", "addCurrentFolderFileIdentifier");
  c.isNeedPlay = true;
  const QString chosen = dir.filePath("b.mkv");
  ASSERT_TRUE(c.checkAddSimilarFiles(chosen));
  ASSERT_TRUE(answer());
  // The list is sorted, a before b, although b was the file chosen; the chosen one stays current.
  EXPECT_EQ(view.listed,
            (QStringList{dir.filePath("a.mkv"), dir.filePath("b.mkv")}));  // X.MKV: not as listed
  EXPECT_EQ(view.current, chosen);
  // Lets the selected file become the controller's URL.
  clock.advanceBy(0);
  EXPECT_EQ(c.strVideoURL, chosen);
  EXPECT_EQ(engine.configs.value(9), "1");  // loop mode 0

  // With the sub-folders, and without playing.
  jv::DefaultsStore::standard().set("isAutoAddFilesKey", "addSubFolderFilesIdentifier");
  // The list still changes, but no file is selected, so the URL checked at the end is the one from
  // the first half.
  c.isNeedPlay = false;
  ASSERT_TRUE(c.checkAddSimilarFiles(dir.filePath("a.mkv")));
  ASSERT_TRUE(answer());
  EXPECT_TRUE(view.listed.contains(dir.filePath("sub/d.mp4")));
  EXPECT_EQ(c.strVideoURL, chosen);
}

TEST_F(OpeningTest, NothingIsSearchedWithoutTheChoiceOrForAnUnlistedExtension) {
  EXPECT_FALSE(c.checkAddSimilarFiles(dir.filePath("a.mkv")));  // key absent
  // An unknown choice counts the same as none.
  jv::DefaultsStore::standard().set("isAutoAddFilesKey", "somethingElse");
  EXPECT_FALSE(c.checkAddSimilarFiles(dir.filePath("a.mkv")));
  jv::DefaultsStore::standard().set("isAutoAddFilesKey", "addCurrentFolderFileIdentifier");
  EXPECT_FALSE(c.checkAddSimilarFiles(dir.filePath("X.MKV")));  // extension compared as written
  EXPECT_FALSE(c.checkAddSimilarFiles(dir.filePath("c.txt")));
  // A false return must also mean that no answer is waiting.
  EXPECT_TRUE(mainQueue->empty());
}

}  // namespace

namespace {

TEST(OpenChoiceTest, StartFolderFilterAndKinds) {
  // With no remembered folder the dialog starts in Downloads under the home folder; a remembered
  // one is used as it is.
  EXPECT_EQ(open_choice::startFolder("", "/home/u"), "/home/u/Downloads");
  EXPECT_EQ(open_choice::startFolder("/media/films", "/home/u"), "/media/films");
  const struct {
    const char* path;
    // A torrent can be chosen only when needPlay is set, and a folder even without it. Capitals do
    // not matter here: X.MKV can be chosen although the similar-file search turns it down.
    bool folder, needPlay, enabled;
  } rows[] = {{"/m/a.mkv", false, false, true},      {"/m/X.MKV", false, false, true},
              {"/m/a.m3u8", false, false, true},     {"/m/a.torrent", false, true, true},
              {"/m/a.torrent", false, false, false}, {"/m/a.txt", false, true, false},
              {"/m/folder", true, false, true},      {"/m/noext", false, true, false}};
  for (const auto& r : rows) {
    EXPECT_EQ(open_choice::shouldEnable(r.path, r.folder, r.needPlay, false), r.enabled)
        << r.path << r.needPlay;
    // The last argument overrides every rule, so even /m/a.txt is enabled.
    EXPECT_TRUE(open_choice::shouldEnable(r.path, r.folder, r.needPlay, true));  // in a container
  }
  using open_choice::Chosen;
  EXPECT_EQ(open_choice::chosenKind({}), Chosen::nothing);
  EXPECT_EQ(open_choice::chosenKind({"/p/a.m3u8"}), Chosen::playlistFile);
  // The playlist extension is compared as written, so M3U8 in capitals counts as an ordinary
  // single item.
  EXPECT_EQ(open_choice::chosenKind({"/p/a.M3U8"}), Chosen::oneItem);
  // Two playlist files are several items; the playlist case is for exactly one.
  EXPECT_EQ(open_choice::chosenKind({"/p/a.m3u8", "/p/b.m3u8"}), Chosen::severalItems);
}

TEST_F(OpeningTest, ChosenItems) {
  c.isNeedPlay = true;
  // One playlist file: only the loop-mode setting (and its statistics event).
  c.openChosenItems({dir.filePath("list.m3u8")});
  EXPECT_EQ(engine.configs.value(9), "1");
  // The folder is remembered even though the playlist file itself is not opened. The file does not
  // exist on disk either: its kind is told from the name alone.
  EXPECT_EQ(jv::DefaultsStore::standard().value("LastOpenFolderPathKey").toString(), dir.path());
  EXPECT_TRUE(view.listed.isEmpty());

  // One video without the add-files choice: it plays alone. X.MKV too, even
  // with the choice, its extension not being listed as written.
  c.openChosenItems({dir.filePath("b.mkv")});
  ASSERT_TRUE(answer());
  EXPECT_EQ(view.listed, QStringList{dir.filePath("b.mkv")});
  clock.advanceBy(0);
  EXPECT_EQ(c.strVideoURL, dir.filePath("b.mkv"));
  jv::DefaultsStore::standard().set("isAutoAddFilesKey", "addCurrentFolderFileIdentifier");
  c.openChosenItems({dir.filePath("X.MKV")});
  ASSERT_TRUE(answer());
  // The search refuses this extension, so the file goes through openMediaFile, whose listing does
  // accept it, and a.mkv and b.mkv do not join it.
  EXPECT_EQ(view.listed, QStringList{dir.filePath("X.MKV")});

  // A folder of torrents: their notice.
  QDir().mkpath(dir.filePath("t"));
  for (const char* name : {"t/2.torrent", "t/1.torrent"}) {
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  QStringList torrents;
  // The handler writes to a local variable, so it is removed as soon as the answer has been run.
  const auto token = jv::NotificationCenter::defaultCenter().addObserver(
      "JIVPLAYER_OPENSKARVEL_DOWNLOAD_NOTIFICATION",
      [&](const jv::Notification& n) { torrents = n.userInfo.value("paths").toStringList(); });
  c.openChosenItems({dir.filePath("t")});
  ASSERT_TRUE(answer());
  jv::NotificationCenter::defaultCenter().removeObserver(token);
  // The order of the files in the notice is not part of the check, so both sides are compared
  // sorted.
  torrents.sort();
  EXPECT_EQ(torrents, (QStringList{dir.filePath("t/1.torrent"), dir.filePath("t/2.torrent")}));

  // An empty folder: the user is told.
  QDir().mkpath(dir.filePath("empty"));
  c.openChosenItems({dir.filePath("empty")});
  ASSERT_TRUE(answer());
  ASSERT_EQ(view.alerts.size(), 1);
  // Title, text and button joined by bars; the title is empty.
  EXPECT_EQ(view.alerts.first(), "|没有可打开的文件|确定");

  // Loop mode other than 0: config 9 is "0".
  SettingService::setPlayLoopMode(1);
  // Runs whatever the setting change has posted, so that it is out of the way before the next item
  // is opened.
  mainQueue->drain();
  c.openChosenItems({dir.filePath("list.m3u8")});
  EXPECT_EQ(engine.configs.value(9), "0");
}

}  // namespace
