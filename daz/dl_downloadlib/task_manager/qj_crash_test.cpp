// A download that is killed again and again: this test binary, re-run in
// its child role, downloads from a rate-capped nginx through the C API and
// is killed with SIGKILL at each point of a table, then started again in
// continue mode. Every restart must go on from what the last run put on
// disk: the file ends identical to the served one (sha1sum), and nginx's
// body bytes over the whole table stay under the file size plus one task
// buffer per kill (what a run may hold in memory when it dies). The end of
// the file is held back until the last run, so that no run can finish
// before its kill point, however the load delays the kill.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "task_manager/child_run_test_util.h"
#include "task_manager/download_lib.h"
#include "task_manager/qj_e2e_test_util.h"
#include "utility/setting.h"
#include "utility/global_info.h"
#include "utility/singleton_ex.h"

namespace {

constexpr uint64_t kFileSize = 16ull << 20;
// The end the origin holds back until the last run: less than the last
// kill point leaves off, so that the bytes before it reach the disk while
// it is held. A range that stops short of the last byte is nginx's own, so
// the last byte is what is surely held; without it no run can finish.
constexpr uint64_t kHeldTail = 64 << 10;

void Report(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void Report(const char* fmt, ...) {
  char line[128];
  va_list ap;
  va_start(ap, fmt);
  const int n = vsnprintf(line, sizeof line - 1, fmt, ap);
  va_end(ap);
  if (n <= 0) return;
  qje2e::ChildReport(std::string(line, static_cast<size_t>(n)));
}

std::atomic<int32_t> g_event{0};
FILE* g_log = nullptr;

int32_t OnChildStatus(uint64_t, int32_t, int32_t event, void*) {
  g_event = event;
  return 0;
}

// Where a run is killed: on a line the child writes, or once the bytes on
// disk reach a position.
struct KillPoint {
  enum Kind { kAfterCreate, kBeforeFirstByte, kAtPosition } kind;
  uint64_t position = 0;
};

std::vector<KillPoint> KillTable() {
  std::vector<KillPoint> table = {{KillPoint::kAfterCreate}, {KillPoint::kBeforeFirstByte}};
  std::mt19937_64 random(29);
  // Seeded points keep clear of the end: the bytes on disk are reported in
  // steps, and a step to the end would finish the task before the kill.
  std::uniform_int_distribution<uint64_t> at(kFileSize / 64, kFileSize * 3 / 4);
  std::vector<uint64_t> positions;
  for (int i = 0; i < 17; ++i) positions.push_back(at(random));
  std::sort(positions.begin(), positions.end());
  for (uint64_t p : positions) table.push_back({KillPoint::kAtPosition, p});
  // At the end: all but the last block on disk, the rest on its way.
  table.push_back({KillPoint::kAtPosition, kFileSize - (256 << 10)});
  return table;
}

TEST(QJCrashTest, KilledAtEveryPointOfATableAndContinued) {
  qje2e::Folder folder;
  const std::string source = folder.www() + "/big.bin";
  p2sptest::WritePattern(source, kFileSize);
  // The requests that reach the file's last byte (a range to the end, or
  // none) go on to an origin that holds the end until `release` exists;
  // nginx caps and logs them as it does the rest.
  const std::string release = folder.path() + "/release";
  nettest::ChildServer tail({"python3", p2sptest::SourceDir() + "/held_tail_origin.py", source,
                             std::to_string(kHeldTail), release});
  ASSERT_GT(tail.port(), 0);
  // A Range to the last byte or open, or none at all.
  const std::string toTheEnd = "\"^(bytes=\\d+-(" + std::to_string(kFileSize - 1) + ")?)?$\"";
  const std::string held = "proxy_pass http://127.0.0.1:" + std::to_string(tail.port()) + ";";
  qje2e::Nginx nginx(
      folder, {"limit_rate 256k; location / { proxy_buffering off; if ($http_range ~ " + toTheEnd +
               ") { " + held + " } }"});
  ASSERT_TRUE(nginx.ok()) << nginx.ErrorLog();
  const std::string url = nginx.Url(0, "big.bin");

  const std::vector<KillPoint> table = KillTable();
  ASSERT_EQ(table.size(), 20u);
  uint64_t sent = 0;
  uint64_t bufferLimit = 0;
  size_t logged = 0;
  int kills = 0;
  bool finished = false;
  for (size_t run = 0; run <= table.size() && !finished; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const bool last = run == table.size();
    if (last) p2sptest::WriteFile(release, "");
    qje2e::ChildRun child("QJCrashChild.Download",
                          {"QJ_CRASH_URL=" + url, "QJ_CRASH_OUT=" + folder.out(),
                           std::string("QJ_CRASH_MODE=") + (run > 0 ? "continue" : "new")});
    ASSERT_TRUE(child.started());
    uint64_t reached = 0;
    auto lastProgress = std::chrono::steady_clock::now();
    for (;;) {
      const std::string line = child.Next();
      ASSERT_FALSE(line.empty()) << "the child stopped talking";
      unsigned long long a = 0, b = 0;
      int event = 0;
      if (std::sscanf(line.c_str(), "B %llu", &a) == 1) {
        bufferLimit = a;
      } else if (std::sscanf(line.c_str(), "E %d", &event) == 1) {
        ASSERT_EQ(event, 1) << "the download failed";
        EXPECT_TRUE(last) << "finished before its kill point";
        finished = true;
        EXPECT_EQ(child.Wait(), 0);
        break;
      } else {
        // A watchdog, not a measure: a task that fetches nothing for a
        // minute has stalled, a killed run's before its kill point too.
        const bool progress = std::sscanf(line.c_str(), "P %llu %llu", &a, &b) == 2;
        if (progress && a > reached) {
          reached = a;
          lastProgress = std::chrono::steady_clock::now();
        }
        ASSERT_LT(std::chrono::steady_clock::now() - lastProgress, std::chrono::seconds(60))
            << "the task stalled at " << reached;
        if (last) continue;
        const KillPoint& point = table[run];
        if (!((line == "C" && point.kind == KillPoint::kAfterCreate) ||
              (line == "S" && point.kind == KillPoint::kBeforeFirstByte) ||
              (progress && point.kind == KillPoint::kAtPosition && a >= point.position))) {
          continue;
        }
        reached = a;
        child.Kill();
        ++kills;
        // What a kill inside a save of the task's config leaves beside it.
        if (std::filesystem::exists(folder.out() + "/.big.bin.js")) {
          std::ofstream(folder.out() + "/.big.bin.js.kil" + std::to_string(100 + run)) << "{";
        }
        break;
      }
    }
    // Every request of the run is logged once nginx has let go of it.
    ASSERT_TRUE(nginx.WaitIdle());
    const std::vector<qje2e::LogLine> lines = nginx.Lines(0);
    uint64_t runBytes = 0;
    for (size_t i = logged; i < lines.size(); ++i) runBytes += lines[i].bodyBytes;
    logged = lines.size();
    sent += runBytes;
    std::printf("run %zu: killed at %" PRIu64 ", nginx sent %" PRIu64 " (all runs %" PRIu64 ")\n",
                run, reached, runBytes, sent);
    ASSERT_GT(bufferLimit, 0u);
    // What has been sent so far is what is on disk plus what each killed run
    // may have held: a restart that began again from the start breaks this.
    if (!finished) {
      EXPECT_LE(sent, reached + kills * bufferLimit)
          << "killed at " << reached << " after " << kills << " kills";
    }
  }
  ASSERT_TRUE(finished) << "the last run did not finish";
  // The continued tasks removed their config's temporaries.
  for (const auto& e : std::filesystem::directory_iterator(folder.out())) {
    EXPECT_EQ(e.path().filename().string().rfind(".big.bin.js.", 0), std::string::npos) << e.path();
  }
  EXPECT_EQ(kills, static_cast<int>(table.size()));
  EXPECT_EQ(p2sptest::Sha1sum(folder.out() + "/big.bin"), p2sptest::Sha1sum(source));
  EXPECT_LE(sent, kFileSize + kills * bufferLimit);
  RecordProperty("body_bytes_sent", std::to_string(sent));
}

}  // namespace

// The downloading child of the test above; skipped when run on its own. It
// reports "B <task buffer bytes>", "C" once its task exists, "S" once it
// started, "P <bytes on disk> <file size>" as it goes and "E <event>" when
// the task ends, after which it stops the engine and exits.
TEST(QJCrashChild, Download) {
  const char* url = getenv("QJ_CRASH_URL");
  const char* out = getenv("QJ_CRASH_OUT");
  const char* mode = getenv("QJ_CRASH_MODE");
  if (url == nullptr || out == nullptr || mode == nullptr)
    GTEST_SKIP() << "runs only as the crash test's child";
  qje2e::Engine engine(std::string(out) + "/..");
  ASSERT_TRUE(engine.started());
  QJSetTaskStatusCallback(&OnChildStatus);
  // The engine's own log of the run, when asked for (to see why a run did
  // not go on where the last one ended).
  if (const char* log = getenv("QJ_CRASH_LOG")) {
    g_log = fopen(log, "a");
    QJWatchLog([](const char* text, int length) {
      if (g_log != nullptr) fprintf(g_log, "%.*s\n", length, text);
    });
  }
  // The smallest task buffer the engine allows, so that a kill can lose
  // only a little.
  ASSERT_EQ(QJSetDownloadBufferSize(1, 1, 1), 9000);
  int64_t limit = 0;
  DownloadLib::Instance().Run([&] {
    limit = SingletonEx<GlobalInfo>::GetInstance()->GetDataBufferSize();
    return 9000;
  });
  Report("B %" PRId64, limit);
  // The task records what is on disk every "update_interval" ms (10 s by
  // default): a kill loses what came since. A short interval keeps that
  // below one task buffer at this rate, as a host's configuration may.
  DownloadLib::Instance().Run([] {
    SingletonEx<Setting>::GetInstance()->ChangeDocument([](Json::Value& doc) {
      doc["task_config"]["update_interval"] = Json::Int64{500};
      return 0;
    });
    return 9000;
  });
  p2sptest::TaskParam param{
      url, std::string(out) + "/", "big.bin", "",
      std::strcmp(mode, "continue") == 0 ? uint32_t{QJ_CREATE_CONTINUE} : uint32_t{QJ_CREATE_NEW}};
  TAG_TASK_PARAM p = param.Param();
  uint64_t id = 0;
  ASSERT_EQ(QJCreateP2spTask(&p, &id), 9000);
  Report("C");
  ASSERT_EQ(QJStartTask(id), 9000);
  Report("S");
  while (g_event == 0) {
    TAG_QJ_TASK_INFO_EX info{};
    info.nLength = sizeof(info);
    if (QJGetTaskInfo(id, &info) == 9000) {
      Report("P %" PRIu64 " %" PRIu64, info.nDownloadedSize, info.nFileSize);
    }
    usleep(5000);
  }
  EXPECT_EQ(QJReleaseTask(id), 9000);
  Report("E %d", g_event.load());
}
