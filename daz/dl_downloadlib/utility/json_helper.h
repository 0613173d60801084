// JSON documents kept in files, and typed reads of JSON members.
//
// Load and Save read and write one JSON document per file, optionally
// wrapped in Base64 as a whole. Save never rewrites the target in place: it
// writes the new text to a fresh temporary file in the same folder, flushes
// it and renames it over the target, so a crash or a full disk leaves either
// the old file or the new one, never a mixture. The files hold task and
// engine state, so a file Save creates is private to the user (0600, umask
// applied); neither call changes the permission bits of anything else.
//
// The getters never throw, whatever the document holds: a member of another
// type than asked, a missing key or a value that is not an object all read
// as the caller's default. Documents often come from other programs or
// remote servers, so no type is assumed.
//
// Everything is static and stateless; any thread may call.
#pragma once

#include <uv.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include <json/value.h>

#include "utility/range_queue.h"

class JsonHelper {
 public:
  // Reads the file at `path` and parses it (comments allowed and kept; blanks
  // after the document are fine). With `base64` the file is Base64 text
  // (missing "=" padding tolerated) wrapping the JSON text. On success
  // returns 0 and replaces `value`; otherwise `value` is left unchanged and
  // the result is 111128 (cannot open; logged), 111142 (size unknown or
  // below 8 bytes), 111026 (no memory), 111132 (short read), 111138 (Base64
  // decoding gave nothing) or 111135 (not JSON). Callers that accept both
  // forms try Base64 first, then plain text. A file larger than `maxBytes`
  // gives 111135 unread.
  static int Load(const std::string& path, Json::Value& value, bool base64,
                  uint64_t maxBytes = UINT64_MAX);
  // The file's text as Load reads it (Base64 decoded with `base64`), not
  // parsed: for readers that walk a large document without building it.
  // The results of Load, and 111135 for a file larger than `maxBytes`.
  static int LoadText(const std::string& path, std::string& text, bool base64,
                      uint64_t maxBytes = UINT64_MAX);

  // Writes `value` as compact one-line JSON (no comments), Base64-encoded as
  // a whole when `base64` is set, and puts it in place of the file at `path`.
  // With `pad`, blanks follow the text: when the old file is longer than the
  // text by 4096 to 32768 bytes, as many as keep the file at its old size,
  // else 16384. Returns 0; 111135 (empty text), 111026 (no memory), 111138
  // (Base64 encoding failed), 111128 (the temporary file cannot be created)
  // or 111133 (writing, flushing or replacing failed). On failure the old
  // file is untouched and no temporary file is left behind.
  static int Save(const std::string& path, const Json::Value& value, bool base64, bool pad);
  // `value` as the compact text Save writes (no comments, no indentation).
  static std::string CompactText(const Json::Value& value);
  // Save for a text its caller has already formatted (files that keep
  // another layout than one compact line), with the same atomic replace.
  // The new text reaches the disk (fsync) before it replaces the old file,
  // unless `sync` is false: for a first document that records nothing a
  // power cut could take from the caller (left unsynced, such a file may be
  // found empty after one; a process killed leaves it whole either way).
  static int SaveText(const std::string& path, const std::string& text, bool base64, bool pad,
                      bool sync = true);
  // SaveText in two halves, for a caller that syncs the temporary elsewhere:
  // WriteTemporary writes the text (encoded and padded as SaveText does) to
  // a fresh temporary beside `path` and leaves it unsynced, its descriptor
  // open in `fd` for the caller to sync and close: 0 with `temp_path` and
  // `fd` set, or SaveText's codes with nothing left behind. PutInPlace then
  // renames the temporary over `path` (the test hook first): 0, or 111133
  // with the temporary removed.
  static int WriteTemporary(const std::string& path, const std::string& text, bool base64, bool pad,
                            std::string& temp_path, int& fd);
  static int PutInPlace(const std::string& temp_path, const std::string& path);
  // Writes the text (encoded and padded as SaveText does) straight into
  // `path` when that is an empty regular file of one name (the placeholder
  // a task makes when it names its file), with no temporary and no rename,
  // unsynced. Only for a document that records nothing a crash could take
  // from the caller: a write cut short leaves a file that loads as missing,
  // which is what the empty file was. Returns 0; 111128 when `path` is not
  // such a file (nothing touched); SaveText's codes when writing failed
  // (the file cut back to empty).
  static int FillEmpty(const std::string& path, const std::string& text, bool base64, bool pad);
  // Removes the temporaries that Save and SaveText left beside `path` when
  // the process died between creating and renaming them (path + "." and
  // six letters or digits, regular files). Call it only while no write of
  // that path is under way. Returns how many were removed.
  static int RemoveLeftTemporaries(const std::string& path);

  // The member `key` of `object` when `object` is an object and the member
  // has the asked type; the default otherwise.
  static std::string GetString(const Json::Value& object, const std::string& key,
                               const std::string& def);
  // GetString, then hex-decoded (StringHelper::FromHex) unless empty; so the
  // default is hex text too.
  static std::string GetHexString(const Json::Value& object, const std::string& key,
                                  const std::string& def);
  // GetString, then URL-decoded (url::UrlDecode) unless empty.
  static std::string GetUrlDecodeString(const Json::Value& object, const std::string& key,
                                        const std::string& def);
  // Integers (or integral numbers) that fit the type; 1.5, "12", true and
  // out-of-range numbers read as the default.
  static int64_t GetInt64(const Json::Value& object, const std::string& key, int64_t def);
  static uint64_t GetUInt64(const Json::Value& object, const std::string& key, uint64_t def);
  // Any JSON number.
  static double GetDouble(const Json::Value& object, const std::string& key, double def);
  // Only JSON true and false; 1 or "true" read as the default.
  static bool GetBool(const Json::Value& object, const std::string& key, bool def);

  // The range set stored under `key` (see range_queue_json.h): false with
  // `out` empty when `object` is not an object or the member is not an array.
  static bool GetRangeQueue(const Json::Value& object, const std::string& key, RangeQueue& out);
  // Appends the range set under `key`; false when it is empty or the member
  // holds something else than an array.
  static bool PutRangeQueue(Json::Value& object, const std::string& key, const RangeQueue& q);

  // Test seam: when set, Save calls it with the temporary file's path once
  // the file is complete and flushed, just before it replaces the target.
  // Lets tests stop the process at the moment a crash would do most harm.
  using BeforeReplaceHook = void (*)(const char* temp_path);
  static void SetBeforeReplaceHookForTest(BeforeReplaceHook hook);
};

namespace ufs {

// Writes `length` bytes at the descriptor's current position in one
// synchronous call. Returns the bytes written (possibly short) or the
// negative libuv error.
int64_t write(uv_file fd, const void* buffer, size_t length);

}  // namespace ufs
