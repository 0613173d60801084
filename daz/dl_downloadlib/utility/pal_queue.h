// QUEUE: a locked first-in-first-out queue of pointers with recycled nodes.
//
// The nodes form one circular chain: `head`, the node after it (which holds
// no entry), the entries from oldest to newest (`tail` holds the newest, or is
// the node after `head` when the queue is empty), then the spare nodes that a
// push fills before it allocates. Besides the two permanent nodes the queue
// keeps `capacity` further nodes; a pop frees one only while the queue holds
// more entries or nodes than its limit, so a queue at a steady depth does no
// allocation. All counters are 16-bit and wrap, so a queue holds at most 32767
// entries and 32767 extra nodes.
//
// Every call that changes entries takes the queue's mutex, so one thread may
// push while another pops. queue_recycle, queue_reserved and
// queue_get_tail_ptr do not lock and are for the queue's single user.
//
// Nodes come from the process-wide queue slab (queue_alloctor_init).
#pragma once

#include <pthread.h>

#include <cstdint>

struct QUEUE_NODE {
  void* data;
  QUEUE_NODE* next;
};

struct QUEUE {
  QUEUE_NODE* head;
  QUEUE_NODE* tail;
  uint16_t size_add;   // entries pushed; size = (int16_t)(size_add - size_sub)
  uint16_t size_sub;   // entries popped
  uint16_t cap_add;    // extra nodes allocated; capacity = (int16_t)(cap_add - cap_sub)
  uint16_t cap_sub;    // extra nodes freed
  uint16_t limit_add;  // limit = (int16_t)(limit_add - limit_sub): nodes kept for reuse
  uint16_t limit_sub;
  uint16_t empty_streak;  // consecutive low-use findings of the capacity checks
  uint16_t full_streak;   // consecutive busy findings of queue_check_full
  pthread_mutex_t mutex;
};

// Creates, destroys the process-wide queue node slab. init returns 0 when the
// slab exists already or was created; uninit always returns 0.
int32_t queue_alloctor_init();
int32_t queue_alloctor_uninit();

// Sets up an empty queue whose limit is `limit`, or 2 when below 3. Returns 0
// or the allocation error.
int32_t queue_init(QUEUE* queue, uint32_t limit);

// Frees every node and destroys the mutex. Entries still queued are not
// touched: the caller owns what they point at.
int32_t queue_uninit(QUEUE* queue);

int32_t queue_size(QUEUE* queue);

// Appends `data`, reusing a spare node when there is one. Returns 0 or the
// allocation error (the queue is then unchanged).
int32_t queue_push(QUEUE* queue, void* data);

// Takes the oldest entry into *data, or null when the queue is empty.
// Returns 0 or the release error. A null entry is logged, not refused.
int32_t queue_pop(QUEUE* queue, void** data);

// The oldest entry, or null, without removing it. Returns 0.
int32_t queue_peek(QUEUE* queue, void** data);

// The tail node itself (its `data` is the newest entry). Not locked.
int32_t queue_get_tail_ptr(QUEUE* queue, QUEUE_NODE** node);

// Pushes only into a spare node; 111033 when there is none.
int32_t queue_push_without_alloc(QUEUE* queue, void* data);

// As queue_pop, but always keeps the emptied node and never logs.
int32_t queue_pop_without_dealloc(QUEUE* queue, void** data);

// Frees spare nodes until capacity is the larger of limit and size. Not locked.
int32_t queue_recycle(QUEUE* queue);

// Allocates nodes until capacity reaches `count` (2 when below 3) and makes
// that the limit. Not locked.
int32_t queue_reserved(QUEUE* queue, uint32_t count);

// Capacity adaptation, meant to be called by a producer that finds the queue
// busy: after twelve consecutive busy findings the capacity grows by half;
// after twelve consecutive findings of less than half use the limit halves.
int32_t queue_check_full(QUEUE* queue);

// After twelve consecutive findings of less than half use, halves the limit
// and frees spare nodes down to it.
int32_t queue_check_empty(QUEUE* queue);
