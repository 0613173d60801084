// The task manager's bulk operations, running limits, group dispatch, host
// events and speed limits, on the recording QJ fake.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "task/daz_manager_test_util.h"
#include "utility/pal_fs.h"
#include "utility/slog_capture.h"
#include "utility/ufs.h"

namespace {

using Limits = DazManagerTest;

std::vector<daz_task_state> States(const std::list<dazTask*>& list) {
  std::vector<daz_task_state> out;
  for (dazTask* t : list) out.push_back(t->m_state);
  return out;
}

// The fourth task of from-type 1 waits; freed room goes to the smallest
// priority value, equal priorities by id.
TEST_F(Limits, WaitingTasksStartByPriorityThenId) {
  uint64_t a = AddUrl("a.bin"), b = AddUrl("b.bin"), c = AddUrl("c.bin");
  uint64_t d = AddUrl("d.bin"), e = AddUrl("e.bin"), f = AddUrl("f.bin");
  EXPECT_EQ(DAZ_TASK_STATE_RUNNING, Task(c)->m_state);
  EXPECT_EQ(DAZ_TASK_STATE_WAITING, Task(d)->m_state);
  Task(f)->m_priority = -1;
  Engine(a, QJ_TASK_SUCCESS);
  m_mgr.update();
  EXPECT_EQ(DAZ_TASK_STATE_SUCCEEDED, Task(a)->m_state);
  EXPECT_EQ(DAZ_TASK_STATE_RUNNING, Task(f)->m_state);
  EXPECT_EQ(DAZ_TASK_STATE_WAITING, Task(d)->m_state);
  Engine(b, QJ_TASK_FAILED);
  m_mgr.update();
  EXPECT_EQ(DAZ_TASK_STATE_RUNNING, Task(d)->m_state);
  EXPECT_EQ(DAZ_TASK_STATE_WAITING, Task(e)->m_state);
}

TEST_F(Limits, LoweredLimitSuspendsTheHighestPriorities) {
  uint64_t a = AddUrl("a.bin", DAZ_FROM_TYPE_PLAY);
  EXPECT_EQ(DAZ_TASK_STATE_RUNNING, Task(a)->m_state);
  std::string etid = std::to_string(Task(a)->m_subInfo->etid);
  m_mgr.setMaxRunningTaskCount(DAZ_FROM_TYPE_PLAY, 0);
  m_mgr.autoStartOrStop();
  EXPECT_EQ(DAZ_TASK_STATE_WAITING, Task(a)->m_state);
  EXPECT_EQ(1, QjFake::get().count("QJStopTaskWithReason " + etid + " 1001"));

  uint64_t x = AddUrl("x.bin"), y = AddUrl("y.bin"), z = AddUrl("z.bin");
  Task(x)->m_priority = 5;
  Task(z)->m_priority = 5;
  m_mgr.setMaxRunningTaskCount(DAZ_FROM_TYPE_DOWNLOAD, 1);
  m_mgr.autoStartOrStop(DAZ_FROM_TYPE_DOWNLOAD);
  EXPECT_EQ(DAZ_TASK_STATE_WAITING, Task(x)->m_state);
  EXPECT_EQ(DAZ_TASK_STATE_RUNNING, Task(y)->m_state);
  EXPECT_EQ(DAZ_TASK_STATE_WAITING, Task(z)->m_state);
}

// One automatic pass serves every limit from one count: an end frees a
// place of its own type only, a full limit of another type starts nothing,
// and a lowered limit stops only as many as run beyond it.
TEST_F(Limits, OnePassKeepsEachTypeToItsOwnLimit) {
  for (int32_t type : {DAZ_FROM_TYPE_DOWNLOAD, DAZ_FROM_TYPE_PLAY, DAZ_FROM_TYPE_PLAY_2})
    m_mgr.setMaxRunningTaskCount((daz_task_from_type)type, 0);
  uint64_t d1 = AddUrl("d1.bin"), d2 = AddUrl("d2.bin");
  uint64_t p1 = AddUrl("p1.bin", DAZ_FROM_TYPE_PLAY), p2 = AddUrl("p2.bin", DAZ_FROM_TYPE_PLAY);
  for (uint64_t id : {d1, d2, p1, p2}) ASSERT_EQ(DAZ_TASK_STATE_WAITING, Task(id)->m_state);
  m_mgr.setMaxRunningTaskCount(DAZ_FROM_TYPE_DOWNLOAD, 1);
  m_mgr.setMaxRunningTaskCount(DAZ_FROM_TYPE_PLAY, 1);
  m_mgr.autoStartOrStop();
  EXPECT_EQ(DAZ_TASK_STATE_RUNNING, Task(d1)->m_state);
  EXPECT_EQ(DAZ_TASK_STATE_RUNNING, Task(p1)->m_state);
  EXPECT_EQ(DAZ_TASK_STATE_WAITING, Task(d2)->m_state);
  EXPECT_EQ(DAZ_TASK_STATE_WAITING, Task(p2)->m_state);

  Engine(d1, QJ_TASK_SUCCESS);
  m_mgr.update();
  EXPECT_EQ(DAZ_TASK_STATE_SUCCEEDED, Task(d1)->m_state);
  EXPECT_EQ(DAZ_TASK_STATE_RUNNING, Task(d2)->m_state);
  EXPECT_EQ(DAZ_TASK_STATE_WAITING, Task(p2)->m_state) << "the play limit is still full";
  Engine(p1, QJ_TASK_FAILED);
  m_mgr.update();
  EXPECT_EQ(DAZ_TASK_STATE_RUNNING, Task(p2)->m_state);

  m_mgr.setMaxRunningTaskCount(DAZ_FROM_TYPE_DOWNLOAD, 3);
  uint64_t d3 = AddUrl("d3.bin"), d4 = AddUrl("d4.bin");
  ASSERT_EQ(DAZ_TASK_STATE_RUNNING, Task(d3)->m_state);
  ASSERT_EQ(DAZ_TASK_STATE_RUNNING, Task(d4)->m_state);
  Task(d3)->m_priority = 7;
  m_mgr.setMaxRunningTaskCount(DAZ_FROM_TYPE_DOWNLOAD, 2);
  m_mgr.autoStartOrStop();
  EXPECT_EQ(DAZ_TASK_STATE_WAITING, Task(d3)->m_state) << "the largest priority value goes";
  EXPECT_EQ(DAZ_TASK_STATE_RUNNING, Task(d2)->m_state);
  EXPECT_EQ(DAZ_TASK_STATE_RUNNING, Task(d4)->m_state);
  EXPECT_EQ(DAZ_TASK_STATE_RUNNING, Task(p2)->m_state);
  EXPECT_EQ(0, m_mgr.getCanRunningTaskCount(DAZ_FROM_TYPE_DOWNLOAD, -1));
}

TEST_F(Limits, RoomCounts) {
  SLogCapture log;
  EXPECT_EQ(0, m_mgr.getCanRunningTaskCount(3, -1));
  EXPECT_EQ(1, log.Count("invalid from_type=3"));
  uint64_t group = AddGroup("G", {"a.mkv"});
  EXPECT_EQ(2, m_mgr.getCanRunningTaskCount(DAZ_FROM_TYPE_DOWNLOAD, -1));
  EXPECT_EQ(3, m_mgr.getCanRunningTaskCount(DAZ_FROM_TYPE_DOWNLOAD, (int32_t)group));
}

// A finished task started again hashes its file with no engine task: that
// check takes no place among the running downloads, so the next automatic
// stop over a full limit neither counts nor suspends it, and its result
// ends it in success. (Counted, it pushed the count over the limit and was
// suspended first, lowest id, and the result found it waiting for good.)
TEST_F(Limits, ContentCheckOfAFinishedTaskTakesNoRunningPlace) {
  uint64_t a = AddUrl("a.bin"), b = AddUrl("b.bin"), c = AddUrl("c.bin");
  uint64_t d = AddUrl("d.bin"), e = AddUrl("e.bin");
  Engine(a, QJ_TASK_SUCCESS);
  m_mgr.update();
  ASSERT_EQ(DAZ_TASK_STATE_SUCCEEDED, Task(a)->m_state);
  ASSERT_EQ(DAZ_TASK_STATE_RUNNING, Task(d)->m_state);
  // Its file on disk at the size it ended with, its content id known.
  const std::string full = Task(a)->getFullName(0, false);
  Task(a)->m_subInfo->file_size = 4;
  FILE* f = fopen(full.c_str(), "w");
  ASSERT_NE(nullptr, f);
  fputs("abcd", f);
  fclose(f);
  daz_STR_DUP(&Task(a)->m_subInfo->gcid, std::string(40, 'a').c_str());

  const int stops = QjFake::get().count("QJStopTaskWithReason");
  m_mgr.startTask(&a, 1);
  const uint64_t token = Task(a)->m_contentCheck;
  ASSERT_NE(0u, token);
  EXPECT_EQ(DAZ_TASK_STATE_RUNNING, Task(a)->m_state);
  EXPECT_EQ(0u, Task(a)->m_subInfo->etid);
  EXPECT_EQ(0, m_mgr.getCanRunningTaskCount(DAZ_FROM_TYPE_DOWNLOAD, -1));
  m_mgr.autoStartOrStop();
  EXPECT_EQ(DAZ_TASK_STATE_RUNNING, Task(a)->m_state);
  EXPECT_EQ(token, Task(a)->m_contentCheck);
  for (uint64_t id : {b, c, d}) EXPECT_EQ(DAZ_TASK_STATE_RUNNING, Task(id)->m_state) << id;
  EXPECT_EQ(DAZ_TASK_STATE_WAITING, Task(e)->m_state);
  EXPECT_EQ(stops, QjFake::get().count("QJStopTaskWithReason"));

  // A download ending meanwhile gives its place to the waiting one.
  Engine(b, QJ_TASK_SUCCESS);
  m_mgr.update();
  EXPECT_EQ(DAZ_TASK_STATE_RUNNING, Task(e)->m_state);
  EXPECT_EQ(DAZ_TASK_STATE_RUNNING, Task(a)->m_state);

  // The check's result (the hash matched) ends the task in success.
  Task(a)->finishContentCheck(token, true, full);
  EXPECT_EQ(DAZ_TASK_STATE_SUCCEEDED, Task(a)->m_state);
  EXPECT_EQ(0u, Task(a)->m_contentCheck);
  EXPECT_EQ(4u, Task(a)->m_download_size);
}

// Making room for two waiting tasks while three run suspends the two with
// the largest priority values first.
TEST_F(Limits, StartWithRoomMade) {
  uint64_t a = AddUrl("a.bin"), b = AddUrl("b.bin"), c = AddUrl("c.bin");
  uint64_t d = AddUrl("d.bin"), e = AddUrl("e.bin");
  Task(a)->m_priority = 9;
  Task(c)->m_priority = 8;
  uint64_t ids[] = {d, e};
  m_mgr.startTask(ids, 2, true);
  EXPECT_EQ(DAZ_TASK_STATE_WAITING, Task(a)->m_state);
  EXPECT_EQ(DAZ_TASK_STATE_RUNNING, Task(b)->m_state);
  EXPECT_EQ(DAZ_TASK_STATE_WAITING, Task(c)->m_state);
  EXPECT_EQ(DAZ_TASK_STATE_RUNNING, Task(d)->m_state);
  EXPECT_EQ(DAZ_TASK_STATE_RUNNING, Task(e)->m_state);
  EXPECT_EQ(3, m_mgr.maxRunning(DAZ_FROM_TYPE_DOWNLOAD));
}

TEST_F(Limits, DispatchStartsTenOfTwelveAndGuardsJustStoppedOnes) {
  std::vector<std::string> names;
  for (int i = 0; i < 12; ++i) names.push_back("e" + std::to_string(i) + ".mkv");
  uint64_t group = AddGroup("G", names);
  auto& subs = Subs(group);
  EXPECT_EQ((std::vector<daz_task_state>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0}), States(subs));
  // The user stops the first: the freed room goes to the eleventh.
  dazTask* first = subs.front();
  dazTask* second = *std::next(subs.begin());
  dazTask* third = *std::next(subs.begin(), 2);
  m_mgr.stopTask(&first->m_taskid, 1, 0);
  EXPECT_EQ(DAZ_TASK_STATE_RUNNING, (*std::next(subs.begin(), 10))->m_state);
  // Five seconds later the second is stopped; both wait again.
  s_clock += 5;
  second->cleanTask(false, false, 1010);
  first->m_state = second->m_state = DAZ_TASK_STATE_WAITING;
  subs.back()->m_favour = 4;
  m_mgr.dispatchGroupSubTask(group);
  EXPECT_EQ(DAZ_TASK_STATE_RUNNING, first->m_state);        // stopped five seconds ago
  EXPECT_EQ(DAZ_TASK_STATE_WAITING, second->m_state);       // stopped just now
  EXPECT_EQ(DAZ_TASK_STATE_WAITING, subs.back()->m_state);  // favour 4 is never started
  s_clock += 2;
  third->cleanTask(false, false, 1010);
  m_mgr.dispatchGroupSubTask(group);
  EXPECT_EQ(DAZ_TASK_STATE_RUNNING, second->m_state);
  EXPECT_EQ(DAZ_TASK_STATE_WAITING, subs.back()->m_state);
  // An unselected running sub-task is stopped by the next dispatch.
  second->m_subInfo->is_select = 0;
  std::string etid = std::to_string(second->m_subInfo->etid);
  m_mgr.dispatchGroupSubTask(group);
  EXPECT_EQ(DAZ_TASK_STATE_STOPPED, second->m_state);
  EXPECT_EQ(1, QjFake::get().count("QJStopTaskWithReason " + etid + " 1006"));
}

