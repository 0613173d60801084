// TAG_MSG, the record in which work crosses engine threads, and the message
// pool.
//
// A requester fills a message (id from alloc_msg_id, a handler, the request
// record in `param`, its own thread in `sender`, its completion callback and
// user data) and posts it to another engine thread (post_message in
// thread_manager.h). That thread's loop runs `handler` with the message; the
// answer travels back the same way and the requester's callback runs on the
// requesting thread.
//
// The pool is a free list of up to 50 records owned by one thread (eng_main).
// Only the owner uses it; every other thread allocates and frees records
// directly, so pal_msg_alloc and pal_msg_free may be called from any thread.
#pragma once

#include <pthread.h>

#include <cstdint>

struct TAG_MSG;

// Runs on the receiving thread; from then on the handler owns the message.
typedef void (*MSG_HANDLER)(TAG_MSG* msg);

// A requester's completion: (code, user data, request record as result).
typedef void (*MSG_CALLBACK)(int32_t code, void* user_data, const void* result);

struct TAG_MSG {
  uint64_t id;          // from alloc_msg_id on the sending thread
  uint32_t type;        // kind chosen by the sender; not read by the thread manager
  MSG_HANDLER handler;  // run by the receiving thread
  void* param;          // the operation's request record
  pthread_t sender;     // the thread that must receive the answer
  MSG_CALLBACK callback;
  void* user_data;     // handed back as the callback's second argument
  uint32_t stopping;   // set by the receiving loop just before the handler: 1 while it stops
  uint32_t cancelled;  // 1 once the requester cancelled the request
  int32_t result;      // outcome word for the requester: an engine code or 0
  int32_t status;      // second outcome word, the operation's own value
};

// Size of the pool's free list.
constexpr uint32_t kMsgPoolMax = 50;

// A zeroed message: from the pool on its owner thread when the pool is not
// empty, else newly allocated. Null when memory is exhausted.
TAG_MSG* pal_msg_alloc();

// On the owner thread, while the pool holds fewer than 50: back to the pool;
// otherwise released. Null is ignored.
void pal_msg_free(TAG_MSG* msg);

// Zeroes a message record (for messages embedded in other objects).
void pal_init_message(TAG_MSG* msg);

// Makes the calling thread the pool's owner and preallocates `count`
// records. Returns 0, or 111026 with the pool empty and ownerless.
int32_t qj_init_thread_msg_pool(uint32_t count);

// Frees every pooled record and clears the owner.
void qj_uninit_thread_msg_pool();

// pal_msg_alloc / pal_msg_free without the owner check and without zeroing:
// for the owner thread only.
int32_t alloc_msg_from_pool(TAG_MSG** msg);
void free_msg_to_pool(TAG_MSG* msg);

// Records currently in the pool's free list.
uint32_t pal_msg_pool_count();
