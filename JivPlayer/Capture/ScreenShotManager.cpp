/*
 * Takes a still of the current video frame with the subtitle snapshot drawn in, encodes it as a
 * JPEG in memory and writes the bytes out as one file. Each failed step returns early, so the
 * notice and the flag reset run only for a file that was written.
 */
#include "Capture/ScreenShotManager.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QTimer>

#include "Capture/CaptureFile.h"

QImage ScreenShotManager::captureVideoFrame(int width, int height) {
  if (width <= 0 || height <= 0) return {};
  const QImage frame = host_.currentFrame(QSize(width, height));
  if (frame.isNull() || frame.width() <= 0 || frame.height() <= 0) return {};
  return subtitle_overlay::draw(frame, host_.subtitles());
}

void ScreenShotManager::screenShotToStaticImage(bool save) {
  const int state = host_.playState();
  if (state == 0 || state == 6) return;
  const QSize size = host_.viewSize();
  const QImage image = captureVideoFrame(size.width(), size.height());
  if (image.isNull() || !save) return;
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "JPEG", 50) || data.isEmpty()) return;
  const std::optional<QString> path = capture_file::writeWhole(data, host_.captureFolder(), host_.now(), "jpg");
  if (!path) {
    host_.trace(QStringLiteral("screenShotToStaticImage write error"));
    return;
  }
  ScreenShotHost* host = &host_;
  const QString saved = *path;
  // Runs on a later turn of the application object's event loop, so the caller returns first. The
  // lambda holds a bare host pointer, so the host must still exist then.
  QTimer::singleShot(0, QCoreApplication::instance(), [host, saved] {
    host->showSaved(saved);
    host->setCaptureFlag(false);
  });
}