TEST_F(Limits, PlayerSubTaskHoldsTheGroup) {
  m_mgr.setGroupSubMaxRunningTaskCount(2);
  uint64_t group = AddGroup("G", {"a.mkv", "b.mkv", "c.mkv"});
  auto& subs = Subs(group);
  dazTask* c = subs.back();
  ASSERT_EQ((std::vector<daz_task_state>{1, 1, 0}), States(subs));
  std::string etidA = std::to_string(subs.front()->m_subInfo->etid);
  Task(group)->setDplayerSubTask((int32_t)c->m_taskid);
  EXPECT_EQ((std::vector<daz_task_state>{2, 2, 1}), States(subs));
  EXPECT_EQ(1, QjFake::get().count("QJStopTaskWithReason " + etidA + " 1005"));
  s_clock += 10;
  for (dazTask* sub : subs)
    if (sub != c) sub->m_state = DAZ_TASK_STATE_WAITING;
  m_mgr.dispatchGroupSubTask(group);
  EXPECT_EQ((std::vector<daz_task_state>{0, 0, 1}), States(subs));
  c->cleanTask(false, false, 1010);
  s_clock += 10;
  m_mgr.dispatchGroupSubTask(group);
  EXPECT_EQ(0, Task(group)->m_dplayerSubTask);
  EXPECT_EQ((std::vector<daz_task_state>{1, 1, 2}), States(subs));
}

