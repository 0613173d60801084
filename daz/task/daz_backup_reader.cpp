/*
 * Feeds the text through a streaming JSON parser whose events drive a small state machine. A stack
 * of frames tells what each open object or array belongs to, and the last key seen tells where a
 * value goes. Values are gathered in one current record and one current sub-task; closing a
 * sub-task appends it to the record, and closing a record passes it to the callback. A handler
 * method that returns false ends the parse, and two flags let Read tell the reason afterwards.
 */
#include "task/daz_backup_reader.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "utility/json_text.h"

namespace {

// The members of a record and of a group sub-task that the import reads.
bool IsImportField(const char* key, size_t length) {
  // "group_subtask" is missing here on purpose of the walk: records handle it by name, and inside
  // a sub-task it is ignored, so groups do not nest.
  static const char* const kFields[] = {"parent_path", "task_type",     "url",     "name",
                                        "file_size",   "download_size", "gcid",    "cid",
                                        "status",      "from_type",     "selected"};
  for (const char* f : kFields) {
    if (std::strlen(f) == length && std::memcmp(f, key, length) == 0) return true;
  }
  return false;
}

bool KeyIs(const std::string& key, const char* name) { return key == name; }

// What the value being read belongs to.
enum class Frame { kRoot, kRecords, kRecord, kSubs, kSub, kSkip };

class Handler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Handler> {
 public:
  Handler(size_t maxTasks, const dazBackupReader::Callbacks& callbacks, std::string& version,
          std::string& platform)
      : m_maxTasks(maxTasks), m_callbacks(callbacks), m_version(version), m_platform(platform) {}

  bool tooMany = false;
  bool stopped = false;

  // Scalars: numbers as the engine's JSON reader types them (integers that
  // fit int64 are signed, larger ones unsigned).
  bool Null() { return Scalar(Json::Value()); }
  bool Bool(bool b) { return Scalar(Json::Value(b)); }
  bool Int(int i) { return Scalar(Json::Value(static_cast<Json::Int64>(i))); }
  bool Int64(int64_t i) { return Scalar(Json::Value(static_cast<Json::Int64>(i))); }
  // Small non-negative numbers arrive here, not in Int. They are stored as signed, so 5 and -5
  // have the same integer type.
  bool Uint(unsigned u) { return Scalar(Json::Value(static_cast<Json::Int64>(u))); }
  bool Uint64(uint64_t u) {
    if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return Scalar(Json::Value(static_cast<Json::Int64>(u)));
    }
    return Scalar(Json::Value(static_cast<Json::UInt64>(u)));
  }
  bool Double(double d) { return Scalar(Json::Value(d)); }
  bool String(const char* s, rapidjson::SizeType n, bool) { return Scalar(Json::Value(s, s + n)); }

  bool Key(const char* s, rapidjson::SizeType n, bool) {
    // One key is enough despite nesting: in an object a new key precedes each value, and the array
    // frames never look at it.
    m_key.assign(s, n);
    m_keyKnown = IsImportField(s, n);
    return true;
  }

  bool StartObject() { return Open(true); }
  bool StartArray() { return Open(false); }
  bool EndObject(rapidjson::SizeType) { return Close(); }
  bool EndArray(rapidjson::SizeType) { return Close(); }

 private:
  bool CountTask() {
    // The bound itself is allowed: with a maximum of 3, the third element passes and the fourth
    // stops the walk.
    if (++m_tasks > m_maxTasks) {
      tooMany = true;
      return false;
    }
    return true;
  }
  // The member that is being replaced by a later one of the same key.
  void DropGroupList() {
    if (m_record.isMember("group_subtask")) m_record.removeMember("group_subtask");
    // Gives back what the replaced list had used. With a bound of 4, a record listing 3 sub-tasks
    // stands at 4; after the drop it stands at 1, leaving room for 3 more.
    m_tasks -= m_subCount;
    m_subCount = 0;
  }

  bool Scalar(const Json::Value& v) {
    if (m_frames.empty()) return true;  // a root that is no object: no records
    switch (m_frames.back()) {
      case Frame::kRoot:
        if (KeyIs(m_key, "version")) m_version = v.isString() ? v.asString() : std::string();
        if (KeyIs(m_key, "platform")) m_platform = v.isString() ? v.asString() : std::string();
        // A scalar "records" also replaces an earlier list, which leaves no records.
        if (KeyIs(m_key, "records")) Reset();
        return true;
      case Frame::kRecords:
        // Elements that are no objects count towards the bound although they are not handed over.
        return CountTask();
      case Frame::kRecord:
        if (KeyIs(m_key, "group_subtask")) {
          DropGroupList();
        } else if (m_keyKnown) {
          m_record[m_key] = v;
        }
        return true;
      case Frame::kSubs:
        // Raised together with the task count, so that DropGroupList subtracts exactly what was
        // added.
        ++m_subCount;
        return CountTask();
      case Frame::kSub:
        if (m_keyKnown) m_sub[m_key] = v;
        return true;
      case Frame::kSkip:
        return true;
    }
    return true;
  }

