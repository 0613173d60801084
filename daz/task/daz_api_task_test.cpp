// The daz_ task operations and queries through the API: argument checks on
// the caller's thread, refused sends, copies of inputs, calls from event
// callbacks, the status snapshot and the dummy sub-task URL requests.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <string.h>

#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <vector>

#include "common/daz_thread_helper.h"
#include "task/daz.h"
#include "task/daz_internal.h"
#include "task/daz_sqlite.h"
#include "task/daz_task.h"
#include "task/daz_task_manager.h"
#include "task/daz_test_util.h"
#include "task/qj_fake_test_util.h"
#include "utility/slog_capture.h"

namespace {

// Runs fn on the daz thread through a synchronous send, so variables the closure captures by
// reference can be read as soon as this returns. A refused send fails the test here, but ASSERT
// leaves just this helper: the calling test goes on with its variables unset.
void OnDaz(std::function<void()> fn) { ASSERT_TRUE(DAZ_SEND(std::move(fn))); }

// Each test gets a fresh temporary folder, a reset fake engine and its own init/uninit pair. Tests
// call the public API from the test thread and use OnDaz to look at the manager's state on the
// thread that owns it.
class DazApiOps : public ::testing::Test {
 protected:
  void SetUp() override {
    QjFake::get().reset();
    // These vectors are static and outlive the fixture object, so without the clearing a test
    // would see what an earlier one recorded.
    s_batches.clear();
    s_callbackResults.clear();
    m_sys = m_dir.path();
    daz_init_param p{};
    p.sys_path = DazView(m_sys);
    p.pre_download_path = DazView(m_sys);
    p.peer_id = DazView(m_peer);
    p.net_type = 1;
    p.platform = 1;
    // The system path is the test's own folder, which is why RowsTheStoreRefusesAnswerAnError can
    // open daz_map.db under m_sys. ASSERT stops the test here when init fails, since no later call
    // would mean anything.
    ASSERT_EQ(0, daz_init(&p));
  }
  // This also runs after RefusedSendsAnswerMinusOneWhereZeroMeansDone, which has already called
  // daz_uninit itself, so a second uninit has to be tolerated.
  void TearDown() override { daz_uninit(); }

  // An id of 0 means the creation failed. EXPECT is used because ASSERT cannot appear in a
  // function that returns a value; the test then carries on with 0.
  uint64_t CreateUrl(const std::string& name) {
    uint64_t id = DazCreateUrl(m_dir.path(), "http://127.0.0.1/" + name, name);
    EXPECT_NE(0u, id);
    return id;
  }
  // Sub-task i is named "f" plus its index and has an empty folder of its own, as the group
  // carries the path. entries may be shorter than urls: the sub-tasks past its end get no entry
  // id.
  uint64_t CreateGroup(const std::vector<std::string>& urls,
                       const std::vector<std::string>& entries = {}) {
    std::vector<daz_create_task_param> files(urls.size());
    for (size_t i = 0; i < urls.size(); ++i) {
      files[i] = DazUrlRequest("", urls[i], "f" + std::to_string(i));
      if (i < entries.size()) files[i].entryid = DazKeep(entries[i]);
    }
    uint64_t id = DazCreateGroup("G", m_dir.path(), files);
    EXPECT_NE(0u, id);
    return id;
  }
  // Copies the items out before the list is released, so callers own plain structs. A null list,
  // which is what a query without a match yields, becomes an empty vector, and the release
  // function is then called with null.
  std::vector<daz_task_state_info> Status(std::vector<daz_task_status_query> q) {
    daz_task_status_list* list = nullptr;
    EXPECT_EQ(0, daz_get_task_status(q.data(), (int32_t)q.size(), &list));
    std::vector<daz_task_state_info> out;
    if (list) out.assign(list->items, list->items + list->count);
    daz_free_task_status(list);
    return out;
  }

  // What one dummy-task event asked for: ids[i] and entries[i] belong to the same sub-task.
  struct Batch {
    uint64_t group;
    std::vector<uint64_t> ids;
    std::vector<std::string> entries;
  };
  // Static because the API takes a plain function pointer as callback, which cannot carry the
  // fixture object.
  static std::vector<Batch> s_batches;
  static std::vector<int32_t> s_callbackResults;
  // Ignores other group events and events without data. It stores one Batch per event, so the
  // number of batches equals the number of times the library asked, and the ids and texts can be
  // compared after the callback has returned.
  static int32_t GroupCallback(uint64_t group, uint64_t, daz_event event, void* data) {
    if (event != DAZ_EVENT_GROUP_DUMMY_TASK || !data) return 0;
    auto* list = static_cast<daz_group_subtask_callback_info_list*>(data);
    Batch b{group, {}, {}};
    for (uint32_t i = 0; i < list->count; ++i) {
      b.ids.push_back(list->items[i].task_id);
      b.entries.push_back(daz_str_text(list->items[i].entryid));
    }
    s_batches.push_back(b);
    return 0;
  }

