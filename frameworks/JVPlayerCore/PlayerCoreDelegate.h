// The engine's events as streams. OrbPlayerManager calls the operations
// below; each publishes on its stream and records one diagnostic line
// ("[player]: delegate ...") through Common::report. All streams exist from
// construction on and never complete; values are delivered on the main
// thread, where the manager runs.
//
// Subscribers: the cloud link refresh listens to didOpen and (throttled) to
// refreshVideoControlURL; the other streams are published all the same.
#pragma once

#include <QString>
#include <optional>

#include "JVPlayerCore/PlayerContext.h"
#include "JVPlayerCore/PlayerResult.h"
#include "platform/reactive/Reactive.h"

class OrbPlayerMac;

class PlayerCoreDelegate {
 public:
  PlayerCoreDelegate() = default;
  ~PlayerCoreDelegate();
  PlayerCoreDelegate(const PlayerCoreDelegate&) = delete;
  PlayerCoreDelegate& operator=(const PlayerCoreDelegate&) = delete;

  jv::rx::PublishSubject<double> loading;
  jv::rx::BehaviorRelay<PlayerContext::State> playingState{PlayerContext::State::ready};
  jv::rx::PublishSubject<bool> didOpen;
  jv::rx::PublishSubject<PlayerResult> didFinishPlay;
  jv::rx::PublishSubject<QString> renderSubtitle;
  jv::rx::PublishSubject<jv::rx::Unit> refreshVideoControlURL;
  jv::rx::PublishSubject<jv::rx::Unit> firstFrameRender;

  // Pulses refreshVideoControlURL for message 20001 with an error id from
  // 100 to 199, and for message 20002 with error id 64.
  void playerOnVideoControlMsgID(OrbPlayerMac* player, qint64 msgId, qint64 errorId);
  // playingState takes the state of that number, or ready for a number
  // that is no state.
  void playerOnStateChanged(OrbPlayerMac* player, qint64 newState);
  // Publishes false on didOpen when the open failed.
  void playerOnOpenComplete(OrbPlayerMac* player, bool success);
  void playerOnSeekCompleted(OrbPlayerMac* player, qint64 position);
  void playerOnPlayComplete(OrbPlayerMac* player, const QString& result);
  void playerOnBufferProgress(OrbPlayerMac* player, double progress);
  void onOpenSucceeded(OrbPlayerMac* player);
  void onFirstFrameRender(OrbPlayerMac* player);
  void playerOnShowSubtitle(OrbPlayerMac* player, const std::optional<QString>& text);
};
