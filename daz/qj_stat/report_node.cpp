/*
 * Implements the two kinds of report record in their two outward forms: XML child elements for the
 * store and a binary layout for sending. Each derived load and save runs the base class's first
 * and then handles its own fields. The element names must agree between save and load, and the
 * byte counts between encode and get_encode_length. The store keeps the full ext data, while the
 * encoded form carries the filtered copy.
 */
#include "qj_stat/report_node.h"

#include <tinyxml2.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "qj_stat/stat_coder.h"
#include "qj_stat/stat_utility.h"

namespace {

// A missing element and an empty one both give null; a caller that must tell them apart looks for
// the element itself, as ReportEventNode::load does.
const char* ChildText(const tinyxml2::XMLElement* e, const char* name) {
  const tinyxml2::XMLElement* c = e->FirstChildElement(name);
  return c == nullptr ? nullptr : c->GetText();
}

// A required number: the element must exist and hold text.
bool ChildUnsigned(const tinyxml2::XMLElement* e, const char* name, uint64_t& v) {
  const char* t = ChildText(e, name);
  if (t == nullptr) return false;
  v = std::strtoull(t, nullptr, 10);
  return true;
}

bool ChildSigned(const tinyxml2::XMLElement* e, const char* name, int64_t& v) {
  const char* t = ChildText(e, name);
  if (t == nullptr) return false;
  v = std::strtoll(t, nullptr, 10);
  return true;
}

void AddChild(tinyxml2::XMLElement* parent, const char* name, const std::string& text) {
  tinyxml2::XMLElement* child = parent->GetDocument()->NewElement(name);
  // An empty text leaves a bare element, which load can still find.
  if (!text.empty()) child->SetText(text.c_str());
  parent->InsertEndChild(child);
}

std::string Base64(const std::string& bytes) {
  if (bytes.empty()) return std::string();
  // Four characters for every three bytes begun, and one to spare: 5 bytes give (5 + 2) / 3 * 4 +
  // 1 = 9.
  std::vector<char> out((bytes.size() + 2) / 3 * 4 + 1);
  uint32_t len = static_cast<uint32_t>(out.size());
  if (base64_encode(reinterpret_cast<const unsigned char*>(bytes.data()),
                    static_cast<uint32_t>(bytes.size()), out.data(), &len) != kCoderOk) {
    return std::string();
  }
  return std::string(out.data(), len);
}

std::string FromBase64(const char* text) {
  if (text == nullptr) return std::string();
  const uint32_t n = static_cast<uint32_t>(std::strlen(text));
  // Decoding never yields more bytes than the text has characters, and the extra one keeps the
  // buffer from being empty when the text is.
  std::vector<unsigned char> out(n + 1);
  uint32_t len = n + 1;
  if (base64_decode(text, n, out.data(), &len) != kCoderOk) return std::string();
  return std::string(reinterpret_cast<const char*>(out.data()), len);
}

void PutString(unsigned char*& cur, size_t& left, const std::string& s) {
  // An empty text is a zero length with no bytes: set_string's -1 for it is
  // expected.
  (void)Utility::set_string(cur, left, s.data(), static_cast<uint32_t>(s.size()));
}

}  // namespace

// Keeps the comma-separated parts that do not begin with an underscore and drops empty ones:
// "a=1,_b=2,,c=3" becomes "a=1,c=3". Commas are put in anew between kept parts, so none leads or
// trails.
std::string qjstat_filter_ext_data(const std::string& ext_data) {
  std::string out;
  size_t at = 0;
  // The position may equal the size, for an empty text or after a closing comma; end then equals
  // at, and the part is skipped before any character is read.
  while (at <= ext_data.size()) {
    size_t end = ext_data.find(',', at);
    if (end == std::string::npos) end = ext_data.size();
    if (end > at && ext_data[at] != '_') {
      if (!out.empty()) out += ',';
      out.append(ext_data, at, end - at);
    }
    at = end + 1;
  }
  return out;
}

ReportNode::ReportNode(uint16_t index, uint16_t process_id, uint64_t time, int32_t report_level,
                       const char* ext_data)
    : m_process_id(process_id), m_index(index), m_time(time), m_report_level(report_level) {
  if (ext_data != nullptr) {
    m_ext_data = ext_data;
    // Has to follow every change of m_ext_data, because the encoded length and bytes both come
    // from the filtered copy.
    set_filtered_ext_data();
  }
}

