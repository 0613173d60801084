/*
 * Plays a sound file through an mpv handle made for that one playback. play checks the file and
 * starts a detached thread, where playAndWait blocks until mpv reports the end.
 */
#include "ScreenShot/ShutterSound.h"

#include <mpv/client.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <thread>

namespace shutter_sound {

QString resourcePath() {
  const QString path =
      QCoreApplication::applicationDirPath() + QStringLiteral("/screenshot-sound.mp3");
  return QFileInfo(path).isFile() ? path : QString();
}

bool playAndWait(const QString& path, const QString& audioOutput) {
  if (path.isEmpty() || !QFileInfo(path).isFile()) return false;
  mpv_handle* mpv = mpv_create();
  if (!mpv) return false;
  // Options go in before mpv_initialize, since mpv reads some of them, such as config, only while
  // it initializes.
  mpv_set_option_string(mpv, "vo", "null");
  mpv_set_option_string(mpv, "video", "no");
  mpv_set_option_string(mpv, "terminal", "no");
  mpv_set_option_string(mpv, "config", "no");
  if (!audioOutput.isEmpty()) mpv_set_option_string(mpv, "ao", audioOutput.toUtf8().constData());
  bool played = false;
  if (mpv_initialize(mpv) >= 0) {
    const QByteArray file = QFile::encodeName(path);
    const char* command[] = {"loadfile", file.constData(), nullptr};
    if (mpv_command(mpv, command) >= 0) {
      for (;;) {
        mpv_event* event = mpv_wait_event(mpv, -1);
        if (event->event_id == MPV_EVENT_SHUTDOWN) break;
        if (event->event_id == MPV_EVENT_END_FILE) {
          // The end event also comes when loading or decoding fails, so only the EOF reason counts
          // as played.
          played = static_cast<mpv_event_end_file*>(event->data)->reason == MPV_END_FILE_REASON_EOF;
          break;
        }
      }
    }
  }
  mpv_terminate_destroy(mpv);
  return played;
}

bool play(const QString& path, const QString& audioOutput) {
  if (path.isEmpty() || !QFileInfo(path).isFile()) return false;
  // Both strings are captured by value, as the caller's own may be gone before the thread reads
  // them.
  std::thread([path, audioOutput] { playAndWait(path, audioOutput); }).detach();
  return true;
}

}  // namespace shutter_sound
