/*
 * Builds small PNG and GIF files byte by byte and checks the frame count and the verdict that the
 * structure walk gives for each. The sizes and lengths they state need not match their data, so a
 * few dozen bytes can claim a huge canvas. Files that must be refused are also written to disk and
 * opened through ApngImage, which has to return nothing. A second test runs real output of the
 * writer through the same walk.
 */
#include "ScreenShot/AnimatedImageBounds.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <QFile>
#include <QTemporaryDir>

#include "ScreenShot/AnimatedImageWriter.h"
#include "ScreenShot/ApngImage.h"

namespace {

namespace bounds = animated_image_bounds;

QByteArray be32(uint32_t v) {
  QByteArray out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = char(v >> (24 - 8 * i));
  return out;
}

// The cast to char keeps the low byte of each part: 65535 gives FF FF and 64 gives 40 00.
QByteArray le16(uint32_t v) { return QByteArray(1, char(v & 0xFF)) + char(v >> 8); }

// A PNG chunk; `length` other than -1 states a length the data does not have.
QByteArray chunk(const QByteArray& type, const QByteArray& data, int64_t length = -1) {
  // The CRC covers the type and the data but not the length, so it stays correct even when the
  // stated length does not fit the data.
  const QByteArray body = type + data;
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()));
  return be32(length < 0 ? uint32_t(data.size()) : uint32_t(length)) + body + be32(uint32_t(crc));
}

QByteArray png(uint32_t w, uint32_t h, const QByteArray& chunks) {
  // The explicit count of 5 is needed because the literal holds zero bytes, at which a plain C
  // string would end.
  const QByteArray header = be32(w) + be32(h) + QByteArray("\x08\x06\x00\x00\x00", 5);
  return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunks;
}

QByteArray frameControl(uint32_t w, uint32_t h) {
  return chunk("fcTL", be32(0) + be32(w) + be32(h) + QByteArray(14, '\0'));
}

QByteArray gif(uint32_t w, uint32_t h, int frames, uint32_t fw = 1, uint32_t fh = 1) {
  // 13 bytes come before the frames and each frame takes 15. Three frames cut to 40 bytes
  // therefore keep the second frame's descriptor (bytes 28 to 37) but not all of its data, and
  // that frame is still expected to count.
  QByteArray out = "GIF89a" + le16(w) + le16(h) + QByteArray("\x00\x00\x00", 3);
  for (int i = 0; i < frames; ++i) {
    out += QByteArray("\x2c", 1) + le16(0) + le16(0) + le16(fw) + le16(fh) + QByteArray(1, '\0');
    out += QByteArray("\x02\x02\x44\x01\x00", 5);  // code size, one sub-block, terminator
  }
  return out + ";";
}

TEST(AnimatedImageBounds, ShapesAndRefusals) {
  // Four zero bytes are no real image stream. That is enough here, because the cases expected to
  // be allowed are only walked, not decoded.
  const QByteArray idat = chunk("IDAT", QByteArray(4, '\0'));
  struct Case {
    const char* name;
    QByteArray bytes;
    bool isGif;
    int frames;
    bool allowed;
  } cases[] = {
      {"a still PNG", png(64, 36, idat + chunk("IEND", {})), false, 1, true},
      {"three frames",
       png(64, 36,
           chunk("acTL", be32(3) + be32(0)) + frameControl(64, 36) + idat + frameControl(8, 8) +
               frameControl(8, 8) + chunk("IEND", {})),
       false, 3, true},
      // The small file that once asked FFmpeg for almost two gigabytes.
      {"a chunk longer than the file",
       png(64, 36, chunk("acTL", be32(1) + be32(0)) + chunk("tEXt", "x", 0x7FFFFFF0)), false, 0,
       false},
      {"a canvas of 65535 x 65535", png(65535, 65535, idat), false, 1, false},
      // Sizes whose product does not fit 63 bits.
      {"a canvas of 0xC3C3C3C3 squared", png(0xC3C3C3C3u, 0xC3C3C3C3u, idat), false, 1, false},
      {"a frame of 0xFFFFFFFF squared", png(64, 36, frameControl(0xFFFFFFFFu, 0xFFFFFFFFu) + idat),
       false, 1, false},
      {"a frame larger than the bounds", png(64, 36, frameControl(8192, 8192) + idat), false, 1,
       false},
      {"no image data", png(64, 36, chunk("IEND", {})), false, 0, false},
      {"frames beyond the total",
       [&] {
         QByteArray frames;
         // Each frame is exactly kMaxFramePixels, so only the sum is too large: 9 x 16777216 is
         // 150994944, above the 134217728 of kMaxTotalPixels, which eight frames would just reach.
         for (int i = 0; i < 9; ++i) frames += frameControl(4096, 4096);
         return png(4096, 4096, frames + idat);
       }(),
       false, 9, false},
      {"a GIF", gif(64, 36, 2), true, 2, true},
      {"a GIF canvas of 65535 x 65535", gif(65535, 65535, 1), true, 1, false},
      {"a GIF frame beyond its canvas", gif(16, 16, 1, 65535, 65535), true, 1, false},
      {"more GIF frames than kept", gif(1, 1, bounds::kMaxFrames + 1), true, bounds::kMaxFrames + 1,
       false},
      {"a GIF cut short keeps its frames", gif(8, 8, 3).left(40), true, 2, true},
      {"a GIF header alone", QByteArray("GIF89a"), true, 0, false},
  };
  for (const Case& c : cases) {
    const bounds::Shape shape = c.isGif ? bounds::gifShape(c.bytes) : bounds::pngShape(c.bytes);
    EXPECT_EQ(shape.frames, c.frames) << c.name;
    EXPECT_EQ(bounds::allowed(shape), c.allowed) << c.name;
    if (!c.allowed) {
      // Refused before FFmpeg reads a byte of it.
      QTemporaryDir dir;
      // The name has no extension; ApngImage::open tells the format from the leading bytes.
      QFile file(dir.filePath("a"));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(c.bytes);
      file.close();
      EXPECT_FALSE(ApngImage::open(file.fileName(), 1, 1)) << c.name;
    }
  }
}

TEST(AnimatedImageBounds, TheWritersFilesAreWithinThem) {
  QTemporaryDir dir;
  QList<QImage> frames;
  for (int i = 0; i < 4; ++i) {
    QImage image(64, 36, QImage::Format_RGB32);
    // Alternating black and white makes each frame differ from the one before over its whole area.
    image.fill(i % 2 ? Qt::white : Qt::black);
    frames << image;
  }
  for (auto kind : {animated_image::Kind::gif, animated_image::Kind::apng}) {
    const QString path = dir.filePath("a." + animated_image::extension(kind));
    ASSERT_TRUE(animated_image::encode(frames, 64, 36, kind, path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const bounds::Shape shape =
        kind == animated_image::Kind::gif ? bounds::gifShape(bytes) : bounds::pngShape(bytes);
    EXPECT_EQ(shape.frames, 4);
    EXPECT_EQ(shape.framePixels, 64 * 36);
    EXPECT_TRUE(bounds::allowed(shape));
  }
}

}  // namespace
