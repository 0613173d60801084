// Runs a function on an engine worker thread as a message and waits until
// it has run (the benchmarks drive engine objects from their main thread).
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <functional>
#include <mutex>

#include "utility/pal_msg.h"
#include "utility/thread_manager.h"

inline void RunOn(pthread_t worker, std::function<void()> fn) {
  struct Job {
    std::function<void()> fn;
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
  } job;
  job.fn = std::move(fn);
  TAG_MSG* msg = pal_msg_alloc();
  msg->param = &job;
  msg->handler = [](TAG_MSG* m) {
    auto* j = static_cast<Job*>(m->param);
    pal_msg_free(m);
    j->fn();
    std::lock_guard<std::mutex> lock(j->m);
    j->done = true;
    j->cv.notify_all();
  };
  if (post_message(worker, msg) != 0) return;
  std::unique_lock<std::mutex> lock(job.m);
  job.cv.wait(lock, [&] { return job.done; });
}