using Ops = DazManagerTest;

TEST_F(Ops, StartAndStopOfSubTasksMoveTheGroup) {
  m_mgr.setGroupSubMaxRunningTaskCount(1);
  uint64_t group = AddGroup("G", {"a.mkv", "b.mkv"});
  auto& subs = Subs(group);
  uint64_t a = subs.front()->m_taskid, b = subs.back()->m_taskid;
  ASSERT_EQ((std::vector<daz_task_state>{1, 0}), States(subs));
  m_mgr.stopTask(&group, 1, 0);
  EXPECT_EQ(DAZ_TASK_STATE_STOPPED, Task(group)->m_state);
  EXPECT_EQ((std::vector<daz_task_state>{2, 2}), States(subs));
  // Starting a sub-task of a stopped group starts the group too.
  DazEvents().clear();
  m_mgr.startTask(&b, 1);
  EXPECT_EQ((std::vector<daz_task_state>{2, 1}), States(subs));
  EXPECT_EQ(DAZ_TASK_STATE_RUNNING, Task(group)->m_state);
  EXPECT_NE(DazEvents().end(), std::find(DazEvents().begin(), DazEvents().end(),
                                         DazEventRecord{group, 0, DAZ_EVENT_TASK_RUNNING, ""}));
  EXPECT_NE(DazEvents().end(), std::find(DazEvents().begin(), DazEvents().end(),
                                         DazEventRecord{group, b, DAZ_EVENT_TASK_RUNNING, ""}));
  // Stopping the last running sub-task stops the group.
  m_mgr.stopTask(&b, 1, 0);
  EXPECT_EQ(DAZ_TASK_STATE_STOPPED, Task(group)->m_state);
  SLogCapture log;
  m_mgr.invalidTask(&a, 1, 1003);
  EXPECT_EQ(1, log.Count("invalidTask task not exist, TaskId=[" + std::to_string(a) + "]"));
  uint64_t single = AddUrl("s.bin");
  m_mgr.startTask(&single, 1);
  EXPECT_EQ(1, log.Count("err task state:1"));
  m_mgr.invalidTask(&single, 1, 1003);
  EXPECT_EQ(DAZ_TASK_STATE_FAILED, Task(single)->m_state);
  EXPECT_EQ(1003, Task(single)->m_subInfo->errno_code);
}

