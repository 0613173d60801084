// A task whose only source completes no block within the bound (a setting,
// shortened here) ends then with the cause of the source's last failure,
// whatever retries its budget would still allow: an origin that answers 500
// or 503, closes every connection at once, stalls after its headers, drips
// a byte every 2 s or sends headers without end. An origin that closes
// every connection after 1 MiB keeps delivering blocks and keeps its task
// to the end.
//
// Driven through the engine's C API on the real engine threads against
// python3 origins on loopback; the retry budget is set so large that only
// the bound can end these tasks.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "net_reactor/net_test_util.h"
#include "task_manager/hostile_origin_test_util.h"
#include "task_manager/p2sp_task_end_lines_test_util.h"
#include "task_manager/p2sp_task_test_util.h"
#include "task_manager/qj_e2e_test_util.h"
#include "utility/slog.h"

namespace block_bound_test {

using p2sptest::StatusRecorder;

// A failure guard only: with the shortened settings each case ends in
// seconds.
constexpr int kWaitSeconds = 300;
constexpr int kBoundSeconds = 5;
// Above the longest wait between two attempts on a source (30 s), so that
// the retry rules alone never end a task whose source delivers blocks.
constexpr int kLongBoundSeconds = 31;

struct BoundLines {
  static bool Keeps(const std::string& line) {
    return p2sptest::LineHas(line, "task ends:") ||
           p2sptest::LineHas(line, "sole source completed no block");
  }
};
using EndLines = p2sptest::EndLines<BoundLines>;

struct DeadCase {
  std::string name;
  std::string mode;
  std::string arg;
  // The task's code and the words of its cause; a connection closed at
  // once is a reset when the request was already in, else a plain close.
  std::vector<std::pair<int32_t, std::string>> ends;
};

class P2spBlockBoundTest : public p2sptest::HostileOriginTest<EndLines> {
 protected:
  std::string Settings() const override {
    return "{\"content\":{\"origin\":{\"origin_max_reopen_count\":1000,\"origin_recv_timeout_ms\":"
           "2000},\"download_dispacher\":{\"no_block_timeout_sec\":" +
           std::to_string(Bound()) + "}}}";
  }
  virtual int Bound() const { return kBoundSeconds; }

  uint64_t Start(int port, const std::string& name) {
    return StartOn("http://127.0.0.1:" + std::to_string(port) + "/file.bin", name);
  }
  static std::string BoundLine(uint64_t id) {
    const std::string all = EndLines::All();
    const std::string tag = "TaskId=[" + std::to_string(id) + "]";
    size_t at = 0;
    while ((at = all.find("sole source completed no block", at)) != std::string::npos) {
      const size_t end = all.find('\n', at);
      const std::string line = all.substr(at, end - at);
      if (line.find(tag) != std::string::npos) return line;
      at = end;
    }
    return "";
  }
};

class P2spBlockBoundKeepTest : public P2spBlockBoundTest {
 protected:
  int Bound() const override { return kLongBoundSeconds; }
};

TEST_F(P2spBlockBoundTest, DeadOriginsEndAtTheBoundWithTheirCause) {
  const std::pair<int32_t, std::string> closed{111175, "server closed the connection"};
  const std::pair<int32_t, std::string> reset{111170, "connection reset by peer"};
  const std::vector<DeadCase> cases = {
      {"status-500", "status", "500", {{130500, "server answered 500"}}},
      {"status-503", "status", "503", {{130503, "server answered 503"}}},
      {"accept-and-close", "close", "", {reset, closed}},
      {"stall-after-headers", "stall", "", {{119209, "receive timed out"}}},
      {"byte-per-2s", "trickle", "", {{119209, "receive timed out"}}},
      {"endless-headers", "endless", "", {{199200, "response header too long"}}},
  };
  std::vector<std::unique_ptr<nettest::ChildServer>> origins;
  std::vector<uint64_t> ids;
  for (const DeadCase& c : cases) {
    origins.push_back(Origin(c.mode, c.arg));
    ASSERT_NE(origins.back()->port(), 0) << c.name;
    ids.push_back(Start(origins.back()->port(), c.name + ".bin"));
    EXPECT_NE(ids.back(), 0u) << c.name;
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    const DeadCase& c = cases[i];
    if (ids[i] == 0) continue;
    EXPECT_EQ(StatusRecorder::Get().Wait(ids[i], kWaitSeconds), 3) << c.name;
    const TAG_QJ_TASK_INFO_EX info = qje2e::TaskInfo(ids[i]);
    const std::string line = EndLines::For(ids[i]);
    bool matched = false;
    for (const auto& end : c.ends) {
      matched =
          matched || (info.nErrorCode == end.first &&
                      line.find("code=[" + std::to_string(end.first) + "]") != std::string::npos &&
                      line.find("cause=[" + end.second + "]") != std::string::npos);
    }
    EXPECT_TRUE(matched) << c.name << ": code " << info.nErrorCode << ", " << line << "\n"
                         << EndLines::All();
    // The bound ended it, not the retry budget.
    EXPECT_NE(BoundLine(ids[i]).find("seconds=[" + std::to_string(kBoundSeconds) + "]"),
              std::string::npos)
        << c.name << "\n"
        << EndLines::All();
  }

  for (uint64_t id : ids) {
    if (id != 0) {
      EXPECT_EQ(QJReleaseTask(id), 9000);
    }
  }
}

// Each connection brings a block, and the waits between them grow: the
// download takes longer than the bound but never a bound without a block.
TEST_F(P2spBlockBoundKeepTest, OriginClosingAfterEveryMiBFinishes) {
  auto chunky = Origin("chunky", "4");
  ASSERT_NE(chunky->port(), 0);
  const uint64_t chunkyId = Start(chunky->port(), "chunky.bin");
  ASSERT_NE(chunkyId, 0u);

  EXPECT_EQ(StatusRecorder::Get().Wait(chunkyId, kWaitSeconds), 1)
      << EndLines::All() << p2sptest::ReadFile(Log("chunky4"));
  const std::string body = p2sptest::ReadFile(Log("chunky4") + ".body");
  ASSERT_EQ(body.size(), 4u << 20);
  EXPECT_TRUE(p2sptest::ReadFile(folder_.out() + "/chunky.bin") == body);

  EXPECT_EQ(QJReleaseTask(chunkyId), 9000);
}

}  // namespace block_bound_test
