// The data buffers in which downloaded bytes wait between the network and
// the disk, accounted per task.
//
// Every buffer belongs to a task id. Before a buffer is handed out the pool
// decides whether the task may hold more:
//   - a task may always hold up to the reserve R without drawing on the pool;
//   - beyond R it draws on the shared pool P, which the part above R of every
//     task's use (the exceed E) and the data checkers' share C take from;
//   - no ordinary task may hold more than the per-task ceiling S, which
//     starts at 50 MiB and grows by R, up to the buffer size T, as a task
//     comes within 80% of it; S never shrinks;
//   - a special task (a VOD task's playback buffer) has a fixed ceiling of
//     its own instead;
//   - all tasks together, with the data checkers' share C, hold at most
//     P + R (the total budget): past it only a task that holds nothing gets
//     a buffer, and past half of what the tasks may hold every
//     task's load level is heavy, so that its cached data goes to disk at
//     once.
// The test looks at the use before the new buffer, so one buffer may carry a
// task past its ceiling.
//
// A buffer is one block: a 16-byte header (task id, a marker, the usable
// length) followed by the bytes the caller gets. Freeing finds the task and
// length in the header, so a buffer must go back to the pool that handed it
// out. Small buffers are heap blocks. Large buffers (kAlignMinLength and up)
// are mappings of their own: a lead page that ends with the header, then
// their bytes in whole pages, so that the bytes start on a page boundary
// (their copies into the page cache go by whole pages) and so that a block
// given back leaves no hole in a heap (the heap of the thread handing the
// buffers out grew to three times what the tasks held at once: 100 downloads
// holding 96 MiB kept 270 MB resident).
//
// Blocks of kKeepMinLength and up (a peer's 16 KiB data blocks among them)
// are kept when freed and handed out again: a download asks for the same few
// lengths over and over, and a fresh block costs a page fault per page when
// it is first touched. A small block serves its own length again; a large
// one any large length (cut down to it, or grown, where only the new pages
// are fresh). What is kept is bounded by what is in use:
//   - kept blocks never take what the pool holds (in use and kept, with the
//     checkers' share) above the most the tasks and the checkers have held
//     at once since the pool last held nothing, or
//     above kKeepMaxBytes (8 MiB) if that is more: the resident memory of
//     the buffers is that of their busiest moment, never more;
//   - what is kept stays within twice the use (at least 8 MiB) and within
//     T: a pool whose tasks have gone quiet gives its blocks back, while the
//     tasks' use rising and falling as their data goes to disk in bursts
//     finds the blocks of the last burst (within the use alone, 100 tasks
//     took half again as many fresh pages);
//   - once no task holds a buffer, every kept block goes.
// Blocks beyond these bounds go back to the system, the largest first.
// glibc's own settings are left alone: the host process shares them.
//
// Who could not get a buffer may ask to hear of the next one given back
// (WaitForFreedBuffer): the buffer wait is then an event, not a timer.
//
// A buffer may be pinned while another thread reads it (the hash thread
// hashes received data in place): freeing a pinned buffer only marks it,
// and the last unpin frees it. It stays counted to its task until then.
//
// One instance per engine thread that asks for one, kept in the thread's
// task memory manager slot; in this engine only the main thread does, and
// everything here runs on it. Nothing is locked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

// A part of a data buffer: `length` bytes at `offset` of `buffer` (as the
// pool handed it out).
struct DataBufferPart {
  char* buffer = nullptr;
  uint64_t offset = 0;
  uint32_t length = 0;
};

// What one task has taken and given back. Its use is alloc_size - free_size.
struct TaskDataMemroyNode {
  uint32_t alloc_count = 0;
  uint32_t free_count = 0;
  uint64_t alloc_size = 0;
  uint64_t free_size = 0;
};

class TaskDataMemroy {
 public:
  typedef std::pair<const uint64_t, TaskDataMemroyNode> TaskRecord;

  static constexpr int64_t kDefaultBufferSize = 52428800;  // 50 MiB
  static constexpr int64_t kDefaultPoolSize = 94371840;    // 90 MiB
  static constexpr int64_t kDefaultReserveSize = 6291456;  // 6 MiB
  static constexpr uint32_t kHeaderSize = 16;
  static constexpr uint32_t kBufferMarker = 0xF1F2F3F4;
  static constexpr uint32_t kKeepMinLength = 16384;
  static constexpr int64_t kKeepMaxBytes = 8388608;  // 8 MiB
  static constexpr uint32_t kAlignMinLength = 65536;
  static constexpr uint32_t kAlignedLead = 4096;

