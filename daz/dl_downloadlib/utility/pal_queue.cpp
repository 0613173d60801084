/*
 * Moves pointers through a circular chain of nodes, reusing emptied nodes before allocating.
 * Pushes advance the tail into a spare node; pops either free one node or rotate it round to the
 * spare end, depending on the limit. The capacity checks adjust that limit after repeated busy or
 * idle findings. The helpers in the unnamed namespace take no lock themselves, so callers hold the
 * mutex or have the queue to themselves.
 */
#include "utility/pal_queue.h"

#include <atomic>
#include <cstring>

#include "utility/mempool.h"
#include "utility/qj_errno.h"
#include "utility/slog.h"

namespace {
SLogId s_logId("common");

// Shared by all queues; null until queue_alloctor_init succeeds and again after uninit.
std::atomic<SLAB*> g_queueSlab{nullptr};

// The counters are 16-bit; differences are read as signed 16-bit values.
int32_t Diff16(uint16_t add, uint16_t sub) {
  // The subtraction wraps modulo 65536, so the difference survives counter overflow: add = 2 and
  // sub = 65534 give 4.
  return static_cast<int16_t>(static_cast<uint16_t>(add - sub));
}
int32_t SizeOf(const QUEUE* q) { return Diff16(q->size_add, q->size_sub); }
int32_t CapacityOf(const QUEUE* q) { return Diff16(q->cap_add, q->cap_sub); }
int32_t LimitOf(const QUEUE* q) { return Diff16(q->limit_add, q->limit_sub); }
void SetLimit(QUEUE* q, int32_t limit) {
  q->limit_add = static_cast<uint16_t>(limit);
  q->limit_sub = 0;
}

// Largest difference a signed 16-bit value can show; one more would read as negative.
constexpr int32_t kMaxCount = 32767;

// A slip is a plain heap block, so without the slab (tests that never start
// the thread manager) a node comes straight from pal_malloc.
int32_t AllocNode(QUEUE_NODE** node) {
  void* p = nullptr;
  // Acquire pairs with the release store in queue_alloctor_init, so a thread that sees the pointer
  // also sees the finished slab.
  SLAB* slab = g_queueSlab.load(std::memory_order_acquire);
  int32_t ret = slab != nullptr ? mpool_get_slip_impl_new(slab, __FILE__, __LINE__, &p)
                                : pal_malloc(sizeof(QUEUE_NODE), &p);
  *node = static_cast<QUEUE_NODE*>(p);
  // Cleared because a recycled block may hold old contents, and the queue expects null data and
  // link.
  if (ret == 0) std::memset(p, 0, sizeof(QUEUE_NODE));
  return ret;
}

int32_t FreeNode(QUEUE_NODE* node) {
  // Chooses the release path by whether a slab exists now, not by where the node came from, which
  // relies on slips being plain heap blocks.
  SLAB* slab = g_queueSlab.load(std::memory_order_acquire);
  return slab != nullptr ? mpool_free_slip_impl_new(slab, node, __FILE__, __LINE__)
                         : pal_free(node);
}

// Holds the queue's mutex for a scope, so early returns unlock too. Copying is disabled because a
// copy would unlock a second time.
class QueueLock {
 public:
  explicit QueueLock(QUEUE* q) : q_(q) { pthread_mutex_lock(&q_->mutex); }
  ~QueueLock() { pthread_mutex_unlock(&q_->mutex); }
  QueueLock(const QueueLock&) = delete;
  QueueLock& operator=(const QueueLock&) = delete;

