// VodFileSender: sends ranges of a data file to play-server sockets with
// sendfile(2), on threads of its own, so that the engine thread only starts
// a send and hears when it ended.
//
// A job names the data file by path (opened by the worker, so a file
// renamed or replaced in between is noticed as a failure to open, not
// read under another name), a socket (the job holds a duplicate of the
// session's descriptor, so it stays valid if the session closes) and a
// range. The worker sends until the range is out, the socket fails, the job
// is cancelled, or the socket stays full for kStallMs: then the job returns
// with what it sent, and the session starts the rest as a new job, so a
// player that stops reading does not hold a worker.
//
// Results come back on the engine loop (uv_async) and are handed to the
// job's session if it still wants them. Start/Stop/Post and the results:
// engine main thread; the workers touch only the job's descriptors, range
// and cancel flag.
#pragma once

#include <uv.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class VodClientSession;

// A descriptor closed with its last owner.
class VodFd {
 public:
  explicit VodFd(int fd) : m_fd(fd) {}
  ~VodFd();
  VodFd(const VodFd&) = delete;
  VodFd& operator=(const VodFd&) = delete;
  int get() const { return m_fd; }

 private:
  int m_fd;
};

struct VodSendJob {
  enum class Result {
    kDone,     // the range went out
    kStalled,  // the socket stayed full; `sent` bytes went out
    kNoFile,   // the data file could not be opened or was short; nothing sent
    kFailed,   // the socket failed (or the file ended early after some bytes)
    kCancelled,
  };
  // Engine thread only: the session to tell, null once it left.
  VodClientSession* session = nullptr;
  std::shared_ptr<VodFd> socket;
  std::string path;
  uint64_t pos = 0;
  uint64_t len = 0;
  std::atomic<bool> cancel{false};
  // Set by the worker.
  uint64_t sent = 0;
  Result result = Result::kDone;
  int error = 0;
};

class VodFileSender {
 public:
  static constexpr int kWorkers = 8;
  // Bytes per sendfile call: between calls the cancel flag is looked at.
  static constexpr size_t kCallBytes = 1024 * 1024;
  static constexpr int kStallMs = 200;

  VodFileSender() = default;
  ~VodFileSender() { Stop(); }
  VodFileSender(const VodFileSender&) = delete;
  VodFileSender& operator=(const VodFileSender&) = delete;

  // Workers start on the first job. False when the async handle fails.
  bool Start(uv_loop_t* loop);
  // Cancels what runs, joins the workers, drops the results untold.
  void Stop();
  bool IsStarted() const { return m_async != nullptr; }
  void Post(const std::shared_ptr<VodSendJob>& job);

  // Bytes sent by all jobs since Start (for tests and statistics).
  uint64_t SentBytes() const { return m_sentBytes.load(); }

 private:
  static void OnAsync(uv_async_t* handle);
  void Work();
  static void Run(VodSendJob& job);
  void Deliver();

  uv_async_t* m_async = nullptr;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::shared_ptr<VodSendJob>> m_queue;
  std::vector<std::shared_ptr<VodSendJob>> m_running;
  std::vector<std::shared_ptr<VodSendJob>> m_done;
  std::vector<std::thread> m_workers;
  bool m_stopping = false;
  std::atomic<uint64_t> m_sentBytes{0};
};