  DazTempDir m_dir;
  std::string m_sys, m_peer = "peer";
};
std::vector<DazApiOps::Batch> DazApiOps::s_batches;
std::vector<int32_t> DazApiOps::s_callbackResults;

// One row of the refusal table. The call is wrapped in a function so that it runs inside the loop,
// under that row's own log capture, and not while the table is being built.
struct Check {
  const char* what;
  std::function<int32_t()> call;
  int32_t rc;
  const char* log;  // "" when the refusal logs nothing
};

TEST_F(DazApiOps, ArgumentChecksRefuseOnTheCallersThread) {
  // A valid request that the variants below start from. Each variant spoils what its row is about,
  // so the refusal can be traced to that one cause.
  daz_create_task_param ok = DazUrlRequest(m_dir.path(), "http://127.0.0.1/x", "x");
  auto with = [&](std::function<void(daz_create_task_param&)> change) {
    daz_create_task_param p = ok;
    change(p);
    return p;
  };
  daz_create_task_param noPath = with([](auto& p) { p.download_path = daz_str{}; });
  daz_create_task_param fromType3 = with([](auto& p) { p.from_type = 3; });
  // The explicit length 3 keeps the bytes after the NUL; built from a plain C string, the suffix
  // would be empty and the path valid.
  const std::string nulPath = m_dir.path() + std::string("\0/x", 3);
  // 4 bytes of "film", the NUL, then 4 of ".exe" and 4 of ".mp4" make 13. Read as a C string the
  // name would end at "film".
  const std::string nulName("film\0.exe.mp4", 13);
  daz_create_task_param relativePath =
      with([](auto& p) { p.download_path = DazKeep("Downloads"); });
  daz_create_task_param dotPath = with([](auto& p) { p.download_path = DazKeep("./d"); });
  // The daz_str is filled by hand with the full length, so the bytes behind the NUL are part of
  // what the check sees.
  daz_create_task_param nulInPath = with([&](auto& p) {
    p.download_path = daz_str{const_cast<char*>(nulPath.data()), (uint32_t)nulPath.size()};
  });
  daz_create_task_param nulInName = with([&](auto& p) {
    p.file_name = daz_str{const_cast<char*>(nulName.data()), (uint32_t)nulName.size()};
  });
  daz_create_task_param noUrl = with([](auto& p) { p.url = daz_str{}; });
  // The type has to change as well: with the URL type kept, the valid url would satisfy the check
  // and the empty cid would not matter.
  daz_create_task_param noCid = with([](auto& p) {
    p.type = DAZ_TASK_TYPE_CID;
    p.cid_info.cid = daz_str{};
  });
  daz_create_task_param group = with([](auto& p) { p.type = DAZ_TASK_TYPE_GROUP; });
  // The valid group request, with ok as its single sub-file. It stores a pointer to ok, as do the
  // copies gwith makes, so ok must stay alive until the table has run.
  daz_create_group_task_param g{};
  g.group_name = DazKeep("G");
  g.download_path = DazKeep(m_dir.path());
  g.subfile = &ok;
  g.subfile_count = 1;
  g.from_type = 1;
  auto gwith = [&](std::function<void(daz_create_group_task_param&)> change) {
    daz_create_group_task_param p = g;
    change(p);
    return p;
  };
  daz_create_group_task_param gNoName = gwith([](auto& p) { p.group_name = daz_str{}; });
  daz_create_group_task_param gNoPath = gwith([](auto& p) { p.download_path = daz_str{}; });
  daz_create_group_task_param gNoFiles = gwith([](auto& p) { p.subfile_count = 0; });
  daz_create_group_task_param gFrom = gwith([](auto& p) { p.from_type = 8; });
  // id starts at 0 and is checked again after the loop, which shows that no refused creation wrote
  // to it.
  uint64_t id = 0, ids[1] = {1};
  std::string name255(255, 'n'), name256(256, 'n'), dir1024(1024, 'd'),
      url2048 = "http://" + std::string(2041, 'u');
  daz_query_param magnet{"magnet:?xt=urn:btih:0", 0}, tooLong{url2048.c_str(), 0},
      noUrlQ{nullptr, 0};
  daz_origin_resource_list emptyList{0, nullptr};
  char buf[64];
  daz_download_info_index idx{1, 0, 0};
  char* json = nullptr;
  uint32_t jsonLen = 0;

  // The closures capture the locals above by reference, so the table must be used within this
  // scope. Most rows expect -1; names that are not allowed give -20, too long paths and names -25,
  // and a group type passed to the single-task call -15. The reasons 199999 and 210000 lie just
  // outside the accepted range.
  const std::vector<Check> checks = {
      {"create null", [&] { return daz_create_task(nullptr, &id); }, -1,
       "daz_create_task failed param is null"},
      {"create path", [&] { return daz_create_task(&noPath, &id); }, -1,
       "daz_create_task failed download_path is null"},
      {"create relative path", [&] { return daz_create_task(&relativePath, &id); }, -1,
       "download_path is not an absolute path"},
      {"create ./ path", [&] { return daz_create_task(&dotPath, &id); }, -1,
       "download_path is not an absolute path"},
      {"create NUL in path", [&] { return daz_create_task(&nulInPath, &id); }, -1,
       "download_path is not an absolute path"},
      {"create NUL in name", [&] { return daz_create_task(&nulInName, &id); }, -20,
       "file_name holds a NUL"},
      {"create from 3", [&] { return daz_create_task(&fromType3, &id); }, -1,
       "daz_create_task failed from type is invalid"},
      {"create url", [&] { return daz_create_task(&noUrl, &id); }, -1,
       "param->url is null, type=[0]"},
      {"create cid", [&] { return daz_create_task(&noCid, &id); }, -1,
       "param->cid_info.cid is null"},
      {"create type 2", [&] { return daz_create_task(&group, &id); }, -15, ""},
      {"group null", [&] { return daz_create_group_task(nullptr, &id); }, -1,
       "daz_create_group_task failed param is null"},
      {"group name", [&] { return daz_create_group_task(&gNoName, &id); }, -1,
       "failed group_name is null"},
      {"group path", [&] { return daz_create_group_task(&gNoPath, &id); }, -1,
       "daz_create_group_task failed download_path is null"},
      {"group files", [&] { return daz_create_group_task(&gNoFiles, &id); }, -1,
       "failed subfile is empty"},
      {"group from", [&] { return daz_create_group_task(&gFrom, &id); }, -1,
       "daz_create_group_task failed from type is invalid"},
      {"combine null", [&] { return daz_combine_group_task(nullptr, &id); }, -1,
       "daz_combine_group_task failed pParam is null"},
      {"start null", [&] { return daz_start_task(nullptr, 1, 0); }, -1, "taskid_set is NULL"},
      {"delete null", [&] { return daz_delete_task(nullptr, 1, 0); }, -1, "taskid_set is NULL"},
      {"invalid 199999", [&] { return daz_invalid_task(ids, 1, 0, 199999); }, -1,
       "reason is out of range"},
      {"invalid 210000", [&] { return daz_invalid_task(ids, 1, 0, 210000); }, -1,
       "reason is out of range"},
      {"select null", [&] { return daz_change_group_task_select(1, nullptr, 1); }, -1, ""},
      {"select 0", [&] { return daz_change_group_task_select(1, ids, 0); }, -1, ""},
      {"token null", [&] { return daz_set_accelerate_token(1, 0, nullptr); }, -1, ""},
      {"server null", [&] { return daz_add_server_resource(1, 0, nullptr); }, -1,
       "daz_add_server_resource failed"},
      {"peer null", [&] { return daz_add_peer_resource(1, nullptr, 0, 0); }, -1,
       "daz_add_peer_resource failed"},
      {"origin null", [&] { return daz_change_origin_resource(1, 0, nullptr, 4); }, -1,
       "daz_change_origin_resource failed"},
      {"batch null", [&] { return daz_batch_change_origin_resource(nullptr); }, -1, ""},
      {"batch empty", [&] { return daz_batch_change_origin_resource(&emptyList); }, -1, ""},
      {"stat key", [&] { return daz_stat_external_info(1, 0, nullptr, "v"); }, -1,
       "daz_stat_external_info failed"},
      {"stat value", [&] { return daz_stat_external_info(1, 0, "k", nullptr); }, -1,
       "daz_stat_external_info failed"},
      {"stat u64 key", [&] { return daz_stat_external_info_u64(1, 0, nullptr, 1, 3); }, -1,
       "daz_stat_external_info_u64 failed"},
      {"migrate null", [&] { return daz_migrate_data_for_tasks(nullptr, "/b", nullptr); }, -1,
       "daz_migrate_data_for_tasks dir is null"},
      {"migrate long", [&] { return daz_migrate_data_for_tasks(dir1024.c_str(), "/b", nullptr); },
       -25, "dir too long"},
      {"migrate one null", [&] { return daz_migrate_data_for_task(1, "/a", nullptr, nullptr); }, -1,
       "daz_migrate_data_for_task dir is null"},
      {"rename null", [&] { return daz_rename_for_task(1, nullptr); }, -1,
       "daz_rename_for_task filename is null, TaskId=[1]"},
      {"rename invalid", [&] { return daz_rename_for_task(1, "a/b"); }, -20,
       "daz_rename_for_task filename invalid"},
      {"rename 256", [&] { return daz_rename_for_task(1, name256.c_str()); }, -25,
       "daz_rename_for_task filename too long"},
      {"move null", [&] { return daz_move_dir_for_task(1, nullptr); }, -1,
       "daz_move_dir_for_task dirName is null"},
      {"move long", [&] { return daz_move_dir_for_task(1, dir1024.c_str()); }, -25,
       "daz_move_dir_for_task dirName too long"},
      {"backup null", [&] { return daz_backup(nullptr, 1, "/x", 2, 0); }, -1, "backup_param_list:"},
      {"recovery path", [&] { return daz_recovery(ids, 1, nullptr, 2, 0); }, -1,
       "backup_config_path:"},
      {"extra load null", [&] { return daz_load_task_from_extra_db(nullptr, 3, "/d", 2, 0); }, -1,
       "daz_load_task_from_extra_db path is null"},
      {"extra reset null", [&] { return daz_reset_extra_db(nullptr, 3); }, -1,
       "daz_reset_extra_db path is null"},
      {"hub null", [&] { return daz_query_hub_info(nullptr, nullptr); }, -1,
       "daz_query_hub_info failed param is null"},
      {"hub url null", [&] { return daz_query_hub_info(nullptr, &noUrlQ); }, -1,
       "daz_query_hub_info failed url is null"},
      {"hub long", [&] { return daz_query_hub_info(nullptr, &tooLong); }, -1,
       "daz_query_hub_info failed url is too long"},
      {"hub magnet", [&] { return daz_query_hub_info(nullptr, &magnet); }, -1,
       "daz_query_hub_info failed url is no support"},
      {"dl info count 0", [&] { return daz_get_download_info(&idx, 0, &json, &jsonLen); }, -1, ""},
      {"status null", [&] { return daz_get_task_status(nullptr, 1, nullptr); }, -1, ""},
      {"backup info null", [&] { return daz_get_backup_task_info(nullptr, "/x", 2); }, -1, "list:"},
      {"state null", [&] { return daz_get_state_info(nullptr); }, -1, "daz_get_state_info failed"},
      {"local url", [&] { return daz_get_local_url(nullptr, 0, "/f"); }, -1,
       "daz_get_local_url param invalid"},
      {"sbase64 link", [&] { return daz_parser_sbase64_url(buf, 64, nullptr); }, -1,
       "daz_parser_sbase64_url szSrc is null"},
      {"sbase64 buffer", [&] { return daz_parser_sbase64_url(nullptr, 64, "x"); }, -1,
       "daz_parser_sbase64_url szUrl is null"},
  };
  for (const Check& c : checks) {
    // A new capture for each row, so a message logged by an earlier row cannot satisfy a later
    // one. Several rows expect the same text, which makes this matter.
    SLogCapture log;
    EXPECT_EQ(c.rc, c.call()) << c.what;
    // Rows with an empty text are checked for their code alone.
    if (*c.log) {
      EXPECT_GE(log.Count(c.log), 1) << c.what;
    }
  }
  // Nothing reached the daz thread: no task, no engine call, out-parameters untouched.
  EXPECT_EQ(0, daz_get_task_count());
  // Refusals must leave out-parameters alone, so a caller's preset value survives a failed call.
  EXPECT_EQ(0u, id);
  EXPECT_EQ(nullptr, json);
  EXPECT_EQ(0, QjFake::get().count("QJCreate"));

  // The accepted edges.
  EXPECT_EQ(0, daz_start_task(ids, 0, 0));
  // The first and last accepted reasons, 200000 and 209999. No task has id 1 here, and the answer
  // is still 0: the code covers the arguments, not whether the task was found.
  EXPECT_EQ(0, daz_invalid_task(ids, 1, 0, 200000));
  EXPECT_EQ(0, daz_invalid_task(ids, 1, 0, 209999));
  // With no task 1 the rename cannot succeed, so the test asks just that 255 characters are not
  // refused for their length.
  EXPECT_NE(-25, daz_rename_for_task(1, name255.c_str()));
  // The scheme is matched without regard to case: the upper-case form is accepted, where the
  // magnet link above was refused as unsupported.
  daz_query_param caps{"HTTP://127.0.0.1:1/file", 0};
  EXPECT_EQ(0, daz_query_hub_info(nullptr, &caps));
  daz_task_list* extra = nullptr;
  EXPECT_EQ(0, daz_get_task_info_from_extra_db(&extra, nullptr, 5));
  EXPECT_EQ(nullptr, extra);
}

TEST_F(DazApiOps, DummyUrlAndSBase64Codes) {
  const std::string url =
      "http://dummy.grouptask.invalid/zubrek/grouptask/dumny/subgrouptask/entry-7";
  // exact has room for the characters but not for the terminating NUL and must be refused; roomy
  // has one byte more. Its filling of 'x' means the terminator has to come from the call, or the
  // comparison below would read a longer string.
  std::vector<char> exact(url.size()), roomy(url.size() + 1, 'x');
  SLogCapture log;
  EXPECT_EQ(-1, daz_get_dummy_group_sub_task_url("entry-7", exact.data(), (uint32_t)exact.size()));
  EXPECT_EQ(1, log.Count("Invalid url exceeds url_len"));
  EXPECT_EQ(0, daz_get_dummy_group_sub_task_url("entry-7", roomy.data(), (uint32_t)roomy.size()));
  EXPECT_EQ(url, std::string(roomy.data()));

  QjFake& f = QjFake::get();
  f.sbase64Url = "http://127.0.0.1/decoded";
  // engine is the result the fake engine is scripted to return, size the buffer length passed on,
  // and rc the API's answer. The decoded URL has 24 characters, so with engine result 9000 a size
  // of 64 gives 0 and a size of 10 gives -2.
  struct Row {
    int32_t engine, size, rc;
  } rows[] = {{9000, 64, 0},   {9000, 10, -2},  {9112, 64, -1},
              {9305, 64, -22}, {9502, 64, -23}, {1234, 64, -13}};
  for (const Row& r : rows) {
    f.script("QJParserSBase64Url", r.engine);
    char out[64];
    // The array is always 64 bytes, also when the call is told 10, so a write beyond the stated
    // size would stay inside it. The 'z' filling shows whether anything was copied.
    memset(out, 'z', sizeof(out));
    EXPECT_EQ(r.rc, daz_parser_sbase64_url(out, r.size, "sbase64://x"))
        << r.engine << "/" << r.size;
    if (r.rc == 0) {
      EXPECT_EQ(f.sbase64Url, std::string(out));
    }
    if (r.rc == -2) {
      EXPECT_EQ('z', out[0]);
    }  // nothing copied
  }
}

TEST_F(DazApiOps, RefusedSendsAnswerMinusOneWhereZeroMeansDone) {
  // With the daz thread stopped, each send below is refused. The arguments are valid, so the
  // answers come from the refusal and not from an argument check.
  daz_uninit();
  daz_create_task_param req = DazUrlRequest(m_dir.path(), "http://127.0.0.1/r", "r");
  // A value no call here would produce, so the check below can tell an untouched id from one reset
  // to 0.
  uint64_t id = 77;
  EXPECT_EQ(-1, daz_create_task(&req, &id));
  EXPECT_EQ(77u, id);
  // For these calls 0 would mean done, so a refused send has to be told apart from success.
  EXPECT_EQ(-1, daz_set_favour(1, 1));
  EXPECT_EQ(-1, daz_set_priority(1, 1));
  EXPECT_EQ(-1, daz_reset_db());
  daz_recv_bytes bytes{};
  EXPECT_EQ(-1, daz_get_recv_bytes(&bytes, 1));
  daz_upload_info up{};
  EXPECT_EQ(-1, daz_get_upload_info(&up));
  daz_download_info_index idx{1, 0, 0};
  char* json = nullptr;
  uint32_t len = 0;
  EXPECT_EQ(-1, daz_get_download_info(&idx, 1, &json, &len));
  // Counts and "nothing found" keep their presets.
  EXPECT_EQ(0, daz_get_task_count());
  daz_task_info* info = nullptr;
  // -3 is the preset for a task that was not found, so a caller cannot tell a stopped library from
  // an unknown id here.
  EXPECT_EQ(-3, daz_get_task_info(&info, 1));
  daz_task_list* list = nullptr;
  EXPECT_EQ(0, daz_get_all_task_info(&list, 7));
  EXPECT_EQ(nullptr, list);
  // Release functions work with the daz thread down.
  auto* status = static_cast<daz_task_status_list*>(calloc(1, sizeof(daz_task_status_list)));
  // The lists are allocated by hand because no query can produce one in this state. Ownership
  // passes to the release functions, and the test does not touch the memory again. count stays 0
  // although an items array is present.
  status->items = static_cast<daz_task_state_info*>(calloc(2, sizeof(daz_task_state_info)));
  daz_free_task_status(status);
  daz_free_estimate_bandwidth_info(static_cast<char*>(malloc(8)));
}

TEST_F(DazApiOps, CallbacksCannotSendAndTheirPostsRunAfterwards) {
  // Static so that the callback can reach it without a capture, which it must not have to convert
  // to a function pointer. It is reset on the next line because the initialiser runs once per
  // process.
  static uint64_t s_created = 0;
  s_created = 0;
  daz_set_event_callback(
      [](uint64_t taskId, uint64_t, daz_event, void*) -> int32_t {
        // The first event does the work and later ones return at once; otherwise the events of the
        // deletion would attempt a creation and post a delete again.
        if (s_created) return 0;
        s_created = taskId;
        daz_create_task_param req = DazUrlRequest("/tmp", "http://127.0.0.1/inner", "inner");
        uint64_t inner = 0;
        // The creation needs an answer from the daz thread, which is busy running this callback,
        // so it is refused with -1. The delete below needs no answer and is queued.
        s_callbackResults.push_back(daz_create_task(&req, &inner));
        // Runs once the creation that raised this event has finished.
        daz_delete_task(&s_created, 1, 0);
        return 0;
      },
      DAZ_CALLBACK_TASK_EVENT);
  uint64_t id = CreateUrl("outer.bin");
  EXPECT_NE(0u, id);
  // The creation still returned the id of the task, although its deletion was already queued by
  // then.
  EXPECT_EQ(id, s_created);
  EXPECT_EQ(std::vector<int32_t>{-1}, s_callbackResults);
  // The count is itself sent to the daz thread and so queues behind the posted deletion; that
  // order is what makes 0 the expected value without any waiting.
  EXPECT_EQ(0, daz_get_task_count());  // the posted deletion ran after the creation
}

// A batch answers element by element what single creations answer, in the
// same order and with ids in that order; the rows follow before the next
// request runs, each state reported once, and the automatic start runs as
// after single creations.
TEST_F(DazApiOps, CreateTasksAnswerLikeSingleCreationsInOrder) {
  // Events as (task, event) pairs in the order they were raised; static for the captureless
  // callback, and so cleared at the start.
  static std::vector<std::pair<uint64_t, int32_t>> s_events;
  s_events.clear();
  daz_set_event_callback(
      [](uint64_t taskId, uint64_t, daz_event event, void*) -> int32_t {
        s_events.emplace_back(taskId, event);
        return 0;
      },
      DAZ_CALLBACK_TASK_EVENT);
  // Element 1 has no folder and element 3 no URL. With the bad elements placed between good ones,
  // a code or id written to the wrong position shows up.
  std::vector<daz_create_task_param> params = {
      DazUrlRequest(m_sys, "http://127.0.0.1/a.bin", "a.bin"),
      DazUrlRequest("", "http://127.0.0.1/x.bin", "x.bin"),
      DazUrlRequest(m_sys, "http://127.0.0.1/b.bin", "b.bin"), DazUrlRequest(m_sys, "", "y.bin"),
      DazUrlRequest(m_sys, "http://127.0.0.1/c.bin", "c.bin")};
  // 99 is neither a success code nor an expected id, so an element the batch leaves unwritten
  // fails the comparisons.
  std::vector<uint64_t> ids(params.size(), 99);
  std::vector<int32_t> codes(params.size(), 99);
  // The call answers 0 although two elements fail: its own result is about the batch as a whole,
  // and codes holds the answer of each element.
  ASSERT_EQ(0, daz_create_tasks(params.data(), (uint32_t)params.size(), ids.data(), codes.data()));
  std::vector<int32_t> single;
  for (const daz_create_task_param& p : params) {
    uint64_t unused = 0;
    daz_create_task_param copy = p;
    // The same checks without creating a second task: an empty folder or
    // URL fails before the daz thread, the others would create.
    single.push_back(
        copy.download_path.len == 0 || copy.url.len == 0 ? daz_create_task(&copy, &unused) : 0);
  }
  EXPECT_EQ(single, codes);
  EXPECT_EQ(0u, ids[1]);
  EXPECT_EQ(0u, ids[3]);
  // Ids rise with the position in the array, also across the refused elements.
  EXPECT_LT(ids[0], ids[2]);
  EXPECT_LT(ids[2], ids[4]);
  std::vector<std::string> names;
  // Starts false and turns true inside the closure, so the check below also fails when the closure
  // did not run.
  bool allStored = false;
  int32_t running = 0;
  OnDaz([&] {
    allStored = true;
    for (uint64_t id : {ids[0], ids[2], ids[4]}) {
      dazTask* t = g_dazTaskMgr.getTaskFromId(id);
      ASSERT_NE(nullptr, t);
      names.push_back(daz_str_text(t->m_subInfo->daz_file_name));
      // This send is the next request after the batch, so it sees whether the rows were written
      // before anything else got its turn.
      allStored &= t->m_synchronised;
      running += t->m_state == DAZ_TASK_STATE_RUNNING;
    }
  });
  EXPECT_EQ((std::vector<std::string>{"a.bin", "b.bin", "c.bin"}), names);
  EXPECT_TRUE(allStored);
  // Asks for at least one running task and not for three, since how many start at once is not what
  // this test fixes.
  EXPECT_GT(running, 0);  // the automatic start ran, as after single creations
  for (uint64_t id : {ids[0], ids[2], ids[4]}) {
    std::vector<int32_t> heard;
    for (auto& [task, event] : s_events)
      if (task == id) heard.push_back(event);
    // Compares neighbours in one task's own event sequence: the same event twice in a row is a
    // repeated report, while a return to an earlier state after another one would pass.
    for (size_t i = 1; i < heard.size(); ++i) EXPECT_NE(heard[i - 1], heard[i]) << id;
    EXPECT_FALSE(heard.empty()) << id;
  }
}

// The URL and name index of the batches lives from one batch to the next
// and follows what happens between them: a URL or name freed by a delete or
// a rename can be used again, and every URL or name still held (by a batch,
// a single creation, a group's sub-task, a renamed task) is still refused or
// counted on, exactly as a walk over all tasks finds.
TEST_F(DazApiOps, CreateTasksIndexFollowsDeletesRenamesAndOtherCreations) {
  const std::string dir = m_sys;
  // One element of a batch: the URL suffix and name asked for, the expected code, and the name the
  // task should end up with, which differs from name when that one is taken.
  struct Want {
    std::string url, name;
    int32_t rc;
    std::string finalName;  // when created
  };
  // Runs one batch and checks codes and final names. Names are read from the task on the daz
  // thread, as the API call returns only ids and codes. The ids come back in request order so
  // later steps can delete or rename a given task.
  auto batch = [&](const std::vector<Want>& wants) {
    std::vector<daz_create_task_param> params;
    for (const Want& w : wants)
      params.push_back(DazUrlRequest(dir, "http://127.0.0.1/" + w.url, w.name));
    std::vector<uint64_t> ids(params.size(), 0);
    std::vector<int32_t> codes(params.size(), 99);
    EXPECT_EQ(0,
              daz_create_tasks(params.data(), (uint32_t)params.size(), ids.data(), codes.data()));
    for (size_t i = 0; i < wants.size(); ++i) {
      EXPECT_EQ(wants[i].rc, codes[i]) << wants[i].url;
      if (codes[i] != 0) continue;
      std::string name;
      OnDaz([&] {
        if (dazTask* t = g_dazTaskMgr.getTaskFromId(ids[i]))
          name = daz_str_text(t->m_subInfo->daz_file_name);
      });
      EXPECT_EQ(wants[i].finalName, name) << wants[i].url;
    }
    return ids;
  };
  const dazTaskIndex* index = nullptr;
  // Compares the address of the index with the one saved after the first batch. A different object
  // would mean the index was dropped and rebuilt and had not followed the changes in between.
  auto sameIndex = [&] {
    const dazTaskIndex* now = nullptr;
    OnDaz([&] { now = g_dazTaskMgr.m_taskIndex.get(); });
    EXPECT_NE(nullptr, now);
    EXPECT_EQ(index, now) << "the index was built again";
  };

  std::vector<uint64_t> first = batch({{"a", "a.bin", 0, "a.bin"}, {"b", "b.bin", 0, "b.bin"}});
  // Saved only now because the first batch is what brings the index into being.
  OnDaz([&] { index = g_dazTaskMgr.m_taskIndex.get(); });
  ASSERT_NE(nullptr, index);
  // Held by the first batch: the URL is refused, the name is counted on.
  batch({{"a", "x.bin", DAZ_ERR_TASK_EXIST, ""}, {"c", "a.bin", 0, "a(1).bin"}});
  sameIndex();

  // A single creation and a group's sub-task between batches hold theirs.
  ASSERT_NE(0u, DazCreateUrl(dir, "http://127.0.0.1/single", "single.bin"));
  ASSERT_NE(0u, CreateGroup({"http://127.0.0.1/sub"}));
  // A URL held by a group's sub-task is refused with DAZ_ERR_GROUP_CREATE, one held by a single
  // task with DAZ_ERR_TASK_EXIST. "single.bin" is taken, so the third element becomes
  // "single(1).bin".
  batch({{"single", "s.bin", DAZ_ERR_TASK_EXIST, ""},
         {"sub", "t.bin", DAZ_ERR_GROUP_CREATE, ""},
         {"d", "single.bin", 0, "single(1).bin"}});
  sameIndex();

  // A deleted task frees its URL and its name; the others stay held.
  ASSERT_EQ(0, daz_delete_task(&first[0], 1, 0));
  // "a.bin" comes back without a number, although "a(1).bin" is still held by task c: only the
  // exact name counts. b still has its URL and name, so the second element is refused and the
  // third becomes "b(1).bin".
  batch({{"a", "a.bin", 0, "a.bin"},
         {"b", "z.bin", DAZ_ERR_TASK_EXIST, ""},
         {"e", "b.bin", 0, "b(1).bin"}});
  sameIndex();

  // A renamed (finished) task frees its old name and holds its new one.
  OnDaz([&] {
    // The state is set by hand, as the fake engine downloads nothing and the rename is meant to
    // act on a finished task.
    dazTask* t = g_dazTaskMgr.getTaskFromId(first[1]);
    ASSERT_NE(nullptr, t);
    t->m_state = DAZ_TASK_STATE_SUCCEEDED;
  });
  // Puts the finished file in place for the rename. The temporary stream closes at the end of this
  // statement, so the content is on disk before the next call.
  std::ofstream(dir + "/b.bin") << "done";
  ASSERT_EQ(0, daz_rename_for_task(first[1], "r.bin"));
  batch({{"f", "b.bin", 0, "b.bin"}, {"g", "r.bin", 0, "r(1).bin"}});
  sameIndex();
  // Still the answers a walk over every task gives, once the index is gone.
  OnDaz([&] { g_dazTaskMgr.dropTaskIndex(); });
  // Held by now: "r.bin" by the renamed task and "r(1).bin" by g, so h gets "r(2).bin"; "b.bin" by
  // f and "b(1).bin" by e, so i gets "b(2).bin". sameIndex is not called here, since the saved
  // address no longer applies.
  batch({{"a", "a.bin", DAZ_ERR_TASK_EXIST, ""},
         {"h", "r.bin", 0, "r(2).bin"},
         {"i", "b.bin", 0, "b(2).bin"}});
}

TEST_F(DazApiOps, PostsCopyTheirInputs) {
  uint64_t a = CreateUrl("a.bin"), b = CreateUrl("b.bin");
  uint64_t ids[1] = {a};
  EXPECT_EQ(0, daz_stop_task(ids, 1, 0));
  // The stop may still be waiting in the queue. Had it kept the caller's pointer, it would now
  // stop b and leave a running, the reverse of what is checked below.
  ids[0] = b;  // overwritten right after the call
  auto st = Status({{a, 0, 0}, {b, 0, 0}});
  ASSERT_EQ(2u, st.size());
  EXPECT_EQ(DAZ_TASK_STATE_STOPPED, st[0].state);
  EXPECT_EQ(DAZ_TASK_STATE_RUNNING, st[1].state);

  // The token is passed as a view of text, and text is overwritten after the calls, so the engine
  // can get "token-1" only from a copy.
  daz_accelerate_token_param token{1, daz_str{}, daz_str{}};
  std::string text = "token-1";
  token.token = DazView(text);
  EXPECT_EQ(0, daz_set_accelerate_token(b, 0, &token));
  // No such task: the caller hears it, the engine is not asked.
  EXPECT_EQ(DAZ_ERR_NO_TASK, daz_set_accelerate_token(b + 1000, 0, &token));
  text.assign(text.size(), 'X');
  // Besides checking the count, this send queues behind work posted earlier, so the engine call
  // has been recorded before the next line counts it.
  EXPECT_EQ(0, daz_get_task_count() - 2);
  // Exactly one: the valid call reached the engine and the one for the unknown id did not. It also
  // guarantees that the loop below has an entry to check.
  EXPECT_EQ(1, QjFake::get().count("QJSetAccelerateToken"));
  for (const std::string& c : QjFake::get().calls())
    if (c.rfind("QJSetAccelerateToken", 0) == 0) {
      EXPECT_NE(std::string::npos, c.find("token=token-1"));
    }
}

// Row ids in a store file.
std::set<uint64_t> StoreIds(const std::string& file) {
  std::set<uint64_t> ids;
  sqlite3* db = nullptr;
  // A separate read-only connection, so it sees just what the library has committed. A file or
  // table that cannot be read gives an empty set, the same as a table without rows.
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "select taskid from daz_task", -1, &stmt, nullptr) == SQLITE_OK)
      while (sqlite3_step(stmt) == SQLITE_ROW) ids.insert((uint64_t)sqlite3_column_int64(stmt, 0));
    sqlite3_finalize(stmt);
  }
  // Outside the if because SQLite can hand back a handle even when opening fails, and that handle
  // must be closed too; closing null does nothing.
  sqlite3_close(db);
  return ids;
}

