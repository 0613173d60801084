// Download write path: 256 MiB written through pal_write in pieces of
// 16 KiB and of 1 MiB, each next to `dd` writing the same amount with the
// same block size into a file in the same folder.
//
// Workloads (bytes per second):
//   pal_write/16384, pal_write/1048576   pal_write, as the file-system worker
//                                        writes a download's pieces
//   dd/16384, dd/1048576                 dd if=/dev/zero bs=<size>: plain
//                                        writes into the page cache
//   dd_fdatasync/16384, /1048576         the same with conv=fdatasync: the
//                                        disk's own rate, data on disk at the end
// Printed at the end: pal_write / dd and pal_write / dd_fdatasync for each
// size. Goal: pal_write / dd_fdatasync at least 0.8 for both sizes (a
// download is never held below the disk's own rate). pal_write starts
// write-back of every piece, so it cannot reach the page-cache rate of
// plain dd; a path that waited for the disk after every piece (as
// dd oflag=dsync does) sits far below both.
//
// The files go to $JV_BENCH_DIR, else the folder this program lives in (on
// the build tree's disk: a tmpfs would hide the disk entirely).
#include "rate_reporter.h"
#include <benchmark/benchmark.h>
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

#include "utility/pal_fs.h"

extern char** environ;

namespace {

constexpr uint64_t kTotal = 256ull * 1024 * 1024;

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

void BM_PalWrite(benchmark::State& state) {
  const uint32_t piece = static_cast<uint32_t>(state.range(0));
  const std::string path = BenchFile("bench_pal_write.bin");
  std::vector<char> buffer(piece, 'x');
  for (auto _ : state) {
    state.PauseTiming();
    Settle(path);
    uint32_t fd = 0;
    if (pal_open_ex(path.c_str(), O_FS_RDWR | O_FS_CREATE | O_FS_TRUNC, fd, 0600) != 0) {
      state.SkipWithError("cannot create the file");
      return;
    }
    state.ResumeTiming();
    for (uint64_t done = 0; done < kTotal; done += piece) {
      uint32_t written = 0;
      if (pal_write(fd, buffer.data(), piece, &written) != 0 || written != piece) {
        state.SkipWithError("write failed");
        break;
      }
    }
    pal_close_ex(fd);
  }
  Settle(path);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}
BENCHMARK(BM_PalWrite)->Name("pal_write")->Arg(16384)->Arg(1048576)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void RunDd(benchmark::State& state, bool fdatasync) {
  const uint64_t piece = static_cast<uint64_t>(state.range(0));
  const std::string path = BenchFile("bench_dd.bin");
  const std::string bs = "bs=" + std::to_string(piece);
  const std::string count = "count=" + std::to_string(kTotal / piece);
  const std::string of = "of=" + path;
  for (auto _ : state) {
    state.PauseTiming();
    Settle(path);
    state.ResumeTiming();
    const char* argv[] = {"dd", "if=/dev/zero", of.c_str(), bs.c_str(), count.c_str(), "status=none",
                          fdatasync ? "conv=fdatasync" : nullptr, nullptr};
    pid_t pid = 0;
    int status = 0;
    if (posix_spawnp(&pid, "dd", nullptr, nullptr, const_cast<char**>(argv), environ) != 0 ||
        waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("dd failed");
      break;
    }
  }
  Settle(path);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}
void BM_Dd(benchmark::State& state) { RunDd(state, false); }
void BM_DdFdatasync(benchmark::State& state) { RunDd(state, true); }
BENCHMARK(BM_DdFdatasync)->Name("dd_fdatasync")->Arg(16384)->Arg(1048576)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Dd)->Name("dd")->Arg(16384)->Arg(1048576)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("goal: pal_write / dd_fdatasync >= 0.8 for both piece sizes\n");
  for (const char* size : {"16384", "1048576"}) {
    const std::string suffix = std::string("/") + size + "/iterations:3/real_time";
    reporter.PrintRatio("pal_write" + suffix, "dd" + suffix);
    reporter.PrintRatio("pal_write" + suffix, "dd_fdatasync" + suffix);
  }
  benchmark::Shutdown();
  return 0;
}
