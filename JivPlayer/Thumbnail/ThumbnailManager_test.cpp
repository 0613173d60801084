/*
 * Tests how previews are requested, stored, cached on disk, trimmed, looked up by time and shown
 * in the hover box. The fixture's source records each request and keeps its completion, so a test
 * plays the engine by calling that completion itself. Stored items are visible at once, while the
 * window callbacks wait in a queue that the test drains. Cache checks work on the file in the
 * manager's cache folder, found from the media's time and size. One test runs ffmpeg and the
 * engine's extractor instead; the last two make no request at all.
 */
#include "Thumbnail/ThumbnailManager.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <thread>

#include "JVPublic/Common.h"
#include "platform/MainQueue.h"
#include "JVPlayerCore/OrbPlayerManager.h"
#include "platform/orbplayer/testing/OrbTestMedia.h"
#include "platform/testing/TestHome.h"

namespace {

using jv::testing::TestHome;

// Gives each test a 4096-byte media file, a main queue that the test drains by hand, and a manager
// whose engine is the test itself. asked_ and completions_ grow together, so entry n of both
// belongs to the same request.
class ThumbnailManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    jv::MainQueue::install(queue_);
    media_ = home_.root() + "/clip.mp4";
    TestHome::writeFile(media_, QByteArray(4096, 'x'));
    ThumbnailManager::Source s;
    s.duration = [] { return 100000; };
    // Read at call time, so a test can set width_ to 0 after SetUp and get a video without a size.
    s.videoWidth = [this] { return width_; };
    s.videoHeight = [] { return 1080; };
    s.aspectRatio = [] { return 16.0 / 9.0; };
    s.request = [this](const QString& url, int w, int h, int count, int,
                       ThumbnailManager::Completion done) {
      asked_.push_back({w, h, count});
      (void)url;
      // Nothing is delivered here; the completion is kept and can still be called after a newer
      // request has replaced it.
      completions_.push_back(std::move(done));
    };
    manager_.setSource(s);
  }
  // Runs before the members are destroyed, so the fixture's queue is no longer installed when the
  // next test starts.
  void TearDown() override { jv::MainQueue::install(nullptr); }
  // The size equals the one the manager asks for at 16:9, and the remainder keeps the red value
  // within 0 to 255.
  static QImage picture(int shade) {
    QImage image(180, 101, QImage::Format_RGB32);
    image.fill(QColor(shade % 256, 80, 160));
    return image;
  }
  // Delivers `count` images 1 s apart to the last request.
  void deliver(int count, bool lastFlag, int from = 0) {
    // With count 3 and from 0 the positions are 0, 1000 and 2000, and a requested last flag is
    // true only for i = 2. At least one request must have been made, or there is no completion to
    // call.
    for (int i = from; i < from + count; ++i)
      completions_.back()(picture(i), i * 1000, lastFlag && i == from + count - 1);
  }
  // Worked out afresh on each call, so the path follows the media file's current time and size.
  QString cacheFile() const {
    const QFileInfo info(media_);
    // Going through whole seconds drops the milliseconds and fixes the zone to UTC.
    const QDateTime when =
        QDateTime::fromSecsSinceEpoch(info.lastModified().toSecsSinceEpoch(), Qt::UTC);
    return manager_.cacheFolder() + "/" + ThumbnailManager::cacheKey(when, info.size());
  }
  // Evaluates an expression over the cache file, loaded as r, with a plist reader independent of
  // the manager's own code. If python3 cannot start, the result is empty and the comparison fails.
  QString python(const QString& expression) const {
    QProcess p;
    p.start("python3", {"-c",
                        "import plistlib,sys; r=plistlib.load(open(sys.argv[1],'rb')); print(" +
                            expression + ")",
                        cacheFile()});
    p.waitForFinished();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
  }

  TestHome home_;
  std::shared_ptr<jv::DrainableQueue> queue_ = std::make_shared<jv::DrainableQueue>();
  ThumbnailManager manager_;
  QString media_;
  int width_ = 1920;
  std::vector<std::array<int, 3>> asked_;
  std::vector<ThumbnailManager::Completion> completions_;
};

