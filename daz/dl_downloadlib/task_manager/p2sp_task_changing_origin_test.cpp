// A download never mixes two versions of its file. An origin whose file
// changes while it is fetched (after each MiB it sent) is judged by the
// validator of its first answer, sent back as If-Range on every later
// range request: a whole-file answer to it, another validator, or another
// total length means the file changed. The download then starts over from
// the first byte once; a second change ends the task with the code that
// names it. Without any validator only a change of length can be seen,
// so that case changes the length.
//
// Driven through the engine's C API on the real engine threads against a
// python3 origin on loopback that honours Range and If-Range.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "net_reactor/net_test_util.h"
#include "task_manager/p2sp_task_test_util.h"
#include "task_manager/qj_e2e_test_util.h"

namespace changing_origin_test {

using p2sptest::StatusRecorder;

// Generous: each case ends in seconds.
constexpr int kWaitSeconds = 150;
constexpr int kSize = 8 << 20;
constexpr int32_t kFileChanged = 119225;
constexpr int32_t kSizeChanged = 119223;

struct ChangeCase {
  std::string name;
  std::string validator;  // "etag", "modified" or "none"
  int changes;            // how often the origin's file changes
  int32_t code;           // the code a task that gives up ends with
};

class P2spChangingOriginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string engineDir = folder_.path() + "/engine";
    std::filesystem::create_directories(engineDir);
    engine_ = std::make_unique<qje2e::Engine>(engineDir);
    ASSERT_TRUE(engine_->started());
  }
  void TearDown() override { engine_.reset(); }

  std::string Dir(const ChangeCase& c) const { return folder_.path() + "/" + c.name; }
  std::unique_ptr<nettest::ChildServer> Origin(const ChangeCase& c) {
    std::filesystem::create_directories(Dir(c));
    return std::make_unique<nettest::ChildServer>(std::vector<std::string>{
        "/usr/bin/python3", p2sptest::SourceDir() + "/changing_origin_server.py", Dir(c),
        c.validator, std::to_string(c.changes), std::to_string(kSize)});
  }
  uint64_t Start(const std::string& url, const std::string& name) {
    p2sptest::TaskParam param{url, folder_.out() + "/", name, "", 0};
    TAG_TASK_PARAM p = param.Param();
    uint64_t id = 0;
    if (QJCreateP2spTask(&p, &id) != 9000) return 0;
    EXPECT_EQ(QJStartTask(id), 9000) << name;
    return id;
  }

  qje2e::Folder folder_;
  std::unique_ptr<qje2e::Engine> engine_;
};

TEST_F(P2spChangingOriginTest, FileIsOneVersionOrTheTaskNamesTheChange) {
  const std::vector<ChangeCase> cases = {
      {"etag-once", "etag", 1, kFileChanged},
      {"modified-once", "modified", 1, kFileChanged},
      {"none-length-once", "none", 1, kSizeChanged},
      {"etag-again", "etag", 3, kFileChanged},
      {"modified-again", "modified", 3, kFileChanged},
      {"none-length-again", "none", 3, kSizeChanged},
  };
  std::vector<std::unique_ptr<nettest::ChildServer>> origins;
  std::vector<uint64_t> ids;
  for (const ChangeCase& c : cases) {
    origins.push_back(Origin(c));
    ASSERT_NE(origins.back()->port(), 0) << c.name;
    ids.push_back(Start("http://127.0.0.1:" + std::to_string(origins.back()->port()) + "/file.bin",
                        c.name + ".bin"));
    EXPECT_NE(ids.back(), 0u) << c.name;
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    const ChangeCase& c = cases[i];
    if (ids[i] == 0) continue;
    const int32_t event = StatusRecorder::Get().Wait(ids[i], kWaitSeconds);
    const TAG_QJ_TASK_INFO_EX info = qje2e::TaskInfo(ids[i]);
    const std::string requests = p2sptest::ReadFile(Dir(c) + "/requests.log");
    if (event == 1) {
      const std::string got = p2sptest::ReadFile(folder_.out() + "/" + c.name + ".bin");
      bool oneVersion = false;
      for (int v = 0; v <= c.changes; ++v) {
        oneVersion = oneVersion ||
                     got == p2sptest::ReadFile(Dir(c) + "/version-" + std::to_string(v) + ".bin");
      }
      EXPECT_TRUE(oneVersion) << c.name << ": a file of " << got.size()
                              << " bytes mixed from several versions\n"
                              << requests;
    } else {
      EXPECT_EQ(event, 3) << c.name;
      EXPECT_EQ(info.nErrorCode, c.code) << c.name << "\n" << requests;
    }
    // One change is met by starting over: the task finishes.
    if (c.changes == 1) {
      EXPECT_EQ(event, 1) << c.name << ": code " << info.nErrorCode;
    }
    // Range requests name the version they want.
    if (c.validator != "none") {
      const char* ifRange = c.validator == "etag" ? "| \"v0\" |" : " GMT | v";
      EXPECT_NE(requests.find(ifRange), std::string::npos) << c.name << ": no If-Range\n"
                                                           << requests;
    }
  }
  for (uint64_t id : ids) {
    if (id != 0) {
      EXPECT_EQ(QJReleaseTask(id), 9000);
    }
  }
}

}  // namespace changing_origin_test
