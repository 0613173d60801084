// Backup import: the peak memory of restoring a backup file of 30,000
// download records (plain JSON, as the player writes it) into a fresh task
// manager and store, in a child process of its own, against python3's
// json.load of the same file in another child. Peak resident sizes as the
// kernel counts them for each child (what /usr/bin/time -v reports); goal:
// the import stays under 256 MiB.
//
// `bench_backup_import [records]` (the import's bound, 30,000, by default;
// a larger file is refused whole, and its peak is measured the same way).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "task/daz_backup.h"
#include "task/daz_sqlite.h"
#include "task/daz_task_manager.h"

namespace {

constexpr double kGoalMiB = 256;

void WriteBackup(const std::string& path, size_t records) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "{\"version\":\"1.1\",\"platform\":\"Mac\",\"records\":[";
  for (size_t i = 0; i < records; ++i) {
    if (i != 0) out << ',';
    out << "{\"parent_path\":\"movies/p" << i % 100 << "\",\"task_type\":0,\"name\":\"film " << i
        << ".mkv\",\"url\":\"http://origin.example/library/films/" << i
        << ".mkv?token=abcdef0123456789\",\"file_size\":" << 1000000000 + i
        << ",\"download_size\":" << i * 7 << ",\"gcid\":\"" << std::string(40, 'a')
        << "\",\"cid\":\"" << std::string(40, 'c') << "\",\"status\":1,\"from_type\":1}";
  }
  out << "]}";
}

// Runs `body` in a child; its peak resident size in MiB, or -1 when it did
// not exit with one of `codes` (its code in *code).
template <class Body>
double ChildPeakMiB(Body body, int* code = nullptr) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) std::_Exit(body());  // nothing is torn down: only the work is measured
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status)) return -1;
  if (code != nullptr) *code = WEXITSTATUS(status);
  if (code == nullptr && WEXITSTATUS(status) != 0) return -1;
  return usage.ru_maxrss / 1024.0;  // KiB on Linux
}

constexpr int kRestored = 0, kRefused = 10;

}  // namespace

int main(int argc, char** argv) {
  // The count is the first argument that is a number: `make bench` hands
  // every benchmark Google Benchmark's flags.
  size_t records = dazBackup::kMaxBackupTasks;
  for (int i = 1; i < argc; ++i) {
    char* end = nullptr;
    const unsigned long long n = std::strtoull(argv[i], &end, 10);
    if (argv[i][0] >= '0' && argv[i][0] <= '9' && *end == '\0') {
      records = n;
      break;
    }
  }
  std::string tmpl =
      (std::filesystem::temp_directory_path() / "bench_backup_import_XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) return 1;
  const std::string dir = tmpl;
  const std::string folder = dir + "/backup";
  std::filesystem::create_directories(folder);
  const std::string file = folder + "/" + dazBackup::kPlainName;
  WriteBackup(file, records);

  int outcome = -1;
  const double engine = ChildPeakMiB(
      [&] {
        auto* manager = new dazTaskManager;
        auto* db = new dazSqlite(manager, dir + "/daz_map.db");
        if (db->createOrOpen() != 0) return 2;
        manager->m_pDB = db;
        manager->initTaskId(500);
        auto* backup = new dazBackup(manager);
        const int rc = backup->recovery(nullptr, 0, folder.c_str(), false);
        if (rc != 0)
          return records > dazBackup::kMaxBackupTasks && manager->m_taskMap.empty() ? kRefused : 3;
        return manager->m_taskMap.size() == records ? kRestored : 4;
      },
      &outcome);
  const double python = ChildPeakMiB([&] {
    execlp("python3", "python3", "-c", "import json,sys; json.load(open(sys.argv[1]))",
           file.c_str(), static_cast<char*>(nullptr));
    return 5;
  });
  std::filesystem::remove_all(dir);
  const char* what = outcome == kRestored  ? "restored"
                     : outcome == kRefused ? "refused whole (over the bound)"
                                           : "FAILED";
  std::printf(
      "backup import of %zu records, %s: peak %.1f MiB; python3 json.load of the file: peak %.1f "
      "MiB; "
      "ratio %.2f\n",
      records, what, engine, python, python > 0 ? engine / python : 0.0);
  const bool met = (outcome == kRestored || outcome == kRefused) && engine > 0 && engine < kGoalMiB;
  std::printf("goal: under %.0f MiB (%s)\n", kGoalMiB, met ? "met" : "missed");
  return met ? 0 : 1;
}