  bool Open(bool object) {
    // The parser stops on false, so no Close follows for this level, and Read reports the text as
    // not JSON.
    if (++m_depth > kJsonMaxDepth) return false;
    Frame next = Frame::kSkip;
    if (m_frames.empty()) {
      if (object) next = Frame::kRoot;
    } else {
      switch (m_frames.back()) {
        case Frame::kRoot:
          if (KeyIs(m_key, "version")) m_version.clear();
          if (KeyIs(m_key, "platform")) m_platform.clear();
          if (KeyIs(m_key, "records")) {
            // An object under "records" clears the earlier list as well, but its content is
            // skipped.
            Reset();
            if (!object) next = Frame::kRecords;
          }
          break;
        case Frame::kRecords:
          if (!CountTask()) return false;
          if (object) {
            m_record = Json::Value(Json::objectValue);
            m_subCount = 0;
            next = Frame::kRecord;
          }
          break;
        case Frame::kRecord:
          if (KeyIs(m_key, "group_subtask")) {
            DropGroupList();
            if (!object) {
              m_record["group_subtask"] = Json::Value(Json::arrayValue);
              next = Frame::kSubs;
            }
          } else if (m_keyKnown && m_record.isMember(m_key)) {
            m_record.removeMember(m_key);  // a later value that is no scalar
          }
          break;
        case Frame::kSubs:
          ++m_subCount;
          if (!CountTask()) return false;
          if (object) {
            m_sub = Json::Value(Json::objectValue);
            next = Frame::kSub;
          }
          break;
        case Frame::kSub:
          if (m_keyKnown && m_sub.isMember(m_key)) m_sub.removeMember(m_key);
          break;
        case Frame::kSkip:
          break;
      }
    }
    // Pushed for skipped values too, so each Close finds the frame of its own Open.
    m_frames.push_back(next);
    return true;
  }

  bool Close() {
    --m_depth;
    const Frame done = m_frames.back();
    m_frames.pop_back();
    if (done == Frame::kSub) {
      m_record["group_subtask"].append(std::move(m_sub));
      m_sub = Json::Value();
    } else if (done == Frame::kRecord) {
      // The record is complete only now, with repeated keys settled. The callback gets a reference
      // to a value that is cleared right after, so it must copy what it keeps.
      const bool go_on = m_callbacks.onRecord(m_record);
      m_record = Json::Value();
      if (!go_on) {
        stopped = true;
        return false;
      }
    }
    return true;
  }

  void Reset() {
    // Only tasks of the list that counts are bounded: three elements, then a second "records" with
    // three more, pass a bound of 3.
    m_tasks = 0;
    if (m_callbacks.onReset) m_callbacks.onReset();
  }

  const size_t m_maxTasks;
  const dazBackupReader::Callbacks& m_callbacks;
  std::string& m_version;
  std::string& m_platform;
  std::vector<Frame> m_frames;
  unsigned m_depth = 0;
  std::string m_key;
  bool m_keyKnown = false;
  size_t m_tasks = 0;
  size_t m_subCount = 0;  // sub-tasks counted for the current record's list
  Json::Value m_record;
  Json::Value m_sub;
};

}  // namespace

dazBackupReader::Result dazBackupReader::Read(const char* text, size_t length, size_t maxTasks,
                                              const Callbacks& callbacks, std::string& version,
                                              std::string& platform) {
  version.clear();
  platform.clear();
  if (text == nullptr) return Result::kNotJson;
  if (length >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) {
    text += 3;
    length -= 3;
  }
  Handler handler(maxTasks, callbacks, version, platform);
  rapidjson::MemoryStream stream(text, length);
  rapidjson::Reader reader;
  // Iterative parsing keeps deeply nested text off the call stack. Stopping when done ignores
  // whatever follows the root value.
  constexpr unsigned kFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseStopWhenDoneFlag |
                              rapidjson::kParseCommentsFlag | rapidjson::kParseTrailingCommasFlag;
  if (!reader.Parse<kFlags>(stream, handler).IsError()) return Result::kRead;
  // Both flags are checked before falling back to kNotJson, since the parser reports a handler's
  // stop as an error like any syntax error.
  if (handler.tooMany) return Result::kTooManyTasks;
  if (handler.stopped) return Result::kStopped;
  return Result::kNotJson;
}
