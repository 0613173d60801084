#include "platform/orbplayer/MediaInfo.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <string>
#include <mutex>
#include <vector>

#include "platform/medialibs/MediaLibraries.h"
#include "platform/orbplayer/testing/OrbTestMedia.h"

namespace {

using jv::testing::OrbTestMedia;

// Collects deliveries from the extractor's worker thread.
struct Deliveries {
  struct Item {
    QSize size;
    qint64 position;
    bool last;
  };
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Item> items;

  MediaInfo::CompletionBlock block() {
    return [this](const std::optional<QImage>& image, qint64 position, bool last) {
      std::lock_guard<std::mutex> guard(mutex);
      items.push_back({image ? image->size() : QSize(), position, last});
      changed.notify_all();
    };
  }
  bool waitForLast() {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(30),
                            [&] { return !items.empty() && items.back().last; });
  }
};

// The pictures of one request in the order they came (a null image where
// a time got none). Empty, with the extractor stopped, when the last did
// not come within 30 s.
std::vector<QImage> picturesOf(MediaInfo& info, int width, int height, int count, int duration) {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<QImage> images;
  bool last = false;
  info.keyImgWithWidth(width, height, count, duration,
                       [&](const std::optional<QImage>& image, qint64, bool isLast) {
                         std::lock_guard<std::mutex> guard(mutex);
                         images.push_back(image ? *image : QImage());
                         last = isLast;
                         changed.notify_all();
                       });
  std::unique_lock<std::mutex> lock(mutex);
  if (changed.wait_for(lock, std::chrono::seconds(30), [&] { return last; })) return images;
  lock.unlock();
  info.destroy();  // no delivery reaches this frame after it
  return {};
}

TEST(MediaInfoTest, DeliversImagesOfTheAskedSizeAtEvenlySpacedTimes) {
  QTemporaryDir folder;
  const auto media = OrbTestMedia::make(folder.path());
  if (!media) GTEST_SKIP() << "ffmpeg could not make the test media";
  auto info = MediaInfo::initWithMediaPath(media->video);
  ASSERT_TRUE(info);
  Deliveries deliveries;
  info->keyImgWithWidth(180, 100, 5, 0, deliveries.block());
  ASSERT_TRUE(deliveries.waitForLast());
  info->destroy();
  ASSERT_EQ(deliveries.items.size(), 5u);
  std::vector<qint64> positions;
  for (std::size_t i = 0; i < deliveries.items.size(); ++i) {
    EXPECT_EQ(deliveries.items[i].size, QSize(180, 100)) << i;
    EXPECT_EQ(deliveries.items[i].last, i == 4) << i;
    positions.push_back(deliveries.items[i].position);
  }
  // The media is about 2 s long; times follow it.
  EXPECT_EQ(positions.front(), 0);
  EXPECT_NEAR(static_cast<double>(positions.back()), 2000.0, 100.0);
}

// A request made in the background is served by a worker at the lowest
// priority; one whose caller waits for it keeps the caller's priority (the
// test's, whatever it was started with: `nice make test` starts it lower).
TEST(MediaInfoTest, BackgroundRequestsRunAtTheLowestPriority) {
  const int callers = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  QTemporaryDir folder;
  const auto media = OrbTestMedia::make(folder.path());
  if (!media) GTEST_SKIP() << "ffmpeg could not make the test media";
  for (const bool background : {true, false}) {
    SCOPED_TRACE(background ? "background" : "waited for");
    auto info = MediaInfo::initWithMediaPath(media->video);
    ASSERT_TRUE(info);
    info->setInBackground(background);
    std::mutex mutex;
    std::vector<int> nices;
    Deliveries deliveries;
    auto record = deliveries.block();
    info->keyImgWithWidth(
        64, 48, 3, 0, [&](const std::optional<QImage>& image, qint64 position, bool last) {
          {
            std::lock_guard<std::mutex> guard(mutex);
            nices.push_back(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())));
          }
          record(image, position, last);
        });
    ASSERT_TRUE(deliveries.waitForLast());
    info->destroy();
    std::lock_guard<std::mutex> guard(mutex);
    ASSERT_EQ(nices.size(), 3u);
    for (const int nice : nices) EXPECT_EQ(nice, background ? MediaInfo::kBackgroundNice : callers);
  }
  // The test's own thread keeps its priority.
  EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())), callers);
}

