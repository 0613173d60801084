#include "Corvekit/daz_recording_fake_test_util.h"

#include <cstdlib>
#include <cstring>

namespace corvekit::testing {

namespace {

daz_str copyText(const std::string& s) {
  if (s.empty()) return {nullptr, 0};
  char* p = static_cast<char*>(calloc(s.size() + 1, 1));
  memcpy(p, s.data(), s.size());
  return {p, s.size()};
}

}  // namespace

std::string fakeText(const daz_str& s) {
  return s.str ? std::string(s.str, s.len) : std::string("<none>");
}

DazFake& DazFake::get() {
  static DazFake fake;
  return fake;
}

void DazFake::reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.clear();
  initResult = 0;
  taskCount = 0;
  listResult = 0;
  stored.clear();
  infoResult = 0;
  createResult = 0;
  createId = 0;
  serverResourceResult = 9000;
  plainResult = 0;
  version = "9.9.9";
  eventCallback = nullptr;
  queryCallback = nullptr;
  initRecord.clear();
}

std::vector<std::string> DazFake::calls() {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

std::vector<std::string> DazFake::callsStartingWith(const std::string& prefix) {
  std::vector<std::string> out;
  for (auto& c : calls())
    if (c.rfind(prefix, 0) == 0) out.push_back(c);
  return out;
}

void DazFake::record(std::string line) {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.push_back(std::move(line));
}

int DazFake::outstandingRecords() {
  std::lock_guard<std::mutex> lock(mutex_);
  return outstanding_;
}

void DazFake::countAlloc(int delta) {
  std::lock_guard<std::mutex> lock(mutex_);
  outstanding_ += delta;
}

void DazFake::fillInfo(daz_task_info& info, const FakeRecord& r) {
  info.task_id = r.taskId;
  if (r.withCreateParam) {
    auto* c = static_cast<daz_create_task_param*>(calloc(1, sizeof(daz_create_task_param)));
    c->url = copyText(r.url);
    c->download_path = copyText(r.path);
    c->file_name = copyText(r.name);
    c->source = copyText(r.source);
    c->entryid = copyText(r.entryId);
    c->from_type = r.fromType;
    info.create_param = c;
  }
  info.state = r.state;
  info.file_size = r.fileSize;
  info.download_size = r.downloadSize;
  info.download_speed = r.speed;
  info.favour = r.favour;
  if (r.withSubInfo) {
    auto* s = static_cast<daz_sub_task_info*>(calloc(1, sizeof(daz_sub_task_info)));
    s->daz_file_name = copyText(r.dazFileName);
    s->cid = copyText(r.cid);
    s->gcid = copyText(r.gcid);
    s->vip_channel_state = r.vipState;
    info.sub_task_info = s;
    info.sub_task_count = 1;
  }
  countAlloc(1);
}

daz_task_info* DazFake::makeInfo(const FakeRecord& r) {
  auto* info = static_cast<daz_task_info*>(calloc(1, sizeof(daz_task_info)));
  fillInfo(*info, r);
  return info;
}

void DazFake::releaseContents(daz_task_info& info) {
  if (info.create_param) {
    daz_create_task_param* c = info.create_param;
    for (daz_str* s : {&c->url, &c->download_path, &c->file_name, &c->source, &c->entryid})
      free(s->str);
    free(c);
  }
  if (info.sub_task_info) {
    daz_sub_task_info* s = info.sub_task_info;
    for (daz_str* t : {&s->daz_file_name, &s->cid, &s->gcid}) free(t->str);
    free(s);
  }
  countAlloc(-1);
}

}  // namespace corvekit::testing

using corvekit::testing::DazFake;
using corvekit::testing::fakeText;

