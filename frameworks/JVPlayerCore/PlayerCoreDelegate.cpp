/*
 * Turns the engine's callbacks into stream values and report lines. The outcome of an open arrives
 * through two callbacks: a failure through the completion callback, a success through
 * onOpenSucceeded, and both end in didOpen. playingState keeps its latest value for late
 * subscribers, while the other streams are publish subjects and do not replay.
 */
#include "JVPlayerCore/PlayerCoreDelegate.h"

#include "JVLogger/GlobalLoggers.h"
#include "JVPublic/Common.h"

PlayerCoreDelegate::~PlayerCoreDelegate() {
  logger().trace(QStringLiteral("~deinit PlayerCoreDelegate"));
}

void PlayerCoreDelegate::playerOnVideoControlMsgID(OrbPlayerMac*, qint64 msgId, qint64 errorId) {
  Common::report(QStringLiteral("[player]: delegate onVideoControlOriginError: ") +
                 QString::number(errorId) + QStringLiteral(" msgId: ") + QString::number(msgId));
  // An error id counts only together with its own message: 150 pulses under 20001 but not under
  // 20002, and 64 the other way round.
  const bool linkFailed = msgId == 20001 && errorId >= 100 && errorId <= 199;
  const bool resourceLost = msgId == 20002 && errorId == 64;
  if (linkFailed || resourceLost) refreshVideoControlURL.onNext(jv::rx::Unit{});
}

void PlayerCoreDelegate::playerOnStateChanged(OrbPlayerMac*, qint64 newState) {
  // The relay is updated before the report, which reads the state back from it. An unknown number
  // such as 9 is therefore logged as "ready", not as 9.
  playingState.accept(PlayerContext::state(newState).value_or(PlayerContext::State::ready));
  Common::report(QStringLiteral("[player]: delegate onStateChanged: ") +
                 PlayerContext::caseName(playingState.value()));
}

void PlayerCoreDelegate::playerOnOpenComplete(OrbPlayerMac*, bool success) {
  Common::report(QStringLiteral("[player]: delegate onOpenComplete: ") +
                 (success ? QStringLiteral("true") : QStringLiteral("false")));
  // Success is left to onOpenSucceeded; publishing true here as well would give subscribers two
  // values when the engine sends both callbacks.
  if (!success) didOpen.onNext(false);
}

void PlayerCoreDelegate::playerOnSeekCompleted(OrbPlayerMac*, qint64 position) {
  Common::report(QStringLiteral("[player]: delegate onSeekCompleted: ") +
                 QString::number(position));
}

void PlayerCoreDelegate::playerOnPlayComplete(OrbPlayerMac*, const QString& text) {
  const PlayerResult result(text);
  didFinishPlay.onNext(result);
  QString name = result.caseName();
  // Only an abnormal result adds its text to the line; other results are logged by case name
  // alone.
  if (result.kind() == PlayerResult::Case::abnormal) {
    name += QStringLiteral("(\"") + result.text() + QStringLiteral("\")");
  }
  Common::report(QStringLiteral("[player]: delegate onPlayComplete: ") + name);
}

void PlayerCoreDelegate::playerOnBufferProgress(OrbPlayerMac*, double progress) {
  loading.onNext(progress);
}

void PlayerCoreDelegate::onOpenSucceeded(OrbPlayerMac*) {
  Common::report(QStringLiteral("[player]: delegate onOpenSucceeded"));
  didOpen.onNext(true);
}

void PlayerCoreDelegate::onFirstFrameRender(OrbPlayerMac*) {
  firstFrameRender.onNext(jv::rx::Unit{});
  Common::report(QStringLiteral("[player]: delegate onFirstFrameRender"));
}

void PlayerCoreDelegate::playerOnShowSubtitle(OrbPlayerMac*, const std::optional<QString>& text) {
  // None is published as the empty text, so subscribers need not handle an optional. It leaves no
  // report line.
  if (!text) {
    renderSubtitle.onNext(QString());
    return;
  }
  renderSubtitle.onNext(*text);
  Common::report(QStringLiteral("[player]: delegate onShowSubtitle: ") + *text);
}
