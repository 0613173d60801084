// Tasks whose only source can never answer end with a failure event, the
// error code of their cause and a log line that names it, instead of
// running on with error 0: a link that cannot be requested, a refused
// connection, a name that does not resolve, a missing file, an origin whose
// size changes between answers. Driven
// through the engine's C API on the real engine threads, against servers on
// loopback that the test starts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "net_reactor/net_test_util.h"
#include "task_manager/p2sp_task_end_lines_test_util.h"
#include "task_manager/p2sp_task_test_util.h"
#include "task_manager/qj_e2e_test_util.h"
#include "utility/slog.h"

namespace {

using p2sptest::StatusRecorder;

// Generous: each of these ends within seconds once its origin has failed.
constexpr int kWaitSeconds = 120;

// The engine's log lines that tell why a task ended.
struct TaskEndLines {
  static bool Keeps(const std::string& line) {
    return p2sptest::LineHas(line, "task ends:") ||
           p2sptest::LineHas(line, "origin failed for good") ||
           p2sptest::LineHas(line, "cannot be requested");
  }
};
using EndLines = p2sptest::EndLines<TaskEndLines>;

struct EndCase {
  std::string name;
  std::string url;
  int32_t code;
  std::string cause;
};

class P2spTaskEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    slog_set_watcher(&EndLines::Watch);
    ASSERT_TRUE(nginx_.ok()) << nginx_.ErrorLog();
    ASSERT_TRUE(engine_.started());
    p2sptest::WritePattern(folder_.www() + "/file.bin", 1 << 20);
  }
  void TearDown() override { slog_set_watcher(nullptr); }

  qje2e::Folder folder_;
  qje2e::Nginx nginx_{folder_, {""}};
  qje2e::Engine engine_{folder_.path() + "/engine"};
};

TEST_F(P2spTaskEndTest, OriginsThatCannotAnswerEndTheTask) {
  const std::string serverLog = folder_.path() + "/shifting.log";
  // Larger than the first request's part, so that the file takes more
  // than one answer and the sizes of two answers can differ.
  p2sptest::WritePattern(folder_.www() + "/shifting.bin", 8 << 20);
  nettest::ChildServer shifting({"/usr/bin/python3",
                                 p2sptest::SourceDir() + "/p2sp_task_test_server.py", "serve",
                                 serverLog, folder_.www() + "/shifting.bin", "shifting"});
  ASSERT_NE(shifting.port(), 0);
  const int closed = ClosedLoopbackPort();
  // Each ends with the code of its own cause, and its last log line names
  // the cause in words.
  const std::vector<EndCase> cases = {
      {"file-scheme", "file:///etc/hostname", 9113, "link scheme not supported"},
      {"no-url", "this is no link at all", 111148, "no usable origin link"},
      {"carriage-return", nginx_.Url(0, "file.bin\r\nX-Injected: 1"), 119233,
       "link cannot be requested"},
      {"line-feed", nginx_.Url(0, "file.bin\nX-Injected: 1"), 119233, "link cannot be requested"},
      {"ftp-closed-port", "ftp://127.0.0.1:" + std::to_string(closed) + "/file.bin", 119206,
       "connect failed"},
      {"ipv6-port-1", "http://[::1]:1/file.bin", 111171, "connection refused"},
      // A label longer than 63 characters is refused by the resolver itself,
      // so the test asks no name server anything.
      {"unknown-host", "http://" + std::string(64, 'x') + ".invalid/file.bin", 119203,
       "host name not found"},
      {"not-found", nginx_.Url(0, "gone.bin"), 111149, "file does not exist"},
      {"size-changes", "http://127.0.0.1:" + std::to_string(shifting.port()) + "/file.bin", 119223,
       "answer of another size"},
  };
  std::vector<uint64_t> ids;
  for (const EndCase& c : cases) {
    p2sptest::TaskParam param{c.url, folder_.out() + "/", c.name + ".bin", "", 0};
    TAG_TASK_PARAM p = param.Param();
    uint64_t id = 0;
    const int32_t created = QJCreateP2spTask(&p, &id);
    ids.push_back(created == 9000 ? id : 0);
    if (created != 9000) {
      ADD_FAILURE() << c.name << ": not created, " << created;
      continue;
    }
    EXPECT_EQ(QJStartTask(id), 9000) << c.name;
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    if (ids[i] == 0) continue;
    EXPECT_EQ(StatusRecorder::Get().Wait(ids[i], kWaitSeconds), 3) << cases[i].name;
    const TAG_QJ_TASK_INFO_EX info = qje2e::TaskInfo(ids[i]);
    EXPECT_EQ(info.nTaskStatus, 3u) << cases[i].name;
    EXPECT_EQ(info.nErrorCode, cases[i].code) << cases[i].name;
    const std::string line = EndLines::For(ids[i]);
    EXPECT_NE(line.find("code=[" + std::to_string(cases[i].code) + "]"), std::string::npos)
        << cases[i].name << ": " << line << "\n"
        << EndLines::All();
    EXPECT_NE(line.find("cause=[" + cases[i].cause + "]"), std::string::npos)
        << cases[i].name << ": " << line;
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    if (ids[i] != 0) {
      EXPECT_EQ(QJReleaseTask(ids[i]), 9000);
    }
  }
}

}  // namespace
