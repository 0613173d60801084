#include "platform/orbplayer/MediaInfo.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <condition_variable>
#include <mutex>
#include <vector>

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
