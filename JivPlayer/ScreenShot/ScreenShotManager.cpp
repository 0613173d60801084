/*
 * Takes the picture the player shows, draws the subtitles into it and hands it back or writes it
 * as a JPEG; it also saves animated images and grabs an area of a window. Frames, subtitles, clock
 * and folder come from the host. A still goes from the host's frame callback through the subtitle
 * drawing to the file, and its notice follows from the event loop. Steps that may run later check
 * a weak copy of alive_ first.
 */
#include "ScreenShot/ScreenShotManager.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QTimer>

#include "ScreenShot/AnimatedImageWriter.h"
#include "ScreenShot/CaptureFile.h"
#include "Main/ShellNotifications.h"
#include "platform/NotificationCenter.h"
#include "JVPlayerCore/PlayerContext.h"

QImage ScreenShotManager::captrueImageOnScreen(QWidget* window, const QRectF& rect) {
  QWidget* top = window ? window->window() : nullptr;
  QScreen* primary = QGuiApplication::primaryScreen();
  if (!top || !primary || rect.isEmpty()) return {};
  // The window system counts from the top left of the primary screen.
  const qreal height = primary->geometry().height();
  // With a primary screen 1080 high, a rect at y 200 and 50 high starts 1080 - 200 - 50 = 830 from
  // the top. Fractional edges are rounded outward, so no part of the rect is lost.
  const QRect area =
      QRectF(rect.x(), height - rect.y() - rect.height(), rect.width(), rect.height())
          .toAlignedRect();
  // Asked of the window itself, in its own coordinates.
  const QPoint origin = top->mapToGlobal(QPoint(0, 0));
  const QRect inWindow = area.translated(-origin).intersected(top->rect());
  if (inWindow.isEmpty()) return {};
  QScreen* screen = top->screen() ? top->screen() : primary;
  const QPixmap picture = screen->grabWindow(top->winId(), inWindow.x(), inWindow.y(),
                                             inWindow.width(), inWindow.height());
  return picture.isNull() ? QImage() : picture.toImage();
}

QImage ScreenShotManager::captureVideoFrame(int width, int height) {
  if (width <= 0 || height <= 0) return {};
  const QImage frame = host_.currentFrame(QSize(width, height));
  if (frame.isNull() || frame.width() <= 0 || frame.height() <= 0) return {};
  return subtitle_overlay::draw(frame, host_.subtitles());
}

namespace {

// The subtitles' places are in the view's points, for a picture as high as
// the view shows it; a frame of another height takes them scaled.
subtitle_overlay::Snapshot scaledTo(subtitle_overlay::Snapshot s, int frameHeight) {
  if (s.viewHeight <= 0 || frameHeight <= 0) return s;
  // A view 540 high and a frame 1080 high give 2, so a bottomY of 100 becomes 200. The snapshot is
  // a copy; the host's own is untouched.
  const double k = frameHeight / s.viewHeight;
  s.bottomY *= k;
  s.viewHeight = frameHeight;
  return s;
}

}  // namespace

void ScreenShotManager::screenShotToStaticImage(bool save) {
  const int state = host_.playState();
  if (state == PlayerContext::State::ready || state == PlayerContext::State::closing) return;
  std::weak_ptr<int> alive = alive_;
  // The frame may arrive after the manager is gone, so the token is tested before anything reached
  // through `this`. The subtitles are read when the frame arrives, not when the still was asked
  // for.
  host_.sourceFrame([this, alive, save](QImage frame) {
    if (!alive.lock() || frame.isNull() || frame.width() <= 0 || frame.height() <= 0) return;
    const QImage image = subtitle_overlay::draw(frame, scaledTo(host_.subtitles(), frame.height()));
    if (save) saveStill(image);
  });
}

void ScreenShotManager::saveStill(const QImage& image) {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  // Encoding goes to memory first, so a picture that can't be encoded leaves no file behind.
  if (!image.save(&buffer, "JPEG", 50) || data.isEmpty()) return;
  const std::optional<QString> path =
      capture_file::writeWhole(data, host_.captureFolder(), host_.now(), "jpg");
  if (!path) {
    host_.trace(QStringLiteral("screenShotToStaticImage write error"));
    return;
  }
  // The queued step captures the host and not the manager, and touches it only while the manager's
  // token lives.
  ScreenShotHost* host = &host_;
  const QString saved = *path;
  std::weak_ptr<int> alive = alive_;
  QTimer::singleShot(0, QCoreApplication::instance(), [host, saved, alive] {
    if (!alive.lock()) return;
    host->showSaved(saved);
    host->setCaptureFlag(false);
  });
}

void ScreenShotManager::saveAnimated(const QList<QImage>& images, int width, int height, bool gif) {
  const std::optional<QString> path = animated_image::save(
      images, width, height, gif ? animated_image::Kind::gif : animated_image::Kind::apng,
      host_.captureFolder(), host_.now());
  // A failure is traced but does not return: the post below still runs.
  if (!path)
    host_.trace(gif ? QStringLiteral("saveGif write error")
                    : QStringLiteral("saveApng write error"));
  // Observers take an empty path as a make that produced nothing.
  jv::NotificationCenter::defaultCenter().post(
      QString::fromLatin1(ShellNotifications::createGifFinish), path.value_or(QString()));
}

void ScreenShotManager::saveGif(const QList<QImage>& images, int width, int height) {
  saveAnimated(images, width, height, true);
}

void ScreenShotManager::saveApng(const QList<QImage>& images, int width, int height) {
  saveAnimated(images, width, height, false);
}
