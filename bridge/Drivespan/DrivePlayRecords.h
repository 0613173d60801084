// Play position, chosen variant and event reports the player sends the
// host, and the enumerations of host events, player states and player
// events. Enumerations travel as JSON integers.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "bridge/Drivespan/RecordCoding.h"

namespace jv::bridge {

struct DrivePlayRecord {
  std::optional<std::string> fileId, file_name;
  std::optional<double> play_seconds, play_duration;

  DrivePlayRecord() = default;
  DrivePlayRecord(std::optional<std::string> fileId, std::optional<std::string> fileName,
                  std::optional<double> playSeconds, std::optional<double> playDuration)
      : fileId(std::move(fileId)),
        file_name(std::move(fileName)),
        play_seconds(playSeconds),
        play_duration(playDuration) {}

  static std::optional<DrivePlayRecord> decode(const Json::Value& object, std::string* error);
  // None when a position is not a finite number: such a record is never sent.
  std::optional<Json::Value> encode() const;
  bool operator==(const DrivePlayRecord&) const = default;
};

struct DriveResolutionInfo {
  std::optional<std::string> fileId, resId;

  DriveResolutionInfo() = default;
  // An empty variant id is left out.
  DriveResolutionInfo(std::string fileId, const std::string& resId);

  static std::optional<DriveResolutionInfo> decode(const Json::Value& object, std::string* error);
  std::optional<Json::Value> encode() const;
  bool operator==(const DriveResolutionInfo&) const = default;
};

struct DriveNimbraInfo {
  std::optional<std::string> eventId, attribute;
  std::optional<std::map<std::string, std::string>> extData;

  static std::optional<DriveNimbraInfo> decode(const Json::Value& object, std::string* error);
  std::optional<Json::Value> encode() const;
  bool operator==(const DriveNimbraInfo&) const = default;
};

enum class DriveEventType : int {
  unknown = 0,
  login = 1,
  logout = 2,
  close = 3,
  changeLanguage = 4,
  changeTheme = 5,
  playerLogOpen = 6,
  playerLogClose = 7,
};
std::optional<DriveEventType> driveEventTypeFrom(long long raw);
// The type of an "onDriveEvent": "type" when it is a whole number in the
// table, else unknown.
DriveEventType driveEventTypeOf(const Json::Value& params);

enum class PlayerStateType : int {
  read = 0,
  opening = 1,
  pausing = 2,
  paused = 3,
  playing = 4,
  play = 5,
  closing = 6,
  error = 100,
};
std::optional<PlayerStateType> playerStateTypeFrom(long long raw);

enum class PlayerEventType : int { close = 0, open = 1 };
std::optional<PlayerEventType> playerEventTypeFrom(long long raw);

// A single JSON integer in the enumeration's table, else none.
std::optional<PlayerStateType> decodePlayerStateType(const Json::Value& value);
std::optional<PlayerEventType> decodePlayerEventType(const Json::Value& value);

}  // namespace jv::bridge
