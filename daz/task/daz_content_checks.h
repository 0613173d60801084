// The workers that hash finished files before their tasks end (a big file
// takes seconds, so the daz thread does not wait for it). The layer owns
// them: at shut-down the checks still queued are dropped, the running ones
// are told to stop, and the shut-down returns only once none runs any more,
// so that no check hashes while the process tears its crypto library down.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class dazContentChecks {
 public:
  // A check; `cancelled` turns true when the layer shuts down (the check
  // then ends as soon as it can, and reports nothing).
  using Job = std::function<void(const std::atomic<bool>& cancelled)>;

  explicit dazContentChecks(size_t workers = 2);
  ~dazContentChecks();
  dazContentChecks(const dazContentChecks&) = delete;
  dazContentChecks& operator=(const dazContentChecks&) = delete;

  // Queues `job`; workers start when first needed. False (nothing queued)
  // while cancelAll runs.
  bool submit(Job job);
  // Drops the queued checks, tells the running ones to stop and returns once
  // no worker is left. Checks may be queued again afterwards (the layer can
  // start again in the same process). Not from a check.
  void cancelAll();

  // For tests: checks queued or running.
  size_t pending() const;
  // For tests: checks ever started, and ever dropped before they started.
  size_t started() const { return m_started.load(); }
  size_t dropped() const { return m_dropped.load(); }

 private:
  void work();

  const size_t m_maxWorkers;
  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<Job> m_queue;
  std::vector<std::thread> m_workers;
  size_t m_idle = 0;
  size_t m_running = 0;
  bool m_stopping = false;
  std::atomic<bool> m_cancelled{false};
  std::atomic<size_t> m_started{0};
  std::atomic<size_t> m_dropped{0};
};

// The layer's own pool (daz_uninit cancels it).
dazContentChecks& daz_contentChecks();
