#include "utility/task_data_memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define JV_POISON(at, bytes) ASAN_POISON_MEMORY_REGION(at, bytes)
#define JV_UNPOISON(at, bytes) ASAN_UNPOISON_MEMORY_REGION(at, bytes)
#else
#define JV_POISON(at, bytes) ((void)(at), (void)(bytes))
#define JV_UNPOISON(at, bytes) ((void)(at), (void)(bytes))
#endif

#include "utility/mempool.h"
#include "utility/qj_errno.h"
#include "utility/slog.h"
#include "utility/thread_manager.h"

namespace {

SLogId s_logId("task_data_memory");

struct BufferHeader {
  uint64_t task_id;
  uint32_t marker;
  uint32_t length;
};
static_assert(sizeof(BufferHeader) == TaskDataMemroy::kHeaderSize, "header is 16 bytes");

BufferHeader ReadHeader(const char* buffer) {
  BufferHeader header;
  std::memcpy(&header, buffer - TaskDataMemroy::kHeaderSize, sizeof(header));
  return header;
}

// Bytes of a block in front of the caller's bytes: the header alone, or for
// large buffers a whole page that ends with the header, so that their bytes
// start on a page boundary.
uint32_t LeadOf(uint32_t length) {
  return length >= TaskDataMemroy::kAlignMinLength ? TaskDataMemroy::kAlignedLead
                                                   : TaskDataMemroy::kHeaderSize;
}

bool IsLarge(uint64_t length) { return length >= TaskDataMemroy::kAlignMinLength; }

// A large buffer's bytes, rounded up to whole pages: what its mapping
// carries after the lead page.
uint64_t PagesOf(uint64_t length) {
  const uint64_t page = TaskDataMemroy::kAlignedLead;
  return (length + page - 1) / page * page;
}

// A large block is a mapping of its own (the lead page, then its bytes in
// whole pages): unmapped, its pages go back to the system at once, whatever
// else the thread allocated around it. From the heap, blocks of the many
// lengths a download asks for left holes that only other blocks of the heap
// could fill: the heap of the thread that hands them out grew to three times
// what the tasks held at once.
void* MapBlock(uint64_t pages) {
  void* block = mmap(nullptr, pages + TaskDataMemroy::kAlignedLead, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return block != MAP_FAILED ? block : nullptr;
}

// The address sanitizer watches heap blocks but not mappings of the
// engine's own: a large block in use has its lead page in front of the
// header and its pages past the buffer's length poisoned, a kept one all of
// it, so an overrun or a use after the free is reported as on the heap. A
// block's marks are lifted before its pages are unmapped or moved, so no
// later mapping at those addresses inherits them.
void MarkInUse(void* block, uint32_t length) {
  char* bytes = static_cast<char*>(block) + TaskDataMemroy::kAlignedLead;
  JV_POISON(block, TaskDataMemroy::kAlignedLead - TaskDataMemroy::kHeaderSize);
  JV_UNPOISON(bytes - TaskDataMemroy::kHeaderSize, length + TaskDataMemroy::kHeaderSize);
  JV_POISON(bytes + length, PagesOf(length) - length);
}

void MarkKept(void* block, uint64_t pages) {
  JV_POISON(block, pages + TaskDataMemroy::kAlignedLead);
}

void Unmark(void* block, uint64_t pages) {
  JV_UNPOISON(block, pages + TaskDataMemroy::kAlignedLead);
}

void UnmapBlock(void* block, uint64_t pages) {
  Unmark(block, pages);
  munmap(block, pages + TaskDataMemroy::kAlignedLead);
}

// A kept large block made to carry `to` bytes of pages instead of `from`:
// shrinking gives the tail back, growing moves the pages it has (no copy)
// and only the new ones are touched afresh. Null (the block gone) when the
// system refuses.
void* ResizeBlock(void* block, uint64_t from, uint64_t to) {
  const uint64_t lead = TaskDataMemroy::kAlignedLead;
  Unmark(block, from);
  if (to <= from) {
    if (to < from) munmap(static_cast<char*>(block) + lead + to, from - to);
    return block;
  }
  void* moved = mremap(block, from + lead, to + lead, MREMAP_MAYMOVE);
  if (moved != MAP_FAILED) return moved;
  UnmapBlock(block, from);
  return nullptr;
}

// A new block for a buffer of `length` bytes, or null.
void* NewBlock(uint32_t length) {
  if (IsLarge(length)) return MapBlock(PagesOf(length));
  void* block = nullptr;
  return pal_malloc(length + TaskDataMemroy::kHeaderSize, &block) == 0 ? block : nullptr;
}

void FreeBlock(void* block, uint32_t length) {
  if (IsLarge(length)) {
    UnmapBlock(block, PagesOf(length));
  } else {
    pal_free(block);
  }
}

}  // namespace

TaskDataMemroy::TaskDataMemroy() = default;

TaskDataMemroy::~TaskDataMemroy() {
  for (const TaskRecord& record : m_tasks) ShowLeak(record);
  ReleaseKept();
}

uint64_t TaskDataMemroy::KeptSizeOf(uint32_t length) {
  return IsLarge(length) ? PagesOf(length) : length;
}

int64_t TaskDataMemroy::KeepAllowance() const {
  return std::min<int64_t>(m_bufferSize, std::max<int64_t>(kKeepMaxBytes, 2 * m_totalUse));
}

void* TaskDataMemroy::TakeKept(uint32_t length) {
  if (length < kKeepMinLength) return nullptr;
  const uint64_t size = KeptSizeOf(length);
  // A small block serves its own length only; a large one any large
  // length, the nearest in size above first, else the largest below.
  auto it = m_kept.lower_bound(size);
  if (!IsLarge(length)) {
    if (it == m_kept.end() || it->first != size) return nullptr;
  } else if (it == m_kept.end()) {
    if (it == m_kept.begin() || !IsLarge(std::prev(it)->first)) return nullptr;
    --it;
  }
  const uint64_t had = it->first;
  void* block = PopKept(it);
  return IsLarge(length) ? ResizeBlock(block, had, size) : block;
}

void* TaskDataMemroy::PopKept(std::map<uint64_t, std::vector<void*>>::iterator it) {
  void* block = it->second.back();
  it->second.pop_back();
  m_keptBytes -= static_cast<int64_t>(it->first);
  --m_keptCount;
  if (it->second.empty()) m_kept.erase(it);
  return block;
}

bool TaskDataMemroy::Keep(void* block, uint32_t length) {
  const uint64_t size = KeptSizeOf(length);
  if (length < kKeepMinLength || m_keptBytes + static_cast<int64_t>(size) > KeepAllowance())
    return false;
  if (IsLarge(length)) MarkKept(block, size);
  m_kept[size].push_back(block);
  m_keptBytes += static_cast<int64_t>(size);
  ++m_keptCount;
  return true;
}

void TaskDataMemroy::DropLargestKept() {
  auto it = std::prev(m_kept.end());
  const uint64_t size = it->first;
  void* block = PopKept(it);
  if (IsLarge(size)) {
    UnmapBlock(block, size);
  } else {
    pal_free(block);
  }
}

int64_t TaskDataMemroy::HeldWithCheckers() const {
  return m_totalUse + std::max<int64_t>(0, m_checkerShareUse);
}

void TaskDataMemroy::TrimKept() {
  const int64_t held = std::max<int64_t>(kKeepMaxBytes, m_peakUse);
  while (!m_kept.empty() &&
         (m_keptBytes > KeepAllowance() || HeldWithCheckers() + m_keptBytes > held))
    DropLargestKept();
}

void TaskDataMemroy::UpdateCheckerSharePoolUse(int64_t bytes) {
  m_checkerShareUse = bytes;
  if (!m_tasks.empty()) m_peakUse = std::max(m_peakUse, HeldWithCheckers());
}

void TaskDataMemroy::ReleaseKept() {
  while (!m_kept.empty()) DropLargestKept();
}

void TaskDataMemroy::WaitForFreedBuffer(void* who, void (*notify)(void* who)) {
  for (auto& waiter : m_waiters) {
    if (waiter.first == who) {
      waiter.second = notify;
      return;
    }
  }
  m_waiters.emplace_back(who, notify);
}

void TaskDataMemroy::CancelFreedBufferWait(void* who) {
  for (auto it = m_waiters.begin(); it != m_waiters.end(); ++it) {
    if (it->first == who) {
      m_waiters.erase(it);
      return;
    }
  }
}

void TaskDataMemroy::NotifyWaiters() {
  if (m_waiters.empty()) return;
  // A waiter may register again from its notice: those wait for the next
  // buffer, not this one.
  std::vector<std::pair<void*, void (*)(void*)>> due;
  due.swap(m_waiters);
  for (const auto& waiter : due) waiter.second(waiter.first);
}

bool TaskDataMemroy::IsUseTooMuchMemory(uint64_t taskId) {
  auto it = m_tasks.find(taskId);
  return it != m_tasks.end() && IsUseTooMuchMemory(it->second, taskId);
}

bool TaskDataMemroy::IsUseTooMuchMemory(TaskDataMemroyNode& node, uint64_t taskId) {
  const int64_t use = Use(node);
  auto special = m_specialTasks.find(SpecialKey(taskId));
  if (special != m_specialTasks.end()) return use >= special->second;

  if (m_taskMaxSize<m_bufferSize&& static_cast<double>(use)> 0.8 *
      static_cast<double>(m_taskMaxSize)) {
    m_taskMaxSize = std::max(m_taskMaxSize, std::min(m_taskMaxSize + m_reserveSize, m_bufferSize));
  }
  if (use > m_taskMaxSize) {
    // A debug marker for a task at its ceiling. It goes to the log: standard
    // output belongs to the host process (the Node add-on's host writes its
    // own protocol there).
    SLOG_DEBUG(s_logId, "*T* task:%llu use:%lld ceiling:%lld",
               static_cast<unsigned long long>(taskId), static_cast<long long>(use),
               static_cast<long long>(m_taskMaxSize));
    return true;
  }
  if (use > m_reserveSize && m_exceedSize + m_checkerShareUse > m_poolSize) return true;
  // All tasks together: many tasks each within its reserve would otherwise
  // hold a reserve each (100 tasks 600 MiB) while the disk is slower than
  // the network. A task holding nothing still gets its buffer, so every
  // task moves on as the others' data reaches the disk. The checkers' share
  // of the pool counts too: blocks that reached the disk before their hash
  // are read back into buffers of the checkers' own, up to a third of the
  // pool on top of everything the tasks hold (100 tasks on a busy machine:
  // 45 MB of them besides the tasks' 96 MiB); receiving then waits for the
  // hashes, as it waits for the disk.
  return use > 0 && HeldWithCheckers() >= TotalBudget();
}

void TaskDataMemroy::onIncrease(TaskDataMemroyNode& node, uint32_t length) {
  const int64_t use = Use(node);
  if (use + length < m_reserveSize) return;
  m_exceedSize += use < m_reserveSize ? use + length - m_reserveSize : length;
}

void TaskDataMemroy::onReduce(TaskDataMemroyNode& node, uint32_t length) {
  const int64_t use = Use(node);
  if (use < m_reserveSize) return;
  m_exceedSize -= use - length >= m_reserveSize ? length : use - m_reserveSize;
}

int32_t TaskDataMemroy::AllocMemory(uint64_t taskId, char** out, uint32_t length, int noQuota,
                                    const char* /*file*/, int /*line*/) {
  TaskDataMemroyNode& node = m_tasks[taskId];
  if (noQuota == 0 && IsUseTooMuchMemory(node, taskId)) return QJ_ERR_OVER_QUOTA;
  char* bytes = TakeBlock(taskId, length);
  if (bytes == nullptr) return QJ_ERR_NO_MEMORY;
  onIncrease(node, length);
  m_totalUse += length;
  m_peakUse = std::max(m_peakUse, HeldWithCheckers());
  ++node.alloc_count;
  node.alloc_size += length;
  // A grown block may have taken the held total past the peak.
  TrimKept();
  *out = bytes;
  return 0;
}

char* TaskDataMemroy::TakeBlock(uint64_t taskId, uint32_t length) {
  // The header must fit in front of the bytes without the block size
  // wrapping around.
  const uint32_t lead = LeadOf(length);
  if (length > UINT32_MAX - lead) return nullptr;
  void* block = TakeKept(length);
  if (block == nullptr) {
    block = NewBlock(length);
    if (block == nullptr) return nullptr;
    if (IsLarge(length)) ++m_mappedCount;
  }
  if (IsLarge(length)) MarkInUse(block, length);
  char* bytes = static_cast<char*>(block) + lead;
  const BufferHeader header{taskId, kBufferMarker, length};
  std::memcpy(bytes - kHeaderSize, &header, sizeof(header));
  return bytes;
}

int32_t TaskDataMemroy::AllocCheckerBuffer(char** out, uint32_t length) {
  char* bytes = TakeBlock(kCheckerTaskId, length);
  if (bytes == nullptr) return QJ_ERR_NO_MEMORY;
  ++m_checkerBuffers;
  *out = bytes;
  return 0;
}

uint32_t TaskDataMemroy::FreeMemory(char* buffer) {
  if (buffer == nullptr) return static_cast<uint32_t>(-1);
  auto pinned = m_pins.find(buffer);
  if (pinned != m_pins.end()) {
    pinned->second.freed = true;  // the last unpin frees it
    return 0;
  }
  Release(buffer);
  return 0;
}

void TaskDataMemroy::Pin(char* buffer) {
  if (buffer != nullptr) ++m_pins[buffer].count;
}

void TaskDataMemroy::Unpin(char* buffer) {
  auto it = m_pins.find(buffer);
  if (it == m_pins.end()) return;
  if (--it->second.count > 0) return;
  const bool freed = it->second.freed;
  m_pins.erase(it);
  if (freed) Release(buffer);
}

void TaskDataMemroy::Release(char* buffer) {
  const BufferHeader header = ReadHeader(buffer);
  char* block = buffer - LeadOf(header.length);
  if (header.task_id == kCheckerTaskId) {
    --m_checkerBuffers;
    if (!Keep(block, header.length)) FreeBlock(block, header.length);
    if (m_tasks.empty()) {
      ReleaseKept();
      m_peakUse = 0;
    } else {
      TrimKept();
    }
    return;
  }
  auto it = m_tasks.try_emplace(header.task_id).first;
  TaskDataMemroyNode& node = it->second;
  onReduce(node, header.length);
  m_totalUse -= header.length;
  ++node.free_count;
  node.free_size += header.length;
  if (node.alloc_count == node.free_count) m_tasks.erase(it);
  if (!Keep(block, header.length)) FreeBlock(block, header.length);
  if (m_tasks.empty()) {
    // Nothing downloads while no task holds a buffer: the kept blocks go.
    ReleaseKept();
    m_peakUse = 0;
  } else {
    TrimKept();
  }
  NotifyWaiters();
}

int64_t TaskDataMemroy::Capacity(uint64_t taskId, int64_t use) const {
  auto special = m_specialTasks.find(SpecialKey(taskId));
  if (special != m_specialTasks.end()) return special->second;
  return std::min(m_poolSize + std::max(m_reserveSize, use) - m_exceedSize - m_checkerShareUse,
                  m_taskMaxSize);
}

int64_t TaskDataMemroy::GetTaskTheoryMaxBufferCapacity(uint64_t taskId, int64_t* use) {
  auto it = m_tasks.find(taskId);
  const int64_t held = it != m_tasks.end() ? Use(it->second) : 0;
  if (use != nullptr) *use = held;
  return Capacity(taskId, held);
}

int32_t TaskDataMemroy::GetTaskMemLoadLevel(char* buffer) {
  if (buffer == nullptr) return -1;
  const uint64_t taskId = ReadHeader(buffer).task_id;
  int64_t held = 0;
  const double capacity = static_cast<double>(GetTaskTheoryMaxBufferCapacity(taskId, &held));
  const double use = static_cast<double>(held);
  // Past half of what all tasks may hold together, every task writes what
  // it has at once instead of waiting for longer runs.
  if (2 * m_totalUse > TotalBudget()) return 3;
  if ((held < m_reserveSize && 0.8 * capacity > use) || 0.6 * capacity > use) return 1;
  if (use > 0.9 * capacity) return 3;
  return 2;
}

uint32_t TaskDataMemroy::GetBufferCapacity(char* buffer) {
  return buffer != nullptr ? ReadHeader(buffer).length : 0;
}

void TaskDataMemroy::SetReserveBufferSize(int64_t reserve) {
  if (reserve == m_reserveSize) return;
  m_reserveSize = reserve;
  recalcExceed();
}

void TaskDataMemroy::recalcExceed() {
  const int64_t old = m_exceedSize;
  int64_t exceed = 0;
  for (const TaskRecord& record : m_tasks) {
    const int64_t use = Use(record.second);
    if (static_cast<uint64_t>(use) >= static_cast<uint64_t>(m_reserveSize)) {
      exceed += use - m_reserveSize;
    }
  }
  m_exceedSize = exceed;
  SLOG_INFO(s_logId, "exceed size recalc: %llu -> %llu", static_cast<unsigned long long>(old),
            static_cast<unsigned long long>(exceed));
}

void TaskDataMemroy::SetSpecialTask(uint64_t taskId, int64_t ceiling) {
  m_specialTasks[SpecialKey(taskId)] = ceiling;
}

void TaskDataMemroy::RemoveSpecialTask(uint64_t taskId) {
  m_specialTasks.erase(SpecialKey(taskId));
}

bool TaskDataMemroy::CheckIsLeak(uint64_t taskId) {
  auto it = m_tasks.find(taskId);
  if (it == m_tasks.end()) return false;
  ShowLeak(*it);
  return true;
}

void TaskDataMemroy::ShowLeak(const TaskRecord& record) {
  SLOG_ERROR(
      s_logId,
      "Leak Memory:TaskID:%llu,alloc_count:%u,free_count:%u,alloc_size:%llu,free_size:%llu\n",
      static_cast<unsigned long long>(record.first), record.second.alloc_count,
      record.second.free_count, static_cast<unsigned long long>(record.second.alloc_size),
      static_cast<unsigned long long>(record.second.free_size));
}

// --- The thread's slot ---

int32_t qj_init_thread_task_memory_manager() {
  TAG_THREAD* record = qj_get_thread_record();
  if (record == nullptr) return QJ_ERR_INVALID_ARG;
  if (record->task_memory != nullptr) return 0;
  record->task_memory = new (std::nothrow) TaskDataMemroy();
  return record->task_memory != nullptr ? 0 : QJ_ERR_NO_MEMORY;
}

void qj_uninit_thread_task_memory_manager() {
  TAG_THREAD* record = qj_get_thread_record();
  if (record == nullptr) return;
  delete record->task_memory;
  record->task_memory = nullptr;
}

TaskDataMemroy* qj_get_thread_task_memory_manager() {
  TAG_THREAD* record = qj_get_thread_record();
  return record != nullptr ? record->task_memory : nullptr;
}

uint32_t data_memory_free_buffer(char* buffer) {
  TaskDataMemroy* pool = qj_get_thread_task_memory_manager();
  if (pool == nullptr) {
    SLOG_ERROR(s_logId, "no task memory manager on this thread, buffer:%p",
               static_cast<void*>(buffer));
    return static_cast<uint32_t>(-1);
  }
  return pool->FreeMemory(buffer);
}

void data_memory_pin_buffer(char* buffer) {
  if (TaskDataMemroy* pool = qj_get_thread_task_memory_manager()) pool->Pin(buffer);
}

void data_memory_unpin_buffer(char* buffer) {
  if (TaskDataMemroy* pool = qj_get_thread_task_memory_manager()) pool->Unpin(buffer);
}