// A delete or a creation whose rows the store refuses (as a full disk does)
// answers an error, not 0: a refused delete's rows stay until a later delete
// commits, which takes them along; a refused creation leaves no task. All
// of it goes through the store's writer.
TEST_F(DazApiOps, RowsTheStoreRefusesAnswerAnError) {
  const uint64_t a = CreateUrl("a.bin"), b = CreateUrl("b.bin"), c = CreateUrl("c.bin");
  const std::string main = m_sys + "/daz_map.db";
  // The starting point, and proof that StoreIds can read the file, without which the empty set
  // expected near the end would say nothing.
  ASSERT_EQ((std::set<uint64_t>{a, b, c}), StoreIds(main));
  auto mainStore = [](const char* sql) {
    DAZ_SEND([sql] {
      g_dazTaskMgr.m_pDB->drainWriter();
      sqlite3_exec(g_dazTaskMgr.m_pDB->mainDb(), sql, nullptr, nullptr, nullptr);
    });
  };
  // query_only makes SQLite refuse writes on this connection while reads go on working, so the
  // failure can be switched on and off.
  mainStore("PRAGMA query_only=1");
  EXPECT_EQ(DAZ_ERR_PARAM, daz_delete_task(&a, 1, 0));
  EXPECT_EQ(DAZ_ERR_PARAM, daz_destroy_task(&b, 1, 0));
  EXPECT_EQ((std::set<uint64_t>{a, b, c}), StoreIds(main));
  // A creation neither store takes answers an error and leaves no task.
  DAZ_SEND([] {
    sqlite3_exec(g_dazTaskMgr.m_pDB->backupDb(), "PRAGMA query_only=1", nullptr, nullptr, nullptr);
  });
  // Taken after the two failed deletes and compared later, so the test does not depend on whether
  // those tasks are still counted.
  const uint32_t before = daz_get_task_count();
  daz_create_task_param req = DazUrlRequest(m_dir.path(), "http://127.0.0.1/lost.bin", "lost.bin");
  uint64_t lost = 0;
  EXPECT_EQ(DAZ_ERR_PARAM, daz_create_task(&req, &lost));
  EXPECT_EQ(0u, lost);
  std::vector<daz_create_task_param> reqs = {
      DazUrlRequest(m_dir.path(), "http://127.0.0.1/l1.bin", "l1.bin"),
      DazUrlRequest(m_dir.path(), "http://127.0.0.1/l2.bin", "l2.bin")};
  // The ids start at 7 and the results at 0, the success value, so both arrays pass only if the
  // call writes zero ids and error codes into them.
  uint64_t ids[2] = {7, 7};
  int32_t results[2] = {0, 0};
  EXPECT_EQ(0, daz_create_tasks(reqs.data(), 2, ids, results));
  EXPECT_EQ(DAZ_ERR_PARAM, results[0]);
  EXPECT_EQ(DAZ_ERR_PARAM, results[1]);
  EXPECT_EQ(0u, ids[0] + ids[1]);
  EXPECT_EQ(before, daz_get_task_count());
  DAZ_SEND([] {
    sqlite3_exec(g_dazTaskMgr.m_pDB->backupDb(), "PRAGMA query_only=0", nullptr, nullptr, nullptr);
  });
  mainStore("PRAGMA query_only=0");
  // Names only c, yet the store is expected to end up empty: the rows of a and b from the refused
  // deletes go in the same commit.
  EXPECT_EQ(0, daz_delete_task(&c, 1, 0));
  EXPECT_EQ(std::set<uint64_t>{}, StoreIds(main));
  // No id comes back for a new task.
  const uint64_t d = CreateUrl("d.bin");
  // c had the highest id and its row is gone, so an id derived from the largest stored row would
  // be handed out again here.
  EXPECT_GT(d, c);
}