TEST_F(ThumbnailManagerTest, DeliveriesAndCacheWrites) {
  manager_.getThumbnail(media_);
  ASSERT_EQ(asked_.size(), 1u);
  // 180 is twice the box's 90 points, 180 / (16 / 9) = 101.25 gives the height 101, and the last
  // 101 is the number of previews.
  EXPECT_EQ(asked_[0], (std::array<int, 3>{180, 101, 101}));
  // The engine's own thread delivers.
  std::thread engine([&] { deliver(101, true); });
  engine.join();
  // Read right after the join without draining the queue, so storing and writing must not depend
  // on the main queue. A full flagged set gives two writes; below, 37 flagged images give one and
  // 60 unflagged images none.
  EXPECT_EQ(manager_.writes, 2);
  EXPECT_EQ(manager_.items().size(), 101u);
  // Python prints a float with ".0", so size and position must be stored as plist reals. The md5
  // entry must equal the cache file's own name, and each picture must begin with the JPEG start
  // marker.
  EXPECT_EQ(python("len(r['imageData']), [x['index'] for x in r['imageData']] == list(range(101)), "
                   "r['md5'], "
                   "r['size'], r['imageData'][7]['position'], r['imageData'][0]['imageData'][:2]"),
            QStringLiteral("101 True %1 4096.0 7000.0 b'\\xff\\xd8'")
                .arg(QFileInfo(cacheFile()).fileName()));

  const struct {
    int count;
    bool last;
    int writes;
  } cases[] = {{37, true, 1}, {60, false, 0}};
  for (const auto& c : cases) {
    // Without the removal, the file from the previous round would make the existence check below
    // pass or fail for the wrong reason.
    QFile::remove(cacheFile());
    manager_.writes = 0;
    manager_.getThumbnail(media_);
    deliver(c.count, c.last);
    EXPECT_EQ(manager_.writes, c.writes) << c.count;
    EXPECT_EQ(QFile::exists(cacheFile()), c.writes > 0) << c.count;
  }
  // Negative positions are dropped; the first preview and each new one
  // reach the window on the main queue.
  int first = 0, added = 0;
  manager_.onFirstImage = [&] { ++first; };
  manager_.onNewImage = [&] { ++added; };
  manager_.getThumbnail(media_);
  // Of the positions -1, 5 and 6 only the last two are kept, so the list holds two items and
  // starts with 5.
  completions_.back()(picture(1), -1, false);
  completions_.back()(picture(2), 5, false);
  completions_.back()(picture(3), 6, false);
  ASSERT_EQ(manager_.items().size(), 2u);
  EXPECT_EQ(manager_.items()[0].position, 5);
  // The list is already filled, but the callbacks have only been queued; the drain below runs one
  // first-image call and two new-image calls.
  EXPECT_EQ(first, 0);
  queue_->drain();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(added, 2);
}

// A completion counts only while its request is the current one; a later request or a cache read
// for another file cuts it off.
TEST_F(ThumbnailManagerTest, AReplacedRequestsLateImagesAreDropped) {
  manager_.getThumbnail(media_);
  deliver(10, false);
  // The same path again: what separates the two deliveries is the request, not the file name.
  manager_.getThumbnail(media_);
  EXPECT_TRUE(manager_.items().empty());
  // Flagged as last, so accepting it would show up both as an item and as a cache write.
  completions_[0](picture(50), 50000, true);  // the first media's late image
  EXPECT_TRUE(manager_.items().empty());
  EXPECT_EQ(manager_.writes, 0);
  deliver(3, false);
  EXPECT_EQ(manager_.items().size(), 3u);
  // Numbering starts again at 0 for the new request, though ten items came before it.
  EXPECT_EQ(manager_.items()[0].index, 0);
  // Turning to another file's cache retires the running request too.
  const QString other = home_.root() + "/other.mp4";
  TestHome::writeFile(other, "y");
  // No cache exists for this file, so the read fails, yet it still ends the running request.
  EXPECT_FALSE(manager_.readFromFile(other));
  // These are images 3 to 99 with the last one flagged; all must be ignored, leaving the three
  // items and no write.
  deliver(97, true, 3);
  EXPECT_EQ(manager_.writes, 0);
  EXPECT_EQ(manager_.items().size(), 3u);
}

