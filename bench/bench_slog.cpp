// Engine logger benchmark.
//
// Workloads (each run starts the logger, logs the lines, and stops it, which
// writes everything still queued and closes the file, so the rate includes the
// disk writes):
//   slog_plain/T     T threads log 200000 lines in all through SLOG_INFO into a
//                    plain-text log (configuration-file mode), lines per second
//   slog_release/T   the same into a release log (one compressed block a line)
//   stdio_fprintf    one thread formats the same kind of line (local time
//                    stamp, thread, level, module, function, line, message) and
//                    writes it with buffered fprintf: the floor the logger's
//                    queue, writer thread and per-batch sync are measured against
//
// At the end the ratios slog_plain/1 and slog_release/1 to stdio_fprintf are
// printed. Files go to a private folder under the temporary directory.
#include "rate_reporter.h"
#include <benchmark/benchmark.h>
#include <sys/time.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "utility/log_filter.h"
#include "utility/slog.h"

namespace {

SLogId s_logId("bench_slog");

constexpr int kLines = 200000;

std::string g_dir;

void ResetDir() {
  std::error_code ec;
  std::filesystem::remove_all(g_dir, ec);
  std::filesystem::create_directories(g_dir, ec);
}

void LogLines(int count, int thread) {
  for (int i = 0; i < count; ++i) {
    SLOG_INFO(s_logId, "download progress task=%d piece=%d received=%llu speed=%u", thread, i,
              static_cast<unsigned long long>(i) * 16384ULL, 1048576u + static_cast<unsigned>(i));
  }
}

void RunSlog(benchmark::State& state, bool release) {
  const int threads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    ResetDir();
    std::string config = g_dir + "/slog.cfg";
    if (!release) {
      FILE* f = std::fopen(config.c_str(), "w");
      if (f == nullptr) {
        state.SkipWithError("cannot write the configuration file");
        return;
      }
      std::fputs("slog_log_name=bench.log\nslog_level=INFO\n", f);
      std::fclose(f);
    }
    state.ResumeTiming();

    int r = release ? slog_release_init((g_dir + "/bench.log").c_str(), 20, 80)
                    : slog_init(config.c_str());
    if (r != 0 || !slog_is_init()) {
      state.SkipWithError("the logger did not start");
      return;
    }
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) workers.emplace_back(LogLines, kLines / threads, t);
    for (auto& w : workers) w.join();
    slog_finalize();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * (kLines / threads) * threads);
}

void BM_SlogPlain(benchmark::State& state) { RunSlog(state, false); }
BENCHMARK(BM_SlogPlain)->Name("slog_plain")->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_SlogRelease(benchmark::State& state) { RunSlog(state, true); }
BENCHMARK(BM_SlogRelease)->Name("slog_release")->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_StdioFprintf(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    ResetDir();
    state.ResumeTiming();
    FILE* f = std::fopen((g_dir + "/stdio.log").c_str(), "w");
    if (f == nullptr) {
      state.SkipWithError("cannot open the file");
      return;
    }
    for (int i = 0; i < kLines; ++i) {
      struct timeval tv;
      gettimeofday(&tv, nullptr);
      struct tm local;
      localtime_r(&tv.tv_sec, &local);
      std::fprintf(f,
                   "%04d-%02d-%02d %02d:%02d:%02d:%03d [%llu][%s][%s][%s:%d] download progress "
                   "task=%d piece=%d received=%llu speed=%u\n",
                   local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                   local.tm_min, local.tm_sec, static_cast<int>(tv.tv_usec / 1000), 0ULL, "INFO",
                   "bench_slog", __FUNCTION__, __LINE__, 0, i,
                   static_cast<unsigned long long>(i) * 16384ULL,
                   1048576u + static_cast<unsigned>(i));
    }
    std::fclose(f);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kLines);
}
BENCHMARK(BM_StdioFprintf)->Name("stdio_fprintf")->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
#ifndef NDEBUG
  std::printf("WARNING: Assertions are enabled; benchmarks unnecessarily slow\n");
#endif
  std::printf("engine logger benchmark: %d lines a run, %u hardware threads\n", kLines,
              std::thread::hardware_concurrency());
  InitializeRepeated(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  std::string tpl = (std::filesystem::temp_directory_path() / "bench_slog_XXXXXX").string();
  if (::mkdtemp(tpl.data()) == nullptr) {
    std::fprintf(stderr, "cannot make a temporary folder\n");
    return 1;
  }
  g_dir = tpl;

  // As in the engine: module levels come from the filter's built-in text.
  LogFilter* filter = SingletonEx<LogFilter>::CreateInstance();
  if (filter != nullptr) filter->Init(nullptr);

  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* name : {"slog_plain/1/real_time", "slog_release/1/real_time"}) {
    reporter.PrintRatio(name, "stdio_fprintf/real_time");
  }

  SingletonEx<LogFilter>::DestroyInstance();
  std::error_code ec;
  std::filesystem::remove_all(g_dir, ec);
  benchmark::Shutdown();
  return 0;
}
