// An X server of a test's own, on a display it picks itself, for the tests
// that run the real player in a window.
#pragma once

#include <QImage>
#include <QProcess>
#include <QString>

class VirtualDisplay {
 public:
  VirtualDisplay() {
    server_.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x720x24", "-nolisten", "tcp"});
    if (server_.waitForReadyRead(10000))
      display_ = ":" + QString::fromLatin1(server_.readLine()).trimmed();
  }
  ~VirtualDisplay() {
    server_.terminate();
    server_.waitForFinished(5000);
  }
  const QString& display() const { return display_; }
  // The whole screen, grabbed with ffmpeg's X11 capture.
  QImage grab(const QString& path) const {
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-loglevel", "error", "-y", "-f", "x11grab", "-video_size", "1280x720",
                            "-i", display_, "-frames:v", "1", path});
    ffmpeg.waitForFinished(20000);
    return QImage(path);
  }

 private:
  QProcess server_;
  QString display_;
};
