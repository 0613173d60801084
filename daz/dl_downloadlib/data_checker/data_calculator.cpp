#include "data_checker/data_calculator.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "utility/dl_crypto.h"
#include "utility/mempool.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"
#include "utility/task_data_memory.h"
#include "utility/thread_manager.h"
#include "utility/qj_errno.h"

namespace {

SLogId s_logId("DataCalculator");

struct CalcJob {
  const char* data = nullptr;
  uint32_t length = 0;
  uint8_t mode = 0;
  std::vector<DataBufferPart> parts;  // mode kPinned: hashed in this order
  uint8_t digest[kDigestLength] = {};
  DataCalculator* calculator = nullptr;
  // Set on eng_check when the job goes back unhashed because that thread
  // was stopping. The message's own stopping field cannot carry this: the
  // sender's loop sets it again, to its own state, when it runs the answer.
  bool stopped = false;
};

void ReleaseData(const char* data, uint8_t mode) {
  switch (mode) {
    case DataCalculator::kCopied:
    case DataCalculator::kAdoptedArray:
      delete[] data;
      break;
    case DataCalculator::kAdoptedMalloc:
      pal_free(const_cast<char*>(data));
      break;
    default:
      break;
  }
}

// Gives back what the job holds. The pins belong to the posting thread's
// pool: off that thread (its answer could not be delivered) they stay.
void ReleaseJob(CalcJob* job) {
  if (job->mode == DataCalculator::kPinned) {
    for (const DataBufferPart& part : job->parts) data_memory_unpin_buffer(part.buffer);
    job->parts.clear();
    return;
  }
  ReleaseData(job->data, job->mode);
}

uint32_t CancelFlag(TAG_MSG* msg) { return __atomic_load_n(&msg->cancelled, __ATOMIC_ACQUIRE); }

void Digest(CalcJob* job) {
  DlCrypto::SHA1 sha;
  if (job->mode == DataCalculator::kPinned) {
    for (const DataBufferPart& part : job->parts)
      sha.update(part.buffer + part.offset, part.length);
  } else {
    sha.update(job->data, job->length);
  }
  sha.finish(job->digest);
}

// Sends the job's answer back to the thread that posted it.
void Answer(TAG_MSG* msg) {
  msg->handler = DataCalculator::HandleCalcRespMsg;
  if (post_message(msg->sender, msg) != 0) {
    // The sender is gone: nobody is left to answer.
    auto* job = static_cast<CalcJob*>(msg->param);
    ReleaseJob(job);
    delete job;
    pal_msg_free(msg);
  }
}

}  // namespace

// Hashers of eng_check: threads that only hash. eng_check hands each job it
// receives to the first free hasher and goes back to its messages at once;
// a hasher that finishes a job puts it on the finished list and wakes
// eng_check, which answers it. The messages, their senders and their
// cancellation therefore stay those of a single hash thread (only
// eng_check posts answers), while the hashing runs on several cores and no
// job waits for a slower one beside it. Answers come in the order the jobs
// finish; every receiver matches them by message id.
class DataCalculatorThread::Pool {
 public:
  explicit Pool(unsigned hashers) {
    for (unsigned i = 0; i < hashers; ++i) {
      m_threads.emplace_back([this] {
        qj_set_thread_name("eng_hash");
        Run();
      });
    }
  }
  ~Pool() {
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_quit = true;
    }
    m_work.notify_all();
    for (std::thread& t : m_threads) t.join();
  }
  size_t hashers() const { return m_threads.size(); }

  // On eng_check, once its loop runs: the handle that wakes it.
  void SetWake(uv_async_t* wake) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_wakeHandle = wake;
  }

  // On eng_check: queues the job for the next free hasher.
  void Push(TAG_MSG* msg) {
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_queued.push_back(msg);
      ++m_busy;
    }
    m_work.notify_one();
  }

  // On eng_check: answers every job finished so far.
  void AnswerFinished() {
    std::vector<TAG_MSG*> done;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      if (m_finished.empty()) return;
      done.swap(m_finished);
    }
    for (TAG_MSG* msg : done) Answer(msg);
  }

  // On eng_check as it stops: returns once no job is queued or hashing.
  // No hasher signals the wake handle afterwards, so eng_check may close it.
  void WaitIdle() {
    std::unique_lock<std::mutex> lock(m_lock);
    m_idle.wait(lock, [this] { return m_busy == 0; });
    m_wakeHandle = nullptr;
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
      m_work.wait(lock, [this] { return m_quit || !m_queued.empty(); });
      if (m_queued.empty()) return;
      TAG_MSG* msg = m_queued.front();
      m_queued.pop_front();
      lock.unlock();
      // A job cancelled while it waited is answered unhashed.
      if (CancelFlag(msg) == 0) Digest(static_cast<CalcJob*>(msg->param));
      lock.lock();
      m_finished.push_back(msg);
      --m_busy;
      // Signalled under the lock: WaitIdle, which clears the handle, cannot
      // return between the count reaching 0 and this signal.
      if (m_wakeHandle != nullptr) notice(m_wakeHandle);
      if (m_busy == 0) m_idle.notify_all();
    }
  }

  std::mutex m_lock;
  std::condition_variable m_work, m_idle;
  std::deque<TAG_MSG*> m_queued;
  std::vector<TAG_MSG*> m_finished;
  size_t m_busy = 0;  // queued or hashing
  uv_async_t* m_wakeHandle = nullptr;
  bool m_quit = false;
  std::vector<std::thread> m_threads;
};

