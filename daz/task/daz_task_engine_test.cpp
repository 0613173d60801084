// daz tasks and their engine tasks: the creation call and options of a
// start, the disk-space test, refused starts, tokens, dummy URLs, HLS
// continue mode, the group start quota; the refresh's state and channel
// tables, expiry, group states; cleaning and stop reasons. On the recording
// QJ fake.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "common/daz_common_settings.h"

#include "task/daz_engine_reading.h"
#include "task/daz_manager_test_util.h"
#include "utility/slog_capture.h"

namespace {

using Start = DazManagerTest;

std::string Etid(dazTask* t) { return std::to_string(t->m_subInfo->etid); }

// Where `call` stands in the fake engine's record (its size when absent).
std::ptrdiff_t CallAt(const std::vector<std::string>& calls, const std::string& call) {
  return std::find(calls.begin(), calls.end(), call) - calls.begin();
}

TEST_F(Start, FromTypePicksTheCreationCall) {
  struct {
    int32_t fromType;
    const char* call;
    int32_t result;
  } table[] = {{1, "QJCreateP2spTask mode=0", 0},
               {2, "QJCreateVodTask player=0 mode=0", 0},
               {4, "QJCreateVodTask player=2 mode=0", 0},
               {8, nullptr, DAZ_ERR_ENGINE}};
  for (auto& row : table) {
    QjFake::get().reset();
    for (int32_t type : {1, 2, 4}) m_mgr.setMaxRunningTaskCount(type, 0);
    uint64_t id = AddUrl("f" + std::to_string(row.fromType) + ".bin", row.fromType);
    dazTask* t = Task(id);
    t->m_state = DAZ_TASK_STATE_STOPPED;
    // A from-type of no limit has no room; the engine step is what counts.
    EXPECT_EQ(row.result, t->startP2spTask()) << row.fromType;
    if (row.call) {
      EXPECT_EQ(1, QjFake::get().count(row.call)) << row.fromType;
    } else {
      EXPECT_EQ(0, QjFake::get().count("QJCreate"));
      EXPECT_EQ(QJ_API_PARAM_ERROR, t->m_subInfo->failed_code);
      EXPECT_EQ(99999, t->m_subInfo->errno_code);
      EXPECT_EQ(DAZ_TASK_STATE_FAILED, t->m_state);
    }
  }
}

TEST_F(Start, OptionsAreSetBeforeTheEngineTaskRuns) {
  daz_set_config_param config{0, 0, nullptr, 1, 1, 1, 1};  // resources restricted
  m_mgr.setConfig(config, {});
  daz_create_task_param req = DazUrlRequest(m_dir.path(), "http://127.0.0.1/ua", "ua.bin");
  req.user_agent = DazKeep("Agent/1");
  req.source = DazKeep("drive");
  uint64_t id = 0;
  ASSERT_EQ(0, m_mgr.createTask(dazTask::CreateParamDup(&req), &id, 0));
  std::string etid = Etid(Task(id));
  const std::vector<std::string> calls = QjFake::get().calls();
  auto at = [&](const std::string& c) { return CallAt(calls, c); };
  // The origin is queued, not waited for: the engine reaches it before the
  // start all the same.
  EXPECT_LT(at("QJPostSetDownloadTaskOrigin " + etid + " drive"), at("QJStartTask " + etid));
  EXPECT_EQ(0, QjFake::get().count("QJSetDownloadTaskOrigin "));
  EXPECT_LT(at("QJSetTaskAllowUseResource " + etid + " -9"), at("QJStartTask " + etid));
  EXPECT_LT(at("QJSetOriginUserAgent " + etid + " Agent/1"), at("QJStartTask " + etid));
  EXPECT_EQ(id, m_mgr.getTaskId(Task(id)->m_subInfo->etid));
}

// A plain download task is created and started in one engine call, its
// origin and user agent set in that pass before the start; the start's
// reading and the id map are the task's as after separate calls.
TEST_F(Start, APlainDownloadIsCreatedAndStartedInOneCall) {
  daz_create_task_param req = DazUrlRequest(m_dir.path(), "http://127.0.0.1/one", "one.bin");
  req.user_agent = DazKeep("Agent/2");
  req.source = DazKeep("drive");
  uint64_t id = 0;
  ASSERT_EQ(0, m_mgr.createTask(dazTask::CreateParamDup(&req), &id, 0));
  dazTask* t = Task(id);
  const std::string etid = Etid(t);
  const std::vector<std::string> calls = QjFake::get().calls();
  auto at = [&](const std::string& c) { return CallAt(calls, c); };
  EXPECT_EQ(1, QjFake::get().count("QJCreateAndStartP2spTask"));
  EXPECT_LT(at("QJCreateAndStartP2spTask"), at("QJStartTask " + etid));
  EXPECT_LT(at("QJSetDownloadTaskOrigin " + etid + " drive"), at("QJStartTask " + etid));
  EXPECT_LT(at("QJSetOriginUserAgent " + etid + " Agent/2"), at("QJStartTask " + etid));
  EXPECT_EQ(0, QjFake::get().count("QJPostSetDownloadTaskOrigin"));
  EXPECT_EQ(1, QjFake::get().startsWithRead[t->m_subInfo->etid]);
  EXPECT_EQ(DAZ_TASK_STATE_RUNNING, t->m_state);
  EXPECT_EQ(QJ_API_SUCCESS, t->m_subInfo->failed_code);
  EXPECT_EQ(id, m_mgr.getTaskId(t->m_subInfo->etid));

  // A start the engine refuses ends the engine task as a refused separate
  // start does.
  QjFake::get().reset();
  QjFake::get().script("QJStartTask", QJ_API_NOT_INIT);
  req = DazUrlRequest(m_dir.path(), "http://127.0.0.1/two", "two.bin");
  ASSERT_EQ(0, m_mgr.createTask(dazTask::CreateParamDup(&req), &id, 0));
  t = Task(id);
  EXPECT_EQ(DAZ_TASK_STATE_FAILED, t->m_state);
  EXPECT_EQ(0u, t->m_subInfo->etid);
  EXPECT_EQ(1, QjFake::get().count("QJReleaseTask"));
}

// An engine that cannot queue the origin is given it the waited way, still
// before the start (for a task whose start needs separate calls: here, one
// with restricted resources).
TEST_F(Start, AnOriginTheEngineCannotQueueIsSetAndWaitedFor) {
  daz_set_config_param config{0, 0, nullptr, 1, 1, 1, 1};
  m_mgr.setConfig(config, {});
  QjFake::get().script("QJPostSetDownloadTaskOrigin", QJ_API_NOT_INIT);
  daz_create_task_param req = DazUrlRequest(m_dir.path(), "http://127.0.0.1/o", "o.bin");
  req.source = DazKeep("drive");
  uint64_t id = 0;
  ASSERT_EQ(0, m_mgr.createTask(dazTask::CreateParamDup(&req), &id, 0));
  std::string etid = Etid(Task(id));
  const std::vector<std::string> calls = QjFake::get().calls();
  auto at = [&](const std::string& c) { return CallAt(calls, c); };
  EXPECT_LT(at("QJPostSetDownloadTaskOrigin " + etid + " drive"),
            at("QJSetDownloadTaskOrigin " + etid + " drive"));
  EXPECT_LT(at("QJSetDownloadTaskOrigin " + etid + " drive"), at("QJStartTask " + etid));
  EXPECT_EQ(DAZ_TASK_STATE_RUNNING, Task(id)->m_state);
}

// The refresh that follows a start takes what the engine read in the pass
// that started the task: no read of its own. The reading is taken once: the
// next refresh reads the engine again and shows what it says by then.
TEST_F(Start, TheRefreshAfterAStartTakesWhatTheStartRead) {
  const uint64_t etid = QjFake::get().nextEngineId;
  TAG_QJ_TASK_INFO_EX atStart{};
  atStart.nTaskStatus = QJ_TASK_RUNNING;
  atStart.nFileSize = 5000;
  atStart.nDownloadedSize = 10;
  atStart.dcdn_res_state = -1;
  QjFake::get().taskInfo[etid] = atStart;
  const uint64_t id = AddUrl("s.bin");
  dazTask* t = Task(id);
  ASSERT_EQ(etid, t->m_subInfo->etid);
  EXPECT_EQ(DAZ_TASK_STATE_RUNNING, t->m_state);
  EXPECT_EQ(1, QjFake::get().startsWithRead[etid]);
  EXPECT_EQ(0, QjFake::get().taskInfoReads[etid]);
  EXPECT_EQ(5000u, t->m_file_size);
  EXPECT_EQ(10u, t->m_download_size);
  EXPECT_EQ(nullptr, t->m_startReading);
  QjFake::get().taskInfo[etid].nDownloadedSize = 4000;
  t->updateP2sp(false);
  EXPECT_EQ(1, QjFake::get().taskInfoReads[etid]);
  EXPECT_EQ(4000u, t->m_download_size);
  // A refused start reads nothing and leaves nothing behind.
  QjFake::get().script("QJStartTask", 9106);
  const uint64_t refused = AddUrl("r.bin");
  EXPECT_EQ(DAZ_TASK_STATE_FAILED, Task(refused)->m_state);
  EXPECT_EQ(nullptr, Task(refused)->m_startReading);
}

TEST_F(Start, RefusedStartStopsAndReleases) {
  QjFake::get().script("QJStartTask", 9106);
  uint64_t id = AddUrl("a.bin");
  dazTask* t = Task(id);
  EXPECT_EQ(DAZ_TASK_STATE_FAILED, t->m_state);
  EXPECT_EQ(99999, t->m_subInfo->errno_code);
  EXPECT_EQ(0u, t->m_subInfo->etid);
  EXPECT_EQ(1, QjFake::get().count("QJStopTaskWithReason 100 1004"));
  EXPECT_EQ(1, QjFake::get().count("QJReleaseTask 100"));
}

TEST_F(Start, DiskSpaceTable) {
  uint64_t id = AddUrl("a.bin");
  dazTask* t = Task(id);
  // The room asked for beyond the minimum is ten seconds at the present
  // speed, or the bytes still to come when fewer (size 0: not known yet).
  struct {
    uint64_t free, minimum, speed, size, done;
    int32_t expected;
  } table[] = {
      {300000000, 524288000, 0, 0, 0, DAZ_ERR_NO_SPACE},
      {600000000, 524288000, 100000000, 0, 0, DAZ_ERR_NO_SPACE},
      {600000000, 524288000, 50000000, 0, 0, 0},
      {524288000, 524288000, 0, 0, 0, 0},
      {UINT64_MAX, 524288000, 0, 0, 0, -1},
      {600000000, 524288000, 100000000, 2000000000, 1300000000, DAZ_ERR_NO_SPACE},
      {600000000, 524288000, 100000000, 2000000000, 1400000000, 0},
      {600000000, 524288000, 100000000, 700000000, 0, DAZ_ERR_NO_SPACE},
      {600000000, 524288000, 100000000, 700000000, 500000000, 0},
      {140000000, 1048576, 20000000, 67108864, 16000000, 0},
      {140000000, 1048576, 20000000, 67108864, 67108864, 0},
      {300000000, 524288000, 100000000, 700000000, 690000000, DAZ_ERR_NO_SPACE},
  };
  for (auto& row : table) {
    s_space = row.free;
    m_mgr.setMinAvailableSize(row.minimum);
    t->m_download_speed = row.speed;
    t->m_file_size = row.size;
    t->m_download_size = row.done;
    EXPECT_EQ(row.expected, t->checkAvailableSpace())
        << row.free << " " << row.speed << " " << row.size << " " << row.done;
  }
  t->m_file_size = t->m_download_size = 0;
  // A task that ran out of space tests again before it starts.
  t->cleanTask(false, false, 1009);
  EXPECT_FALSE(t->m_hasAvailSpace);
  EXPECT_EQ(DAZ_ERR_NO_SPACE, t->m_subInfo->errno_code);
  s_space = 100;
  EXPECT_EQ(DAZ_ERR_NO_SPACE, t->startTask(false));
  s_space = 1ull << 40;
  EXPECT_EQ(0, t->startTask(false));
  EXPECT_EQ(DAZ_TASK_STATE_RUNNING, t->m_state);
}

TEST_F(Start, TokenWaitsForTheNextCreation) {
  m_mgr.setMaxRunningTaskCount(DAZ_FROM_TYPE_DOWNLOAD, 0);
  uint64_t id = AddUrl("a.bin");
  dazTask* t = Task(id);
  daz_accelerate_token_param token{1, {}, DazKeep("jwt-1")};
  EXPECT_EQ(DAZ_ERR_TASK_STATE, t->setAccelerateToken(0, &token));
  EXPECT_EQ(DAZ_ERR_PARAM, t->setAccelerateToken(3, &token));
  m_mgr.setMaxRunningTaskCount(DAZ_FROM_TYPE_DOWNLOAD, 3);
  m_mgr.startTask(&id, 1);
  EXPECT_EQ(1, QjFake::get().count("QJSetAccelerateToken 100 0 type=1 token=jwt-1 app=" +
                                   std::to_string(id)));
  EXPECT_EQ(nullptr, t->m_subTaskTokenParam[0]);
  // On a running task it is handed over at once.
  EXPECT_EQ(QJ_API_SUCCESS, t->setAccelerateToken(0, &token));
  EXPECT_EQ(2, QjFake::get().count("QJSetAccelerateToken 100 0"));
}

TEST_F(Start, DummyTaskTakesOneRealUrl) {
  uint64_t id = AddUrl("d.bin", 1, std::string(kDazDummyUrlPrefix) + "/x");
  dazTask* t = Task(id);
  EXPECT_EQ(0, QjFake::get().count("QJCreate"));
  EXPECT_EQ(0, t->changeOriginRes("http://127.0.0.1/real"));
  EXPECT_EQ(1, QjFake::get().count("QJCreateP2spTask mode=0 url=http://127.0.0.1/real"));
  EXPECT_FALSE(t->m_isDummyTask);
  // No longer a dummy: the engine task's origin changes.
  EXPECT_EQ(0, t->changeOriginRes("http://127.0.0.1/other"));
  EXPECT_EQ(1, QjFake::get().count("QJChangeOriginRes"));
  uint64_t second = AddUrl("e.bin", 1, std::string(kDazDummyUrlPrefix) + "/y");
  // The engine refuses the first real URL: the task stays a dummy and a
  // second URL is refused.
  QjFake::get().script("QJCreateP2spTask", QJ_API_PARAM_ERROR);
  EXPECT_EQ(0, Task(second)->changeOriginRes("http://127.0.0.1/r2"));
  EXPECT_TRUE(Task(second)->m_isDummyTask);
  EXPECT_EQ(DAZ_ERR_ORIGIN_STATE, Task(second)->changeOriginRes("http://127.0.0.1/r3"));
}

TEST_F(Start, HlsContinuesOnceCreated) {
  daz_create_task_param req{};
  req.type = DAZ_TASK_TYPE_HLS;
  req.download_path = DazKeep(m_dir.path());
  req.file_name = DazKeep("show");
  req.hls_url = DazKeep("http://127.0.0.1/index.m3u8");
  req.user_agent = DazKeep("UA");
  req.from_type = 1;
  uint64_t id = 0;
  ASSERT_EQ(0, m_mgr.createTask(dazTask::CreateParamDup(&req), &id, 0));
  EXPECT_EQ(1, QjFake::get().count("QJCreateHLSTask mode=0"));
  EXPECT_EQ(1, QjFake::get().count("QJSetOriginUserAgent 100 UA"));
  m_mgr.stopTask(&id, 1, 0);
  m_mgr.startTask(&id, 1);
  EXPECT_EQ(1, QjFake::get().count("QJCreateHLSTask mode=1"));
  QjFake::get().script("QJCreateHLSTask", 9113);
  m_mgr.stopTask(&id, 1, 0);
  m_mgr.startTask(&id, 1);
  EXPECT_EQ(DAZ_ERR_ENGINE_CREATE, Task(id)->m_subInfo->errno_code);
}

// 10 selected stopped sub-tasks, 2 running, a limit of 4: the first two
// startable ones start, the other startable ones wait.
TEST_F(Start, GroupStartQuota) {
  m_mgr.setMaxRunningTaskCount(DAZ_FROM_TYPE_DOWNLOAD, 0);
  std::vector<std::string> names;
  for (int i = 0; i < 12; ++i) names.push_back("e" + std::to_string(i) + ".mkv");
  uint64_t group = AddGroup("G", names);
  auto& subs = Subs(group);
  int i = 0;
  for (dazTask* sub : subs)
    sub->m_state = i++ < 2 ? DAZ_TASK_STATE_RUNNING : DAZ_TASK_STATE_STOPPED;
  EXPECT_EQ(0, Task(group)->startGroupTask(4, false));
  std::vector<daz_task_state> states;
  for (dazTask* sub : subs) states.push_back(sub->m_state);
  EXPECT_EQ((std::vector<daz_task_state>{1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}), states);
  EXPECT_EQ(DAZ_TASK_STATE_RUNNING, Task(group)->m_state);
}

using Refresh = DazManagerTest;

TEST_F(Refresh, EngineStatusAndChannelTables) {
  struct {
    uint32_t status;
    daz_task_state state;
  } status[] = {{0, 0}, {1, 1}, {2, 3}, {3, 4}, {4, 2}, {9, 0}};
  for (auto& row : status)
    EXPECT_EQ(row.state, dazTask::engTaskStatus2dazTaskState(row.status)) << row.status;
  struct {
    int32_t dcdn, channel;
  } channel[] = {{-5, 8}, {-4, 8}, {-3, 8}, {-2, 2}, {-1, 1}, {0, 4}, {7, 8}};
  for (auto& row : channel)
    EXPECT_EQ(row.channel, dazTask::dcdnToVipChannelState(row.dcdn)) << row.dcdn;

  // Without an applied token the task shows channel 1 whatever the engine says.
  uint64_t id = AddUrl("a.bin");
  dazTask* t = Task(id);
  Engine(id, QJ_TASK_RUNNING);
  QjFake::get().taskInfo[t->m_subInfo->etid].dcdn_res_state = 0;
  QjFake::get().taskInfo[t->m_subInfo->etid].nFileSize = UINT64_MAX;
  t->m_subInfo->file_size = 77;
  t->updateP2sp(false);
  EXPECT_EQ(1, t->m_vipchannel_state);
  EXPECT_EQ(77u, t->m_file_size);
  t->m_subInfo->token_applied = 1;
  t->updateP2sp(false);
  EXPECT_EQ(4, t->m_vipchannel_state);
}

TEST_F(Refresh, ExpiredOriginRaisesItsEvent) {
  struct {
    int32_t originErr;
    int expired;
  } table[] = {{404, 1}, {1004, 1}, {400, 0}, {0, 0}};
  for (auto& row : table) {
    uint64_t id = AddUrl("x" + std::to_string(row.originErr) + ".bin");
    Engine(id, QJ_TASK_RUNNING, 0, row.originErr);
    DazEvents().clear();
    Task(id)->updateP2sp(false);
    int n = 0;
    for (auto& e : DazEvents()) n += e.event == DAZ_EVENT_TASK_EXPIRED && e.first == id;
    EXPECT_EQ(row.expired, n) << row.originErr;
    m_mgr.stopTask(&id, 1, 0);
  }
}

TEST_F(Refresh, UnchangedStateIsPublishedOnlyWhenForced) {
  uint64_t id = AddUrl("a.bin");
  Engine(id, QJ_TASK_RUNNING);
  DazEvents().clear();
  Task(id)->updateP2sp(false);
  EXPECT_TRUE(DazEvents().empty());
  // Forced, the row is written again; the host already heard this state and
  // hears it once only.
  Task(id)->m_synchronised = false;
  Task(id)->updateP2sp(true);
  EXPECT_TRUE(Task(id)->m_synchronised);
  EXPECT_TRUE(DazEvents().empty());
  // Success releases the engine task and lets the next waiting task run.
  // The release is queued without waiting for an answer (it stops the task
  // too): no stop or release of its own is waited for.
  const std::string etid = std::to_string(Task(id)->m_subInfo->etid);
  Engine(id, QJ_TASK_SUCCESS);
  Task(id)->updateP2sp(false);
  EXPECT_EQ(DAZ_TASK_STATE_SUCCEEDED, Task(id)->m_state);
  EXPECT_EQ(0u, Task(id)->m_subInfo->etid);
  EXPECT_EQ(1, QjFake::get().count("QJPostReleaseTask " + etid));
  EXPECT_EQ(0, QjFake::get().count("QJReleaseTask " + etid));
  EXPECT_EQ(0, QjFake::get().count("QJStopTask " + etid));
  EXPECT_EQ(DAZ_EVENT_TASK_SUCCESS, DazEvents().back().event);
}

// A task's end comes with the engine task's records, read on the engine's
// thread when it gave the notice: the daz thread takes them for a read of
// its own, and ends the task as that read would. Whatever the notice
// brought, the task ends with what a read of the engine gives by then: a
// refresh that read the engine after the notice's records were taken ends
// the task first (the notice then finds it ended and is dropped), and
// records of another engine task, a failed read or none are no stand-in:
// the engine is read.
TEST_F(Refresh, AFinishedTasksNoticeBringsItsRecords) {
  struct Row {
    const char* what;
    bool refreshFirst;
    uint64_t otherEtid;  // the records are of another engine task
    int32_t readCode;
    bool records;
    int reads;  // of the engine task after the notice's records were taken
  } rows[] = {
      {"the notice's records stand for a read", false, 0, QJ_API_SUCCESS, true, 0},
      {"a refresh after them wins", true, 0, QJ_API_SUCCESS, true, 1},
      {"records of another engine task", false, 7, QJ_API_SUCCESS, true, 1},
      {"a failed read on the engine's thread", false, 0, QJ_API_UNKNOWN_TASK, true, 1},
      {"no records", false, 0, QJ_API_SUCCESS, false, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const uint64_t id = AddUrl(std::string("n") + std::to_string(m_urls) + ".bin");
    dazTask* t = Task(id);
    const uint64_t etid = t->m_subInfo->etid;
    ASSERT_EQ(DAZ_TASK_STATE_RUNNING, t->m_state);
    // The engine ends the task: its records as the notice reads them.
    TAG_QJ_SPEED_BYTES extra[3] = {{0, 0}, {0, 0}, {0, 0}};
    TAG_QJ_TASK_INFO_EX end{};
    end.nTaskStatus = QJ_TASK_SUCCESS;
    end.nFileSize = end.nDownloadedSize = end.nCheckedSize = 900;
    end.stOrigin.nBytes = 900;
    end.dcdn_res_state = -1;
    end.nExtraCount = 3;
    end.pExtraStat = extra;
    QjFake::get().taskInfo[etid] = end;
    dazEngineReading notice;
    notice.etid = etid + row.otherEtid;
    notice.code = row.readCode;
    notice.exCode = QJ_API_SUCCESS;
    ASSERT_EQ(QJ_API_SUCCESS, QJGetTaskInfo(etid, &notice.info));
    notice.ex.nOriginTotal = notice.ex.nOriginUsing = 1;
    const int readsBefore = QjFake::get().taskInfoReads[etid];
    if (row.refreshFirst) {
      // Later, before the notice is handled, the engine's records grow
      // (what a read gives now), and a refresh reads them.
      extra[2].nBytes = 100;
      end.nFileSize = end.nDownloadedSize = end.nCheckedSize = 1000;
      QjFake::get().taskInfo[etid] = end;
      m_mgr.update();
      EXPECT_EQ(DAZ_TASK_STATE_SUCCEEDED, t->m_state);
    }
    DazEvents().clear();
    m_mgr.notifyTaskStatusChanged(etid, 1, row.records ? &notice : nullptr);
    EXPECT_EQ(row.reads, QjFake::get().taskInfoReads[etid] - readsBefore);
    EXPECT_EQ(DAZ_TASK_STATE_SUCCEEDED, t->m_state);
    EXPECT_EQ(0u, t->m_subInfo->etid);
    EXPECT_EQ(1, QjFake::get().count("QJPostReleaseTask " + std::to_string(etid)));
    // The end is what a read of the engine gives.
    TAG_QJ_SPEED_BYTES readExtra[3] = {};
    TAG_QJ_TASK_INFO_EX read{};
    read.nExtraCount = 3;
    read.pExtraStat = readExtra;
    ASSERT_EQ(QJ_API_SUCCESS, QJGetTaskInfo(etid, &read));
    EXPECT_EQ(read.nDownloadedSize, t->m_download_size);
    EXPECT_EQ(read.nFileSize, t->m_file_size);
    EXPECT_EQ(read.nCheckedSize, t->m_checked_size);
    EXPECT_EQ(read.stOrigin.nBytes, t->m_run_origin_bytes);
    EXPECT_EQ(readExtra[2].nBytes, t->m_subInfo->transfer[5].run_size);
    if (!row.refreshFirst) {
      ASSERT_FALSE(DazEvents().empty());
      EXPECT_EQ(DAZ_EVENT_TASK_SUCCESS, DazEvents().back().event);
    } else {
      EXPECT_TRUE(DazEvents().empty()) << "the end was published by the refresh";
    }
  }
}

// The engine answers 9000 for a call that went well; hosts read the copies
// and must see 0 there, while a real failure keeps its code.
TEST_F(Refresh, HostCopiesReadZeroForTheEnginesSuccessCode) {
  struct {
    int32_t kept;
    int32_t shown;
  } table[] = {{QJ_API_SUCCESS, 0}, {0, 0}, {9106, 9106}, {DAZ_ERR_NO_SPACE, DAZ_ERR_NO_SPACE}};
  const uint64_t top = AddUrl("a.bin");
  const uint64_t group = AddGroup("G", {"b.mkv"});
  dazTask* sub = Subs(group).front();
  for (auto& row : table) {
    Task(top)->m_subInfo->failed_code = row.kept;
    sub->m_subInfo->failed_code = row.kept;
    daz_task_info* info = Task(top)->taskInfoDup();
    ASSERT_NE(nullptr, info);
    ASSERT_EQ(1, info->sub_task_count);
    EXPECT_EQ(row.shown, info->sub_task_info[0].failed_code) << row.kept;
    dazTask::TaskInfoFree(info);
    daz_group_subtask_info subInfo{};
    sub->taskInfoDup(&subInfo);
    EXPECT_EQ(row.shown, subInfo.failed_code) << row.kept;
    dazTask::taskGroupInfoFree(&subInfo);
  }
  // A finished refresh leaves the engine's success code in the record.
  Engine(top, QJ_TASK_SUCCESS);
  Task(top)->updateP2sp(false);
  EXPECT_EQ(QJ_API_SUCCESS, Task(top)->m_subInfo->failed_code);
  daz_task_info* info = Task(top)->taskInfoDup();
  EXPECT_EQ(0, info->sub_task_info[0].failed_code);
  dazTask::TaskInfoFree(info);
}

TEST_F(Refresh, GroupStateRules) {
  struct {
    std::vector<daz_task_state> subs;
    daz_task_state group;
  } table[] = {
      {{3, 2, 2}, 2}, {{3, 3, 4}, 3}, {{4, 4, 4}, 4},
      {{3, 3, 3}, 3}, {{0, 0, 0}, 1}, {{1, 2, 3}, 1},
  };
  for (auto& row : table) {
    m_mgr.setMaxRunningTaskCount(DAZ_FROM_TYPE_DOWNLOAD, 0);
    uint64_t group = AddGroup("G" + std::to_string(m_urls), {"a.mkv", "b.mkv", "c.mkv"});
    dazTask* g = Task(group);
    g->m_state = DAZ_TASK_STATE_RUNNING;
    size_t i = 0;
    for (dazTask* sub : Subs(group)) sub->m_state = row.subs[i++];
    g->updateGroup();
    EXPECT_EQ(row.group, g->m_state) << row.subs[0] << row.subs[1] << row.subs[2];
  }
}

TEST_F(Refresh, SubTaskOutOfSpaceFailsTheGroup) {
  uint64_t group = AddGroup("G", {"a.mkv", "b.mkv"});
  dazTask* first = Subs(group).front();
  ASSERT_EQ(DAZ_TASK_STATE_RUNNING, first->m_state);
  Engine(first->m_taskid, QJ_TASK_RUNNING, QJ_ERR_INSUFFICIENT_DISK_SPACE);
  Task(group)->updateGroup();
  EXPECT_EQ(DAZ_TASK_STATE_FAILED, Task(group)->m_state);
  EXPECT_EQ(DAZ_ERR_NO_SPACE, Task(group)->m_subInfo->errno_code);
  EXPECT_FALSE(Task(group)->m_hasAvailSpace);
  for (dazTask* sub : Subs(group)) EXPECT_NE(DAZ_TASK_STATE_RUNNING, sub->m_state);
}

TEST_F(Refresh, EngineFinalStateReachesTheSubTask) {
  uint64_t group = AddGroup("G", {"a.mkv", "b.mkv"});
  dazTask* first = Subs(group).front();
  uint64_t etid = first->m_subInfo->etid;
  Engine(first->m_taskid, QJ_TASK_SUCCESS);
  m_mgr.notifyTaskStatusChanged(etid, 1);
  EXPECT_EQ(DAZ_TASK_STATE_SUCCEEDED, first->m_state);
  m_mgr.notifyTaskStatusChanged(etid, 7);  // refused by the sub-task
  EXPECT_EQ(DAZ_TASK_STATE_SUCCEEDED, first->m_state);
  SLogCapture log;
  uint64_t single = AddUrl("s.bin");
  m_mgr.notifyTaskStatusChanged(Task(single)->m_subInfo->etid, 1);
  EXPECT_EQ(1, log.Count("task not groupsubtask"));
  EXPECT_EQ(DAZ_TASK_STATE_RUNNING, Task(single)->m_state);
}

using Clean = DazManagerTest;

TEST_F(Clean, RunBytesAreFoldedOnce) {
  uint64_t id = AddUrl("a.bin");
  dazTask* t = Task(id);
  t->m_origin_bytes = 10;
  t->m_run_origin_bytes = 5;
  t->m_p2p_bytes = 1;
  t->m_run_p2p_bytes = 2;
  t->cleanTask(false, false, 1010);
  t->cleanTask(false, false, 1010);
  EXPECT_EQ(15u, t->m_origin_bytes);
  EXPECT_EQ(3u, t->m_p2p_bytes);
  EXPECT_EQ(0u, t->m_run_origin_bytes);
}

TEST_F(Clean, StopReasons) {
  struct {
    uint32_t reason;
    bool failed;
    daz_task_state fromFile, task, file;
    int32_t code;
    uint32_t sent;
  } table[] = {
      {1010, false, 1, 2, 2, 0, 1010},   {1003, true, 1, 4, 4, 1003, 1011},
      {1009, false, 1, 2, 4, -27, 1009}, {1009, true, 1, 4, 4, -27, 1011},
      {1010, false, 3, 2, 3, 0, 1010},
  };
  for (auto& row : table) {
    QjFake::get().reset();
    uint64_t id = AddUrl("r" + std::to_string(m_urls) + ".bin");
    dazTask* t = Task(id);
    std::string etid = Etid(t);
    t->m_subInfo->state = row.fromFile;
    t->cleanTask(false, row.failed, row.reason);
    EXPECT_EQ(row.task, t->m_state) << row.reason;
    EXPECT_EQ(row.file, t->m_subInfo->state) << row.reason;
    EXPECT_EQ(row.code, t->m_subInfo->errno_code) << row.reason;
    EXPECT_EQ(1,
              QjFake::get().count("QJStopTaskWithReason " + etid + " " + std::to_string(row.sent)));
    EXPECT_EQ(0u, t->m_subInfo->etid);
    m_mgr.stopTask(&id, 1, 0);
  }
}

TEST_F(Clean, SuspendAndStopAllSubTasks) {
  uint64_t single = AddUrl("s.bin");
  EXPECT_EQ(-1, Task(single)->stopAllSubTask(1001));
  uint64_t group = AddGroup("G", {"a.mkv", "b.mkv", "c.mkv"});
  auto it = Subs(group).begin();
  dazTask* a = *it++;
  dazTask* b = *it++;
  dazTask* c = *it;
  EXPECT_EQ(-1, a->suspendTask(1001));
  EXPECT_EQ(-1, a->stopAllSubTask(1001));
  b->cleanTask(false, true, 1003);
  c->cleanTask(false, false, 1010);
  a->m_state = DAZ_TASK_STATE_RUNNING;
  EXPECT_EQ(0, Task(group)->suspendTask(1001));
  EXPECT_EQ(DAZ_TASK_STATE_WAITING, a->m_state);
  EXPECT_EQ(DAZ_TASK_STATE_FAILED, b->m_state);
  EXPECT_EQ(DAZ_TASK_STATE_STOPPED, c->m_state);
  EXPECT_EQ(DAZ_TASK_STATE_WAITING, Task(group)->m_state);
}

}  // namespace