TEST_F(Ops, DeleteKeepsFilesDestroyRemovesThem) {
  uint64_t keep = AddGroup("Keep", {"a.mkv"});
  uint64_t keepSub = Subs(keep).front()->m_taskid;
  ASSERT_EQ(0, ufs::mkpath(m_dir.file("Keep").c_str(), 0755));
  m_mgr.deleteTask(&keepSub, 1);
  EXPECT_EQ(nullptr, m_mgr.getTaskFromId(keep));
  EXPECT_EQ(0u, m_mgr.m_groupMap.count(keep));
  EXPECT_TRUE(pal_dir_exist(m_dir.file("Keep").c_str()));
  EXPECT_EQ(0, QjFake::get().count("QJClearTaskFile"));

  uint64_t gone = AddGroup("Gone", {"b.mkv"});
  uint64_t goneSub = Subs(gone).front()->m_taskid;
  ASSERT_EQ(0, ufs::mkpath(m_dir.file("Gone").c_str(), 0755));
  m_mgr.destroyTask(&goneSub, 1);
  EXPECT_EQ(1, QjFake::get().count("QJClearTaskFile " + m_dir.file("Gone/b.mkv")));
  EXPECT_EQ(nullptr, m_mgr.getTaskFromId(gone));
  EXPECT_FALSE(pal_dir_exist(m_dir.file("Gone").c_str()));

  uint64_t full = AddGroup("Full", {"c.mkv"});
  ASSERT_EQ(0, ufs::mkpath(m_dir.file("Full").c_str(), 0755));
  FILE* f = fopen(m_dir.file("Full/other.txt").c_str(), "w");
  ASSERT_NE(nullptr, f);
  fclose(f);
  SLogCapture log;
  m_mgr.destroyTask(&full, 1);
  EXPECT_EQ(1, log.Count("remove dir failed, err="));
  EXPECT_TRUE(pal_dir_exist(m_dir.file("Full").c_str()));
  EXPECT_TRUE(m_mgr.m_taskMap.empty());
  EXPECT_TRUE(m_mgr.m_groupMap.empty());
}

