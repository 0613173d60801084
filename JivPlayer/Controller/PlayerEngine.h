// What the main window's play state machine asks of the playback engine:
// the player core's calls that the open chain, the engine events and the
// play controls use. The application's engine is the player core's shared
// manager (OrbPlayerEngine); tests hand in a fake that records the calls and
// fires the status operations itself.
//
// Main thread only, like the player core.
#pragma once

#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include "Controller/OpenFailure.h"

#include "JVPlayerCore/orbPlayerStatusDelegate.h"
#include "platform/orbplayer/OrbConfigId.h"

class QWidget;

class PlayerEngine {
 public:
  virtual ~PlayerEngine() = default;
  virtual void setPlayerDelegate(const std::shared_ptr<orbPlayerStatusDelegate>& receiver) = 0;
  virtual void setView(QWidget* view) = 0;
  virtual int open(const QString& url, bool usingVod) = 0;
  virtual int close() = 0;
  virtual int play() = 0;
  virtual int pause() = 0;
  virtual int setPosition(qint64 positionMs, bool isPrecise) = 0;
  virtual int setConfig(qint64 configId, const QString& value) = 0;
  // "" when the engine has no value.
  virtual QString getConfig(qint64 configId) = 0;
  int setConfig(OrbConfigId id, const QString& value) {
    return setConfig(orbConfigNumber(id), value);
  }
  QString getConfig(OrbConfigId id) { return getConfig(orbConfigNumber(id)); }
  virtual qint64 state() = 0;
  virtual qint64 duration() = 0;
  virtual qint64 position() = 0;
  virtual int videoWidth() = 0;
  virtual int videoHeight() = 0;
  virtual void setLogLevel(int level) = 0;
  virtual int logLevel() = 0;
  virtual void removeAllFilter() = 0;
  // The subtitle cover on the picture: logo removal over [left, right, top,
  // bottom] fractions (vertical ones from the top), removed as engine
  // filter 5; a blur of `radius` over such an area, and its removal.
  virtual void delLogo(const QList<double>& /*fractions*/) {}
  virtual void removeFilter(int /*filterId*/) {}
  virtual void blurArea(const QList<double>& /*fractions*/, int /*radius*/) {}
  virtual void removeBlur() {}
  // libmpv's error code for the last media that could not be opened (0: it
  // opened, or the engine does not say).
  virtual int lastOpenError() { return 0; }
  // The last media was a network video that ended before any of its
  // picture was shown, its server not allowing seeking: it was never
  // played, whatever its end says.
  virtual bool lastEndedUnplayedUnseekable() { return false; }
  // A media the engine is not to be asked to open at all (it would take a
  // folder for a playlist of its files); none: open it.
  virtual std::optional<OpenFailure> refuseOpen(const QString&) { return std::nullopt; }
  // The open media is a live stream: it has no position to seek to.
  virtual bool isLiveStream() { return false; }
  // While held, the engine's notices wait in the engine, its state stays
  // where it was and the media goes on opening; released, they come in
  // their order (a media opened before its window could hear of it).
  virtual void holdNotices(bool /*held*/) {}
  // The folder of the engine's own log.
  virtual void setLogFolder(const QString& /*folder*/) {}
};

// The player core's shared manager as the engine.
class OrbPlayerEngine : public PlayerEngine {
 public:
  void setPlayerDelegate(const std::shared_ptr<orbPlayerStatusDelegate>& receiver) override;
  void setView(QWidget* view) override;
  int open(const QString& url, bool usingVod) override;
  int close() override;
  int play() override;
  int pause() override;
  int setPosition(qint64 positionMs, bool isPrecise) override;
  using PlayerEngine::getConfig;
  using PlayerEngine::setConfig;
  int setConfig(qint64 configId, const QString& value) override;
  QString getConfig(qint64 configId) override;
  qint64 state() override;
  qint64 duration() override;
  qint64 position() override;
  int videoWidth() override;
  int videoHeight() override;
  void setLogLevel(int level) override;
  int logLevel() override;
  void removeAllFilter() override;
  void delLogo(const QList<double>& fractions) override;
  void removeFilter(int filterId) override;
  void blurArea(const QList<double>& fractions, int radius) override;
  void removeBlur() override;
  int lastOpenError() override;
  bool lastEndedUnplayedUnseekable() override;
  std::optional<OpenFailure> refuseOpen(const QString& url) override;
  bool isLiveStream() override;
  void holdNotices(bool held) override;
  void setLogFolder(const QString& folder) override;
};
