/*
 * Calls the engine first and reports afterwards, so each line can carry the result, and failure
 * codes go back to the caller unchanged. Commands and queries get their config id from
 * PlayCommand, which also supplies the text for the report. Releasing the engine is the one
 * operation that is deferred: it is queued and tied to the controller's lifetime.
 */
#include "JVPlayerCore/PlayerCore.h"

#include <QWidget>

#include "JVLogger/GlobalLoggers.h"
#include "JVPublic/Common.h"
#include "platform/MainQueue.h"
#include "platform/orbplayer/OrbLogText.h"

PlayerCore::PlayerCore() : PlayerCore(std::make_unique<OrbPlayerMac>()) {}

// `core` must not be null, since the operations use it without a check.
PlayerCore::PlayerCore(std::unique_ptr<OrbPlayerMac> core) : core_(std::move(core)) {}

PlayerCore::~PlayerCore() { logger().trace(QStringLiteral("~deinit PlayerCore")); }

int PlayerCore::play() {
  const int ret = core_->play();
  Common::report(QStringLiteral("[player core]: play ret: %1").arg(ret));
  return ret;
}

int PlayerCore::pause() {
  const int ret = core_->pause();
  Common::report(QStringLiteral("[player core]: pause ret: %1").arg(ret));
  return ret;
}

int PlayerCore::open(const QString& url, qint64 position) {
  const int ret = core_->open(url);
  Common::report(QStringLiteral("[player core]: open(") + orbRedactLinks(url) +
                 QStringLiteral(" pos:") + QString::number(position) + QStringLiteral(" ret: ") +
                 QString::number(ret));
  return ret;
}

int PlayerCore::close() {
  const int ret = core_->close();
  Common::report(QStringLiteral("[player core]: close ret: %1").arg(ret));
  return ret;
}

int PlayerCore::setPlay(const PlayCommand::Setter& command) {
  const auto [configId, value] = command.keyValuePairs();
  const int ret = core_->setConfig(configId, value);
  // The line uses description() and not `value`, because `value` holds the access token for
  // setVideoControlAccToken.
  Common::report(QStringLiteral("[player core]: setPlayCommand: ") + command.description() +
                 QStringLiteral(", ret: ") + QString::number(ret));
  return ret;
}

QString PlayerCore::getPlay(const PlayCommand::Getter& command) {
  // An engine with no answer and one that answers with an empty text look the same to the caller.
  const QString value = core_->getConfig(command.command()).value_or(QString());
  // An answer can be a link, as for currentURL, so the line gets a redacted copy while the caller
  // receives the full text.
  Common::report(QStringLiteral("[player core]: getPlayCommand: ") + command.caseName() +
                 QStringLiteral(" ret: ") + orbRedactLinks(value));
  return value;
}

void PlayerCore::setPlayView(QWidget* view) {
  core_->setView(view);
  QString description = QStringLiteral("(null)");
  if (view) {
    description = QStringLiteral("%1(%2)").arg(QString::fromLatin1(view->metaObject()->className()),
                                               view->objectName());
  }
  Common::report(QStringLiteral("[player core]: setView ") + description);
}

void PlayerCore::destroy() {
  // The engine belongs to the main thread, so its release runs there too.
  std::weak_ptr<int> alive = lifetime_;
  OrbPlayerMac* engine = core_.get();
  jv::MainQueue::shared().async([alive, engine] {
    if (alive.lock()) engine->destroy();
  });
}