int DataCalculator::Calc(const char* data, uint32_t length, BufferMode mode, uint64_t* msgId) {
  auto* job = new (std::nothrow) CalcJob();
  if (job == nullptr) {
    ReleaseData(data, mode);
    return QJ_ERR_NO_MEMORY;
  }
  job->data = data;
  job->length = length;
  job->mode = mode;
  if (mode == kCopied) {
    char* copy = new (std::nothrow) char[length == 0 ? 1 : length];
    if (copy == nullptr) {
      delete job;
      return QJ_ERR_NO_MEMORY;
    }
    if (length > 0) std::memcpy(copy, data, length);
    job->data = copy;
  }
  return PostJob(m_event, job, msgId);
}

int DataCalculator::CalcParts(const std::vector<DataBufferPart>& parts, uint64_t* msgId) {
  uint64_t total = 0;
  for (const DataBufferPart& part : parts) total += part.length;
  if (parts.empty() || total > UINT32_MAX) return QJ_ERR_INVALID_ARG;
  auto* job = new (std::nothrow) CalcJob();
  if (job == nullptr) return QJ_ERR_NO_MEMORY;
  job->length = static_cast<uint32_t>(total);
  job->mode = kPinned;
  job->parts = parts;
  // Pinned from here on: freeing a buffer meanwhile waits for the job.
  for (const DataBufferPart& part : parts) data_memory_pin_buffer(part.buffer);
  return PostJob(m_event, job, msgId);
}

int DataCalculator::PostJob(DataCalculatorEvent* event, void* posted, uint64_t* msgId) {
  auto* job = static_cast<CalcJob*>(posted);
  TAG_MSG* msg = pal_msg_alloc();
  if (msg == nullptr) {
    SLOG_ERROR(s_logId, "pal_msg_alloc failed");
    ReleaseJob(job);
    delete job;
    return QJ_ERR_NO_MEMORY;
  }
  pal_init_message(msg);
  msg->param = job;
  msg->user_data = event;
  msg->handler = HandleCalcMsg;
  msg->sender = pthread_self();
  msg->type = kCalcMsgType;
  msg->id = alloc_msg_id();
  int ret = push_msg_info_to_thread(msg->id, msg);
  if (ret != 0) {
    SLOG_ERROR(s_logId, "push_msg_info_to_thread failed:%d", ret);
  } else {
    DataCalculatorThread* hash = SingletonEx<DataCalculatorThread>::GetInstance();
    pthread_t dest = hash != nullptr ? hash->thread() : 0;
    ret = dest != 0 ? post_message(dest, msg) : QJ_ERR_THREAD_QUIT;
    if (ret == 0) {
      if (msgId != nullptr) *msgId = msg->id;
      return 0;
    }
    SLOG_ERROR(s_logId, "post_message failed:%d", ret);
    void* info = nullptr;
    pop_msg_info_from_thread(msg->id, &info);
  }
  ReleaseJob(job);
  delete job;
  pal_msg_free(msg);
  return ret;
}

bool DataCalculator::Cancel(uint64_t msgId) {
  void* info = nullptr;
  if (pop_msg_info_from_thread(msgId, &info) != 0 || info == nullptr) {
    SLOG_ERROR(s_logId, "msgID:%llu had pop from thread", static_cast<unsigned long long>(msgId));
    return false;
  }
  auto* msg = static_cast<TAG_MSG*>(info);
  __atomic_store_n(&msg->cancelled, 1u, __ATOMIC_RELEASE);
  return static_cast<CalcJob*>(msg->param)->mode == kBorrowed;
}

