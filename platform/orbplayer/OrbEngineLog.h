// The engine's own log file: what libmpv (and FFmpeg below it) says, one
// line per message, appended to "<folder>/orbplayer.log" from a serial queue
// so the engine's thread never waits for the disk. Links in the messages
// lose their query and credentials before they are written.
#pragma once

#include <QString>
#include <memory>

#include "platform/DispatchQueue.h"

class OrbEngineLog {
 public:
  static constexpr const char* kFileName = "orbplayer.log";

  // Creates the folder when missing. The file is opened at the first line.
  explicit OrbEngineLog(QString folder);
  ~OrbEngineLog();

  QString filePath() const { return path_; }
  // prefix: libmpv's module ("cplayer", "ffmpeg/demuxer"), level: its level.
  void write(const QString& prefix, const QString& level, const QString& text);
  // Waits until every line queued so far is written.
  void flush();

  // The text of one line, without its line feed.
  static QString lineFor(const QString& prefix, const QString& level, const QString& text);

 private:
  QString path_;
  std::unique_ptr<jv::SerialQueue> queue_;
};