// A width of 0 stops the request before it reaches the engine. A network stream gets its previews
// in memory, but a full flagged set, which gives two writes for a local file, gives none here.
TEST_F(ThumbnailManagerTest, NoSizeNoRequestAndStreamsAreNotCached) {
  width_ = 0;
  manager_.getThumbnail(media_);
  EXPECT_TRUE(asked_.empty());
  EXPECT_FALSE(manager_.getImageByTime(0, 0));
  width_ = 1920;
  manager_.getThumbnail("http://127.0.0.1:1/stream.m3u8");
  deliver(101, true);
  EXPECT_EQ(manager_.items().size(), 101u);
  EXPECT_EQ(manager_.writes, 0);
  EXPECT_FALSE(manager_.readFromFile("http://127.0.0.1:1/stream.m3u8"));
}

TEST_F(ThumbnailManagerTest, CacheReads) {
  manager_.getThumbnail(media_);
  deliver(101, true);
  // Empties the list first, so the 101 items that follow can only come from the cache file.
  manager_.removeAll();
  ASSERT_TRUE(manager_.readFromFile(media_));
  ASSERT_EQ(manager_.items().size(), 101u);
  // The pictures are made when asked for, not held from the read on.
  EXPECT_TRUE(manager_.items()[100].image.isNull());
  EXPECT_EQ(manager_.items()[100].picture().size(), QSize(180, 101));
  EXPECT_EQ(manager_.getImageByTime(100, 100000)->size(), QSize(180, 101));
  EXPECT_EQ(manager_.firstPicture().size(), QSize(180, 101));
  EXPECT_EQ(manager_.thumbnailArray().size(), 101u);
  EXPECT_FALSE(manager_.thumbnailArray()[100].isNull());
  EXPECT_EQ(manager_.items()[100].position, 100000);

  // The file changed by one second: a miss, the list unchanged.
  const QByteArray cached = TestHome::readFile(cacheFile());
  const QDateTime when = QFileInfo(media_).lastModified();
  const QString key = cacheFile();
  {
    QFile f(media_);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // One second back instead of forward at second 59 keeps the time within the same minute:
    // 23:59:59 plus one would be the next day and give another key.
    ASSERT_TRUE(f.setFileTime(when.addSecs(when.time().second() == 59 ? -1 : 1),
                              QFileDevice::FileModificationTime));
  }
  ASSERT_EQ(cacheFile(), key);  // the same day: the same key
  TestHome::writeFile(cacheFile(), cached);
  // The cache file is in place under the right name, so the miss must come from the changed time
  // and not from a missing file.
  EXPECT_FALSE(manager_.readFromFile(media_));
  EXPECT_EQ(manager_.items().size(), 101u);
  {
    QFile f(media_);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // Puts the old time back, so the damaged caches below are refused for their content and not
    // for the time.
    ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
  }
  // No records: a miss and an empty list.
  QByteArray empty = cached;
  // Each record has an imageData key of its own, so the first match is the outer one and the last
  // closing tag ends the outer array. The 8 is the length of that tag, which is cut out with the
  // rest.
  const qsizetype start = empty.indexOf("<key>imageData</key>");
  const qsizetype end = empty.lastIndexOf("</array>");
  ASSERT_GT(start, 0);
  empty.replace(start, end + 8 - start, "<key>imageData</key><array/>");
  TestHome::writeFile(cacheFile(), empty);
  // Three blank items make the clearing visible; unlike the miss on a changed time, this one must
  // empty the list.
  manager_.setItems(std::vector<ThumbnailItem>(3));
  EXPECT_FALSE(manager_.readFromFile(media_));
  EXPECT_TRUE(manager_.items().empty());
  // A truncated file: a miss.
  TestHome::writeFile(cacheFile(), cached.left(cached.size() / 2));
  EXPECT_FALSE(manager_.readFromFile(media_));
}