  TaskDataMemroy();
  // Logs every task that still holds buffers; the buffers stay allocated.
  // The kept blocks go back to the system.
  ~TaskDataMemroy();
  TaskDataMemroy(const TaskDataMemroy&) = delete;
  TaskDataMemroy& operator=(const TaskDataMemroy&) = delete;

  // Hands out `length` usable bytes for the task in *out and returns 0.
  // Unless `noQuota` is non-zero the quota test runs first: 111031 when it
  // refuses (the task's record stays, with nothing counted). 111026 when
  // memory runs out (nothing counted). `file` and `line` name the caller and
  // are not used.
  int32_t AllocMemory(uint64_t taskId, char** out, uint32_t length, int noQuota, const char* file,
                      int line);
  // Gives a buffer back: 0, or (uint32_t)-1 for a null buffer. The task's
  // record goes when its last buffer comes back. Then every waiter
  // registered before is called once (on this thread, from inside this
  // call: a waiter only schedules its retry).
  uint32_t FreeMemory(char* buffer);

  // A buffer the data checkers read a block back into: taken from the same
  // blocks as the tasks' buffers (a kept one first, a mapping of its own
  // when large) but counted to no task: the checkers count what they hold
  // themselves (UpdateCheckerSharePoolUse). 0, or 111026. FreeMemory gives
  // it back, and a large one is kept or unmapped like any other, so that
  // the blocks of many reads leave no heap behind.
  int32_t AllocCheckerBuffer(char** out, uint32_t length);
  size_t CheckerBufferCount() const { return m_checkerBuffers; }
  static constexpr uint64_t kCheckerTaskId = ~0ULL;

  // `notify(who)` is called once at the next FreeMemory; registering the
  // same `who` again replaces its entry. CancelFreedBufferWait forgets it.
  void WaitForFreedBuffer(void* who, void (*notify)(void* who));
  void CancelFreedBufferWait(void* who);
  size_t FreedBufferWaiters() const { return m_waiters.size(); }

  // Pins and unpins a buffer handed out by this pool (null is ignored).
  void Pin(char* buffer);
  void Unpin(char* buffer);
  size_t PinnedCount() const { return m_pins.size(); }

  // Kept free blocks: their bytes and count, and giving them all back.
  // A large block counts its bytes in whole pages.
  int64_t GetKeptBytes() const { return m_keptBytes; }
  size_t GetKeptCount() const { return m_keptCount; }
  void ReleaseKept();
  // The most all tasks have held at once, with the checkers' share, since
  // the pool last held nothing.
  int64_t GetPeakUse() const { return m_peakUse; }
  // Large blocks mapped afresh (not served from kept ones) so far.
  uint64_t GetMappedCount() const { return m_mappedCount; }

  // Whether the task may not take more; false for a task holding nothing.
  bool IsUseTooMuchMemory(uint64_t taskId);
  bool IsUseTooMuchMemory(TaskDataMemroyNode& node, uint64_t taskId);

  // The exceed updates for `length` bytes taken or returned by the task.
  void onIncrease(TaskDataMemroyNode& node, uint32_t length);
  void onReduce(TaskDataMemroyNode& node, uint32_t length);

  // The most the task could hold now: a special task's ceiling, else its
  // reserve (or what it holds) plus what the others leave of the pool, never
  // above S. Writes the task's use to *use when given (0 without a record).
  int64_t GetTaskTheoryMaxBufferCapacity(uint64_t taskId, int64_t* use = nullptr);
  // 1 (light), 2 or 3 (heavy) for the task that owns the buffer (3 for
  // every task while all of them hold more than half the total budget); -1
  // for null.
  int32_t GetTaskMemLoadLevel(char* buffer);
  // The usable length of a buffer; 0 for null.
  uint32_t GetBufferCapacity(char* buffer);
  // P - E - C; may be negative.
  int64_t GetSharePoolCapacity() const { return m_poolSize - m_exceedSize - m_checkerShareUse; }
  // The data checkers' share of the pool (replaces the previous value).
  void UpdateCheckerSharePoolUse(int64_t bytes);

