/*
 * Turns the XML text of a configuration into lookup tables for levels, contexts and events, plus
 * the server, limits and file names. Both loaders end in load_document, which checks bounds and
 * syntax before it clears the old tables. load_config then reads the parts in an order that
 * matters: parse_stat resolves each event's priority to a pointer into the level table, so
 * parse_priority has to run first. The lookups only read those tables, and an event's report time
 * comes through its level pointer.
 */
#include "qj_stat/config_manager.h"

#include <tinyxml2.h>

#include <cstdlib>

#include "qj_stat/stat_file.h"
#include "utility/xml_bounds.h"

namespace {

// Numbers read as C atoi does: letters give 0.
bool IntAttribute(const tinyxml2::XMLElement* e, const char* name, int32_t& value) {
  const char* text = e->Attribute(name);
  if (text == nullptr) return false;
  value = std::atoi(text);
  return true;
}

std::string Text(const tinyxml2::XMLElement* e) {
  const char* text = e->GetText();
  return text == nullptr ? std::string() : std::string(text);
}

// A limit element: absent keeps the value, no text counts as 0, and 0 or
// below falls back to the default.
void ReadLimit(const tinyxml2::XMLElement* root, const char* name, int32_t fallback,
               int32_t& value) {
  const tinyxml2::XMLElement* e = root->FirstChildElement(name);
  if (e == nullptr) return;
  const int32_t v = std::atoi(Text(e).c_str());
  value = v > 0 ? v : fallback;
}

struct ProductEvent {
  const char* key;
  int32_t index;
};
constexpr ProductEvent kProductEvents[] = {
    {"ProductOnlineStat", 10000},
    {"ProductDownloadStat", 10001},
    {"ProductPlayStat", 10002},
};

}  // namespace

bool ConfigManager::load_config_from_file(const char* path) {
  if (path == nullptr) return false;
  QJStatAutoFile file(path, "rb");
  if (file == nullptr) return false;
  std::string text;
  char buf[8192];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), file)) > 0) {
    text.append(buf, n);
    // Stops a huge file after at most one extra 8 KiB block instead of reading it to the end;
    // exactly kMaxConfigBytes still passes.
    if (text.size() > kMaxConfigBytes) return false;
  }
  // fread returns 0 for an error as well as for the end, and half a file must not reach the
  // parser.
  if (std::ferror(file)) return false;
  return load_document(text.c_str());
}

bool ConfigManager::load_config_from_buffer(const char* text) {
  return text != nullptr && load_document(text);
}

bool ConfigManager::load_document(const char* text) {
  // The parser copies the text into a buffer of its own and refuses deep
  // nesting (a configuration is three levels deep), so no text takes it past
  // its buffer or its stack. White space in element text is trimmed and
  // runs of it read as one space, as hand-written files expect.
  // The bounds keep the parser's pairwise checks of attributes short.
  XmlBounds bounds;
  bounds.max_bytes = kMaxConfigBytes;
  if (!XmlWithinBounds(text, bounds)) return false;
  tinyxml2::XMLDocument doc(true, tinyxml2::COLLAPSE_WHITESPACE);
  if (doc.Parse(text) != tinyxml2::XML_SUCCESS) return false;
  // Only after a successful parse, so a malformed text leaves the tables in place. From here on a
  // failure in load_config leaves them empty or partly filled.
  clear_config();
  // doc dies on return, so whatever is kept is copied out of its elements into strings and
  // numbers.
  return load_config(doc.RootElement());
}

bool ConfigManager::load_config(const tinyxml2::XMLElement* root) {
  if (root == nullptr) return false;
  if (!parse_server_config(root->FirstChildElement("server"))) return false;
  const tinyxml2::XMLElement* priority = root->FirstChildElement("priority");
  if (priority == nullptr) return false;
  parse_priority(priority);
  if (const tinyxml2::XMLElement* contexts = root->FirstChildElement("contexts"))
    parse_context(contexts);
  const tinyxml2::XMLElement* stat = root->FirstChildElement("stat");
  if (stat == nullptr) return false;
  parse_stat(stat);
  ReadLimit(root, "max_storage_records", kDefaultMaxStorageRecords, m_max_storage_records);
  ReadLimit(root, "max_send_records", kDefaultMaxSendRecords, m_max_send_records);
  if (const tinyxml2::XMLElement* e = root->FirstChildElement("storage_name"))
    m_storage_name = Text(e);
  if (const tinyxml2::XMLElement* e = root->FirstChildElement("seq_id_file_name"))
    m_seq_id_file_name = Text(e);
  return true;
}

// m_context_priority stays as well, so a later contexts element without a priority attribute keeps
// the earlier value.
void ConfigManager::clear_config() {
  m_stats.clear();  // events point into the levels: drop them first
  m_contexts.clear();
  m_priorities.clear();
}

bool ConfigManager::parse_server_config(const tinyxml2::XMLElement* server) {
  if (server == nullptr) return false;
  const tinyxml2::XMLElement* tcp = server->FirstChildElement("tcp");
  if (tcp == nullptr) return false;
  const char* host = tcp->Attribute("host");
  int32_t port = 0;
  // Both values are checked before either is stored, so a failure does not mix a new host with an
  // old port.
  if (host == nullptr || !IntAttribute(tcp, "port", port)) return false;
  m_tcp_host = host;
  m_tcp_port = port;
  return true;
}