// Six files of 40 MiB, 240 in all, exceed what the folder may hold, and the next cache write must
// remove the ones with the oldest access times.
TEST_F(ThumbnailManagerTest, TrimTakesTheLeastRecentlyReadFirst) {
  const QString folder = manager_.cacheFolder();
  QDir().mkpath(folder);
  std::vector<QString> files;
  for (int i = 0; i < 6; ++i) {
    const QString path = folder + QStringLiteral("/%1").arg(QString(32, QChar('a' + i)));
    const int fd = ::open(QFile::encodeName(path).constData(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // The files have a length but hold no data, so the size check below shows that cacheFolderSize
    // adds up lengths, not used disk blocks.
    ASSERT_EQ(::ftruncate(fd, 40 * 1024 * 1024), 0);  // sparse
    // Read in the order 3, 0, 5, 1, 4, 2 (earliest first).
    const int order[] = {1, 3, 5, 0, 4, 2};
    // The first entry is the access time and the second the modification time. The latter is equal
    // for all six, so only the access time can decide: file 3 gets 1700000000, file 0 gets 100
    // seconds more.
    const struct timespec times[2] = {{1700000000 + order[i] * 100, 0}, {1700000000, 0}};
    ASSERT_EQ(::futimens(fd, times), 0);
    ::close(fd);
    files.push_back(path);
  }
  EXPECT_EQ(manager_.cacheFolderSize(), 6ll * 40 * 1024 * 1024);
  manager_.getThumbnail(media_);
  // A single flagged image is enough for one write, and that write sets off the trim.
  deliver(1, true);
  EXPECT_EQ(manager_.writes, 1);
  // Files 3, 0 and 5 go: 200 and 160 MiB are still too much, and 120 MiB plus the new cache file
  // is accepted.
  const bool expectGone[] = {true, false, false, true, false, true};  // atimes order 3, 0, 5 first
  for (int i = 0; i < 6; ++i) EXPECT_EQ(!QFile::exists(files[i]), expectGone[i]) << i;
  EXPECT_TRUE(QFile::exists(cacheFile()));
}

// The engine's own extractor over a clip ffmpeg made: 101 previews, then
// the cache serves the next opening of the same file.
TEST(ThumbnailClipTest, PreviewsOfAClipAndTheCacheOnTheNextOpen) {
  if (!jv::testing::OrbTestMedia::ffmpegAvailable()) GTEST_SKIP() << "no ffmpeg";
  TestHome home;
  const QString clip = home.root() + "/clip.mp4";
  QProcess ffmpeg;
  // With -g 2 at 25 frames a second there is a keyframe at least every 80 ms. The previews are
  // 10000 / 100 = 100 ms apart, so each can land on a keyframe of its own and the positions can
  // rise strictly.
  ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                          "testsrc=size=320x180:rate=25:duration=10", "-c:v", "libx264", "-g", "2",
                          "-pix_fmt", "yuv420p", clip});
  ASSERT_TRUE(ffmpeg.waitForFinished(60000));
  ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();

  ThumbnailManager manager;
  int requests = 0;
  ThumbnailManager::Source s;
  s.duration = [] { return 10000; };
  s.videoWidth = [] { return 320; };
  s.videoHeight = [] { return 180; };
  s.aspectRatio = [] { return 16.0 / 9.0; };
  s.request = [&](const QString& url, int w, int h, int count, int duration,
                  ThumbnailManager::Completion done) {
    ++requests;
    OrbPlayerManager::shard().orbPlayerGetThumImage(url, w, h, count, duration, std::move(done));
  };
  manager.setSource(s);
  manager.getThumbnail(clip);
  // The extractor answers while the event loop runs, so the test waits for both a write and the
  // full list, for up to a minute.
  ASSERT_TRUE(jv::testing::runEventLoopUntil(
      [&] { return manager.writes.load() >= 1 && manager.items().size() >= 101; }, 60000));
  const std::vector<ThumbnailItem> items = manager.items();
  ASSERT_EQ(items.size(), 101u);
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].image.width(), 180) << i;
    EXPECT_LE(items[i].position, 10000) << i;
    if (i > 0) {
      EXPECT_GT(items[i].position, items[i - 1].position) << i;
    }
  }
  // The last image is flagged: the second write follows it.
  ASSERT_TRUE(jv::testing::runEventLoopUntil([&] { return manager.writes.load() >= 2; }, 60000));
  // Both writes are done by now, so the read below does not meet a file that is still being
  // replaced.
  manager.removeAll();
  const bool read = manager.readFromFile(clip);
  ASSERT_TRUE(read);
  EXPECT_EQ(manager.items().size(), 101u);
  EXPECT_EQ(manager.items()[50].picture().width(), 180);
  // Still the one request from getThumbnail: reading the cache did not ask the engine again.
  EXPECT_EQ(requests, 1);
}

