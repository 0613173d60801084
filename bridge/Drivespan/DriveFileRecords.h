// A cloud file as the host describes it, its playable variants with their
// links, audit state and picture size; and a subtitle file in the cloud.
// The player only decodes these. The four flags of a media are required.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bridge/Drivespan/RecordCoding.h"

namespace jv::bridge {

struct DriveFileLink {
  std::optional<std::string> url, token, expire;
  static std::optional<DriveFileLink> decode(const Json::Value& object, std::string* error);
  bool operator==(const DriveFileLink&) const = default;
};

struct DriveFileAudit {
  std::optional<std::string> status, message, title;
  static std::optional<DriveFileAudit> decode(const Json::Value& object, std::string* error);
  bool operator==(const DriveFileAudit&) const = default;
};

struct DriveFileParams {
  std::optional<std::int64_t> height, width;
  static std::optional<DriveFileParams> decode(const Json::Value& object, std::string* error);
  bool operator==(const DriveFileParams&) const = default;
};

struct DriveFileMedia {
  std::optional<std::string> media_id, media_name;
  bool need_more_quota = false;
  bool is_origin = false;
  std::optional<std::string> category;
  std::optional<DriveFileLink> link;
  bool is_visible = false;
  bool is_default = false;
  std::optional<std::string> icon_link;

  static std::optional<DriveFileMedia> decode(const Json::Value& object, std::string* error);
  bool operator==(const DriveFileMedia&) const = default;
};

struct DriveFileEntity {
  std::optional<std::string> id, parent_id, user_id, name, mime_type, size, web_content_link,
      created_time, modified_time, thumbnail_link, hash;
  std::optional<std::vector<DriveFileMedia>> medias;
  std::optional<DriveFileAudit> audit;
  std::optional<DriveFileParams> params;

  static std::optional<DriveFileEntity> decode(const Json::Value& object, std::string* error);
  bool operator==(const DriveFileEntity&) const = default;

  // Media choice by the user's resolution preference (see ResolutionRatio.h).
  std::optional<DriveFileMedia> preferredMedia(const std::string& preference) const;
  std::optional<DriveFileMedia> media(const std::optional<std::string>& mediaId) const;
};

struct DriveSubtitles {
  std::optional<std::string> id, name, parent_id, file_hash;
  static std::optional<DriveSubtitles> decode(const Json::Value& object, std::string* error);
  bool operator==(const DriveSubtitles&) const = default;
};

}  // namespace jv::bridge
