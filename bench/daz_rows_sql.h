// The task store's rows as SQL text for the sqlite3 command, the outside
// tool the task-layer benchmarks run beside the store: the same table, the
// same row texts (create and sub-task JSON as the store writes them).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "rate_reporter.h"

#include "task/daz_sqlite.h"
#include "task/daz_task.h"

// The benchmark's temporary folder (set by RunDazRowBenchmarks) and a fresh
// sub-folder of it for every run.
inline std::string& DazBenchRoot() {
  static std::string root;
  return root;
}

inline std::string FreshDir() {
  static int run = 0;
  std::string dir = DazBenchRoot() + "/run" + std::to_string(++run);
  std::filesystem::create_directories(dir);
  return dir;
}

inline std::string DazSqlQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// The statement that writes `t`'s row into `table`, with the texts the store
// writes for it.
inline std::string DazRowSql(dazSqlite& store, const dazTask* t,
                             const std::string& table = "daz_task") {
  return "replace into " + table +
         " (taskid, state, create_time, update_time, finish_time, in_rubbish, favour, "
         "group_task, type, create_param, sub_task_info, platform, origin_bytes, server_bytes, "
         "p2p_bytes, "
         "dcdn_bytes) values (" +
         std::to_string(t->m_taskid) + "," + std::to_string(t->m_state) + "," +
         std::to_string(t->m_create_time) + "," + std::to_string(t->m_update_time) + ",0,0,0," +
         std::to_string(t->m_group_taskid) + "," + std::to_string(t->m_create_param->type) + "," +
         DazSqlQuote(store.create2JsonByRapidJson(t->m_create_param)) + "," +
         DazSqlQuote(store.sub2JsonByRapidJson(t)) + ",0,0,0,0,0);\n";
}

// The store's create statement for its table, in the schema `schema` (an
// attached database) when one is given.
inline std::string DazCreateTableSql(const std::string& schema = "") {
  std::string create = dazSqlite::newStoreSql().front();
  if (!schema.empty()) {
    const std::string table = " daz_task ";
    create.replace(create.find(table), table.size(), " " + schema + ".daz_task ");
  }
  return create + "\n";
}

inline std::string DazRowsSql(dazSqlite& store, const std::vector<dazTask*>& tasks,
                              bool oneTransaction) {
  std::string sql = DazCreateTableSql();
  if (oneTransaction) sql += "BEGIN;\n";
  for (dazTask* t : tasks) sql += DazRowSql(store, t);
  if (oneTransaction) sql += "COMMIT;\n";
  return sql;
}

// Times the sqlite3 command running `sql` into a fresh store in a folder
// from `freshDir()` per iteration; `rows` rows per iteration.
template <typename MakeDir>
void DazRunSqlite(benchmark::State& state, const std::string& sql, int rows, MakeDir freshDir) {
  for (auto _ : state) {
    state.PauseTiming();
    std::string dir = freshDir();
    std::string script = dir + "/rows.sql";
    std::ofstream(script) << sql;
    std::string cmd = "sqlite3 '" + dir + "/daz_map.db' < '" + script + "'";
    state.ResumeTiming();
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("sqlite3 failed");
  }
  state.SetItemsProcessed(state.iterations() * rows);
}

// Runs the registered benchmarks in a temporary folder (DazBenchRoot,
// removed at the end) and prints each (store, sqlite3) pair of figures as a ratio with
// the goal every task-layer benchmark shares.
inline int RunDazRowBenchmarks(int argc, char** argv, const char* name,
                               const std::vector<std::pair<std::string, std::string>>& pairs) {
  InitializeRepeated(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::string tpl =
      (std::filesystem::temp_directory_path() / (std::string(name) + "_XXXXXX")).string();
  if (::mkdtemp(tpl.data()) == nullptr) return 1;
  std::string& root = DazBenchRoot();
  root = tpl;
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const auto& [ours, theirs] : pairs) {
    const double ratio =
        reporter.PrintRatio(ours + "/iterations:3/real_time", theirs + "/iterations:3/real_time");
    std::printf("goal: %s / %s >= 0.40 (every row written to main and backup) %s\n", ours.c_str(),
                theirs.c_str(), ratio >= 0.40 ? "met" : "missed");
  }
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  benchmark::Shutdown();
  return 0;
}