// The index is a hint and the time picks the nearest item around it.
TEST(ThumbnailLookUpTest, ImageByTime) {
  ThumbnailManager m;
  std::vector<ThumbnailItem> items;
  for (int i = 0; i <= 100; ++i) {
    QImage image(1, 1, QImage::Format_RGB32);
    // The pictures are all one pixel, so each carries its number as text to show which one came
    // back.
    image.setText("i", QString::number(i));
    items.push_back(ThumbnailItem{image, i * 1000.0, i, {}});
  }
  m.setItems(items);
  // With items a second apart, 49400 is 400 ms from item 49 and 600 from item 50, so 49 wins. For
  // 60000 at index 50 the answer is 53, not 60: the search goes no further than three items past
  // the hint. An index outside 0 to 100 gives no image.
  const struct {
    int index;
    double time;
    std::optional<int> answer;
  } cases[] = {{50, 49400, 49},        {50, 50000, 50},       {0, 0, 0},
               {101, 0, std::nullopt}, {-1, 0, std::nullopt}, {100, 100000, 100},
               {50, 60000, 53},        {50, 49500, 50}};  // 49500: a tie, the later
  for (const auto& c : cases) {
    const std::optional<QImage> image = m.getImageByTime(c.index, c.time);
    EXPECT_EQ(image.has_value(), c.answer.has_value()) << c.index << " " << c.time;
    if (image && c.answer) {
      EXPECT_EQ(image->text("i").toInt(), *c.answer) << c.index << " " << c.time;
    }
  }
  EXPECT_EQ(ThumbnailManager::getThumHeight(16.0 / 9.0), 90 / (16.0 / 9.0) + 16);
}

}  // namespace

namespace {

// Follows the box from hidden to shown and back, and checks its time text and its geometry on
// whole pixels.
TEST(ThumbnailBoxTest, ShowsThePreviewWithItsTime) {
  ThumbnailManager m;
  ThumbnailManager::Source s;
  s.videoWidth = [] { return 1920; };
  s.videoHeight = [] { return 1080; };
  s.aspectRatio = [] { return 16.0 / 9.0; };
  m.setSource(s);
  QWidget window;
  window.resize(800, 450);
  m.addThumbnailView(&window);
  ThumbnailViewController* box = m.thumbnailViewController();
  ASSERT_TRUE(box);
  EXPECT_EQ(box->pos(), QPoint(0, 95));
  EXPECT_TRUE(box->isHidden());
  const double height = ThumbnailManager::getThumHeight(16.0 / 9.0);
  EXPECT_DOUBLE_EQ(height, 66.625);
  const QRectF frame(100, 300, 90, height);
  // No preview yet: false, and the box stays hidden.
  EXPECT_FALSE(m.showThumbnailView(0, 0, frame));
  EXPECT_TRUE(box->isHidden());

  std::vector<ThumbnailItem> items;
  for (int i = 0; i <= 100; ++i)
    items.push_back({QImage(180, 101, QImage::Format_RGB32), i * 40000.0, i, {}});
  m.setItems(items);
  // A child widget counts as visible only when its window is shown too.
  window.show();
  // Part seconds round up, so 65.2 s reads 01:06. Hours appear only when there are some: 3725 s is
  // 1 h, 2 min and 5 s.
  const struct {
    double timeMs;
    const char* text;
  } cases[] = {{65200, "01:06"}, {3725000, "01:02:05"}, {0, "00:00"}};
  for (const auto& c : cases) {
    ASSERT_TRUE(m.showThumbnailView(static_cast<int>(c.timeMs / 40000), c.timeMs, frame));
    EXPECT_EQ(box->timeTextField->text(), c.text);
    EXPECT_TRUE(box->isVisible());
  }
  EXPECT_EQ(box->geometry(), QRect(100, 300, 90, 67));           // 66.625 on whole pixels
  EXPECT_EQ(box->textBgView->geometry(), QRect(0, 51, 90, 16));  // the bottom band
  EXPECT_EQ(box->imageView->geometry(), QRect(0, 0, 90, 51));    // 50.625 above it
  m.hiddenThumbnailView();
  EXPECT_TRUE(box->isHidden());
  // An index beyond the list hides a shown box.
  ASSERT_TRUE(m.showThumbnailView(1, 40000, frame));
  // The list ends at index 100, so 101 has no preview.
  EXPECT_FALSE(m.showThumbnailView(101, 0, frame));
  EXPECT_TRUE(box->isHidden());
}

}  // namespace
