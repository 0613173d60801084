// SHA-1 digests off the task thread.
//
// DataCalculator posts a buffer to the hash thread "eng_check" (run by the
// process-wide DataCalculatorThread) and the digest comes back, by message,
// on the posting thread through DataCalculatorEvent. The event pointer
// travels with each job: a client cancels its jobs before it goes away, and
// never goes away while a borrowed-buffer job (mode 0) is outstanding.
//
// Buffer modes: 0 borrowed (hashed in place; the caller keeps it alive and
// unchanged until its result, which comes even when cancelled, with 9981);
// 1 copied at once; 2 adopted from pal_malloc; 3 adopted array; 5 adopted
// from the posting thread's task data memory pool (AllocCheckerBuffer),
// given back to it on that thread. In modes 2, 3 and 5 the buffer belongs to
// the calculator from the call on, also when Calc fails. Mode 4 (CalcParts) hashes parts of the
// calling thread's data buffers in place: each is pinned until the job's answer is back, so freeing
// it meanwhile waits, and no copy is made. A cancelled job of modes 1 to 4 never calls back; its
// data is the null pointer in mode 4.
//
// A run of bytes that comes in pieces (a block written to disk a part at a
// time) is hashed as it comes: each piece is a mode 4 job that continues one
// digest, and the last one's answer carries the digest of them all. The
// caller posts a run's next piece only once the previous piece's answer is
// back, so the pieces are hashed in order, one at a time.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "utility/pal_msg.h"
#include "utility/task_data_memory.h"

constexpr uint32_t kCalcMsgType = 1001;
constexpr uint32_t kDigestLength = 20;

class OffloadPool;

namespace DlCrypto {
class SHA1;
}

// The digest of a run hashed in pieces; shared by the run's jobs in turn.
using RunningSha1 = std::shared_ptr<DlCrypto::SHA1>;

class DataCalculatorEvent {
 public:
  // error: 0, or 9981 (cancelled, or the hash thread was stopping). The data
  // is the job's, valid during the call.
  virtual void OnCalculatorCalcFinish(uint64_t msgId, int error, const char* data, uint32_t length,
                                      const uint8_t* digest, uint32_t digestLength) = 0;

 protected:
  ~DataCalculatorEvent() = default;
};

class DataCalculator {
 public:
  enum BufferMode : uint8_t {
    kBorrowed = 0,
    kCopied = 1,
    kAdoptedMalloc = 2,
    kAdoptedArray = 3,
    kPinned = 4,
    kAdoptedPool = 5
  };

  explicit DataCalculator(DataCalculatorEvent* event) : m_event(event) {}
  // Jobs in flight stay in flight.
  ~DataCalculator() = default;

  // Posts a job: 0 and its message id, or 111026 (no message), the pending
  // registration's error, or the posting error (111025 when eng_check has
  // quit).
  int Calc(const char* data, uint32_t length, BufferMode mode, uint64_t* msgId);
  // Posts a job over the parts, in order (mode 4): the same results, and
  // 111041 for no parts or more than 4 GiB.
  int CalcParts(const std::vector<DataBufferPart>& parts, uint64_t* msgId);
  // Posts the parts as the next piece of `run` (mode 4, the same results).
  // A `last` piece finishes the digest, and its answer gives `runLength` as
  // its length; the answer to any other piece carries no digest of use.
  int ContinueParts(const std::vector<DataBufferPart>& parts, const RunningSha1& run, bool last,
                    uint32_t runLength, uint64_t* msgId);
  // Marks the job cancelled. True when its callback will still come (mode 0).
  bool Cancel(uint64_t msgId);

  static void HandleCalcMsg(TAG_MSG* msg);
  static void HandleCalcRespMsg(TAG_MSG* msg);

 private:
  static int PostJob(DataCalculatorEvent* event, void* job, uint64_t* msgId);

  DataCalculatorEvent* m_event;
};

// The hash thread. One per process (SingletonEx), created and started by the
// download library's main thread. eng_check receives every job and answers
// it; the hashing itself runs on a few hasher threads of its own (one per
// core, up to four; none on a single core, where eng_check hashes), since
// one core hashes more slowly than a download on a fast link arrives.
class DataCalculatorThread {
 public:
  DataCalculatorThread();
  ~DataCalculatorThread();
  // 0; 120007 when the thread runs already; else the thread creation error.
  int Init();
  // Stops the thread and its hashers and waits for them.
  void Uninit();
  pthread_t thread() const { return m_thread; }
  uint64_t waitTime() const { return m_waitTime; }
  // Hasher threads beside eng_check.
  size_t helpers() const;

  static void ThreadInitFun(void* arg);
  static void ThreadFun(void* arg);

  // On eng_check: hands the job to the hashers, which give it back to
  // eng_check to answer; false when there are none, and the job is hashed
  // at once.
  bool Hand(TAG_MSG* msg);

 private:
  pthread_t m_thread = 0;
  uint64_t m_waitTime = 0;
  std::unique_ptr<OffloadPool> m_pool;  // the hashers
};