void DataCalculator::HandleCalcMsg(TAG_MSG* msg) {
  if (msg->stopping != 0 || CancelFlag(msg) != 0) {
    SLOG_ERROR(s_logId, "msg canceled msgID:%llu", static_cast<unsigned long long>(msg->id));
    if (msg->stopping != 0) static_cast<CalcJob*>(msg->param)->stopped = true;
    Answer(msg);
    return;
  }
  DataCalculatorThread* hash = SingletonEx<DataCalculatorThread>::GetInstance();
  if (hash == nullptr || !hash->Hand(msg)) {
    Digest(static_cast<CalcJob*>(msg->param));
    Answer(msg);
  }
}

void DataCalculator::HandleCalcRespMsg(TAG_MSG* msg) {
  auto* job = static_cast<CalcJob*>(msg->param);
  void* info = nullptr;
  pop_msg_info_from_thread(msg->id, &info);
  bool cancelled = CancelFlag(msg) != 0;
  int error = (msg->stopping != 0 || job->stopped || cancelled) ? 9981 : 0;
  if (!(job->mode != kBorrowed && cancelled) && msg->user_data != nullptr) {
    static_cast<DataCalculatorEvent*>(msg->user_data)
        ->OnCalculatorCalcFinish(msg->id, error, job->data, job->length, job->digest,
                                 kDigestLength);
  }
  ReleaseJob(job);
  delete job;
  pal_msg_free(msg);
}

DataCalculatorThread::DataCalculatorThread() = default;
DataCalculatorThread::~DataCalculatorThread() { Uninit(); }

int DataCalculatorThread::Init() {
  if (m_thread != 0) return QJ_ERR_CALC_THREAD_RUNNING;
  // One hasher per core, up to four (one core hashes about 1 GB/s, slower
  // than a download on a fast link arrives). They only run while jobs wait,
  // so the cores are free for receiving and writing otherwise. A single
  // core hashes on eng_check itself.
  const unsigned cores = std::thread::hardware_concurrency();
  m_pool = std::make_unique<Pool>(cores >= 2 ? std::min(4u, cores) : 0u);
  pthread_t tid = 0;
  int ret = qj_create_thread(ThreadInitFun, this, ThreadFun, this, true, 0, &tid);
  if (ret != 0) {
    m_pool.reset();
    return ret;
  }
  m_thread = tid;
  return 0;
}

void DataCalculatorThread::Uninit() {
  if (m_thread == 0) return;
  qj_stop_thread(m_thread);
  m_thread = 0;
  m_pool.reset();
}

size_t DataCalculatorThread::helpers() const { return m_pool != nullptr ? m_pool->hashers() : 0; }

bool DataCalculatorThread::Hand(TAG_MSG* msg) {
  if (m_pool == nullptr || m_pool->hashers() == 0) return false;
  m_pool->Push(msg);
  return true;
}

void DataCalculatorThread::ThreadInitFun(void* arg) {
  qj_set_thread_name("eng_check");
  auto* self = static_cast<DataCalculatorThread*>(arg);
  if (self->m_pool != nullptr) self->m_pool->SetWake(get_wait_fd());
}

void DataCalculatorThread::ThreadFun(void* arg) {
  auto* self = static_cast<DataCalculatorThread*>(arg);
  Pool* pool = self->m_pool.get();
  if (pool != nullptr && pool->hashers() > 0) {
    // The standard loop, with the hashers' finished jobs answered after
    // every message and every wake-up.
    uv_loop_t* loop = get_wait_container();
    while (!qj_need_stop_thread()) {
      wait_for_notice(loop, 1, &self->m_waitTime);
      for (;;) {
        const uint32_t stopping = qj_need_stop_thread() ? 1 : 0;
        TAG_MSG* msg = nullptr;
        pop_message(&msg);
        if (msg == nullptr) break;
        msg->stopping = stopping;
        if (msg->handler != nullptr) msg->handler(msg);
        pool->AnswerFinished();
      }
      pool->AnswerFinished();
    }
    // Jobs handed out before the stop are answered with their digests;
    // what arrives from here on goes back as stopped.
    pool->WaitIdle();
    pool->AnswerFinished();
  }
  qj_standard_thread_poll(&self->m_waitTime);
}
