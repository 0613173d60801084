// For tests: an environment run to its end on a thread of its own.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>

#include "ptl/transport/env/ptl_context.h"
#include "ptl/transport/env/ptl_env.h"

namespace PTL {

// Runs `env` on a thread of its own: `started` is its start callback (on
// the transport thread), `ended` is called on that thread once the loop has
// ended. Fails unless the loop ends within 30 s.
inline void RunEnvToEnd(PtlEnv& env, std::function<void(PtlEnv*, int)> started,
                        const std::function<void()>& ended = {}) {
  std::atomic<bool> finished{false};
  std::thread loop([&] {
    env.Run(std::move(started));
    if (ended) ended();
    finished = true;
  });
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!finished.load() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(finished.load()) << "the loop did not end after Close";
  loop.join();
}

// Uninitialises a test's own server frame and runs its loop until its
// handles have closed (10 s at most).
inline void UninitAndDrain(PtlAsynFrame& frame) {
  frame.Uninit();
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (frame.loop.RunOnce(UV_RUN_NOWAIT) != 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace PTL