TEST_F(Ops, RubbishAndRecoveryRaiseNoEvents) {
  m_mgr.setMaxRunningTaskCount(DAZ_FROM_TYPE_DOWNLOAD, 1);
  uint64_t running = AddUrl("r.bin"), waiting = AddUrl("w.bin");
  ASSERT_EQ(DAZ_TASK_STATE_WAITING, Task(waiting)->m_state);
  DazEvents().clear();
  uint64_t ids[] = {running, waiting};
  m_mgr.rubbishTask(ids, 2);
  EXPECT_EQ(DAZ_TASK_STATE_STOPPED, Task(running)->m_state);
  EXPECT_EQ(DAZ_TASK_STATE_STOPPED, Task(waiting)->m_state);
  EXPECT_TRUE(Task(waiting)->m_in_rubbish);
  m_mgr.recoverTask(ids, 2);
  EXPECT_FALSE(Task(waiting)->m_in_rubbish);
  EXPECT_EQ(DAZ_TASK_STATE_STOPPED, Task(waiting)->m_state);
  EXPECT_TRUE(DazEvents().empty());
}

using Events = DazManagerTest;

TEST_F(Events, IdsAndDataPerTaskKind) {
  uint64_t single = AddUrl("s.bin");
  uint64_t group = AddGroup("G", {"a.mkv"});
  uint64_t sub = Subs(group).front()->m_taskid;
  DazEvents().clear();
  // As if the host had heard nothing of these tasks yet (a state already
  // reported is not reported again).
  for (dazTask* t : {Task(single), Task(group), Task(sub)}) t->m_reportedStateEvent = -1;
  m_mgr.eventCallback(Task(single), DAZ_EVENT_TASK_RUNNING);
  m_mgr.eventCallback(Task(group), DAZ_EVENT_TASK_RUNNING);
  m_mgr.eventCallback(Task(sub), DAZ_EVENT_TASK_RUNNING);
  m_mgr.eventCallback(Task(sub), DAZ_EVENT_TASK_NAME_CHANGE);  // not delivered for a sub-task
  m_mgr.eventCallback(Task(single), DAZ_EVENT_TASK_NAME_CHANGE);
  m_mgr.eventCallback(Task(single), DAZ_EVENT_TASK_EXPIRED);
  m_mgr.eventCallback(Task(sub), DAZ_EVENT_GROUP_TASK_EXPIRED);
  m_mgr.eventCallback(Task(single), DAZ_EVENT_GROUP_TASK_EXPIRED);  // refused: not a sub-task
  m_mgr.eventCallback(Task(sub), DAZ_EVENT_GROUP_DUMMY_TASK);
  std::vector<DazEventRecord> expected = {
      {single, 0, 2, ""}, {group, 0, 2, ""},    {group, sub, 2, ""}, {single, 0, 5, ""},
      {single, 0, 9, ""}, {group, sub, 10, ""}, {group, sub, 8, ""},
  };
  EXPECT_EQ(expected, DazEvents());
  EXPECT_EQ("a.mkv", DazEvents()[2].detail);
  EXPECT_TRUE(m_mgr.m_queryingSubtaskList.empty());  // no group callback: no URL query

  // With only the group callback set, state events are dropped.
  m_mgr.setCallback(nullptr, DAZ_CALLBACK_TASK_EVENT);
  m_mgr.setCallback(&DazManagerTest::Record, DAZ_CALLBACK_GROUP);
  DazEvents().clear();
  m_mgr.eventCallback(Task(single), DAZ_EVENT_TASK_STOPPED);
  m_mgr.eventCallback(Task(sub), DAZ_EVENT_GROUP_DUMMY_TASK);
  EXPECT_TRUE(DazEvents().empty());
  EXPECT_EQ(0u,
            m_mgr.m_queryingSubtaskList[group].count(sub));  // not a dummy sub-task: never asked
}

