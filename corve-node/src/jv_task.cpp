#include "jv_task.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string_view>

namespace jv::corve_node {

namespace {
std::string TextOf(const daz_str& s) {
  return s.str && s.len ? std::string(s.str, s.len) : std::string();
}
}  // namespace

JVTask DAZTaskToJVTask(const daz_task_info& info) {
  JVTask task;
  task.task_id = info.task_id;
  if (info.create_param) {
    task.file_name = TextOf(info.create_param->file_name);
    task.download_path = TextOf(info.create_param->download_path);
    task.url = TextOf(info.create_param->url);
  }
  task.create_time = static_cast<int32_t>(info.create_time);
  task.update_time = static_cast<int32_t>(info.update_time);
  task.finish_time = static_cast<int32_t>(info.finish_time);
  task.state = static_cast<uint32_t>(info.state);
  task.file_size = info.file_size;
  task.download_size = info.download_size;
  task.download_speed = info.download_speed;
  task.vip_channel_state = static_cast<uint32_t>(info.vip_channel_state);
  if (info.sub_task_count > 0 && info.sub_task_info) {
    const daz_sub_task_info& sub = info.sub_task_info[0];
    // The file's error code: the engine's reason a download failed, 0 while
    // none (failed_code only holds the result of the last engine call).
    task.error_code = sub.errno_code;
    task.from_type = static_cast<uint32_t>(sub.from_type);
    task.gcid = TextOf(sub.gcid);
  }
  return task;
}

JVTask DAZBriefToJVTask(const daz_task_brief& b) {
  JVTask task;
  task.task_id = b.task_id;
  task.file_name = TextOf(b.file_name);
  task.download_path = TextOf(b.download_path);
  task.url = TextOf(b.url);
  task.create_time = static_cast<int32_t>(b.create_time);
  task.update_time = static_cast<int32_t>(b.update_time);
  task.finish_time = static_cast<int32_t>(b.finish_time);
  task.state = static_cast<uint32_t>(b.state);
  task.file_size = b.file_size;
  task.download_size = b.download_size;
  task.download_speed = b.download_speed;
  task.vip_channel_state = static_cast<uint32_t>(b.vip_channel_state);
  task.error_code = b.error_code;
  task.from_type = static_cast<uint32_t>(b.from_type);
  task.gcid = TextOf(b.gcid);
  return task;
}

namespace {
void AppendUnit(std::string& out, uint32_t unit) {
  static const char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 15];
}

// The code point of the UTF-8 sequence at text[i] and the bytes it takes;
// U+FFFD for each longest start of a sequence that cannot go on (or a byte
// that cannot start one), as JavaScript's own UTF-8 decoding replaces them.
size_t DecodeUtf8(std::string_view text, size_t i, uint32_t* cp) {
  const unsigned char c = static_cast<unsigned char>(text[i]);
  int need = 0;
  uint32_t v = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1, v = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2, v = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no UTF-16 surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3, v = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    *cp = 0xFFFD;
    return 1;
  }
  size_t n = 1;
  for (int k = 0; k < need; ++k, ++n) {
    const unsigned char b = i + n < text.size() ? static_cast<unsigned char>(text[i + n]) : 0;
    if (i + n >= text.size() || b < lo || b > hi) {
      *cp = 0xFFFD;
      return n;
    }
    lo = 0x80, hi = 0xBF;
    v = (v << 6) | (b & 0x3F);
  }
  *cp = v;
  return n;
}

// The text as a JSON string of ASCII only: everything beyond it as \u
// escapes (two for a code point beyond U+FFFF), so the whole list can
// become a JavaScript string byte for byte, without a UTF-8 decoding pass.
void AppendText(std::string& out, std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  for (size_t i = 0; i < text.size();) {
    // Printable ASCII other than the two escaped characters goes out as a
    // run: most texts (paths, names, URLs) are nothing else.
    size_t plain = i;
    while (plain < text.size()) {
      const unsigned char p = static_cast<unsigned char>(text[plain]);
      if (p < 0x20 || p >= 0x80 || p == '"' || p == '\\') break;
      ++plain;
    }
    out.append(text.data() + i, plain - i);
    i = plain;
    if (i == text.size()) break;
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      uint32_t cp = 0;
      i += DecodeUtf8(text, i, &cp);
      if (cp >= 0x10000) {
        cp -= 0x10000;
        AppendUnit(out, 0xD800 + (cp >> 10));
        AppendUnit(out, 0xDC00 + (cp & 0x3FF));
      } else {
        AppendUnit(out, cp);
      }
      continue;
    }
    ++i;
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  out += '"';
}
// JavaScript numbers are doubles: a 64-bit value becomes the double nearest
// to it, as a number made from the value directly would.
void AppendNumber(std::string& out, uint64_t v) {
  if (v <= (1ull << 53)) {
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof(digits), v).ptr);
  } else {
    char buffer[32];
    snprintf(buffer, sizeof(buffer), "%.17g", static_cast<double>(v));
    out += buffer;
  }
}
void AppendNumber(std::string& out, int64_t v) {
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof(digits), v).ptr);
}