// Takes any child element, whatever its name; one without both numbers is skipped and the rest are
// still read.
void ConfigManager::parse_priority(const tinyxml2::XMLElement* priority) {
  for (const tinyxml2::XMLElement* e = priority->FirstChildElement(); e != nullptr;
       e = e->NextSiblingElement()) {
    int32_t id = 0, report_time = 0;
    if (!IntAttribute(e, "id", id) || !IntAttribute(e, "report_time", report_time)) continue;
    if (m_priorities.count(id) != 0) continue;  // the first definition wins
    m_priorities.emplace(id, std::make_unique<ConfigPriority>(id, report_time));
  }
  // Level 0 always exists: unknown events without a key and the product
  // events fall back on it.
  if (m_priorities.count(0) == 0) m_priorities.emplace(0, std::make_unique<ConfigPriority>(0, 0));
}

void ConfigManager::parse_context(const tinyxml2::XMLElement* contexts) {
  IntAttribute(contexts, "priority", m_context_priority);
  for (const tinyxml2::XMLElement* e = contexts->FirstChildElement(); e != nullptr;
       e = e->NextSiblingElement()) {
    int32_t index = 0;
    const char* key = e->Attribute("key");
    if (!IntAttribute(e, "index", index) || key == nullptr) continue;
    if (m_contexts.count(key) == 0)
      m_contexts.emplace(key, std::make_unique<ConfigContext>(index, key));
  }
}

void ConfigManager::parse_stat(const tinyxml2::XMLElement* stat) {
  for (const tinyxml2::XMLElement* e = stat->FirstChildElement(); e != nullptr;
       e = e->NextSiblingElement()) {
    int32_t index = 0, p = 0;
    const char* key = e->Attribute("key");
    if (!IntAttribute(e, "index", index) || key == nullptr || !IntAttribute(e, "priority", p))
      continue;
    int32_t s = p;
    IntAttribute(e, "start_end_priority", s);
    const ConfigPriority* level = find_level(p);
    // An event on an undefined level is skipped; a later element with the same key can still
    // define it.
    if (level == nullptr) continue;
    // A start-end level can only be one numbered below the ordinary level.
    const ConfigPriority* start_end = find_level(s < p ? s : p);
    // With p = 2 and levels 0 to 3: s = 1 gives level 1, s = 3 gives level 2, and s = -4 finds no
    // level and also ends on level 2.
    if (start_end == nullptr) start_end = level;
    if (m_stats.count(key) == 0) {
      m_stats.emplace(key, std::make_unique<ConfigStat>(index, key, level, start_end));
    }
  }
  // The product events are always there, on level 0.
  const ConfigPriority* zero = find_level(0);
  if (zero == nullptr) return;
  for (const ProductEvent& p : kProductEvents) {
    // A product event the document defined keeps its own index and level, such as ProductPlayStat
    // with index 7.
    if (m_stats.count(p.key) == 0) {
      m_stats.emplace(p.key, std::make_unique<ConfigStat>(p.index, p.key, zero, zero));
    }
  }
}

const ConfigPriority* ConfigManager::find_level(int32_t level) const {
  auto it = m_priorities.find(level);
  return it == m_priorities.end() ? nullptr : it->second.get();
}

// The outputs are written only on success. start_end has no effect without a key, as level 0 then
// answers for both.
bool ConfigManager::get_config_stat(const char* key, int32_t& index, int32_t& report_time,
                                    bool start_end) const {
  if (key == nullptr) {
    const ConfigPriority* zero = find_level(0);
    if (zero == nullptr) return false;
    index = 0;
    report_time = zero->get_report_time();
    return true;
  }
  auto it = m_stats.find(key);
  if (it == m_stats.end()) return false;
  const ConfigStat& stat = *it->second;
  index = stat.get_index();
  report_time =
      (start_end ? stat.get_start_end_priority() : stat.get_priority())->get_report_time();
  return true;
}

bool ConfigManager::check_key_exist(const char* key) const {
  return key != nullptr && m_stats.count(key) != 0;
}

// Uses level 0 until a contexts element names another priority; false means that level is not in
// the table.
bool ConfigManager::get_context_stat(int32_t& report_time) const {
  const ConfigPriority* level = find_level(m_context_priority);
  if (level == nullptr) return false;
  report_time = level->get_report_time();
  return true;
}

int32_t ConfigManager::get_config_context_id(const char* key) const {
  if (key == nullptr) return -1;
  auto it = m_contexts.find(key);
  return it == m_contexts.end() ? -1 : it->second->get_id();
}

// Scans in key order, so among contexts that share an id the smallest key is returned. The pointer
// is into the map and holds until the tables are cleared or reloaded.
const char* ConfigManager::get_config_key(int32_t id) const {
  for (const auto& [key, context] : m_contexts) {
    if (context->get_id() == id) return key.c_str();
  }
  return nullptr;
}
