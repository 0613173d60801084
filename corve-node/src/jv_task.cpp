#include "jv_task.h"

#include <cstdio>

namespace jv::corve_node {

namespace {
std::string TextOf(const daz_str& s) { return s.str && s.len ? std::string(s.str, s.len) : std::string(); }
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
void AppendText(std::string& out, const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}
// JavaScript numbers are doubles: a 64-bit value becomes the double nearest
// to it, as a number made from the value directly would.
void AppendNumber(std::string& out, uint64_t v) {
  if (v <= (1ull << 53)) {
    out += std::to_string(v);
  } else {
    char buffer[32];
    snprintf(buffer, sizeof(buffer), "%.17g", static_cast<double>(v));
    out += buffer;
  }
}
void AppendNumber(std::string& out, int64_t v) { out += std::to_string(v); }
}  // namespace

std::string JVTasksToJson(const std::vector<JVTask>& tasks) {
  std::string out;
  out.reserve(64 + tasks.size() * 320);
  out += '[';
  for (size_t i = 0; i < tasks.size(); ++i) {
    const JVTask& t = tasks[i];
    if (i > 0) out += ',';
    out += "{\"taskId\":";
    AppendNumber(out, t.task_id);
    out += ",\"fileName\":";
    AppendText(out, t.file_name);
    out += ",\"createTime\":";
    AppendNumber(out, static_cast<int64_t>(t.create_time));
    out += ",\"updateTime\":";
    AppendNumber(out, static_cast<int64_t>(t.update_time));
    out += ",\"finishTime\":";
    AppendNumber(out, static_cast<int64_t>(t.finish_time));
    out += ",\"state\":";
    AppendNumber(out, static_cast<int64_t>(t.state));
    out += ",\"fileSize\":";
    AppendNumber(out, t.file_size);
    out += ",\"downloadSize\":";
    AppendNumber(out, t.download_size);
    out += ",\"downloadSpeed\":";
    AppendNumber(out, t.download_speed);
    out += ",\"downloadPath\":";
    AppendText(out, t.download_path);
    out += ",\"vipChannelState\":";
    AppendNumber(out, static_cast<int64_t>(t.vip_channel_state));
    out += ",\"errorCode\":";
    AppendNumber(out, static_cast<int64_t>(t.error_code));
    out += ",\"fromType\":";
    AppendNumber(out, static_cast<int64_t>(t.from_type));
    out += ",\"gcid\":";
    AppendText(out, t.gcid);
    out += ",\"url\":";
    AppendText(out, t.url);
    out += '}';
  }
  out += ']';
  return out;
}

std::optional<JVTask> TaskOfEvent(uint64_t groupTaskId, daz_event event, const void* data) {
  if (!data || groupTaskId != 0 || event < DAZ_EVENT_STATE_OTHER || event > DAZ_EVENT_TASK_NAME_CHANGE) {
    return std::nullopt;
  }
  return DAZTaskToJVTask(*static_cast<const daz_task_info*>(data));
}

}  // namespace jv::corve_node
