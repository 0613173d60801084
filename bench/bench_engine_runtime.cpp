// Engine thread runtime benchmark.
//
// Workloads:
//   post_throughput/N   engine thread A posts N messages to engine thread B,
//                       which handles and frees them (messages per second)
//   raw_uv_async/N      the same traffic over a mutex-guarded deque and a bare
//                       uv_async_t between two plain threads that run for the
//                       whole benchmark: the floor that the engine's queues,
//                       ids and wake-ups are measured against
//   round_trip/N        one message bounced N times between A and B
//                       (microseconds per round trip)
//   timer_dispatch/N    N zero-delay one-shot QJTimer timers started and fired
//                       on B's libuv loop (timers per second)
//
// At the end the ratio of post_throughput to raw_uv_async is printed for each N.
#include "rate_reporter.h"
#include <benchmark/benchmark.h>
#include <uv.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "utility/pal_msg.h"
#include "utility/pal_time.h"
#include "utility/pal_timer.h"
#include "utility/thread_manager.h"

namespace {

class Latch {
 public:
  void Open() {
    std::lock_guard<std::mutex> lock(m_);
    open_ = true;
    cv_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

pthread_t g_a = 0;
pthread_t g_b = 0;

// A plain thread that runs the functions handed to it one at a time; Run
// returns once the function has run there (the counterpart of RunOn).
class PlainWorker {
 public:
  PlainWorker() : thread_([this] { Loop(); }) {}
  ~PlainWorker() {
    {
      std::lock_guard<std::mutex> lock(m_);
      quit_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  void Run(const std::function<void()>& fn) {
    Latch done;
    {
      std::lock_guard<std::mutex> lock(m_);
      job_ = &fn;
      done_ = &done;
    }
    cv_.notify_all();
    done.Wait();
  }

 private:
  void Loop() {
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
      cv_.wait(lock, [this] { return quit_ || job_ != nullptr; });
      if (quit_) return;
      const std::function<void()>* fn = job_;
      Latch* done = done_;
      job_ = nullptr;
      lock.unlock();
      (*fn)();
      done->Open();
      lock.lock();
    }
  }

  std::mutex m_;
  std::condition_variable cv_;
  const std::function<void()>* job_ = nullptr;
  Latch* done_ = nullptr;
  bool quit_ = false;
  std::thread thread_;
};

void RunOn(pthread_t worker, const std::function<void()>& fn) {
  struct Job {
    const std::function<void()>* fn;
    Latch done;
  } job{&fn, {}};
  TAG_MSG* msg = pal_msg_alloc();
  msg->param = &job;
  msg->handler = [](TAG_MSG* m) {
    auto* j = static_cast<Job*>(m->param);
    pal_msg_free(m);
    (*j->fn)();
    j->done.Open();
  };
  if (post_message(worker, msg) != 0) {
    pal_msg_free(msg);
    return;
  }
  job.done.Wait();
}

struct Sink {
  uint64_t expected = 0;
  uint64_t received = 0;  // receiving thread only
  Latch all_in;
};

void BM_PostThroughput(benchmark::State& state) {
  const uint64_t batch = static_cast<uint64_t>(state.range(0));
  for (auto _ : state) {
    Sink sink;
    sink.expected = batch;
    RunOn(g_a, [&] {
      for (uint64_t i = 0; i < batch; ++i) {
        TAG_MSG* msg = pal_msg_alloc();
        msg->id = alloc_msg_id();
        msg->param = &sink;
        msg->handler = [](TAG_MSG* m) {
          auto* s = static_cast<Sink*>(m->param);
          pal_msg_free(m);
          if (++s->received == s->expected) s->all_in.Open();
        };
        if (post_message(g_b, msg) != 0) pal_msg_free(msg);
      }
    });
    sink.all_in.Wait();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * batch));
}
BENCHMARK(BM_PostThroughput)->Name("post_throughput")->Arg(1000)->Arg(20000)->UseRealTime();

// The floor: a locked deque and one uv_async_t, nothing else.
void BM_RawUvAsync(benchmark::State& state) {
  const uint64_t batch = static_cast<uint64_t>(state.range(0));
  struct Consumer {
    uv_loop_t loop;
    uv_async_t wake;
    uv_async_t quit;
    std::mutex m;
    std::deque<uint64_t*> items;
    uint64_t expected = 0;
    uint64_t received = 0;
    Latch* all_in = nullptr;
  } c;
  uv_loop_init(&c.loop);
  c.wake.data = &c;
  uv_async_init(&c.loop, &c.wake, [](uv_async_t* h) {
    auto* cc = static_cast<Consumer*>(h->data);
    std::deque<uint64_t*> got;
    {
      std::lock_guard<std::mutex> lock(cc->m);
      got.swap(cc->items);
    }
    for (uint64_t* p : got) {
      delete p;
      if (++cc->received == cc->expected) cc->all_in->Open();
    }
  });
  uv_async_init(&c.loop, &c.quit, [](uv_async_t* h) {
    auto* cc = static_cast<Consumer*>(h->data);
    uv_close(reinterpret_cast<uv_handle_t*>(&cc->wake), nullptr);
    uv_close(reinterpret_cast<uv_handle_t*>(&cc->quit), nullptr);
  });
  c.quit.data = &c;
  std::thread consumer([&] { uv_run(&c.loop, UV_RUN_DEFAULT); });

  // The producer runs for the whole benchmark and is handed each batch, as
  // engine thread A is: starting a thread per batch would slow the floor and
  // flatter the engine's ratio.
  PlainWorker producer;
  for (auto _ : state) {
    Latch all_in;
    {
      std::lock_guard<std::mutex> lock(c.m);
      c.expected = batch;
      c.received = 0;
      c.all_in = &all_in;
    }
    producer.Run([&] {
      for (uint64_t i = 0; i < batch; ++i) {
        {
          std::lock_guard<std::mutex> lock(c.m);
          c.items.push_back(new uint64_t(i));
        }
        uv_async_send(&c.wake);
      }
    });
    all_in.Wait();
  }
  uv_async_send(&c.quit);
  consumer.join();
  uv_loop_close(&c.loop);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * batch));
}
BENCHMARK(BM_RawUvAsync)->Name("raw_uv_async")->Arg(1000)->Arg(20000)->UseRealTime();

struct Ping {
  uint64_t remaining = 0;
  Latch done;
};

void OnPing(TAG_MSG* msg) {
  auto* p = static_cast<Ping*>(msg->param);
  if (--p->remaining == 0) {
    pal_msg_free(msg);
    p->done.Open();
    return;
  }
  pthread_t dest = pthread_equal(pal_get_self_taskid(), g_a) ? g_b : g_a;
  if (post_message(dest, msg) != 0) {
    pal_msg_free(msg);
    p->done.Open();
  }
}

void BM_RoundTrip(benchmark::State& state) {
  const uint64_t rounds = static_cast<uint64_t>(state.range(0));
  double total_us = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    Ping ping;
    ping.remaining = rounds * 2;
    RunOn(g_a, [&] {
      TAG_MSG* msg = pal_msg_alloc();
      msg->param = &ping;
      msg->handler = OnPing;
      if (post_message(g_b, msg) != 0) {
        pal_msg_free(msg);
        ping.done.Open();
      }
    });
    ping.done.Wait();
    total_us +=
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["us_per_round_trip"] = total_us / static_cast<double>(state.iterations() * rounds);
}
BENCHMARK(BM_RoundTrip)->Name("round_trip")->Arg(1000)->UseRealTime();

struct TimerRun {
  uint64_t remaining = 0;
  Latch done;
};

void BM_TimerDispatch(benchmark::State& state) {
  const uint64_t count = static_cast<uint64_t>(state.range(0));
  for (auto _ : state) {
    TimerRun run;
    run.remaining = count;
    RunOn(g_b, [&] {
      QJTimer* timers = qj_get_thread_timer();
      for (uint64_t i = 0; i < count; ++i) {
        timers->StartTimer(
            0, false,
            [](uint64_t, void* user1, void*) {
              auto* r = static_cast<TimerRun*>(user1);
              if (--r->remaining == 0) r->done.Open();
            },
            &run, nullptr);
      }
    });
    run.done.Wait();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
}
BENCHMARK(BM_TimerDispatch)->Name("timer_dispatch")->Arg(1000)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
#ifndef NDEBUG
  std::printf("WARNING: Assertions are enabled; benchmarks unnecessarily slow\n");
#endif
  std::printf("engine runtime benchmark: libuv %s, %u hardware threads\n", uv_version_string(),
              std::thread::hardware_concurrency());
  InitializeRepeated(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  qj_thread_manager_init();
  TAG_THREAD* self = nullptr;
  qj_precreate_thread(false, &self);
  qj_register_thread(self);
  auto poll = [](void*) { qj_standard_thread_poll(nullptr); };
  if (qj_create_thread(nullptr, nullptr, poll, nullptr, true, 0, &g_a) != 0 ||
      qj_create_thread([](void*) { qj_init_thread_timer(); }, nullptr, poll, nullptr, true, 0,
                       &g_b) != 0) {
    std::fprintf(stderr, "cannot start the engine threads\n");
    return 1;
  }

  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatiosByPrefix("post_throughput", "raw_uv_async");

  RunOn(g_b, [] { qj_uninit_thread_timer(); });
  qj_stop_thread(g_b);
  qj_stop_thread(g_a);
  qj_thread_manager_uninit();
  benchmark::Shutdown();
  return 0;
}