// Times that fall back to the same key frame get its one picture, decoded
// once; a media of key frames only is decoded at each time.
TEST(MediaInfoTest, TimesSharingAKeyFrameShareItsPicture) {
  QTemporaryDir folder;
  const struct {
    const char* name;
    const char* keyInterval;
    int decoded;
  } cases[] = {
      {"one key frame", "250", 1},
      {"every frame a key frame", "1", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString clip = folder.filePath(QStringLiteral("gop-%1.mkv").arg(c.keyInterval));
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                            "testsrc=size=320x240:rate=25:duration=2", "-c:v", "libx264", "-g",
                            c.keyInterval, "-pix_fmt", "yuv420p", clip});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000));
    ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().constData();
    auto info = MediaInfo::initWithMediaPath(clip);
    ASSERT_TRUE(info);
    const std::vector<QImage> images = picturesOf(*info, 160, 120, 5, 0);
    ASSERT_EQ(images.size(), 5u);
    EXPECT_EQ(info->decodedPictures(), c.decoded);
    info->destroy();
    for (const QImage& image : images) EXPECT_EQ(image.size(), QSize(160, 120));
    // The test picture's counter moves: pictures of other key frames differ.
    int distinct = 1;
    for (std::size_t i = 1; i < images.size(); ++i) distinct += images[i] != images[i - 1];
    EXPECT_EQ(distinct, c.decoded);
  }
}

// Each preview is its key frame's picture, as ffmpeg decodes it, in clips
// with frames reordered after their key frame (B-frames) and in interlaced
// ones.
TEST(MediaInfoTest, APreviewIsThePictureOfItsKeyFrame) {
  QTemporaryDir folder;
  constexpr int kWidth = 160, kHeight = 120;
  const struct {
    const char* name;
    QStringList encode;
  } cases[] = {
      {"progressive with B-frames", {"-bf", "3"}},
      {"interlaced", {"-bf", "3", "-flags", "+ildct+ilme", "-x264-params", "interlaced=1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString clip = folder.filePath(QStringLiteral("%1.mkv").arg(&c - cases));
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", QStringList{"-v", "error", "-y", "-f", "lavfi", "-i",
                                       "testsrc=size=320x240:rate=25:duration=4,hue=h=360*t",
                                       "-c:v", "libx264", "-g", "25", "-pix_fmt", "yuv420p"} +
                               c.encode + QStringList{clip});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000));
    ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().constData();
    // ffmpeg's key frames, scaled as the extractor scales them.
    QProcess keys;
    keys.start("ffmpeg", {"-v", "error", "-skip_frame", "nokey", "-i", clip, "-vf",
                          QStringLiteral("scale=%1:%2:flags=bilinear").arg(kWidth).arg(kHeight),
                          "-fps_mode", "passthrough", "-pix_fmt", "rgba", "-f", "rawvideo", "-"});
    ASSERT_TRUE(keys.waitForFinished(60000));
    const QByteArray raw = keys.readAllStandardOutput();
    ASSERT_EQ(raw.size(), 4 * kWidth * kHeight * 4);  // the key frames at 0, 1, 2 and 3 s

    auto info = MediaInfo::initWithMediaPath(clip);
    ASSERT_TRUE(info);
    // At 0, 1.17, 2.33 and 3.5 s: each after its key frame, whose picture
    // it gets rather than the frame shown then.
    const std::vector<QImage> images = picturesOf(*info, kWidth, kHeight, 4, 3500);
    info->destroy();
    ASSERT_EQ(images.size(), 4u);
    for (std::size_t k = 0; k < images.size(); ++k) {
      SCOPED_TRACE(k);
      ASSERT_EQ(images[k].size(), QSize(kWidth, kHeight));
      const QImage image = images[k].convertToFormat(QImage::Format_RGBA8888);
      const auto* want = reinterpret_cast<const uchar*>(raw.constData()) + k * 4 * kWidth * kHeight;
      double difference = 0;
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth * 4; ++x)
          if (x % 4 != 3)
            difference += std::abs(image.constScanLine(y)[x] - want[y * kWidth * 4 + x]);
      // Both scale with libswscale's bilinear filter; the source's hue turns
      // fast enough that the next frame already differs by more than ten.
      EXPECT_LT(difference / (kWidth * kHeight * 3), 2.0);
    }
  }
}

TEST(MediaInfoTest, DestroyStopsDeliveries) {
  QTemporaryDir folder;
  const auto media = OrbTestMedia::make(folder.path());
  if (!media) GTEST_SKIP() << "ffmpeg could not make the test media";
  auto info = MediaInfo::initWithMediaPath(media->video);
  Deliveries deliveries;
  info->keyImgWithWidth(64, 48, 500, 0, deliveries.block());
  info->destroy();
  std::size_t seen;
  {
    std::lock_guard<std::mutex> guard(deliveries.mutex);
    seen = deliveries.items.size();
  }
  info.reset();
  std::lock_guard<std::mutex> guard(deliveries.mutex);
  EXPECT_EQ(deliveries.items.size(), seen);
  EXPECT_TRUE(deliveries.items.empty() || !deliveries.items.back().last);
}

// What the exit test's child checks once the extractor's exit handler has
// run: nothing is delivered after it, the worker's thread is gone and a new
// request starts none.
std::atomic<pid_t> exitWorkerTid{0};
QString exitClip;
Deliveries* exitDeliveries = nullptr;

