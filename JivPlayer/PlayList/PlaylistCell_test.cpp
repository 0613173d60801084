// The playlist tile: its frame and cover geometry, which cover it shows for
// an item, and its covers through the image loader (a refused link, a load
// still running when the tile is reused, a theme change).
#include "PlayList/PlaylistCell.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include "JVTheme/ThemeColorManager.h"
#include "platform/imageloader/ImageLoader.h"

namespace {

FileKind cloudItem(std::optional<QString> name, std::optional<QString> link, QString id = "c1") {
  CloudFile c;
  c.file.id = id;
  c.file.name = std::move(name);
  c.file.thumbnail_link = std::move(link);
  return c;
}

// A 10 × 10 picture of one colour, so that reading a single pixel is enough to tell which cover is
// shown.
QByteArray cellPng(QColor color) {
  QImage image(10, 10, QImage::Format_ARGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Runs the event loop in 20 ms steps, since network replies and loader callbacks arrive through
// it; a plain sleep would block them.
bool cellWaitFor(const std::function<bool()>& done, int ms = 20000) {
  QDeadlineTimer deadline(ms);
  while (!done() && !deadline.hasExpired()) QTest::qWait(20);
  // Asks once more, so a condition met during the last step still counts after the deadline has
  // passed.
  return done();
}

TEST(PlaylistCoverTest, WhichCover) {
  using K = playlist::Cover::Kind;
  const QByteArray stored = cellPng(Qt::red);
  // Stands in for the play history: one path has a picture, one has bytes that do not decode, and
  // the others have nothing.
  const auto history = [&](const QString& path) -> std::optional<QByteArray> {
    if (path == "/m/with.mkv") return stored;
    if (path == "/m/broken.mkv") return QByteArray("not a picture");
    return std::nullopt;
  };
  struct Case {
    FileKind item;
    K kind;
    EnumImage image;
  };
  // The cloud rows show that a usable link wins over the name, and that a missing, empty or
  // malformed link falls back on the name's type. A local video without a cover gets the
  // placeholder, while a cloud video without a link gets the failed image.
  const Case cases[] = {
      {cloudItem("a.mkv", "http://127.0.0.1/t.png"), K::load, EnumImage::playlistVideoPlaceholder},
      {cloudItem("a.mp3", "not a url"), K::themed, EnumImage::playlistAudioPlaceholder},
      {cloudItem("a.mkv", "not a url"), K::themed, EnumImage::playlistVideoFailed},
      {cloudItem(std::nullopt, std::nullopt), K::themed, EnumImage::playlistVideoFailed},
      {cloudItem("song.flac", ""), K::themed, EnumImage::playlistAudioPlaceholder},
      {LocalFile{"/m/with.mkv"}, K::stored, EnumImage::playlistVideoPlaceholder},
      {LocalFile{"/m/none.mkv"}, K::themed, EnumImage::playlistVideoPlaceholder},
      {LocalFile{"/m/none.mp3"}, K::themed, EnumImage::playlistAudioPlaceholder},
  };
  for (const Case& c : cases) {
    const playlist::Cover cover = playlist::coverFor(c.item, history);
    EXPECT_EQ(cover.kind, c.kind);
    // A stored cover carries its own picture, so its themed image is not compared.
    if (c.kind != K::stored) {
      EXPECT_EQ(cover.image, c.image);
    }
  }
  EXPECT_EQ(playlist::coverFor(LocalFile{"/m/with.mkv"}, history).stored.pixelColor(0, 0),
            QColor(Qt::red));
  // Bytes that do not decode still count as a stored cover, only with a null image; they do not
  // fall back to the placeholder.
  EXPECT_TRUE(playlist::coverFor(LocalFile{"/m/broken.mkv"}, history).stored.isNull());
}

// Members are destroyed in reverse order, so the tile goes before the loader it points to, and the
// loader before the temporary directory with its cache path.
class PlaylistCellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    loader = std::make_unique<jv::ImageLoader>(dir.filePath("cache"));
    cell.loader = loader.get();
    cell.storedCover = [this](const QString& path) -> std::optional<QByteArray> {
      if (path == "/m/with.mkv") return stored;
      return std::nullopt;
    };
    // The theme is shared by the whole process. It is set here and again in TearDown(), because
    // one test switches it to light.
    ThemeColorManager::shard().appTheme = AppTheme::dark;
  }
  void TearDown() override { ThemeColorManager::shard().appTheme = AppTheme::dark; }
  QString coverName() const { return cell.coverImageView->property("imageName").toString(); }

  QTemporaryDir dir;
  std::unique_ptr<jv::ImageLoader> loader;
  QByteArray stored = cellPng(Qt::red);
  PlaylistCell cell;
};

TEST_F(PlaylistCellTest, FrameAndCoverGeometry) {
  EXPECT_EQ(cell.size(), QSize(84, 84));
  cell.configure(LocalFile{"/m/with.mkv"}, true);
  // isHidden() reads the view's own flag. The tile is never shown in this test, so isVisible()
  // would be false even for a selected tile.
  EXPECT_FALSE(cell.selectedImageView->isHidden());
  EXPECT_EQ(cell.coverImageView->geometry(), QRect(4, 4, 76, 76));
  EXPECT_EQ(cell.selectedImageView->property("imageName"), "playlist_item_selected_dark");
  EXPECT_EQ(coverName(), "stored");
  // Read straight after configure() without running the event loop, so a stored cover must be in
  // place when configure() returns.
  EXPECT_EQ(cell.coverImageView->image().pixelColor(0, 0), QColor(Qt::red));
  cell.configure(LocalFile{"/m/with.mkv"}, false);
  EXPECT_TRUE(cell.selectedImageView->isHidden());
  EXPECT_EQ(cell.coverImageView->geometry(), QRect(0, 0, 84, 84));
  EXPECT_EQ(cell.coverImageView->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(cell.selectedImageView->focusPolicy(), Qt::NoFocus);
}

// A local item without a stored cover shows its placeholder, never the
// picture of the item the tile showed before.
TEST_F(PlaylistCellTest, ReusedTileWithoutStoredCover) {
  cell.configure(LocalFile{"/m/with.mkv"}, false);
  cell.configure(LocalFile{"/m/none.mkv"}, false);
  EXPECT_EQ(coverName(), "playlist_video_placeholder_dark");
  // The name alone would not prove it: the red picture of the first item must be gone from the
  // view too.
  EXPECT_NE(cell.coverImageView->image().pixelColor(0, 0), QColor(Qt::red));
  cell.configure(LocalFile{"/m/none.m4a"}, false);
  EXPECT_EQ(coverName(), "playlist_audio_placeholder_dark");
}

TEST_F(PlaylistCellTest, ARefusedLinkEndsWithTheFailedCover) {
  // Listening for a moment makes the system pick a free port; once closed, a connection to it is
  // refused.
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
  const quint16 port = probe.serverPort();
  probe.close();  // nothing listens there now
  cell.configure(cloudItem("a.mkv", QStringLiteral("http://127.0.0.1:%1/t.png").arg(port)), false);
  // The refusal comes in through the event loop, so the placeholder is still shown here.
  EXPECT_EQ(coverName(), "playlist_video_placeholder_dark");
  ASSERT_TRUE(cellWaitFor([&] { return coverName() == "playlist_video_failed_dark"; }));
  EXPECT_FALSE(cell.coverImageView->image().isNull());
}

// The tile took a stored cover while its cloud cover was still loading: the
// load's end (here, a failure) leaves the stored cover.
TEST_F(PlaylistCellTest, ALoadForAReusedTileDoesNotOverwriteItsNewCover) {
  // Accepts the connection but never answers, which keeps the load running for as long as the test
  // needs.
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
  QTcpSocket* held = nullptr;
  // Once set, further connections are dropped at once, so neither another attempt nor the second
  // load below can hang.
  bool refuseMore = false;
  QObject::connect(&silent, &QTcpServer::newConnection, [&] {
    while (QTcpSocket* s = silent.nextPendingConnection()) {
      if (refuseMore) {
        s->abort();
      } else {
        held = s;
      }
    }
  });
  cell.configure(
      cloudItem("a.mkv", QStringLiteral("http://127.0.0.1:%1/t.png").arg(silent.serverPort())),
      false);
  // Waits until the request has really reached the server; otherwise the tile might be reused
  // before its load had begun.
  ASSERT_TRUE(cellWaitFor([&] { return held != nullptr; }));
  cell.configure(LocalFile{"/m/with.mkv"}, true);
  EXPECT_EQ(coverName(), "stored");
  refuseMore = true;
  held->abort();  // the load ends with an error now
  // A separate owner for the second load, so that it does not replace the one belonging to the
  // tile's view.
  QObject witness;
  bool settled = false;
  // The same link again, from another view, ends after the first did.
  loader->load(&witness, QUrl(QStringLiteral("http://127.0.0.1:%1/t.png").arg(silent.serverPort())),
               QImage(), {}, [&](const QImage&, const QString&) { settled = true; });
  // By the time the second load has ended, the first one's error has been delivered as well.
  // Checking earlier could pass merely because the error was still on its way.
  ASSERT_TRUE(cellWaitFor([&] { return settled; }));
  EXPECT_EQ(coverName(), "stored");
  // Checks the pixels as well as the name, since a late callback could change one without the
  // other.
  EXPECT_EQ(cell.coverImageView->image().pixelColor(0, 0), QColor(Qt::red));
}

TEST_F(PlaylistCellTest, ThemeChangeSwapsTheImageNames) {
  // With neither a link nor a stored cover this cover is purely themed, so both its name and its
  // picture depend on the theme.
  cell.configure(cloudItem("a.mp3", std::nullopt), true);
  EXPECT_EQ(coverName(), "playlist_audio_placeholder_dark");
  EXPECT_EQ(cell.selectedImageView->property("imageName"), "playlist_item_selected_dark");
  const QImage dark = cell.coverImageView->image();
  ThemeColorManager::shard().appTheme = AppTheme::light;
  // Changing the theme does not repaint a tile by itself; the same item has to be configured
  // again.
  cell.configure(cloudItem("a.mp3", std::nullopt), true);
  EXPECT_EQ(coverName(), "playlist_audio_placeholder_light");
  EXPECT_EQ(cell.selectedImageView->property("imageName"), "playlist_item_selected_light");
  EXPECT_NE(cell.coverImageView->image(), dark);
}

}  // namespace
