// The engine's settings document and its typed look-ups.
//
// The document is one JSON object that the control server supplies and the
// settings manager keeps on disk and refreshes:
//   "content"   object: one object per domain, each mapping keys to values
//   "sign"      text: signature of the current content
//   "versionid" 64-bit integer: version of the current content
//   "control"   object: {"last_update_tick": seconds since 1970 of the last query}
// A setting is content[domain][key]. Every getter takes the caller's
// default, so the engine works without any document at all.
//
// The getters go by the JSON type of the stored value, never by the key's
// name, and never throw: a missing step on the way to the item, a null, or a
// value of a type the getter cannot answer with all give the caller's
// default. A stored 5 answers every integer getter and GetDouble; 5.5 only
// GetDouble; the text "5" only GetString; a text never answers GetBool, and
// an object or array never answers GetString.
//
// Threads: the download main thread replaces or changes the document
// (SetDocument, ChangeDocument); any engine thread may read it. Readers and
// the writer meet under a reader/writer lock, so a reader never sees a
// document halfway through a change.
//
// The class is defined in this header on purpose: the foundation layer's own
// readers (the engine information and the transfer statistics, in utility)
// read settings without linking the settings module, which sits above them.
// The process-wide instance is SingletonEx<Setting>.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include <json/value.h>

// A member name and its value as text (GetArray over a whole domain).
typedef std::pair<std::string, std::string> TWINS;

class Setting {
 public:
  Setting() = default;
  Setting(const Setting&) = delete;
  Setting& operator=(const Setting&) = delete;

  // --- The document (download main thread) ---

  // Replaces the whole document.
  void SetDocument(Json::Value document) {
    std::unique_lock<std::shared_mutex> lock(m_mutex);
    m_document = std::move(document);
  }

  // A copy of the document (null until one was set or changed).
  Json::Value GetDocument() const {
    std::shared_lock<std::shared_mutex> lock(m_mutex);
    return m_document;
  }

  // Runs fn(Json::Value&) on the document under the writer's lock and
  // returns what fn returns. fn must not call back into this object.
  template <class Fn>
  decltype(auto) ChangeDocument(Fn&& fn) {
    std::unique_lock<std::shared_mutex> lock(m_mutex);
    return fn(m_document);
  }

  // --- Typed look-ups ---

  // The value as text (numbers and booleans converted), else the default.
  std::string GetString(const std::string& domain, const std::string& key,
                        const std::string& def) const {
    std::shared_lock<std::shared_mutex> lock(m_mutex);
    const Json::Value* item = Find(domain, key);
    std::string out;
    return item != nullptr && ToText(*item, &out) ? out : def;
  }
  void GetString(const std::string& domain, const std::string& key, std::string& out,
                 const std::string& def) const {
    out = GetString(domain, key, def);
  }

  // Whole numbers (also 5.0) inside the getter's range, else the default.
  int32_t GetInt32(const std::string& domain, const std::string& key, int32_t def) const {
    return Lookup(domain, key, def, &Json::Value::isInt, &Json::Value::asInt);
  }
  void GetInt32(const std::string& domain, const std::string& key, int32_t& out,
                int32_t def) const {
    out = GetInt32(domain, key, def);
  }
  uint32_t GetUInt32(const std::string& domain, const std::string& key, uint32_t def) const {
    return Lookup(domain, key, def, &Json::Value::isUInt, &Json::Value::asUInt);
  }
  void GetUInt32(const std::string& domain, const std::string& key, uint32_t& out,
                 uint32_t def) const {
    out = GetUInt32(domain, key, def);
  }
  int64_t GetInt64(const std::string& domain, const std::string& key, int64_t def) const {
    return Lookup(domain, key, def, &Json::Value::isInt64, &Json::Value::asInt64);
  }
  void GetInt64(const std::string& domain, const std::string& key, int64_t& out,
                int64_t def) const {
    out = GetInt64(domain, key, def);
  }
  uint64_t GetUInt64(const std::string& domain, const std::string& key, uint64_t def) const {
    return Lookup(domain, key, def, &Json::Value::isUInt64, &Json::Value::asUInt64);
  }
  void GetUInt64(const std::string& domain, const std::string& key, uint64_t& out,
                 uint64_t def) const {
    out = GetUInt64(domain, key, def);
  }

  // Any JSON number, else the default.
  double GetDouble(const std::string& domain, const std::string& key, double def) const {
    return Lookup(domain, key, def, &Json::Value::isNumeric, &Json::Value::asDouble);
  }

  // true/false as stored; a number is true when it is not zero. Anything
  // else (null, text, object, array) gives the default.
  bool GetBool(const std::string& domain, const std::string& key, bool def) const {
    std::shared_lock<std::shared_mutex> lock(m_mutex);
    const Json::Value* item = Find(domain, key);
    if (item == nullptr) return def;
    switch (item->type()) {
      case Json::booleanValue:
        return item->asBool();
      case Json::intValue:
        return item->asInt64() != 0;
      case Json::uintValue:
        return item->asUInt64() != 0;
      case Json::realValue:
        return item->asDouble() != 0.0;
      default:
        return def;
    }
  }
  void GetBool(const std::string& domain, const std::string& key, bool& out, bool def) const {
    out = GetBool(domain, key, def);
  }

