#include "data_checker/data_calculator.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "utility/dl_crypto.h"
#include "utility/mempool.h"
#include "utility/offload_pool.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"
#include "utility/task_data_memory.h"
#include "utility/thread_manager.h"
#include "utility/usable_cores.h"
#include "utility/qj_errno.h"

namespace {

SLogId s_logId("DataCalculator");

// Jobs of at most this many bytes are hashed on eng_check itself.
constexpr uint32_t kHashedInPlace = 64 * 1024;

struct CalcJob {
  const char* data = nullptr;
  uint32_t length = 0;
  uint8_t mode = 0;
  std::vector<DataBufferPart> parts;  // mode kPinned: hashed in this order
  uint32_t bytes = 0;                 // what this job hashes
  RunningSha1 run;                    // set: the parts continue this digest
  bool last = true;                   // with run: the digest is finished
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
    case DataCalculator::kAdoptedPool:
      // Off the posting thread (an answer that could not be delivered)
      // there is no pool: the buffer stays with the pool that goes.
      data_memory_free_buffer(const_cast<char*>(data));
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
  DlCrypto::SHA1 own;
  DlCrypto::SHA1& sha = job->run != nullptr ? *job->run : own;
  if (job->mode == DataCalculator::kPinned) {
    for (const DataBufferPart& part : job->parts)
      sha.update(part.buffer + part.offset, part.length);
  } else {
    sha.update(job->data, job->length);
  }
  if (job->last) sha.finish(job->digest);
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

// Hashers of eng_check: plain threads that only hash. eng_check hands each
// job it receives to the first free hasher and goes back to its messages at
// once; eng_check answers the finished jobs (see OffloadPool), so the
// messages, their senders and their cancellation stay those of a single
// hash thread while the hashing runs on several cores and no job waits for
// a slower one beside it. Answers come in the order the jobs finish; every
// receiver matches them by message id. A job cancelled while it waited is
// answered unhashed.
static void HashOnHasher(TAG_MSG* msg) {
  if (CancelFlag(msg) == 0) Digest(static_cast<CalcJob*>(msg->param));
}

int DataCalculator::Calc(const char* data, uint32_t length, BufferMode mode, uint64_t* msgId) {
  auto* job = new (std::nothrow) CalcJob();
  if (job == nullptr) {
    ReleaseData(data, mode);
    return QJ_ERR_NO_MEMORY;
  }
  job->data = data;
  job->length = length;
  job->bytes = length;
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
  job->bytes = job->length;
  job->mode = kPinned;
  job->parts = parts;
  // Pinned from here on: freeing a buffer meanwhile waits for the job.
  for (const DataBufferPart& part : parts) data_memory_pin_buffer(part.buffer);
  return PostJob(m_event, job, msgId);
}

int DataCalculator::ContinueParts(const std::vector<DataBufferPart>& parts, const RunningSha1& run,
                                  bool last, uint32_t runLength, uint64_t* msgId) {
  uint64_t total = 0;
  for (const DataBufferPart& part : parts) total += part.length;
  if (parts.empty() || total > UINT32_MAX || run == nullptr) return QJ_ERR_INVALID_ARG;
  auto* job = new (std::nothrow) CalcJob();
  if (job == nullptr) return QJ_ERR_NO_MEMORY;
  job->length = runLength;
  job->bytes = static_cast<uint32_t>(total);
  job->mode = kPinned;
  job->parts = parts;
  job->run = run;
  job->last = last;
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
  // A small job is hashed here: handing it to a hasher and hearing back
  // costs two wake-ups, more than its hashing.
  DataCalculatorThread* hash = SingletonEx<DataCalculatorThread>::GetInstance();
  auto* job = static_cast<CalcJob*>(msg->param);
  if (job->bytes <= kHashedInPlace || hash == nullptr || !hash->Hand(msg)) {
    Digest(job);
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
  const unsigned cores = UsableCores();
  m_pool = std::make_unique<OffloadPool>(cores >= 2 ? std::min(4u, cores) : 0u, "eng_hash",
                                         HashOnHasher, Answer);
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

size_t DataCalculatorThread::helpers() const { return m_pool != nullptr ? m_pool->workers() : 0; }

bool DataCalculatorThread::Hand(TAG_MSG* msg) {
  if (m_pool == nullptr || m_pool->workers() == 0) return false;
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
  if (self->m_pool != nullptr && self->m_pool->workers() > 0) {
    // Jobs handed out before the stop are answered with their digests; what
    // arrives from then on goes back as stopped.
    self->m_pool->Serve(&self->m_waitTime);
    return;
  }
  qj_standard_thread_poll(&self->m_waitTime);
}