TEST_F(Events, EngineIdMap) {
  SLogCapture log;
  m_mgr.setTaskId(900, 5);
  m_mgr.setTaskId(900, 6);
  EXPECT_EQ(1, log.Count("invalid engId:900, taskId:6"));
  EXPECT_EQ(6u, m_mgr.getTaskId(900));
  EXPECT_EQ(0u, m_mgr.getTaskId(901));
  struct {
    int32_t event;
    daz_task_state state;
  } table[] = {{1, 3}, {3, 4}, {2, 0}, {11, 0}};
  for (auto& row : table) EXPECT_EQ(row.state, dazTaskManager::callbackEventToState(row.event));
}

using Speed = DazManagerTest;

TEST_F(Speed, LimitCodes) {
  uint64_t running = AddUrl("r.bin");
  m_mgr.setGroupSubMaxRunningTaskCount(1);
  uint64_t group = AddGroup("G", {"a.mkv", "b.mkv"});
  m_mgr.setMaxRunningTaskCount(DAZ_FROM_TYPE_DOWNLOAD, 2);
  uint64_t waiting = AddUrl("w.bin");
  ASSERT_EQ(0u, Task(waiting)->m_subInfo->etid);
  dazTask* subRunning = Subs(group).front();
  dazTask* subWaiting = Subs(group).back();
  ASSERT_EQ(DAZ_TASK_STATE_WAITING, subWaiting->m_state);
  struct {
    uint64_t task, sub;
    int64_t speed;
    int32_t expected;
  } table[] = {
      {running, 0, -1, 0},
      {running, 0, -2, DAZ_ERR_PARAM},
      {waiting, 0, 500, 0},
      {group, subRunning->m_taskid, 700, 0},
      {group, subWaiting->m_taskid, 800, DAZ_ERR_NO_TASK},
      {group, 12345, 800, DAZ_ERR_NO_TASK},
      {777, 0, 1, DAZ_ERR_NO_TASK},
  };
  for (auto& row : table)
    EXPECT_EQ(row.expected, m_mgr.setTaskSpeedLimit(row.task, row.sub, row.speed))
        << row.task << " " << row.speed;
  EXPECT_EQ(500, Task(waiting)->m_max_download_speed);
  EXPECT_EQ(800, subWaiting->m_max_download_speed);
  QjFake::get().script("QJSetTaskSpeedLimit", 9104);
  EXPECT_EQ(DAZ_ERR_ENGINE, m_mgr.setTaskSpeedLimit(running, 0, 10));
  QjFake::get().script("QJSetTaskSpeedLimit", QJ_API_SUCCESS);
  // The waiting task's limit reaches its engine task when it starts.
  m_mgr.startTask(&waiting, 1, true);
  EXPECT_EQ(1, QjFake::get().count("QJSetTaskSpeedLimit " +
                                   std::to_string(Task(waiting)->m_subInfo->etid) + " 500"));

  EXPECT_EQ(DAZ_ERR_NO_TASK, m_mgr.setGroupAllSubTaskSpeedLimit(running, 5));
  EXPECT_EQ(DAZ_ERR_PARAM, m_mgr.setGroupAllSubTaskSpeedLimit(group, -3));
  EXPECT_EQ(0, m_mgr.setGroupAllSubTaskSpeedLimit(group, 5));
  EXPECT_EQ(5, subWaiting->m_max_download_speed);

  EXPECT_EQ(0, m_mgr.statExternalInfo(subRunning->m_taskid, 0, "k", "v"));
  EXPECT_EQ(1, QjFake::get().count("QJStatExternalInfo " +
                                   std::to_string(subRunning->m_subInfo->etid) + " 0 k=v"));
  EXPECT_EQ(DAZ_ERR_NO_TASK, m_mgr.statExternalInfo(4242, 0, "k", "v"));
  QjFake::get().script("QJStatExternalInfo", 9104);
  EXPECT_EQ(DAZ_ERR_PARAM, m_mgr.statExternalInfo(running, 0, "k", "v"));
}

}  // namespace
