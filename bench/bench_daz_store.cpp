// Task store benchmark.
//
// Workloads (each run on a fresh store in a private temporary folder):
//   store_single/real_time    200 single-task saves through dazSqlite::saveTaskToDB:
//                             each a transaction on the main store and one on its
//                             backup copy (the first save makes the copy and is
//                             done before timing), rows per second
//   sqlite3_single/real_time  the sqlite3 command inserting the same 200 rows
//                             into one store, a transaction per row
//   store_batch/real_time     one 5,000-row batch through bulkSaveTaskToDB: one
//                             transaction on the main store and one on the backup
//   sqlite3_batch/real_time   the sqlite3 command inserting the same 5,000 rows
//                             in one transaction
//
// Ratios printed at the end, with their goals: store_single / sqlite3_single
// >= 0.4 and store_batch / sqlite3_batch >= 0.4 (the store writes every row
// twice, main and backup; its write-ahead log makes a commit safe from a
// killed process without a sync, where the sqlite3 command's rollback
// journal syncs every transaction).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <list>
#include <string>
#include <vector>

#include "common/daz_common.h"
#include "daz_rows_sql.h"
#include "rate_reporter.h"
#include "task/daz_sqlite.h"
#include "task/daz_task.h"
#include "task/daz_task_manager.h"

namespace {

constexpr int kSingleRows = 200;
constexpr int kBatchRows = 5000;
dazTask* MakeTask(dazTaskManager* mgr, uint64_t id) {
  std::string url = "https://cdn.example.com/files/" + std::to_string(id) + "/movie.mkv";
  std::string dir = "/home/user/Downloads", name = "movie " + std::to_string(id) + ".mkv";
  daz_create_task_param req{};
  req.type = DAZ_TASK_TYPE_URL;
  req.download_path = daz_str{dir.data(), dir.size()};
  req.url = daz_str{url.data(), url.size()};
  req.file_name = daz_str{name.data(), name.size()};
  req.from_type = DAZ_FROM_TYPE_DOWNLOAD;
  req.file_size = 1 << 30;
  daz_errno err;
  auto* t = new dazTask(nullptr, dazTask::CreateParamDup(&req), &err, false);
  t->m_manager = mgr;
  t->m_taskid = id;
  return t;
}

void RunSqliteCommand(benchmark::State& state, int rows, bool oneTransaction) {
  dazTaskManager mgr;
  std::vector<dazTask*> tasks;
  for (int i = 1; i <= rows; ++i) tasks.push_back(MakeTask(&mgr, i));
  std::string keyDir = FreshDir();
  dazSqlite forms(&mgr, keyDir + "/daz_map.db");
  std::string sql = DazRowsSql(forms, tasks, oneTransaction);
  for (dazTask* t : tasks) delete t;
  DazRunSqlite(state, sql, rows, FreshDir);
}

void BM_store_single(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    dazTaskManager mgr;
    dazSqlite store(&mgr, FreshDir() + "/daz_map.db");
    store.createOrOpen();
    std::vector<dazTask*> tasks;
    for (int i = 0; i <= kSingleRows; ++i) tasks.push_back(MakeTask(&mgr, i + 1));
    store.saveTaskToDB(tasks[0]);  // makes the backup copy
    state.ResumeTiming();
    for (int i = 1; i <= kSingleRows; ++i)
      if (store.saveTaskToDB(tasks[i]) != 0) state.SkipWithError("save failed");
    state.PauseTiming();
    for (dazTask* t : tasks) delete t;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kSingleRows);
}

void BM_store_batch(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    dazTaskManager mgr;
    dazSqlite store(&mgr, FreshDir() + "/daz_map.db");
    store.createOrOpen();
    std::unique_ptr<dazTask> first(MakeTask(&mgr, 100000));
    store.saveTaskToDB(first.get());  // makes the backup copy
    std::list<dazTask*> tasks;
    for (int i = 1; i <= kBatchRows; ++i) tasks.push_back(MakeTask(&mgr, i));
    state.ResumeTiming();
    if (store.bulkSaveTaskToDB(tasks) != 0) state.SkipWithError("batch failed");
    state.PauseTiming();
    for (dazTask* t : tasks) delete t;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kBatchRows);
}

void BM_sqlite3_single(benchmark::State& state) { RunSqliteCommand(state, kSingleRows, false); }
void BM_sqlite3_batch(benchmark::State& state) { RunSqliteCommand(state, kBatchRows, true); }

BENCHMARK(BM_store_single)->Name("store_single")->UseRealTime()->Iterations(3);
BENCHMARK(BM_sqlite3_single)->Name("sqlite3_single")->UseRealTime()->Iterations(3);
BENCHMARK(BM_store_batch)->Name("store_batch")->UseRealTime()->Iterations(3);
BENCHMARK(BM_sqlite3_batch)->Name("sqlite3_batch")->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  return RunDazRowBenchmarks(argc, argv, "bench_daz_store", {{"store_single", "sqlite3_single"}, {"store_batch", "sqlite3_batch"}});
}
