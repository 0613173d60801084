/*
 * Converts play positions, variant choices and event reports to and from JSON, and checks raw
 * numbers against the enumeration tables. The encoders return what FieldWriter::finish gives,
 * which is none when a number is not finite. The functions that take JSON first make sure of an
 * integer that fits 64 bits, then leave the table check to the functions that take a raw number.
 */
#include "bridge/Drivespan/DrivePlayRecords.h"

namespace jv::bridge {

std::optional<DrivePlayRecord> DrivePlayRecord::decode(const Json::Value& object,
                                                       std::string* error) {
  DrivePlayRecord r;
  FieldReader in(object);
  in.text("fileId", r.fileId);
  in.text("file_name", r.file_name);
  // Whole and fractional numbers both decode, 125 as well as 125.5; the text "125" refuses the
  // record.
  in.number("play_seconds", r.play_seconds);
  in.number("play_duration", r.play_duration);
  return in.result(std::move(r), error);
}

std::optional<Json::Value> DrivePlayRecord::encode() const {
  FieldWriter out;
  out.text("fileId", fileId);
  out.text("file_name", file_name);
  // NaN or infinity in either number costs the whole record: finish then gives none, not an object
  // without that key.
  out.number("play_seconds", play_seconds);
  out.number("play_duration", play_duration);
  return out.finish();
}

DriveResolutionInfo::DriveResolutionInfo(std::string fileId, const std::string& resId)
    : fileId(std::move(fileId)) {
  // The parameter hides the member, hence this->. With "" the member stays unset, and encode
  // writes no "resId" key.
  if (!resId.empty()) this->resId = resId;
}

std::optional<DriveResolutionInfo> DriveResolutionInfo::decode(const Json::Value& object,
                                                               std::string* error) {
  DriveResolutionInfo r;
  FieldReader in(object);
  in.text("fileId", r.fileId);
  in.text("resId", r.resId);
  return in.result(std::move(r), error);
}

std::optional<Json::Value> DriveResolutionInfo::encode() const {
  FieldWriter out;
  out.text("fileId", fileId);
  out.text("resId", resId);
  return out.finish();
}

std::optional<DriveNimbraInfo> DriveNimbraInfo::decode(const Json::Value& object,
                                                       std::string* error) {
  DriveNimbraInfo r;
  FieldReader in(object);
  in.text("eventId", r.eventId);
  in.text("attribute", r.attribute);
  // The values must be text: {"a":1} refuses the record.
  in.textMap("extData", r.extData);
  return in.result(std::move(r), error);
}

std::optional<Json::Value> DriveNimbraInfo::encode() const {
  FieldWriter out;
  out.text("eventId", eventId);
  out.text("attribute", attribute);
  // An empty map is still written, as "extData":{}; an unset one leaves no key.
  out.textMap("extData", extData);
  return out.finish();
}

// The table runs from 0 to 7 without a gap. A new enumerator must move the upper bound too, or its
// number gives none.
std::optional<DriveEventType> driveEventTypeFrom(long long raw) {
  if (raw < 0 || raw > 7) return std::nullopt;
  return static_cast<DriveEventType>(raw);
}

DriveEventType driveEventTypeOf(const Json::Value& params) {
  // JsonCpp's operator[] with a key fails on arrays, strings and numbers, so these are turned away
  // first. On an object without "type" it gives null, which ends as unknown below.
  if (!params.isObject()) return DriveEventType::unknown;
  const Json::Value& type = params["type"];
  // JsonCpp's isInt64 also accepts a real such as 4.0, so isJsonInteger is needed to refuse it;
  // isInt64 then keeps asInt64 from failing on a number out of range.
  if (!isJsonInteger(type) || !type.isInt64()) return DriveEventType::unknown;
  return driveEventTypeFrom(type.asInt64()).value_or(DriveEventType::unknown);
}

std::optional<PlayerStateType> playerStateTypeFrom(long long raw) {
  // 7 to 99 lie in a gap of the table; a cast alone would make states of them that no enumerator
  // names.
  if ((raw >= 0 && raw <= 6) || raw == 100) return static_cast<PlayerStateType>(raw);
  return std::nullopt;
}

std::optional<PlayerEventType> playerEventTypeFrom(long long raw) {
  if (raw == 0 || raw == 1) return static_cast<PlayerEventType>(raw);
  return std::nullopt;
}

// Unlike driveEventTypeOf, this has no fallback state: 4 gives playing, while 4.0 and 7 give none.
std::optional<PlayerStateType> decodePlayerStateType(const Json::Value& value) {
  if (!isJsonInteger(value) || !value.isInt64()) return std::nullopt;
  return playerStateTypeFrom(value.asInt64());
}

std::optional<PlayerEventType> decodePlayerEventType(const Json::Value& value) {
  if (!isJsonInteger(value) || !value.isInt64()) return std::nullopt;
  return playerEventTypeFrom(value.asInt64());
}

}  // namespace jv::bridge