TEST_F(DazApiOps, StatusSnapshot) {
  uint64_t a = CreateUrl("a.bin");
  uint64_t g = CreateGroup({"http://127.0.0.1/g1", "http://127.0.0.1/g2", "http://127.0.0.1/g3"});
  // The sub-task ids, read from the manager in the group's own order, to compare the answers with.
  std::vector<uint64_t> subs;
  OnDaz([&] {
    for (dazTask* s : *g_dazTaskMgr.getGroupSubTasks(g)) subs.push_back(s->m_taskid);
  });
  ASSERT_EQ(3u, subs.size());

  auto one = Status({{a, 0, 0}});
  ASSERT_EQ(1u, one.size());
  EXPECT_EQ(a, one[0].task_id);
  EXPECT_EQ(0, one[0].sub_index);

  // An index of -1 asks for all sub-tasks. Each item carries the group's id in task_id and the
  // sub-task's own id, not its position, in sub_index.
  auto all = Status({{g, -1, 0}});
  ASSERT_EQ(3u, all.size());
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(g, all[i].task_id);
    EXPECT_EQ((int32_t)subs[i], all[i].sub_index);
  }
  SLogCapture log;
  // Index 0 is right for a single task but not for a group. The call still answers 0, which Status
  // checks, and the mistake shows only in the log and the missing item.
  EXPECT_TRUE(Status({{g, 0, 0}}).empty());
  EXPECT_EQ(1, log.Count("daz_get_task_status: invalid subIndex for group task, group=" +
                         std::to_string(g) + " subIndex=0 (should > 0 or -1 for all)"));
  auto sub = Status({{g, (int32_t)subs[1], 0}});
  ASSERT_EQ(1u, sub.size());
  EXPECT_EQ((int32_t)subs[1], sub[0].sub_index);

  daz_task_status_query none{999999, 0, 0};
  // Starts as a non-null pointer that is never dereferenced, so finding null afterwards proves the
  // call wrote it.
  daz_task_status_list* list = reinterpret_cast<daz_task_status_list*>(1);
  EXPECT_EQ(0, daz_get_task_status(&none, 1, &list));
  EXPECT_EQ(nullptr, list);
}

