// A task whose only source is an origin that answers but never delivers
// the file (it stalls after its headers, answers 500 or 503, closes every
// connection at once, redirects in a loop or through 40 hops, trickles a
// byte every 2 s, sends headers without end, or announces 10 GB and sends
// short bodies) spends the origin's retry budget and ends with a failure
// event, an error code that names the cause, and a "task ends:" log line
// that names it with the origin's host (never its path or query). A gzip
// body the engine did not ask for is stored as sent, not inflated.
//
// Driven through the engine's C API on the real engine threads against
// python3 origins on loopback; the budget and the receive time-out are
// shortened through the engine's stored settings so that the table ends
// in seconds.
#include <gtest/gtest.h>
#include <unistd.h>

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

namespace {

using p2sptest::StatusRecorder;

// Generous: with the shortened settings each case ends well within this.
constexpr int kWaitSeconds = 150;
constexpr int kBudget = 2;

// The engine's log lines that tell why a task ended.
struct BudgetEndLines {
  static bool Keeps(const std::string& line) {
    return p2sptest::LineHas(line, "task ends:") ||
           p2sptest::LineHas(line, "origin failed for good");
  }
};
using EndLines = p2sptest::EndLines<BudgetEndLines>;

struct BudgetCase {
  std::string name;
  std::string mode;
  std::string arg;
  // The task's error code and the words of its cause in the task's last
  // log line; a connection closed at once is a reset when the request
  // was already in, else a plain close, so that case has two.
  std::vector<std::pair<int32_t, std::string>> ends;
};

class P2spOriginBudgetTest : public p2sptest::HostileOriginTest<EndLines> {
 protected:
  // A short retry budget and receive time-out for the origin.
  std::string Settings() const override {
    return "{\"content\":{\"origin\":{\"origin_max_reopen_count\":" + std::to_string(kBudget) +
           ",\"origin_recv_timeout_ms\":3000}}}";
  }

  // Requests the origin of `name` saw (lines of its log).
  size_t Requests(const std::string& name) const {
    const std::string text = p2sptest::ReadFile(Log(name));
    size_t n = 0;
    for (char c : text) n += c == '\n';
    return n;
  }
  uint64_t Start(const std::string& url, const std::string& name) { return StartOn(url, name); }
};

TEST_F(P2spOriginBudgetTest, OriginsThatNeverDeliverEndTheTaskWithTheirCause) {
  const std::pair<int32_t, std::string> closed{111175, "server closed the connection"};
  const std::pair<int32_t, std::string> reset{111170, "connection reset by peer"};
  const std::vector<BudgetCase> cases = {
      {"stall-after-headers", "stall", "", {{119209, "receive timed out"}}},
      {"status-500", "status", "500", {{130500, "server answered 500"}}},
      {"status-503", "status", "503", {{130503, "server answered 503"}}},
      {"accept-and-close", "close", "", {reset, closed}},
      {"redirect-loop", "loop", "", {{119217, "too many redirects"}}},
      {"redirect-chain-40", "chain", "40", {{119217, "too many redirects"}}},
      {"byte-per-2s", "trickle", "", {{119209, "receive timed out"}}},
      {"endless-headers", "endless", "", {{199200, "response header too long"}}},
      {"10GB-short-bodies", "shortbig", "", {closed}},
  };
  std::vector<std::unique_ptr<nettest::ChildServer>> origins;
  std::vector<uint64_t> ids;
  for (const BudgetCase& c : cases) {
    origins.push_back(Origin(c.mode, c.arg));
    ASSERT_NE(origins.back()->port(), 0) << c.name;
    // A query and user information in the link: neither may reach the log.
    const std::string url =
        "http://secretuser:secretpw@127.0.0.1:" + std::to_string(origins.back()->port()) + "/" +
        (c.mode == "chain" ? "hop/0" : "file.bin") + "?token=secretquery";
    ids.push_back(Start(url, c.name + ".bin"));
    EXPECT_NE(ids.back(), 0u) << c.name;
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    const BudgetCase& c = cases[i];
    if (ids[i] == 0) continue;
    EXPECT_EQ(StatusRecorder::Get().Wait(ids[i], kWaitSeconds), 3) << c.name;
    const TAG_QJ_TASK_INFO_EX info = qje2e::TaskInfo(ids[i]);
    EXPECT_EQ(info.nTaskStatus, 3u) << c.name;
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
    EXPECT_NE(line.find("host=[127.0.0.1]"), std::string::npos) << c.name << ": " << line;
    // Within the budget: the first attempt and the retries the budget
    // allows, each of the redirect cases one pipe's worth of hops.
    const size_t requests = Requests(c.mode + c.arg);
    if (c.mode == "loop" || c.mode == "chain") {
      EXPECT_LE(requests, 2u * 21u) << c.name;
    } else {
      EXPECT_LE(requests, static_cast<size_t>(kBudget + 1) * 4u + 4u) << c.name;
    }
  }
  const std::string all = EndLines::All();
  for (const char* secret : {"secretuser", "secretpw", "secretquery"}) {
    EXPECT_EQ(all.find(secret), std::string::npos) << secret << " in\n" << all;
  }
  for (uint64_t id : ids) {
    if (id != 0) {
      EXPECT_EQ(QJReleaseTask(id), 9000);
    }
  }
}

// The engine asks for the identity encoding: a gzip body is the file as
// sent, the compressed bytes, and never its inflated content.
TEST_F(P2spOriginBudgetTest, UnaskedGzipBodyIsStoredAsSent) {
  auto origin = Origin("gzip", "64");
  ASSERT_NE(origin->port(), 0);
  const uint64_t id =
      Start("http://127.0.0.1:" + std::to_string(origin->port()) + "/file.bin", "gzip.bin");
  ASSERT_NE(id, 0u);
  const int32_t event = StatusRecorder::Get().Wait(id, kWaitSeconds);
  const std::string body = p2sptest::ReadFile(Log("gzip64") + ".body");
  ASSERT_GT(body.size(), 0u);
  const std::string out = folder_.out() + "/gzip.bin";
  if (event == 1) {
    EXPECT_EQ(std::filesystem::file_size(out), body.size());
    EXPECT_EQ(p2sptest::ReadFile(out), body);
  } else {
    // A failure is the other allowed end; nothing inflated lies on disk.
    EXPECT_EQ(event, 3);
    std::error_code ec;
    EXPECT_LE(std::filesystem::file_size(out, ec), body.size());
  }
  EXPECT_EQ(QJReleaseTask(id), 9000);
}

}  // namespace
