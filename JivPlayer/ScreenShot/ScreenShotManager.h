// The still screenshot: the frame the player shows, with the visible
// subtitles drawn in, saved as a JPEG file in the Downloads folder, then a
// notice and the shutter sound. Everything it reads comes from its host at
// the moment of the call.
#pragma once

#include <QDateTime>
#include <QImage>
#include <QRectF>
#include <QList>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>

#include "Subtitle/SubtitleOverlay.h"

class QWidget;

class ScreenShotHost {
 public:
  virtual ~ScreenShotHost() = default;
  // The engine's play state; 0 (nothing open) and 6 (stopped) give no still.
  virtual int playState() = 0;
  // The player view's size in points.
  virtual QSize viewSize() = 0;
  // The frame on screen scaled to `size`, rows top-down; null when none.
  virtual QImage currentFrame(QSize size) = 0;
  // The frame on screen at the source's own size, rows top-down, handed to
  // `done` at once or later on the main thread; null when none. By default
  // the frame at the view's size.
  virtual void sourceFrame(std::function<void(QImage)> done) {
    const QSize size = viewSize();
    done(size.isEmpty() ? QImage() : currentFrame(size));
  }
  // The subtitle layer, read as one snapshot.
  virtual subtitle_overlay::Snapshot subtitles() = 0;
  virtual QDateTime now() = 0;
  virtual QString captureFolder() = 0;
  // The saved step: notice and shutter sound for the file at `path`.
  virtual void showSaved(const QString& path) = 0;
  // The engine filter's capture flag.
  virtual void setCaptureFlag(bool on) = 0;
  virtual void trace(const QString& line) = 0;
};

class ScreenShotManager {
 public:
  explicit ScreenShotManager(ScreenShotHost& host) : host_(host) {}

  // Takes the still at the source's size, its subtitles drawn in where the
  // view shows them; with `save` writes it and, once it is on disk, queues
  // the saved step on the main thread. A failed write shows nothing. The
  // frame may come later (the host's sourceFrame).
  void screenShotToStaticImage(bool save);

  // The current frame at width x height with the subtitles drawn in; a null
  // image when there is none.
  QImage captureVideoFrame(int width, int height);

  // Write `images` as an animated GIF / animated PNG of width x height into
  // the capture folder and post "createGIFFinishNotify" with the file's path,
  // or with an empty path when no file could be written whole. They block
  // the calling thread, and post on it.
  void saveGif(const QList<QImage>& images, int width, int height);
  void saveApng(const QList<QImage>& images, int width, int height);

  // The part `rect` of `window` as the window system shows it, that window
  // alone. `rect` is in screen points with its origin at the bottom left of
  // the primary screen; a null image when the window system gives no
  // picture (no window, no screen, nothing of the window in `rect`).
  static QImage captrueImageOnScreen(QWidget* window, const QRectF& rect);

 private:
  void saveAnimated(const QList<QImage>& images, int width, int height, bool gif);
  void saveStill(const QImage& frame);

  ScreenShotHost& host_;
  // The saved step runs later: not after the manager (and its host) went.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
