#include "task_manager/command_list.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "utility/thread_test_util.h"

namespace {

using qjdownloadlib::CommandList;
using qjdownloadlib::FunctionCommand;

class CommandListTest : public EngineThreadTest {
 protected:
  void SetUp() override {
    EngineThreadTest::SetUp();
    worker_ = StartWorker();
    RunOn(worker_, [this] { ASSERT_EQ(list_.Open(), 0); });
  }
  void TearDown() override {
    RunOn(worker_, [this] { list_.Close(); });
    EngineThreadTest::TearDown();
  }
  pthread_t worker_ = 0;
  CommandList list_;
};

TEST_F(CommandListTest, SendRunsOnTheListThreadAndPostQueues) {
  auto* command =
      new FunctionCommand([this] { return pthread_equal(pthread_self(), worker_) ? 9104 : 1; });
  EXPECT_EQ(command->GetErrnoCode(), 9000);  // preset
  ASSERT_TRUE(list_.SendCommand(command));
  EXPECT_EQ(command->GetErrnoCode(), 9104);
  command->Release();

  std::atomic<int> posted{0};
  for (int i = 0; i < 5; ++i) {
    auto* p = new FunctionCommand([&posted] { return posted.fetch_add(1); });
    EXPECT_TRUE(list_.PostCommand(p));
    p->Release();
  }
  auto* marker = new FunctionCommand([] { return 9000; });
  ASSERT_TRUE(list_.SendCommand(marker));
  marker->Release();
  EXPECT_EQ(posted.load(), 5);
}

TEST_F(CommandListTest, ClosingRunsAcceptedCommandsAndRefusesLaterOnes) {
  std::atomic<bool> ranLate{false};
  std::atomic<int> ranEarly{0};
  RunOn(worker_, [&] {
    // Accepted while the list is open, run by Close.
    auto* early = new FunctionCommand([&] { return ranEarly.fetch_add(1); });
    EXPECT_TRUE(list_.PostCommand(early));
    early->Release();
    list_.Close();
  });
  EXPECT_EQ(ranEarly.load(), 1);
  auto* late = new FunctionCommand([&] {
    ranLate = true;
    return 9000;
  });
  EXPECT_FALSE(list_.SendCommand(late));
  EXPECT_FALSE(list_.PostCommand(late));
  late->Release();
  EXPECT_FALSE(ranLate.load());
}

}  // namespace