 private:
  QUEUE* q_;
};

// Adds one spare node right after the tail, where a push looks for spares.
int32_t AddSpareNode(QUEUE* q) {
  if (CapacityOf(q) >= kMaxCount) return QJ_ERR_NO_MEMORY;
  QUEUE_NODE* node = nullptr;
  int32_t ret = AllocNode(&node);
  if (ret != 0) return ret;
  // Linking the new node to the tail's successor first keeps the ring closed.
  node->next = q->tail->next;
  q->tail->next = node;
  ++q->cap_add;
  return 0;
}

// Frees spare nodes (those after the tail) until capacity is `target`.
int32_t FreeSpareNodes(QUEUE* q, int32_t target) {
  // The size test keeps the loop on spare nodes; with capacity equal to size, the tail's successor
  // is the head.
  while (CapacityOf(q) > target && CapacityOf(q) > SizeOf(q)) {
    QUEUE_NODE* spare = q->tail->next;
    q->tail->next = spare->next;
    int32_t ret = FreeNode(spare);
    if (ret != 0) return ret;
    ++q->cap_sub;
  }
  return 0;
}

// Fills the node after the tail and makes it the new tail. The queue changes only after a node is
// secured, so a failed push leaves the entries as they were.
int32_t PushLocked(QUEUE* q, void* data, bool may_alloc) {
  if (SizeOf(q) >= kMaxCount) return QJ_ERR_NO_MEMORY;
  QUEUE_NODE* node;
  if (SizeOf(q) < CapacityOf(q)) {
    node = q->tail->next;
  } else {
    if (!may_alloc) return QJ_ERR_NO_SPARE_NODE;
    int32_t ret = AddSpareNode(q);
    if (ret != 0) return ret;
    node = q->tail->next;
  }
  node->data = data;
  q->tail = node;
  ++q->size_add;
  return 0;
}

// The node after head carries no entry, so the oldest one is in the node behind it. Once its data
// is taken, that node becomes the new entry-less one.
int32_t PopLocked(QUEUE* q, void** data, bool may_free) {
  *data = nullptr;
  int32_t size = SizeOf(q);
  if (size <= 0) return 0;
  QUEUE_NODE* s = q->head->next;
  QUEUE_NODE* entry = s->next;
  *data = entry->data;
  entry->data = nullptr;
  int32_t ret = 0;
  int32_t limit = LimitOf(q);
  // With limit 2, capacity 3 and size 1, the pop frees a node and capacity falls to 2.
  if (may_free && (limit < size || limit < CapacityOf(q))) {
    q->head->next = entry;
    ret = FreeNode(s);
    ++q->cap_sub;
  } else {
    // Advancing head leaves the old head as the last spare node in the ring, so capacity stays the
    // same without any allocation.
    q->head = s;
  }
  ++q->size_sub;
  return ret;
}

int32_t HalfLimit(int32_t capacity) {
  int32_t half = capacity / 2;
  // Keeps the limit at 2 or more: capacity 10 gives 5, capacity 5 gives 2.
  return half < 3 ? 2 : half;
}
}  // namespace

int32_t queue_alloctor_init() {
  if (g_queueSlab.load() != nullptr) return 0;
  SLAB* slab = nullptr;
  int32_t ret = mpool_create_slab_impl_new(sizeof(QUEUE_NODE), 256, 0, &slab, __FILE__, __LINE__);
  if (ret != 0) return ret;
  g_queueSlab.store(slab, std::memory_order_release);
  return 0;
}

int32_t queue_alloctor_uninit() {
  SLAB* slab = g_queueSlab.exchange(nullptr);
  if (slab != nullptr) mpool_destory_slab(slab);
  return 0;
}

int32_t queue_init(QUEUE* queue, uint32_t limit) {
  std::memset(queue, 0, sizeof(QUEUE));
  pthread_mutex_init(&queue->mutex, nullptr);
  // Clamps to 2..32767, so 0 becomes 2 and 40000 becomes 32767.
  SetLimit(queue, limit < 3 ? 2 : static_cast<int32_t>(limit > kMaxCount ? kMaxCount : limit));
  QUEUE_NODE* a = nullptr;
  QUEUE_NODE* b = nullptr;
  int32_t ret = AllocNode(&a);
  if (ret == 0) ret = AllocNode(&b);
  if (ret != 0) {
    // Reached with a set when only the second allocation failed.
    if (a != nullptr) FreeNode(a);
    pthread_mutex_destroy(&queue->mutex);
    return ret;
  }
  // The two permanent nodes form the smallest ring. Neither counts towards capacity, which starts
  // at 0, so without reserved nodes the first push allocates.
  a->next = b;
  b->next = a;
  queue->head = a;
  queue->tail = b;
  return 0;
}

int32_t queue_uninit(QUEUE* queue) {
  int32_t ret = 0;
  {
    QueueLock lock(queue);
    if (queue->head != nullptr) {
      QUEUE_NODE* node = queue->head->next;
      // The head marks the end of the walk and is therefore freed last. A release error doesn't
      // stop the loop; the last one is returned.
      while (node != queue->head) {
        QUEUE_NODE* next = node->next;
        int32_t r = FreeNode(node);
        if (r != 0) ret = r;
        node = next;
      }
      int32_t r = FreeNode(queue->head);
      if (r != 0) ret = r;
      queue->head = queue->tail = nullptr;
    }
  }
  // Must follow the inner scope, since destroying a locked mutex is undefined.
  pthread_mutex_destroy(&queue->mutex);
  return ret;
}

int32_t queue_size(QUEUE* queue) {
  QueueLock lock(queue);
  return SizeOf(queue);
}

