// Task manager benchmark.
//
// Workloads (the engine behind the QJ calls is the recording fake: what is
// timed is the manager and its store):
//   group_create/real_time    dazTaskManager::createTask of one group of
//                             5,000 URL sub-tasks on an empty store: the
//                             sub-task objects, one batch of 5,000 rows (main
//                             store and backup), the group's row and its start;
//                             rows per second
//   sqlite3_group/real_time   the sqlite3 command writing the same 5,001 rows
//                             in one transaction
//   update_tick/real_time     one update tick that writes the running tasks
//                             (every tenth tick) over 10,000 top-level tasks of
//                             which 100 run: 100 refreshes and 100 row writes;
//                             running rows per second
//   sqlite3_tick/real_time    the sqlite3 command writing the same 100 rows, a
//                             transaction per row
//
// Ratios printed at the end, with their goals: group_create / sqlite3_group
// >= 0.40 and update_tick / sqlite3_tick >= 0.40 (the store writes every row
// twice, main and backup, with the durability of the sqlite3 command).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/daz_common.h"
#include "daz_rows_sql.h"
#include "rate_reporter.h"
#include "task/daz_sqlite.h"
#include "task/daz_task.h"
#include "task/daz_task_manager.h"

namespace {

constexpr int kGroupRows = 5000;
constexpr int kTickTasks = 10000;
constexpr int kTickRunning = 100;
void Init(dazTaskManager& mgr, const std::string& dir) {
  mgr.init(dir, "", "", false, "peer", "linux", "1.0", "", "", 0, "key", "app", "guid", 1);
}

daz_create_task_param UrlParam(const std::string& dir, const std::string& url, const std::string& name) {
  daz_create_task_param p{};
  p.type = DAZ_TASK_TYPE_URL;
  p.download_path = daz_str{const_cast<char*>(dir.data()), dir.size()};
  p.url = daz_str{const_cast<char*>(url.data()), url.size()};
  p.file_name = daz_str{const_cast<char*>(name.data()), name.size()};
  p.from_type = DAZ_FROM_TYPE_DOWNLOAD;
  p.file_size = 1 << 20;
  return p;
}

// Creates the group of 5,000 sub-tasks; the manager's tasks afterwards.
std::vector<dazTask*> CreateGroup(dazTaskManager& mgr, uint64_t* id) {
  static std::vector<std::string> urls, names;
  if (urls.empty())
    for (int i = 0; i < kGroupRows; ++i) {
      urls.push_back("https://cdn.example.com/season/" + std::to_string(i) + "/episode.mkv");
      names.push_back("episode " + std::to_string(i) + ".mkv");
    }
  std::string empty, group = "Season", dir = "/home/user/Downloads";
  std::vector<daz_create_task_param> subs;
  for (int i = 0; i < kGroupRows; ++i) subs.push_back(UrlParam(empty, urls[i], names[i]));
  daz_create_group_task_param req{};
  req.group_name = daz_str{group.data(), group.size()};
  req.download_path = daz_str{dir.data(), dir.size()};
  req.subfile_count = kGroupRows;
  req.subfile = subs.data();
  req.from_type = DAZ_FROM_TYPE_DOWNLOAD;
  create_group_task_param* copy = dazTask::CreateParamDup(&req);
  if (mgr.createTask(copy, id) != 0) return {};
  std::vector<dazTask*> all(mgr.m_groupMap[*id].begin(), mgr.m_groupMap[*id].end());
  all.push_back(mgr.getTaskFromId(*id));
  return all;
}

void BM_group_create(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    dazTaskManager mgr;
    Init(mgr, FreshDir());
    state.ResumeTiming();
    uint64_t id = 0;
    if (CreateGroup(mgr, &id).size() != kGroupRows + 1) state.SkipWithError("group failed");
    state.PauseTiming();
    mgr.uninit();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * (kGroupRows + 1));
}

void BM_sqlite3_group(benchmark::State& state) {
  dazTaskManager mgr;
  Init(mgr, FreshDir());
  uint64_t id = 0;
  std::vector<dazTask*> tasks = CreateGroup(mgr, &id);
  std::string sql = DazRowsSql(*mgr.m_pDB, tasks, true);
  mgr.uninit();
  DazRunSqlite(state, sql, kGroupRows + 1, FreshDir);
}

// 10,000 top-level tasks, written once; the first 100 run.
std::vector<dazTask*> FillTasks(dazTaskManager& mgr) {
  std::string dir = "/home/user/Downloads";
  std::vector<dazTask*> running;
  mgr.setMaxRunningTaskCount(DAZ_FROM_TYPE_DOWNLOAD, kTickRunning);
  std::list<dazTask*> all;
  for (int i = 0; i < kTickTasks; ++i) {
    std::string url = "https://cdn.example.com/files/" + std::to_string(i) + "/movie.mkv";
    std::string name = "movie " + std::to_string(i) + ".mkv";
    daz_create_task_param req = UrlParam(dir, url, name);
    daz_errno err = 0;
    auto* t = new dazTask(nullptr, dazTask::CreateParamDup(&req), &err, false);
    t->m_manager = &mgr;
    t->m_taskid = mgr.newTaskId();
    t->m_state = DAZ_TASK_STATE_STOPPED;
    mgr.m_taskMap[t->m_taskid] = t;
    all.push_back(t);
  }
  mgr.m_pDB->bulkSaveTaskToDB(all);
  for (dazTask* t : all) {
    if ((int)running.size() == kTickRunning) break;
    t->m_state = DAZ_TASK_STATE_WAITING;
    t->startTask(false);
    running.push_back(t);
  }
  return running;
}

void BM_update_tick(benchmark::State& state) {
  dazTaskManager mgr;
  Init(mgr, FreshDir());
  std::vector<dazTask*> running = FillTasks(mgr);
  mgr.update();  // writes whatever the starts left unwritten
  for (auto _ : state) {
    state.PauseTiming();
    while ((mgr.updateTick() + 1) % 10 != 0) mgr.update();
    state.ResumeTiming();
    mgr.update();
  }
  int counted = 0;
  for (dazTask* t : running) counted += t->m_state == DAZ_TASK_STATE_RUNNING;
  if (counted != kTickRunning) state.SkipWithError("tasks stopped running");
  mgr.uninit();
  state.SetItemsProcessed(state.iterations() * kTickRunning);
}

void BM_sqlite3_tick(benchmark::State& state) {
  dazTaskManager mgr;
  Init(mgr, FreshDir());
  std::vector<dazTask*> running = FillTasks(mgr);
  std::string sql = DazRowsSql(*mgr.m_pDB, running, false);
  mgr.uninit();
  DazRunSqlite(state, sql, kTickRunning, FreshDir);
}

BENCHMARK(BM_group_create)->Name("group_create")->UseRealTime()->Iterations(3);
BENCHMARK(BM_sqlite3_group)->Name("sqlite3_group")->UseRealTime()->Iterations(3);
BENCHMARK(BM_update_tick)->Name("update_tick")->UseRealTime()->Iterations(3);
BENCHMARK(BM_sqlite3_tick)->Name("sqlite3_tick")->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  return RunDazRowBenchmarks(argc, argv, "bench_daz_manager", {{"group_create", "sqlite3_group"}, {"update_tick", "sqlite3_tick"}});
}