std::size_t deliveredSoFar(Deliveries& deliveries) {
  std::lock_guard<std::mutex> guard(deliveries.mutex);
  return deliveries.items.size();
}

// Whether thread `tid` of this process has ended, waiting up to 30 s.
bool threadEnds(pid_t tid) {
  const std::string path = "/proc/self/task/" + std::to_string(tid);
  for (int i = 0; i < 3000; ++i) {
    if (access(path.c_str(), F_OK) != 0) return true;
    usleep(10000);
  }
  return false;
}

void checkTheWorkersEndedAtExit() {
  const std::size_t atExit = deliveredSoFar(*exitDeliveries);
  if (!threadEnds(exitWorkerTid.load())) _exit(2);
  if (deliveredSoFar(*exitDeliveries) != atExit) _exit(5);
  auto later = MediaInfo::initWithMediaPath(exitClip);
  std::atomic<bool> delivered{false};
  later->keyImgWithWidth(64, 48, 3, 0,
                         [&](const std::optional<QImage>&, qint64, bool) { delivered = true; });
  if (!later->finished()) _exit(3);
  later.reset();
  _exit(delivered ? 4 : 0);
}

// The process's exit ends a worker still decoding (its owner still there),
// so no FFmpeg work goes on while the libraries are finalised; no request
// made after that starts one.
TEST(MediaInfoTest, TheExitEndsTheWorkersAndStartsNoMore) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  QTemporaryDir folder;
  exitClip = OrbTestMedia::tenSecondClip(folder.path(), QStringLiteral("ten.mp4"));
  if (exitClip.isEmpty()) GTEST_SKIP() << "ffmpeg could not make the test media";
  EXPECT_EXIT(
      {
        // Runs after the extractor's handler, which registers at its first
        // request.
        std::atexit(checkTheWorkersEndedAtExit);
        auto info = MediaInfo::initWithMediaPath(exitClip);
        Deliveries deliveries;
        exitDeliveries = &deliveries;
        auto record = deliveries.block();
        // Far more pictures than are made before the exit.
        info->keyImgWithWidth(64, 48, 2000, 0,
                              [&](const std::optional<QImage>& image, qint64 position, bool last) {
                                exitWorkerTid = static_cast<pid_t>(gettid());
                                record(image, position, last);
                              });
        {
          std::unique_lock<std::mutex> lock(deliveries.mutex);
          if (!deliveries.changed.wait_for(lock, std::chrono::seconds(60),
                                           [&] { return !deliveries.items.empty(); })) {
            _exit(1);
          }
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// The asking thread loads FFmpeg, so that no library under it keeps state
// for a worker that may still be ending when the process exits.
TEST(MediaInfoTest, TheAskingThreadLoadsTheDecoders) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  QTemporaryDir folder;
  exitClip = OrbTestMedia::tenSecondClip(folder.path(), QStringLiteral("ten.mp4"));
  if (exitClip.isEmpty()) GTEST_SKIP() << "ffmpeg could not make the test media";
  EXPECT_EXIT(
      {
        if (jv::media::isLoaded(jv::media::Library::AvFormat)) _exit(2);
        auto info = MediaInfo::initWithMediaPath(exitClip);
        Deliveries deliveries;
        info->keyImgWithWidth(64, 48, 2000, 0, deliveries.block());
        _exit(jv::media::isLoaded(jv::media::Library::AvFormat) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(MediaInfoTest, NothingIsDeliveredForMediaThatCannotBeOpened) {
  EXPECT_EQ(MediaInfo::initWithMediaPath(QString()), nullptr);
  QTemporaryDir folder;
  auto info = MediaInfo::initWithMediaPath(folder.filePath("missing.mkv"));
  ASSERT_TRUE(info);
  Deliveries deliveries;
  info->keyImgWithWidth(100, 100, 1, 60, deliveries.block());
  info->destroy();  // waits for the worker
  EXPECT_TRUE(deliveries.items.empty());
}

struct PositionsCase {
  const char* name;
  int count;
  qint64 duration;
  qint64 media;
  std::vector<qint64> positions;
};

TEST(MediaInfoTest, PositionsSpreadOverTheAskedSpan) {
  const PositionsCase cases[] = {
      {"five over two seconds", 5, 2000, 2000, {0, 500, 1000, 1500, 2000}},
      {"whole media when no span", 3, 0, 1000, {0, 500, 1000}},
      {"span longer than the media", 3, 60000, 1000, {0, 500, 1000}},
      {"a single image at the span", 1, 60, 5000, {60}},
      {"unknown media length", 2, 800, 0, {0, 800}},
      {"no images", 0, 1000, 1000, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MediaInfo::positionsFor(c.count, c.duration, c.media), c.positions) << c.name;
  }
}

}  // namespace
