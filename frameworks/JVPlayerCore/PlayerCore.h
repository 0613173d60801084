// The controller that owns the engine instance and runs named commands and
// queries on it. Every operation passes the engine's answer through and
// records one diagnostic line ("[player core]: ...") through
// Common::report. Operations run on the caller's thread, which must be the
// engine's (the main thread).
#pragma once

#include <QString>
#include <memory>

#include "JVPlayerCore/PlayCommand.h"
#include "platform/orbplayer/OrbPlayerMac.h"

class QWidget;

class PlayerCore {
 public:
  // Creates a new engine.
  PlayerCore();
  // Takes `core` as its engine (tests hand in a fake).
  explicit PlayerCore(std::unique_ptr<OrbPlayerMac> core);
  ~PlayerCore();
  PlayerCore(const PlayerCore&) = delete;
  PlayerCore& operator=(const PlayerCore&) = delete;

  OrbPlayerMac& core() const { return *core_; }

  int play();
  int pause();
  // The position only goes into the diagnostic line: the engine opens the
  // media at its own start position. The URL is written without its query.
  int open(const QString& url, qint64 position);
  int close();
  int setPlay(const PlayCommand::Setter& command);
  // The empty text when the engine has no answer.
  QString getPlay(const PlayCommand::Getter& command);
  void setPlayView(QWidget* view);
  // Asks the engine to release itself soon, on the main queue, unless this
  // controller has ended by then. Returns at once.
  void destroy();

 private:
  std::unique_ptr<OrbPlayerMac> core_;
  // Lives exactly as long as this controller: a deferred destroy holds it
  // weakly to learn whether the controller still exists.
  std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};
