/*
 * Decodes JSON descriptions of cloud files and subtitles into records. Each decode fills a fresh
 * record through a FieldReader, whose result is that record, or none with the error text. The
 * records nest: an entity decodes its medias, audit and params, and a media its link, so a fault
 * deep down refuses the outermost record.
 */
#include "bridge/Drivespan/DriveFileRecords.h"

namespace jv::bridge {

std::optional<DriveFileLink> DriveFileLink::decode(const Json::Value& object, std::string* error) {
  DriveFileLink r;
  FieldReader in(object);
  in.text("url", r.url);
  in.text("token", r.token);
  in.text("expire", r.expire);
  return in.result(std::move(r), error);
}

std::optional<DriveFileAudit> DriveFileAudit::decode(const Json::Value& object,
                                                     std::string* error) {
  DriveFileAudit r;
  FieldReader in(object);
  in.text("status", r.status);
  in.text("message", r.message);
  in.text("title", r.title);
  return in.result(std::move(r), error);
}

// Both sizes must be JSON integers that fit 64 bits: 720 is taken, while "720", 720.5 and
// 9223372036854775808 refuse the record.
std::optional<DriveFileParams> DriveFileParams::decode(const Json::Value& object,
                                                       std::string* error) {
  DriveFileParams r;
  FieldReader in(object);
  in.integer("height", r.height);
  in.integer("width", r.width);
  return in.result(std::move(r), error);
}

std::optional<DriveFileMedia> DriveFileMedia::decode(const Json::Value& object,
                                                     std::string* error) {
  DriveFileMedia r;
  FieldReader in(object);
  in.text("media_id", r.media_id);
  in.text("media_name", r.media_name);
  // The flags are plain bools, so an absent one would look like false; requiredFlag refuses the
  // media when one is absent or null.
  in.requiredFlag("need_more_quota", r.need_more_quota);
  in.requiredFlag("is_origin", r.is_origin);
  in.text("category", r.category);
  in.record("link", r.link);
  in.requiredFlag("is_visible", r.is_visible);
  in.requiredFlag("is_default", r.is_default);
  in.text("icon_link", r.icon_link);
  return in.result(std::move(r), error);
}

std::optional<DriveFileEntity> DriveFileEntity::decode(const Json::Value& object,
                                                       std::string* error) {
  DriveFileEntity r;
  FieldReader in(object);
  in.text("id", r.id);
  in.text("parent_id", r.parent_id);
  in.text("user_id", r.user_id);
  in.text("name", r.name);
  in.text("mime_type", r.mime_type);
  // The size stays text: "12345" is kept as it came, and a bare 12345 refuses the entity.
  in.text("size", r.size);
  in.text("web_content_link", r.web_content_link);
  in.text("created_time", r.created_time);
  in.text("modified_time", r.modified_time);
  in.text("thumbnail_link", r.thumbnail_link);
  in.text("hash", r.hash);
  // null leaves the list unset and [] gives a present, empty list; one bad element refuses the
  // whole entity.
  in.records("medias", r.medias);
  in.record("audit", r.audit);
  in.record("params", r.params);
  return in.result(std::move(r), error);
}

std::optional<DriveSubtitles> DriveSubtitles::decode(const Json::Value& object,
                                                     std::string* error) {
  DriveSubtitles r;
  FieldReader in(object);
  in.text("id", r.id);
  in.text("name", r.name);
  in.text("parent_id", r.parent_id);
  // The key is "file_hash" here, but "hash" in DriveFileEntity.
  in.text("file_hash", r.file_hash);
  return in.result(std::move(r), error);
}

}  // namespace jv::bridge