  // Sets R and recomputes E; nothing when R does not change.
  void SetReserveBufferSize(int64_t reserve);
  // Recomputes E from the task records (logged).
  void recalcExceed();
  // T and P: take effect at the next quota test.
  void SetBufferSize(int64_t size) { m_bufferSize = size; }
  void SetPoolSize(int64_t size) { m_poolSize = size; }

  // A fixed ceiling for a task, keyed by the low 32 bits of its id.
  void SetSpecialTask(uint64_t taskId, int64_t ceiling);
  void RemoveSpecialTask(uint64_t taskId);

  // True (after logging its record) when the task still holds buffers.
  bool CheckIsLeak(uint64_t taskId);
  void ShowLeak(const TaskRecord& record);

  int64_t GetBufferSize() const { return m_bufferSize; }
  int64_t GetPoolSize() const { return m_poolSize; }
  int64_t GetReserveSize() const { return m_reserveSize; }
  int64_t GetExceedSize() const { return m_exceedSize; }
  int64_t GetTaskMaxSize() const { return m_taskMaxSize; }
  int64_t GetCheckerShareUse() const { return m_checkerShareUse; }
  size_t TaskCount() const { return m_tasks.size(); }
  // What all tasks hold together, and the most they may (P + R).
  int64_t GetTotalUse() const { return m_totalUse; }
  int64_t TotalBudget() const { return m_poolSize + m_reserveSize; }

 private:
  static int64_t Use(const TaskDataMemroyNode& node) {
    return static_cast<int64_t>(node.alloc_size - node.free_size);
  }
  static int32_t SpecialKey(uint64_t taskId) {
    return static_cast<int32_t>(static_cast<uint32_t>(taskId));
  }
  int64_t Capacity(uint64_t taskId, int64_t use) const;
  // What a kept block of a buffer of `length` counts: whole pages for a
  // large one.
  static uint64_t KeptSizeOf(uint32_t length);
  // The most that may be kept now: twice the use, at least kKeepMaxBytes,
  // at most T.
  int64_t KeepAllowance() const;
  void* TakeKept(uint32_t length);
  // True when the block was kept (it must not be freed then).
  bool Keep(void* block, uint32_t length);
  // What the tasks hold with the checkers' share.
  int64_t HeldWithCheckers() const;
  // Gives kept blocks back, the largest first, while the bounds are passed.
  void TrimKept();
  void DropLargestKept();
  // Takes the last block of the kept list at `it` out of the count.
  void* PopKept(std::map<uint64_t, std::vector<void*>>::iterator it);
  void NotifyWaiters();
  void Release(char* buffer);
  // A block for `length` bytes with its header for the task, or null.
  char* TakeBlock(uint64_t taskId, uint32_t length);

  std::map<uint64_t, TaskDataMemroyNode> m_tasks;
  int64_t m_bufferSize = kDefaultBufferSize;    // T
  int64_t m_poolSize = kDefaultPoolSize;        // P
  int64_t m_reserveSize = kDefaultReserveSize;  // R
  int64_t m_exceedSize = 0;                     // E
  int64_t m_taskMaxSize = kDefaultBufferSize;   // S
  int64_t m_checkerShareUse = 0;                // C
  int64_t m_totalUse = 0;                       // what all tasks hold
  int64_t m_peakUse = 0;                        // its most since it was last 0
  uint64_t m_mappedCount = 0;
  size_t m_checkerBuffers = 0;
  std::map<int32_t, int64_t> m_specialTasks;
  // By kept size (the length of a small block, the pages of a large one).
  std::map<uint64_t, std::vector<void*>> m_kept;
  int64_t m_keptBytes = 0;
  size_t m_keptCount = 0;
  std::vector<std::pair<void*, void (*)(void*)>> m_waiters;
  struct PinState {
    uint32_t count = 0;
    bool freed = false;
  };
  std::map<char*, PinState> m_pins;
};

// The calling thread's pool. init creates it unless the thread has one
// (0; 111026 without memory; 111041 when the thread has no record); uninit
// destroys it and clears the slot; get returns it, or null.
int32_t qj_init_thread_task_memory_manager();
void qj_uninit_thread_task_memory_manager();
TaskDataMemroy* qj_get_thread_task_memory_manager();

// Gives a buffer back to the calling thread's pool (FreeMemory's result;
// (uint32_t)-1 as well when the thread has no pool).
uint32_t data_memory_free_buffer(char* buffer);
// Pin and unpin in the calling thread's pool; nothing without one.
void data_memory_pin_buffer(char* buffer);
void data_memory_unpin_buffer(char* buffer);