  // A copy of the stored item, or none.
  std::optional<Json::Value> FindItem(const std::string& domain, const std::string& key) const {
    std::shared_lock<std::shared_mutex> lock(m_mutex);
    const Json::Value* item = Find(domain, key);
    if (item == nullptr) return std::nullopt;
    return *item;
  }

  // Clears `out`; when the item is an array, appends each of its texts
  // (other elements are skipped) and returns true; else returns false.
  bool GetArray(const std::string& domain, const std::string& key,
                std::vector<std::string>& out) const {
    out.clear();
    std::shared_lock<std::shared_mutex> lock(m_mutex);
    const Json::Value* item = Find(domain, key);
    if (item == nullptr || !item->isArray()) return false;
    for (const Json::Value& element : *item) {
      if (element.isString()) out.push_back(element.asString());
    }
    return true;
  }

  // Clears `out`; appends (member name, value as text) for every member of
  // content[domain] whose text is not empty (objects and arrays have no
  // text). True when the domain has members at all.
  bool GetArray(const std::string& domain, std::vector<TWINS>& out) const {
    out.clear();
    std::shared_lock<std::shared_mutex> lock(m_mutex);
    const Json::Value* section = Domain(domain);
    if (section == nullptr) return false;
    for (auto it = section->begin(); it != section->end(); ++it) {
      std::string text;
      if (ToText(*it, &text) && !text.empty()) out.emplace_back(it.name(), text);
    }
    return !section->empty();
  }

  // --- The switches the store answers itself ---

  bool GetServerSwitch() const { return GetBool("server", "switch", true); }
  bool GetQueryAllPeerSwitch() const { return GetBool("server", "bool_queryall_switch", false); }
  bool GetP2pSwitch() const { return GetBool("P2P", "switch", true); }
  bool GetQsdnSwitch() const { return GetBool("qsdn", "qsdn_switch", false); }
  bool GetUploadSwitch() const { return GetBool("upload", "bool_upload_switch", false); }
  bool GetDcdnSwitch() const { return GetBool("dcdn", "switch", true); }
  bool GetTokenVerifySwitch() const { return GetBool("task", "bool_token_assert_switch", false); }
  bool GetBandwidthEvaluatorSwitch() const {
    return GetBool("bwe", BandwidthEvaluatorSwitchKey(), false);
  }
  // The key of that switch in section "bwe": "bool_bwe_switch" unless a
  // host library reads it under another (a text that lives as long as the
  // process).
  static void SetBandwidthEvaluatorSwitchKey(const char* key) { SwitchKeySlot() = key; }
  static const char* BandwidthEvaluatorSwitchKey() {
    const char* key = SwitchKeySlot();
    return key != nullptr ? key : "bool_bwe_switch";
  }
  bool GetBandwidthEvaluatorFullStatSwitch() const {
    return GetBool("bwe", "bool_bwe_fullstat_switch", false);
  }

 private:
  static std::atomic<const char*>& SwitchKeySlot() {
    static std::atomic<const char*> key{nullptr};
    return key;
  }
  // content[domain] when the document, its content and the domain are all
  // objects; else null. Caller holds the lock.
  const Json::Value* Domain(const std::string& domain) const {
    if (!m_document.isObject()) return nullptr;
    const Json::Value* content = m_document.find("content", "content" + 7);
    if (content == nullptr || !content->isObject()) return nullptr;
    const Json::Value* section = content->find(domain.data(), domain.data() + domain.size());
    if (section == nullptr || !section->isObject()) return nullptr;
    return section;
  }

  // content[domain][key], or null when it is missing or a JSON null.
  const Json::Value* Find(const std::string& domain, const std::string& key) const {
    const Json::Value* section = Domain(domain);
    if (section == nullptr) return nullptr;
    const Json::Value* item = section->find(key.data(), key.data() + key.size());
    if (item == nullptr || item->isNull()) return nullptr;
    return item;
  }

  // Text of a scalar; false for null, objects and arrays.
  static bool ToText(const Json::Value& value, std::string* out) {
    switch (value.type()) {
      case Json::stringValue:
      case Json::intValue:
      case Json::uintValue:
      case Json::realValue:
      case Json::booleanValue:
        *out = value.asString();
        return true;
      default:
        return false;
    }
  }

  template <class T, class Test, class Get>
  T Lookup(const std::string& domain, const std::string& key, T def, Test test, Get get) const {
    std::shared_lock<std::shared_mutex> lock(m_mutex);
    const Json::Value* item = Find(domain, key);
    if (item == nullptr || !(item->*test)()) return def;
    return static_cast<T>((item->*get)());
  }

  mutable std::shared_mutex m_mutex;
  Json::Value m_document;
};
