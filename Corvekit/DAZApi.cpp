#include "Corvekit/DAZApi.h"

#include <cstring>

#include "Corvekit/NotificationBus.h"

namespace corvekit {

namespace {

// A text handed to the engine: the engine copies what it keeps, so the
// caller's bytes only have to outlive the call.
daz_str view(const std::string& text) {
  return daz_str{const_cast<char*>(text.c_str()), text.size()};
}
daz_str view(const std::optional<std::string>& text) {
  return text ? view(*text) : daz_str{nullptr, 0};
}

std::string orEmpty(const std::optional<std::string>& text) { return text.value_or(std::string()); }

// Indices of the transfer kinds in a download-info record.
constexpr int kOrigin = 0, kServer = 1, kPeer = 2, kAccelerated = 3, kDcdn = 5;
uint64_t bytesOf(const daz_transfer_info& t) { return t.size + t.run_size; }

}  // namespace

bool isValidUtf8(const std::string& text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t i = 0, n = text.size();
  while (i < n) {
    const unsigned char c = s[i];
    size_t extra;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    }
    if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07;
    } else
      return false;
    for (size_t k = 1; k <= extra; ++k) {
      if (i + k >= n || (s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) ||
        cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += extra + 1;
  }
  return true;
}

std::optional<std::string> engineText(const daz_str& text) {
  if (text.str == nullptr || text.len == 0) return std::nullopt;
  std::string out(text.str, strnlen(text.str, text.len));
  if (!isValidUtf8(out)) return std::nullopt;
  return out;
}

DAZApi& DAZApi::shared() {
  static DAZApi* api = new DAZApi();  // callbacks may still run while the process ends
  return *api;
}

void DAZApi::setStateHandler(StateHandler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  stateHandler_ = std::move(handler);
}

DAZApi::StateHandler DAZApi::stateHandler() {
  std::lock_guard<std::mutex> lock(mutex_);
  return stateHandler_;
}

void DAZApi::setup(const DLSetupContext& c, const std::function<void(DownloadResult)>& completion,
                   const SetupContinuation& loaded) {
  daz_init_param p{};
  p.pre_download_path = view(c.downloadContext.downloadPath);
  p.sys_path = view(c.downloadContext.sysPath);
  p.migrate_dst_path = daz_str{nullptr, 0};
  p.auto_start = 0;  // tasks running when the engine last stopped stay stopped
  p.max_running_num = c.downloadContext.maxRunningTaskNumber;
  p.app_key = view(c.appContext.appKey);
  p.app_name = view(c.appContext.appName);
  p.app_version = view(c.appContext.appVersion);
  p.os_name = view(c.appContext.appTm);
  p.reserved_text_0 = view(c.appContext.reservedField);
  p.peer_id = view(c.appContext.peerId);
  p.guid = view(c.appContext.guid);
  p.data_dir = view(c.downloadContext.statSavePath);
  p.stat_cfg_dir = view(c.downloadContext.configSavePath);
  p.net_type = static_cast<daz_net_type>(rawValue(c.netType));
  p.reserved_text_1 = view(c.vipContext.appId);
  p.reserved_text_2 = view(c.vipContext.clientName);
  p.reserved_value = c.vipContext.clientVersion;
  p.platform = 2;
  if (daz_init(&p) != 0) {
    completion(DownloadResult::internalFailure(-1));
    return;
  }
  getAllTasks(completion, loaded);
}

void DAZApi::getAllTasks(const std::function<void(DownloadResult)>& failure,
                         const SetupContinuation& loaded) {
  if (daz_get_task_count() <= 0) {
    loaded({});
    return;
  }
  daz_task_list* list = nullptr;
  const auto mask = static_cast<daz_task_from_type>(
      rawValue(TaskType::general) | rawValue(TaskType::vod) | rawValue(TaskType::cloud));
  const int32_t got = daz_get_all_task_info(&list, mask);
  if (got < 0) {
    daz_task_list_free(list);
    failure(DownloadResult::internalFailure(-2));
    return;
  }
  std::vector<TaskPtr> tasks;
  if (list) {
    for (uint32_t i = 0; i < list->count; ++i) {
      // Tasks of type http are never loaded, whatever the list holds.
      const daz_task_info& record = list->items[i];
      if (record.create_param && (record.create_param->from_type & mask) == 0) continue;
      if (TaskPtr t = taskFromRecord(record)) tasks.push_back(std::move(t));
    }
  }
  loaded(std::move(tasks));
  daz_task_list_free(list);
}

TaskPtr DAZApi::taskFromRecord(const daz_task_info& r) {
  if (r.task_id == 0 || r.create_param == nullptr) return nullptr;
  const auto type = taskTypeFromRaw(static_cast<uint32_t>(r.create_param->from_type));
  if (!type) return nullptr;
  auto task = std::make_shared<DownloadTask>(r.task_id);
  CreateTaskContext ctx;
  ctx.type = *type;
  ctx.downloadPath = orEmpty(engineText(r.create_param->download_path));
  ctx.link = orEmpty(engineText(r.create_param->url));
  ctx.fileName = orEmpty(engineText(r.create_param->file_name));
  ctx.source = engineText(r.create_param->source);
  ctx.entryId = engineText(r.create_param->entryid);
  ctx.autoStart = true;
  task->creatTaskContext = std::move(ctx);
  task->tag = static_cast<int32_t>(r.favour);
  updateTask(r, *task);
  return task;
}

void DAZApi::updateTask(const daz_task_info& r, DownloadTask& task) {
  if (r.sub_task_count <= 0 || r.sub_task_info == nullptr) return;
  const daz_sub_task_info& d = r.sub_task_info[0];
  if (auto name = engineText(d.daz_file_name)) task.dazFileName = std::move(name);
  task.createTime = static_cast<int32_t>(r.create_time);
  task.finishTime = static_cast<int32_t>(r.finish_time);
  task.fileSize = r.file_size;
  task.errorCode = d.errno_code;
  task.originErrorCode = d.origin_errcode;
  // The accelerated channel is served by the DCDN hub: its last error.
  task.vipErrorCode = static_cast<int32_t>(d.dcdn_hub_errcode);
  task.vipTaskState =
      vipTaskStateFromRaw(static_cast<uint32_t>(d.vip_channel_state)).value_or(VipTaskState::idle);
  task.vipDownloadSpeed = d.transfer[kAccelerated].speed + d.transfer[kDcdn].speed;
  task.vipDownloadSize = bytesOf(d.transfer[kAccelerated]) + bytesOf(d.transfer[kDcdn]);
  if (task.gcid().empty())
    if (auto gcid = engineText(d.gcid)) task.setGcid(std::move(*gcid));
  if (task.cid().empty())
    if (auto cid = engineText(d.cid)) task.setCid(std::move(*cid));
  task.dlSpeed = r.download_speed;
  task.dlSize = r.download_size;
  task.progressDidChange();
  if (r.download_size == r.file_size && r.file_size != 0)
    task.setState(TaskState::success);
  else
    task.setState(r.state > 6 || r.state < 0 ? TaskState::waiting
                                             : static_cast<TaskState>(r.state));
  task.dataUsage = DataUsage{bytesOf(d.transfer[kServer]), bytesOf(d.transfer[kPeer]),
                             bytesOf(d.transfer[kDcdn]), bytesOf(d.transfer[kOrigin])};
}

void DAZApi::updateTasks(const std::vector<TaskPtr>& tasks,
                         const std::function<void(Result<std::vector<TaskPtr>>)>& completion) {
  for (const TaskPtr& task : tasks) {
    daz_task_info* info = nullptr;
    const int32_t r = daz_get_task_info(&info, task->taskId());
    if (r != 0) {
      daz_task_info_free(info);
      completion(DownloadError::code(r));
      return;
    }
    if (info == nullptr) break;
    updateTask(*info, *task);
    daz_task_info_free(info);
  }
  completion(tasks);
}

void DAZApi::createTask(const CreateTaskContext& c,
                        const std::function<void(Result<uint64_t>)>& completion) {
  static const std::string kEmpty;
  daz_create_task_param p{};
  p.type = DAZ_TASK_TYPE_URL;
  p.download_path = view(c.downloadPath);
  p.file_name = view(c.fileName);
  p.url = view(c.link);
  p.source = view(c.source);
  p.entryid = c.entryId ? view(*c.entryId) : view(kEmpty);
  p.from_type = static_cast<daz_task_from_type>(rawValue(c.type));
  uint64_t id = 0;
  const int32_t r = daz_create_task(&p, &id);
  if (id != 0) {
    if (!c.autoStart) daz_stop_task(&id, 1, 1);
    completion(id);
    return;
  }
  completion(r == DAZ_ERR_TASK_EXIST ? DownloadError::taskExists() : DownloadError::code(r));
}

DownloadResult DAZApi::startTasks(const std::vector<uint64_t>& ids) {
  return DownloadResult::fromCode(daz_start_task(ids.data(), static_cast<uint32_t>(ids.size()), 0));
}

DownloadResult DAZApi::stopTasks(const std::vector<uint64_t>& ids) {
  return DownloadResult::fromCode(daz_stop_task(ids.data(), static_cast<uint32_t>(ids.size()), 1));
}

DownloadResult DAZApi::addServerResources(const ServerResource& s) {
  daz_server_resource r{};
  r.url = s.url.c_str();
  r.url_len = static_cast<uint32_t>(s.url.size());
  r.ref_url = s.refUrl.c_str();
  r.ref_url_len = static_cast<uint32_t>(s.refUrl.size());
  r.cookie = s.cookie.c_str();
  r.cookie_len = static_cast<uint32_t>(s.cookie.size());
  const bool mirror = s.source == ServerResource::SourceType::mirror;
  r.app_defined_type = mirror ? 2 : 4;
  r.come_from = mirror ? 2 : 512;
  const int32_t result = daz_add_server_resource(s.taskId, s.subId, &r);
  return result == 9000 ? DownloadResult::success() : DownloadResult::internalFailure(result);
}

std::optional<std::string> DAZApi::generatePlayingURL(const std::string& fileName) {
  if (fileName.find('\0') != std::string::npos || !isValidUtf8(fileName)) return std::nullopt;
  std::vector<char> buffer(DAZ_PLAY_URL_SIZE, '\0');
  if (daz_get_local_url(buffer.data(), static_cast<uint32_t>(buffer.size()), fileName.c_str()) != 0)
    return std::nullopt;
  std::string url(buffer.data(), strnlen(buffer.data(), buffer.size()));
  if (!isValidUtf8(url)) return std::nullopt;
  return url;
}

void DAZApi::resolveFileSize(const std::string& url) {
  daz_query_param q{};
  q.url = url.c_str();
  q.reserved = 0;
  daz_query_hub_info(&DAZApi::resolveFileSizeCallback, &q);
}

int32_t DAZApi::resolveFileSizeCallback(daz_query_info* record) {
  if (record == nullptr) return -1;
  const uint64_t size = record->file_size;
  const std::string url(record->url, strnlen(record->url, sizeof(record->url)));
  if (isValidUtf8(url)) {
    NotificationBus::defaultBus().post({kFileSizeResolvedForURL,
                                        std::string(kFileSizeResolvedForURL),
                                        {{"url", url}, {"fileSize", size}}});
  }
  return 0;
}

int32_t DAZApi::taskStateChangeCallback(uint64_t taskId, uint64_t, daz_event event, void*) {
  if (event == DAZ_EVENT_TASK_NAME_CHANGE) {
    NotificationBus::defaultBus().post({kFileNameDidChange, std::nullopt, {{"taskId", taskId}}});
    return 0;
  }
  TaskState state = TaskState::waiting;
  switch (event) {
    case DAZ_EVENT_TASK_SUCCESS:
      state = TaskState::success;
      break;
    case DAZ_EVENT_TASK_RUNNING:
      state = TaskState::running;
      break;
    case DAZ_EVENT_TASK_STOPPED:
      state = TaskState::stop;
      break;
    case DAZ_EVENT_TASK_FAILED:
      state = TaskState::fail;
      break;
    default:
      break;
  }
  if (auto handler = shared().stateHandler()) handler(taskId, state);
  return 0;
}

}  // namespace corvekit