// fetch_sub gives the count before the subtraction, hence the - 1. The acquire-release order lets
// the deleting thread see what other holders wrote before they let go. The count is returned from
// a local because the object may be gone by then.
int32_t ReportNode::release() {
  const int32_t left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

char* ReportNode::format_time(char* buffer, size_t size, uint64_t time) {
  if (buffer == nullptr || size == 0) return buffer;
  std::memset(buffer, 0, size);
  const auto t = static_cast<time_t>(time);
  tm local{};
  localtime_r(&t, &local);
  // The local time is the time moved by the zone's offset, broken down as UTC.
  const time_t shifted = t + local.tm_gmtoff;
  tm parts{};
  gmtime_r(&shifted, &parts);
  std::snprintf(buffer, size, "%04d-%02d-%02d %02d:%02d:%02d", parts.tm_year + 1900,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
  return buffer;
}

bool ReportNode::load(const tinyxml2::XMLElement* e) {
  if (e == nullptr) return false;
  uint64_t index = 0, process_id = 0, time = 0;
  int64_t level = 0;
  // Reads into locals, so an element that lacks a number leaves the record as it was. The level is
  // stored under the name report_time.
  if (!ChildUnsigned(e, "index", index) || !ChildUnsigned(e, "process_id", process_id) ||
      !ChildUnsigned(e, "time", time) || !ChildSigned(e, "report_time", level)) {
    return false;
  }
  m_index = static_cast<uint16_t>(index);
  m_process_id = static_cast<uint16_t>(process_id);
  m_time = time;
  m_report_level = static_cast<int32_t>(level);
  // Optional: a missing, empty or undecodable text gives empty ext data and does not fail the
  // load.
  m_ext_data = FromBase64(ChildText(e, "ext_data"));
  set_filtered_ext_data();
  return true;
}

bool ReportNode::save(tinyxml2::XMLElement* e) const {
  if (e == nullptr) return false;
  AddChild(e, "index", std::to_string(m_index));
  AddChild(e, "process_id", std::to_string(m_process_id));
  AddChild(e, "time", std::to_string(m_time));
  AddChild(e, "report_time", std::to_string(m_report_level));
  // Coded because ext data may hold bytes that XML text cannot carry.
  AddChild(e, "ext_data", Base64(m_ext_data));
  char when[32];
  // For people reading the file; load takes the time from the number alone.
  AddChild(e, "time_string", format_time(when, sizeof(when), m_time));
  return true;
}

ReportEventNode::ReportEventNode(uint32_t, uint16_t index, uint16_t process_id, uint64_t time,
                                 int32_t report_level, const char* attribute1,
                                 const char* attribute2, uint32_t cost1, uint32_t cost2,
                                 uint32_t cost3, uint32_t cost4, const char* ext_data)
    : ReportNode(index, process_id, time, report_level, ext_data),
      m_attribute1(attribute1 != nullptr ? attribute1 : ""),
      m_attribute2(attribute2 != nullptr ? attribute2 : ""),
      m_cost{cost1, cost2, cost3, cost4} {}

// The fixed 42 bytes are 2 for the process id, 4 for the index, 16 for the costs, 8 for the time
// and a 4-byte length before each of the three texts. Attributes "ab" and "c" without ext data
// make 45.
size_t ReportEventNode::get_encode_length() const {
  return 42 + m_attribute1.size() + m_attribute2.size() + m_filtered_ext_data.size();
}

bool ReportEventNode::encode(unsigned char* buffer, size_t size, int64_t time_offset,
                             size_t& length) const {
  const size_t need = get_encode_length();
  // One check covers the whole record, so the writes below go without checks of their own.
  if (buffer == nullptr || size < need) return false;
  unsigned char* cur = buffer;
  size_t left = size;
  // The order and widths of these writes are the record's layout; a change here needs the same
  // change in get_encode_length.
  Utility::set_int16_to_lt(cur, left, static_cast<int16_t>(m_process_id));
  Utility::set_int32_to_lt(cur, left, static_cast<int32_t>(m_index));
  PutString(cur, left, m_attribute1);
  PutString(cur, left, m_attribute2);
  for (uint32_t c : m_cost) Utility::set_int32_to_lt(cur, left, static_cast<int32_t>(c));
  PutString(cur, left, m_filtered_ext_data);
  Utility::set_int64_to_lt(cur, left, static_cast<int64_t>(get_time(time_offset)));
  length = need;
  return true;
}

bool ReportEventNode::load(const tinyxml2::XMLElement* e) {
  if (!ReportNode::load(e)) return false;
  const tinyxml2::XMLElement* a1 = e->FirstChildElement("attribute1");
  const tinyxml2::XMLElement* a2 = e->FirstChildElement("attribute2");
  // An attribute saved empty has an element but no text, so only the element is required and a
  // null text becomes an empty string below.
  if (a1 == nullptr || a2 == nullptr) return false;
  int64_t cost[4];
  static const char* const kCosts[] = {"cost1", "cost2", "cost3", "cost4"};
  for (int i = 0; i < 4; ++i) {
    // All four costs are read before a member of this class is set, so a failure here leaves the
    // attributes and costs alone, though the base fields are already replaced.
    if (!ChildSigned(e, kCosts[i], cost[i])) return false;
  }
  m_attribute1 = a1->GetText() != nullptr ? a1->GetText() : "";
  m_attribute2 = a2->GetText() != nullptr ? a2->GetText() : "";
  for (int i = 0; i < 4; ++i) m_cost[i] = static_cast<uint32_t>(cost[i]);
  return true;
}

bool ReportEventNode::save(tinyxml2::XMLElement* e) const {
  if (!ReportNode::save(e)) return false;
  AddChild(e, "attribute1", m_attribute1);
  AddChild(e, "attribute2", m_attribute2);
  static const char* const kCosts[] = {"cost1", "cost2", "cost3", "cost4"};
  // Costs are written as signed numbers: 4294967295 is stored as -1, and the cast in load turns it
  // back.
  for (int i = 0; i < 4; ++i)
    AddChild(e, kCosts[i], std::to_string(static_cast<int32_t>(m_cost[i])));
  return true;
}

ReportHeartbeatNode::ReportHeartbeatNode(uint32_t, uint16_t index, uint16_t process_id,
                                         uint64_t time, int32_t report_level, uint32_t heartbeat_id,
                                         HeartbeatStatus status, const char* ext_data)
    : ReportNode(index, process_id, time, report_level, ext_data),
      m_heartbeat_id(heartbeat_id),
      m_heartbeat_status(status) {}

// The fixed 26 bytes are 2 for the process id, 4 each for heartbeat id, index, status and the
// text's length, and 8 for the time; 10 bytes of ext data make 36.
size_t ReportHeartbeatNode::get_encode_length() const { return 26 + m_filtered_ext_data.size(); }

bool ReportHeartbeatNode::encode(unsigned char* buffer, size_t size, int64_t time_offset,
                                 size_t& length) const {
  const size_t need = get_encode_length();
  if (buffer == nullptr || size < need) return false;
  unsigned char* cur = buffer;
  size_t left = size;
  Utility::set_int16_to_lt(cur, left, static_cast<int16_t>(m_process_id));
  // Here the heartbeat id comes before the index, whereas in an event the index follows the
  // process id directly.
  Utility::set_int32_to_lt(cur, left, static_cast<int32_t>(m_heartbeat_id));
  Utility::set_int32_to_lt(cur, left, static_cast<int32_t>(m_index));
  Utility::set_int32_to_lt(cur, left, m_heartbeat_status);
  PutString(cur, left, m_filtered_ext_data);
  Utility::set_int64_to_lt(cur, left, static_cast<int64_t>(get_time(time_offset)));
  length = need;
  return true;
}

bool ReportHeartbeatNode::load(const tinyxml2::XMLElement* e) {
  if (!ReportNode::load(e)) return false;
  int64_t seqid = 0, status = 0;
  // Both numbers must be present before either member is set.
  if (!ChildSigned(e, "seqid", seqid) || !ChildSigned(e, "status", status)) return false;
  m_heartbeat_id = static_cast<uint32_t>(seqid);
  m_heartbeat_status = static_cast<int32_t>(status);
  return true;
}

bool ReportHeartbeatNode::save(tinyxml2::XMLElement* e) const {
  if (!ReportNode::save(e)) return false;
  // The id makes the same signed round trip as an event's costs.
  AddChild(e, "seqid", std::to_string(static_cast<int32_t>(m_heartbeat_id)));
  AddChild(e, "status", std::to_string(m_heartbeat_status));
  return true;
}
