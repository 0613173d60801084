// A fixture for the tests that drive tasks against the python3 origins of
// hostile_origin_server.py through the engine's C API on the real engine
// threads: an engine started over stored settings of the test's own, the
// engine's end lines gathered by `Lines` (a p2sptest::EndLines), origins
// with a request log each, and tasks created and started on a URL.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "net_reactor/net_test_util.h"
#include "task_manager/p2sp_task_test_util.h"
#include "task_manager/qj_e2e_test_util.h"
#include "utility/slog.h"

namespace p2sptest {

template <typename Lines>
class HostileOriginTest : public ::testing::Test {
 protected:
  // The settings the engine reads at start (stored as the engine stores
  // them: base64 of the JSON text).
  virtual std::string Settings() const = 0;

  void SetUp() override {
    slog_set_watcher(&Lines::Watch);
    const std::string engineDir = folder_.path() + "/engine";
    std::filesystem::create_directories(engineDir + "/stat");
    WriteFile(folder_.path() + "/setting.json", Settings());
    ASSERT_EQ(system(("base64 -w0 '" + folder_.path() + "/setting.json' > '" + engineDir +
                      "/stat/setting.cfg'")
                         .c_str()),
              0);
    engine_ = std::make_unique<qje2e::Engine>(engineDir);
    ASSERT_TRUE(engine_->started());
  }
  void TearDown() override {
    engine_.reset();
    slog_set_watcher(nullptr);
  }

  std::unique_ptr<nettest::ChildServer> Origin(const std::string& mode, const std::string& arg) {
    std::vector<std::string> args = {"/usr/bin/python3", SourceDir() + "/hostile_origin_server.py",
                                     Log(mode + arg), mode};
    if (!arg.empty()) args.push_back(arg);
    return std::make_unique<nettest::ChildServer>(args);
  }
  std::string Log(const std::string& name) const { return folder_.path() + "/" + name + ".log"; }
  // A task on `url` saving as `name`, created and started; 0 when refused.
  uint64_t StartOn(const std::string& url, const std::string& name) {
    TaskParam param{url, folder_.out() + "/", name, "", 0};
    TAG_TASK_PARAM p = param.Param();
    uint64_t id = 0;
    if (QJCreateP2spTask(&p, &id) != 9000) return 0;
    EXPECT_EQ(QJStartTask(id), 9000) << name;
    return id;
  }

  qje2e::Folder folder_;
  std::unique_ptr<qje2e::Engine> engine_;
};

}  // namespace p2sptest