extern "C" {

int32_t daz_uninit(void) {
  DazFake::get().record("daz_uninit");
  return 0;
}

int32_t daz_init(const daz_init_param* p) {
  auto& f = DazFake::get();
  f.record("daz_init");
  f.initRecord = {"pre_download_path=" + fakeText(p->pre_download_path),
                  "sys_path=" + fakeText(p->sys_path),
                  "migrate_dst_path=" + fakeText(p->migrate_dst_path),
                  "auto_start=" + std::to_string(p->auto_start),
                  "max_running_num=" + std::to_string(p->max_running_num),
                  "app_key=" + fakeText(p->app_key),
                  "app_name=" + fakeText(p->app_name),
                  "app_version=" + fakeText(p->app_version),
                  "os_name=" + fakeText(p->os_name),
                  "reserved_text_0=" + fakeText(p->reserved_text_0),
                  "peer_id=" + fakeText(p->peer_id),
                  "guid=" + fakeText(p->guid),
                  "data_dir=" + fakeText(p->data_dir),
                  "stat_cfg_dir=" + fakeText(p->stat_cfg_dir),
                  "net_type=" + std::to_string(p->net_type),
                  "reserved_text_1=" + fakeText(p->reserved_text_1),
                  "reserved_text_2=" + fakeText(p->reserved_text_2),
                  "reserved_value=" + std::to_string(p->reserved_value),
                  "platform=" + std::to_string(p->platform)};
  return f.initResult;
}

const char* daz_version(void) { return DazFake::get().version; }

int32_t daz_get_task_count(void) {
  DazFake::get().record("daz_get_task_count");
  return DazFake::get().taskCount;
}

int32_t daz_get_all_task_info(daz_task_list** list, daz_task_from_type mask) {
  auto& f = DazFake::get();
  f.record("daz_get_all_task_info mask=" + std::to_string(mask));
  if (f.listResult < 0) return f.listResult;
  auto* l = static_cast<daz_task_list*>(calloc(1, sizeof(daz_task_list)));
  l->count = static_cast<uint32_t>(f.stored.size());
  l->items = static_cast<daz_task_info*>(calloc(f.stored.size() + 1, sizeof(daz_task_info)));
  for (size_t i = 0; i < f.stored.size(); ++i) f.fillInfo(l->items[i], f.stored[i]);
  f.countAlloc(1);
  *list = l;
  return static_cast<int32_t>(l->count);
}

void daz_task_list_free(daz_task_list* list) {
  if (!list) return;
  auto& f = DazFake::get();
  f.record("daz_task_list_free");
  for (uint32_t i = 0; i < list->count; ++i) f.releaseContents(list->items[i]);
  free(list->items);
  free(list);
  f.countAlloc(-1);
}

int32_t daz_get_task_info(daz_task_info** info, uint64_t task_id) {
  auto& f = DazFake::get();
  f.record("daz_get_task_info " + std::to_string(task_id));
  if (f.infoResult != 0) return f.infoResult;
  for (const auto& r : f.stored)
    if (r.taskId == task_id) {
      *info = f.makeInfo(r);
      return 0;
    }
  return -3;
}

void daz_task_info_free(daz_task_info* info) {
  if (!info) return;
  DazFake::get().releaseContents(*info);
  free(info);
}

int32_t daz_create_task(const daz_create_task_param* p, uint64_t* task_id) {
  auto& f = DazFake::get();
  f.record("daz_create_task type=" + std::to_string(p->type) +
           " from=" + std::to_string(p->from_type) + " url=" + fakeText(p->url) +
           " name=" + fakeText(p->file_name) + " entry=" + fakeText(p->entryid) +
           " entry_ptr=" + (p->entryid.str ? "set" : "none"));
  if (f.createId != 0) *task_id = f.createId;
  return f.createResult;
}

static std::string idList(const uint64_t* ids, uint32_t count) {
  std::string s;
  for (uint32_t i = 0; i < count; ++i) s += (i ? "," : "") + std::to_string(ids[i]);
  return s;
}

int32_t daz_start_task(const uint64_t* ids, uint32_t count, int32_t make_room) {
  DazFake::get().record("daz_start_task " + idList(ids, count) + " " + std::to_string(make_room));
  return DazFake::get().plainResult;
}
int32_t daz_stop_task(const uint64_t* ids, uint32_t count, int32_t reschedule) {
  DazFake::get().record("daz_stop_task " + idList(ids, count) + " " + std::to_string(reschedule));
  return DazFake::get().plainResult;
}
int32_t daz_delete_task(const uint64_t* ids, uint32_t count, int32_t reschedule) {
  DazFake::get().record("daz_delete_task " + idList(ids, count) + " " + std::to_string(reschedule));
  return DazFake::get().plainResult;
}
int32_t daz_destroy_task(const uint64_t* ids, uint32_t count, int32_t reschedule) {
  DazFake::get().record("daz_destroy_task " + idList(ids, count) + " " +
                        std::to_string(reschedule));
  return DazFake::get().plainResult;
}
int32_t daz_add_server_resource(uint64_t task_id, int32_t sub, const daz_server_resource* r) {
  DazFake::get().record("daz_add_server_resource " + std::to_string(task_id) + " " +
                        std::to_string(sub) + " " + std::string(r->url, r->url_len) +
                        " type=" + std::to_string(r->app_defined_type) +
                        " from=" + std::to_string(r->come_from));
  return DazFake::get().serverResourceResult;
}
int32_t daz_get_local_url(char* url, uint32_t size, const char* path) {
  DazFake::get().record(std::string("daz_get_local_url ") + path);
  snprintf(url, size, "%s", DazFake::get().localUrl.c_str());
  return DazFake::get().plainResult;
}
int32_t daz_query_hub_info(daz_query_callback cb, const daz_query_param* p) {
  DazFake::get().record(std::string("daz_query_hub_info ") + p->url);
  DazFake::get().queryCallback = cb;
  return 0;
}
int32_t daz_set_event_callback(daz_event_callback cb, daz_callback_type type) {
  DazFake::get().record("daz_set_event_callback " + std::to_string(type));
  DazFake::get().eventCallback = cb;
  return 0;
}
int32_t daz_set_user_info(int64_t user, int64_t vip) {
  DazFake::get().record("daz_set_user_info " + std::to_string(user) + " " + std::to_string(vip));
  return DazFake::get().plainResult;
}
int32_t daz_set_accelerate_token(uint64_t id, int32_t sub, const daz_accelerate_token_param* p) {
  DazFake::get().record("daz_set_accelerate_token " + std::to_string(id) + " " +
                        std::to_string(sub) + " " + std::to_string(p->type) + " " +
                        fakeText(p->reserved) + " " + fakeText(p->token));
  return DazFake::get().plainResult;
}
int32_t daz_remove_accelerate_token(uint64_t id, int32_t sub) {
  DazFake::get().record("daz_remove_accelerate_token " + std::to_string(id) + " " +
                        std::to_string(sub));
  return DazFake::get().plainResult;
}
int32_t daz_change_origin_resource(uint64_t id, int32_t sub, const char* url, int32_t len) {
  DazFake::get().record("daz_change_origin_resource " + std::to_string(id) + " " +
                        std::to_string(sub) + " " + std::string(url, len) + " " +
                        std::to_string(len));
  return DazFake::get().plainResult;
}
int32_t daz_set_favour(uint64_t id, int32_t favour) {
  DazFake::get().record("daz_set_favour " + std::to_string(id) + " " + std::to_string(favour));
  return DazFake::get().plainResult;
}
int32_t daz_set_priority(uint64_t id, int32_t priority) {
  DazFake::get().record("daz_set_priority " + std::to_string(id) + " " + std::to_string(priority));
  return DazFake::get().plainResult;
}
int32_t daz_set_player_mode(uint64_t id, int32_t sub, daz_player_mode mode) {
  DazFake::get().record("daz_set_player_mode " + std::to_string(id) + " " + std::to_string(sub) +
                        " " + std::to_string(mode));
  return DazFake::get().plainResult;
}
int32_t daz_set_speed_limit(int64_t down, int64_t up) {
  DazFake::get().record("daz_set_speed_limit " + std::to_string(down) + " " + std::to_string(up));
  return DazFake::get().plainResult;
}
int32_t daz_set_max_running_num(daz_task_from_type from, int32_t count) {
  DazFake::get().record("daz_set_max_running_num " + std::to_string(from) + " " +
                        std::to_string(count));
  return DazFake::get().plainResult;
}

}  // extern "C"
