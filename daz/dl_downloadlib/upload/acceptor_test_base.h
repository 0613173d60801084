// The ground the upload acceptors' tests stand on: a manual clock driving
// the timer thread, the in-memory connection loop, the pipe manager and the
// acceptor under test (made by the test's SetUp after this one's).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "data_pipe/p2p_pipe_manager.h"
#include "data_pipe/p2p_pipe_test_util.h"
#include "upload/p2p_upload_pipe.h"
#include "utility/pal_time.h"
#include "utility/pal_timer.h"
#include "utility/singleton_ex.h"
#include "utility/timer_thread_test_util.h"

namespace p2p_pipe_test {

template <typename Acceptor>
class AcceptorTestBase : public ::testing::Test {
 protected:
  void SetUp() override { manager_ = SingletonEx<P2pPipeManager>::CreateInstance(); }
  // Closes the pipes the owner took, then the acceptor, lets the loop settle
  // and ends the pipe manager.
  void TearDownWith(std::vector<std::unique_ptr<P2pUploadPipe>>& accepted) {
    for (auto& p : accepted) p->Close();
    accepted.clear();
    acceptor_.reset();
    loop_.Run();
    SingletonEx<P2pPipeManager>::DestroyInstance();
  }
  // A new in-memory connection handed to the acceptor.
  MemConn* Connect() {
    auto* conn = new MemConn(&loop_, true);
    acceptor_->OnAcceptorNewConnection(nullptr, conn);
    loop_.Run();
    return conn;
  }
  size_t Pipes() { return manager_->PipeCount(); }

  PalManualClock clock_;
  ScopedPalClock scoped_{&clock_};
  QJManualTimerDriver driver_{&clock_};
  ScopedTimerThread thread_{&driver_};
  Loop loop_;
  P2pPipeManager* manager_ = nullptr;
  std::unique_ptr<Acceptor> acceptor_;
};

}  // namespace p2p_pipe_test