int32_t queue_push(QUEUE* queue, void* data) {
  QueueLock lock(queue);
  return PushLocked(queue, data, true);
}

int32_t queue_pop(QUEUE* queue, void** data) {
  int32_t ret;
  bool popped_null = false;
  {
    QueueLock lock(queue);
    // Read before the pop, to tell a stored null from an empty queue; both leave *data null.
    bool had_entry = SizeOf(queue) > 0;
    ret = PopLocked(queue, data, true);
    popped_null = had_entry && *data == nullptr;
    if (popped_null) {
      SLOG_ERROR(s_logId,
                 "queue_pop NULL queue:[%p] size_add:[%u] size_sub:[%u] size_val:[%d] cap_add:[%u] "
                 "cap_sub:[%u] cap_val:[%d]",
                 static_cast<void*>(queue), queue->size_add, queue->size_sub, SizeOf(queue),
                 queue->cap_add, queue->cap_sub, CapacityOf(queue));
    }
  }
  return ret;
}

int32_t queue_peek(QUEUE* queue, void** data) {
  QueueLock lock(queue);
  *data = SizeOf(queue) > 0 ? queue->head->next->next->data : nullptr;
  return 0;
}

int32_t queue_get_tail_ptr(QUEUE* queue, QUEUE_NODE** node) {
  *node = queue->tail;
  return 0;
}

int32_t queue_push_without_alloc(QUEUE* queue, void* data) {
  QueueLock lock(queue);
  return PushLocked(queue, data, false);
}

int32_t queue_pop_without_dealloc(QUEUE* queue, void** data) {
  QueueLock lock(queue);
  return PopLocked(queue, data, false);
}

int32_t queue_recycle(QUEUE* queue) {
  int32_t size = SizeOf(queue);
  int32_t limit = LimitOf(queue);
  // Spares up to the limit survive; with limit 4, size 6 and capacity 9, three nodes are freed.
  return FreeSpareNodes(queue, limit > size ? limit : size);
}

int32_t queue_reserved(QUEUE* queue, uint32_t count) {
  int32_t target = count < 3 ? 2 : static_cast<int32_t>(count > kMaxCount ? kMaxCount : count);
  while (CapacityOf(queue) < target) {
    int32_t ret = AddSpareNode(queue);
    if (ret != 0) return ret;
  }
  SetLimit(queue, target);
  return 0;
}

int32_t queue_check_full(QUEUE* queue) {
  QueueLock lock(queue);
  int32_t size = SizeOf(queue);
  int32_t capacity = CapacityOf(queue);
  // Busy means fewer than two spare nodes: at capacity 10 a size of 9 counts, 8 doesn't. Capacity
  // 0 counts as busy.
  if (capacity != 0 && size < capacity - 1) {
    queue->full_streak = 0;
    if (2 * size < capacity) {
      // The old value is tested, so the twelfth finding acts. queue_check_empty uses the same
      // counter, so findings from both add up. Only the limit drops here; nodes are freed by later
      // pops or a recycle.
      if (queue->empty_streak++ >= 11) {
        SetLimit(queue, HalfLimit(capacity));
        queue->empty_streak = 0;
      }
    } else {
      queue->empty_streak = 0;
    }
    return 0;
  }
  queue->empty_streak = 0;
  if (queue->full_streak++ < 11) return 0;
  // Capacity 10 grows to 15. At 0 or 1 the multiplication adds nothing, so the next two lines
  // raise the target to 2.
  int32_t target = capacity * 3 / 2;
  if (target <= capacity) target = capacity + 1;
  if (target < 3) target = 2;
  if (target > kMaxCount) target = kMaxCount;
  while (CapacityOf(queue) < target) {
    int32_t ret = AddSpareNode(queue);
    // Returning before the streak is reset lets the next busy finding retry at once.
    if (ret != 0) return ret;
  }
  SetLimit(queue, target);
  queue->full_streak = 0;
  return 0;
}

int32_t queue_check_empty(QUEUE* queue) {
  QueueLock lock(queue);
  int32_t size = SizeOf(queue);
  int32_t capacity = CapacityOf(queue);
  if (2 * size >= capacity) {
    queue->empty_streak = 0;
    return 0;
  }
  // The first eleven findings only count. On the twelfth, capacity 20 with size 3 gets limit 10
  // and loses ten spare nodes.
  if (queue->empty_streak++ < 11) return 0;
  int32_t limit = HalfLimit(capacity);
  SetLimit(queue, limit);
  queue->empty_streak = 0;
  return FreeSpareNodes(queue, limit > size ? limit : size);
}
