// Download write path: 256 MiB written through pal_write in pieces of
// 16 KiB and of 1 MiB, each next to `dd` writing the same amount with the
// same block size into a file in the same folder, with the same durability
// on both sides:
//
//   synced     pal_write of every piece, then pal_flush (the file's data on
//              disk, as before a task records its bytes as written), against
//              dd if=/dev/zero bs=<size> conv=fdatasync. Goal: at least 0.8
//              of dd's rate for both sizes (a download is never held below
//              the disk's own rate).
//   unsynced   pal_write of every piece, no flush, against plain dd: both
//              end with the data in the page cache (pal_write has started
//              its write-back, dd has not). Printed for information: a path
//              that starts write-back cannot reach the page-cache rate.
//
// dd's time counts its process start; the median start of a dd that writes
// nothing (count=0) is taken off, so that neither side pays a process start.
// Each figure is the median of kRuns runs, pal_write and dd taking turns;
// every run starts from a synced disk and a new file. The load average is
// printed beside the verdicts.
//
// The files go to $JV_BENCH_DIR, else the folder this program lives in (on
// the build tree's disk: a tmpfs would hide the disk entirely).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "run_stats.h"
#include "utility/pal_fs.h"

extern char** environ;

namespace {

constexpr uint64_t kTotal = 256ull * 1024 * 1024;
constexpr int kRuns = kMinRuns;

std::string BenchFile(const char* name) {
  const char* dir = std::getenv("JV_BENCH_DIR");
  std::filesystem::path folder =
      dir != nullptr ? std::filesystem::path(dir) : std::filesystem::read_symlink("/proc/self/exe").parent_path();
  return (folder / name).string();
}

// Drops the pages of the last run, so each run starts from the same state.
void Settle(const std::string& path) {
  ::sync();
  std::filesystem::remove(path);
}

double SecondsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Seconds of one pass of pal_write over kTotal bytes (flushed at the end
// with `synced`), or -1 on a failure.
double PalWriteRun(uint32_t piece, bool synced) {
  const std::string path = BenchFile("bench_pal_write.bin");
  std::vector<char> buffer(piece, 'x');
  Settle(path);
  const auto t0 = std::chrono::steady_clock::now();
  uint32_t fd = 0;
  if (pal_open_ex(path.c_str(), O_FS_RDWR | O_FS_CREATE | O_FS_TRUNC, fd, 0600) != 0) return -1;
  bool ok = true;
  for (uint64_t done = 0; ok && done < kTotal; done += piece) {
    uint32_t written = 0;
    ok = pal_write(fd, buffer.data(), piece, &written) == 0 && written == piece;
  }
  if (ok && synced) ok = pal_flush(fd, 0) == 0;
  pal_close_ex(fd);
  const double secs = SecondsSince(t0);
  Settle(path);
  return ok ? secs : -1;
}

// Seconds of one dd process writing `count` pieces of `piece` bytes, or -1.
double DdRun(uint64_t piece, uint64_t count, bool synced) {
  const std::string path = BenchFile("bench_dd.bin");
  const std::string bs = "bs=" + std::to_string(piece);
  const std::string countArg = "count=" + std::to_string(count);
  const std::string of = "of=" + path;
  Settle(path);
  const char* argv[] = {"dd", "if=/dev/zero", of.c_str(), bs.c_str(), countArg.c_str(), "status=none",
                        synced ? "conv=fdatasync" : nullptr, nullptr};
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = 0;
  int status = 0;
  const bool ok = posix_spawnp(&pid, "dd", nullptr, nullptr, const_cast<char**>(argv), environ) == 0 &&
                  waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  const double secs = SecondsSince(t0);
  Settle(path);
  return ok ? secs : -1;
}

}  // namespace

int main() {
  printLoadAverage("before");
  // dd's own start: a dd that writes nothing.
  const double ddStart = medianOf(alternateRuns(kRuns, {[] { return DdRun(4096, 0, false); }})[0]);
  std::printf("dd process start (median of %d): %.2f ms, taken off each dd run\n", kRuns, ddStart * 1e3);
  for (const uint32_t piece : {16384u, 1048576u}) {
    for (const bool synced : {true, false}) {
      const auto runs = alternateRuns(kRuns, {[&] { return PalWriteRun(piece, synced); },
                                              [&] {
                                                const double s = DdRun(piece, kTotal / piece, synced);
                                                return s < 0 ? -1 : std::max(s - ddStart, 1e-6);
                                              }});
      const double pal = medianOf(runs[0]), dd = medianOf(runs[1]);
      const char* kind = synced ? "synced" : "unsynced";
      std::printf("%-8s %7u B pieces: pal_write %8.1f MB/s  dd%s %8.1f MB/s  (%zu/%zu runs)\n", kind, piece,
                  pal > 0 ? kTotal / pal / 1e6 : 0.0, synced ? " conv=fdatasync" : "               ",
                  dd > 0 ? kTotal / dd / 1e6 : 0.0, runs[0].size(), runs[1].size());
      // Rate ratio: dd's time over pal_write's.
      const double ratio = pal > 0 && dd > 0 ? dd / pal : 0;
      const std::string name = std::string("pal_write / dd, ") + kind + ", " + std::to_string(piece) + " B pieces";
      if (synced) {
        printGoal(name, ratio, GoalKind::atLeast, 0.8, kRuns);
      } else {
        std::printf("info %s: ratio %.2f (no goal: dd leaves its bytes unflushed)\n", name.c_str(), ratio);
      }
    }
  }
  printLoadAverage("after");
  return 0;
}
