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
#include "Controller/SimilarFiles.h"
#include "platform/DefaultsStore.h"
#include "platform/MainQueue.h"
#include "platform/testing/TestHome.h"

namespace {

class ListView : public jv::testing::RecordingView {
 public:
  QStringList listed;
  QString current;
  void updatePlaylists(const QStringList& paths, bool, const QString& path) override {
    listed = paths;
    current = path;
  }
};

class OpeningTest : public ::testing::Test {
 protected:
  void SetUp() override {
    jv::DefaultsStore::setStandard(nullptr);
    services = std::make_unique<jv::testing::PlaybackServices>(clock, records);
    jv::MainQueue::install(mainQueue);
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
    for (int i = 0; i < 10000 && mainQueue->empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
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
  std::shared_ptr<jv::DrainableQueue> mainQueue = std::make_shared<jv::DrainableQueue>();
};

TEST_F(OpeningTest, TheSortedFolderBecomesTheListAndTheChosenFilePlays) {
  jv::DefaultsStore::standard().set("isAutoAddFilesKey", "addCurrentFolderFileIdentifier");
  c.isNeedPlay = true;
  const QString chosen = dir.filePath("b.mkv");
  ASSERT_TRUE(c.checkAddSimilarFiles(chosen));
  ASSERT_TRUE(answer());
  EXPECT_EQ(view.listed, (QStringList{dir.filePath("a.mkv"), dir.filePath("b.mkv")}));  // X.MKV: not as listed
  EXPECT_EQ(view.current, chosen);
  clock.advanceBy(0);
  EXPECT_EQ(c.strVideoURL, chosen);
  EXPECT_EQ(engine.configs.value(9), "1");  // loop mode 0

  // With the sub-folders, and without playing.
  jv::DefaultsStore::standard().set("isAutoAddFilesKey", "addSubFolderFilesIdentifier");
  c.isNeedPlay = false;
  ASSERT_TRUE(c.checkAddSimilarFiles(dir.filePath("a.mkv")));
  ASSERT_TRUE(answer());
  EXPECT_TRUE(view.listed.contains(dir.filePath("sub/d.mp4")));
  EXPECT_EQ(c.strVideoURL, chosen);
}

TEST_F(OpeningTest, NothingIsSearchedWithoutTheChoiceOrForAnUnlistedExtension) {
  EXPECT_FALSE(c.checkAddSimilarFiles(dir.filePath("a.mkv")));  // key absent
  jv::DefaultsStore::standard().set("isAutoAddFilesKey", "somethingElse");
  EXPECT_FALSE(c.checkAddSimilarFiles(dir.filePath("a.mkv")));
  jv::DefaultsStore::standard().set("isAutoAddFilesKey", "addCurrentFolderFileIdentifier");
  EXPECT_FALSE(c.checkAddSimilarFiles(dir.filePath("X.MKV")));  // extension compared as written
  EXPECT_FALSE(c.checkAddSimilarFiles(dir.filePath("c.txt")));
  EXPECT_TRUE(mainQueue->empty());
}

}  // namespace
