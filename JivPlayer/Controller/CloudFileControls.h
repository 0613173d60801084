// What the main window does for one of the user's cloud files: the
// resolution ("clarity") button and list, the speed button's text, the
// start at the position the host remembered, the play-position reports to
// the host, and the answers to the host's connection and login events.
//
// What is playing is the host-command delegate's current file kind
// (VipPrivilegeManager), read afresh by every operation; an operation that
// needs a cloud file does nothing for none or a local file. The rules are
// plain functions of their inputs so that tests take them as tables; the
// operations that act read the shared delegate and its bridge, which tests
// replace.
//
// GUI thread only.
#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "CastScreen/CastManager.h"
#include "Controller/PlayerEngine.h"
#include "Main/HostTypes.h"

class CloudFileControls {
 public:
  // ---- The current file kind.
  // Records the local file just opened (an origin of 0 or 2) as what plays.
  static void updateLocalCurrentFileKind();

  // ---- The buttons.
  struct ClarityButton {
    QString title;
    bool enabled = false;
  };
  // The resolution button for a file kind: the current media's name (the
  // localised "original" for the original), enabled when the file has at
  // least two medias; "original" and disabled otherwise.
  static ClarityButton clarityButton(const std::optional<FileKind>& kind,
                                     const std::function<QString(const QString&)>& localized);
  // The speed button's text for the engine's speed setting (a percentage
  // as text): "125" gives "1.25x"; text that is no number ("abc", " 5")
  // gives "1.0x".
  static QString speedButtonText(const QString& enginePercent);

  // ---- The resolution list.
  struct ClarityRow {
    QString clarity;
    bool isSelected = false;
    DriveFileMedia media;
  };
  // The visible medias of a cloud file, in order, the current one selected.
  static std::vector<ClarityRow> clarityRows(
      const std::optional<FileKind>& kind, const std::function<QString(const QString&)>& localized);
  // The user chose `media` of `entity`: nothing when it is the media being
  // played (false); otherwise the host is told, the file is played again
  // in that variant (re-cast while casting) and the answer is true.
  static bool chooseMedia(const DriveFileMedia& media, const DriveFileEntity& entity,
                          CastManager* castingTo);

  // ---- The start position.
  // The position the host remembered for the current cloud file, in
  // milliseconds, taken once: the entry is removed whatever it holds, and a
  // value that is not finite or does not fit 64 bits gives none.
  static std::optional<qint64> takeLastPosition();
  // Seeks the engine to it (precisely) and gives it, or none.
  static std::optional<qint64> seekToCloudFileLastPosition(PlayerEngine& engine);

  // ---- Reports to the host.
  // The record for a cloud file at a position and duration in whole
  // seconds; none when the file is not reported (not a video and shorter
  // than 10 minutes).
  static std::optional<DrivePlayRecord> progressRecord(const DriveFileEntity& entity,
                                                       double seconds, double duration);
  // Sends the current cloud file's record (0 and 0 when `finished`).
  static void reportCloudFileProgressEventWithFinish(PlayerEngine& engine, bool finished);

  // ---- The host's events.
  enum class HostEvent { disconnect, logout, login };
  enum class Reaction { nothing, terminate, refresh };
  // `windowAlive`: the main window still exists when the event is handled.
  static Reaction hostReaction(HostEvent event, const std::optional<FileKind>& kind,
                               bool windowAlive);
};