std::string_view ViewOf(const std::string& s) { return s; }
std::string_view ViewOf(const daz_str& s) {
  return s.str && s.len ? std::string_view(s.str, s.len) : std::string_view();
}

// One task object. `T` is a JVTask or a brief; a brief's values take the
// types DAZBriefToJVTask gives them, so both write the same text.
template <typename T>
void AppendTask(std::string& out, const T& t) {
  out += "{\"taskId\":";
  AppendNumber(out, static_cast<uint64_t>(t.task_id));
  out += ",\"fileName\":";
  AppendText(out, ViewOf(t.file_name));
  out += ",\"createTime\":";
  AppendNumber(out, static_cast<int64_t>(static_cast<int32_t>(t.create_time)));
  out += ",\"updateTime\":";
  AppendNumber(out, static_cast<int64_t>(static_cast<int32_t>(t.update_time)));
  out += ",\"finishTime\":";
  AppendNumber(out, static_cast<int64_t>(static_cast<int32_t>(t.finish_time)));
  out += ",\"state\":";
  AppendNumber(out, static_cast<int64_t>(static_cast<uint32_t>(t.state)));
  out += ",\"fileSize\":";
  AppendNumber(out, static_cast<uint64_t>(t.file_size));
  out += ",\"downloadSize\":";
  AppendNumber(out, static_cast<uint64_t>(t.download_size));
  out += ",\"downloadSpeed\":";
  AppendNumber(out, static_cast<uint64_t>(t.download_speed));
  out += ",\"downloadPath\":";
  AppendText(out, ViewOf(t.download_path));
  out += ",\"vipChannelState\":";
  AppendNumber(out, static_cast<int64_t>(static_cast<uint32_t>(t.vip_channel_state)));
  out += ",\"errorCode\":";
  AppendNumber(out, static_cast<int64_t>(static_cast<int32_t>(t.error_code)));
  out += ",\"fromType\":";
  AppendNumber(out, static_cast<int64_t>(static_cast<uint32_t>(t.from_type)));
  out += ",\"gcid\":";
  AppendText(out, ViewOf(t.gcid));
  out += ",\"url\":";
  AppendText(out, ViewOf(t.url));
  out += '}';
}
}  // namespace

std::string JVTasksToJson(const std::vector<JVTask>& tasks) {
  std::string out;
  out.reserve(64 + tasks.size() * 320);
  out += '[';
  for (size_t i = 0; i < tasks.size(); ++i) {
    if (i > 0) out += ',';
    AppendTask(out, tasks[i]);
  }
  out += ']';
  return out;
}

void BriefsToJson(const daz_task_brief_list* list, uint32_t perText, std::string& out,
                  std::vector<std::pair<size_t, size_t>>& texts) {
  out.clear();
  texts.clear();
  if (perText == 0) perText = 1;
  const uint32_t count = list ? list->count : 0;
  size_t bytes = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const daz_task_brief& b = list->items[i];
    bytes += b.file_name.len + b.download_path.len + b.url.len + b.gcid.len;
  }
  // The members and numbers of one object take some 300 bytes; texts grow
  // only where they hold escapes.
  out.reserve(64 + (count / perText + 1) * 2 + count * 320 + bytes);
  uint32_t i = 0;
  do {
    const size_t start = out.size();
    out += '[';
    for (uint32_t end = std::min(count, i + perText), first = i; i < end; ++i) {
      if (i > first) out += ',';
      AppendTask(out, list->items[i]);
    }
    out += ']';
    texts.emplace_back(start, out.size() - start);
  } while (i < count);
}

std::optional<JVTask> TaskOfEvent(uint64_t groupTaskId, daz_event event, const void* data) {
  if (!data || groupTaskId != 0 || event < DAZ_EVENT_STATE_OTHER ||
      event > DAZ_EVENT_TASK_NAME_CHANGE) {
    return std::nullopt;
  }
  return DAZTaskToJVTask(*static_cast<const daz_task_info*>(data));
}

}  // namespace jv::corve_node
