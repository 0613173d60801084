#include "data_checker/data_calculator.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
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
    for (const DataBufferPart& part : job->parts) sha.update(part.buffer + part.offset, part.length);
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

// Helpers of eng_check: threads that only hash. eng_check gathers the jobs
// that reach it in one pass of its loop into a batch (a flush message it
// posts to itself follows them), hashes the batch together with the helpers
// and answers every job itself, so the messages, their senders and their
// cancellation are those of a single hash thread; only the hashing runs on
// several cores.
class DataCalculatorThread::Pool {
 public:
  explicit Pool(unsigned helpers) {
    for (unsigned i = 0; i < helpers; ++i) m_threads.emplace_back([this] { Run(); });
  }
  ~Pool() {
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_quit = true;
    }
    m_wake.notify_all();
    for (std::thread& t : m_threads) t.join();
  }
  size_t helpers() const { return m_threads.size(); }

  // Hashes every job of the batch, here and on the helpers; returns when all
  // are done.
  void HashAll(const std::vector<CalcJob*>& jobs) {
    if (jobs.empty()) return;
    std::unique_lock<std::mutex> lock(m_lock);
    m_jobs = &jobs;
    m_next = 0;
    m_left = jobs.size();
    ++m_round;
    m_wake.notify_all();
    while (m_next < m_jobs->size()) {
      CalcJob* job = (*m_jobs)[m_next++];
      lock.unlock();
      Digest(job);
      lock.lock();
      --m_left;
    }
    m_done.wait(lock, [this] { return m_left == 0; });
    m_jobs = nullptr;
  }

 private:
  void Run() {
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
      m_wake.wait(lock, [&] { return m_quit || (m_round != seen && m_jobs != nullptr && m_next < m_jobs->size()); });
      if (m_quit) return;
      while (m_jobs != nullptr && m_next < m_jobs->size()) {
        CalcJob* job = (*m_jobs)[m_next++];
        lock.unlock();
        Digest(job);
        lock.lock();
        if (--m_left == 0) m_done.notify_all();
      }
      seen = m_round;
    }
  }

  std::mutex m_lock;
  std::condition_variable m_wake, m_done;
  const std::vector<CalcJob*>* m_jobs = nullptr;
  size_t m_next = 0;
  size_t m_left = 0;
  uint64_t m_round = 0;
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
    Answer(msg);
    return;
  }
  DataCalculatorThread* hash = SingletonEx<DataCalculatorThread>::GetInstance();
  if (hash == nullptr || !hash->Gather(msg)) {
    Digest(static_cast<CalcJob*>(msg->param));
    Answer(msg);
  }
}

void DataCalculator::HandleCalcRespMsg(TAG_MSG* msg) {
  auto* job = static_cast<CalcJob*>(msg->param);
  void* info = nullptr;
  pop_msg_info_from_thread(msg->id, &info);
  bool cancelled = CancelFlag(msg) != 0;
  int error = (msg->stopping != 0 || cancelled) ? 9981 : 0;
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
  if (m_thread != 0) return 120007;
  // Up to three helpers, leaving half of the cores to receiving and writing.
  const unsigned cores = std::thread::hardware_concurrency();
  m_pool = std::make_unique<Pool>(std::min(3u, cores / 2 > 0 ? cores / 2 - 1 : 0u));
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

size_t DataCalculatorThread::helpers() const { return m_pool != nullptr ? m_pool->helpers() : 0; }

bool DataCalculatorThread::Gather(TAG_MSG* msg) {
  if (m_pool == nullptr || m_pool->helpers() == 0) return false;
  if (m_batch.empty()) {
    // The flush comes after the jobs already queued from this pass's senders.
    TAG_MSG* flush = pal_msg_alloc();
    if (flush == nullptr) return false;
    pal_init_message(flush);
    flush->handler = HandleFlushMsg;
    flush->user_data = this;
    flush->sender = pthread_self();
    if (post_message(pthread_self(), flush) != 0) {
      pal_msg_free(flush);
      return false;
    }
  }
  m_batch.push_back(msg);
  return true;
}

void DataCalculatorThread::HandleFlushMsg(TAG_MSG* flush) {
  auto* self = static_cast<DataCalculatorThread*>(flush->user_data);
  pal_msg_free(flush);
  std::vector<TAG_MSG*> batch;
  batch.swap(self->m_batch);
  std::vector<CalcJob*> jobs;
  jobs.reserve(batch.size());
  // A job cancelled while it waited in the batch is answered unhashed.
  for (TAG_MSG* msg : batch) {
    if (CancelFlag(msg) == 0) jobs.push_back(static_cast<CalcJob*>(msg->param));
  }
  self->m_pool->HashAll(jobs);
  for (TAG_MSG* msg : batch) Answer(msg);
}

void DataCalculatorThread::ThreadInitFun(void*) { qj_set_thread_name("eng_check"); }

void DataCalculatorThread::ThreadFun(void* arg) {
  qj_standard_thread_poll(&static_cast<DataCalculatorThread*>(arg)->m_waitTime);
}