TEST_F(DazApiOps, DummySubTasksAreAskedForInBatchesAndNeverTwice) {
  // Set before the group exists, so it applies to its first dispatch. The limit of 10 is lower
  // than the batch of 20 expected below: how many are asked for does not follow how many may run.
  daz_set_max_group_sub_running_num(10);
  daz_set_event_callback(&GroupCallback, DAZ_CALLBACK_GROUP);
  std::vector<std::string> urls, entries;
  for (int i = 0; i < 30; ++i) {
    char buf[256];
    std::string entry = "entry-" + std::to_string(i);
    ASSERT_EQ(0, daz_get_dummy_group_sub_task_url(entry.c_str(), buf, sizeof(buf)));
    urls.push_back(buf);
    entries.push_back(entry);
  }
  uint64_t g = CreateGroup(urls, entries);
  std::vector<uint64_t> subs;
  // Raises event 8 for one sub-task by hand on the daz thread. OnDaz waits, so s_batches is up to
  // date when it returns.
  auto raise = [&](uint64_t sub) {
    OnDaz([&] { g_dazTaskMgr.eventCallback(g_dazTaskMgr.getTaskFromId(g, sub), 8); });
  };
  OnDaz([&] {
    for (dazTask* s : *g_dazTaskMgr.getGroupSubTasks(g)) subs.push_back(s->m_taskid);
  });
  ASSERT_EQ(30u, subs.size());
  if (s_batches.empty()) raise(subs[0]);  // the group's dispatch asks on its first dummy start
  ASSERT_EQ(1u, s_batches.size());
  EXPECT_EQ(g, s_batches[0].group);
  // The first 20 of the 30 sub-tasks, in group order and each with its own entry id.
  EXPECT_EQ(std::vector<uint64_t>(subs.begin(), subs.begin() + 20), s_batches[0].ids);
  EXPECT_EQ(std::vector<std::string>(entries.begin(), entries.begin() + 20), s_batches[0].entries);

  raise(subs[25]);  // no answer yet: nothing more is asked
  EXPECT_EQ(1u, s_batches.size());

  // The answer, from the test thread, leaves out sub-task 5.
  std::vector<std::string> real;
  std::vector<daz_origin_resource> items;
  // All strings are in place before the next loop takes views of them, since growing the vector
  // could move strings that a view points to. real must also outlive the call.
  for (int i = 0; i < 20; ++i) real.push_back("http://127.0.0.1/real" + std::to_string(i));
  for (int i = 0; i < 20; ++i)
    if (i != 5) items.push_back({g, (uint32_t)subs[i], DazView(real[i])});
  daz_origin_resource_list list{(uint32_t)items.size(), items.data()};
  // The answer is the number of items applied: 20 were asked for, one is left out, so 19.
  EXPECT_EQ(19, daz_batch_change_origin_resource(&list));

  raise(subs[25]);
  ASSERT_EQ(2u, s_batches.size());
  // The remaining ten, subs[20] to subs[29]. The missing answer for sub-task 5 neither holds this
  // batch back nor puts 5 into it.
  EXPECT_EQ(std::vector<uint64_t>(subs.begin() + 20, subs.end()), s_batches[1].ids);
  raise(subs[5]);  // sub-task 5 was asked once: never again
  EXPECT_EQ(2u, s_batches.size());
}

}  // namespace
