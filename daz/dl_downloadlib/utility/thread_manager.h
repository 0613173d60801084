// Engine threads and message passing.
//
// Every engine thread has a record in one process-wide table of at most 10
// records. A thread with its own loop owns a libuv loop and a wake-up handle
// (an async handle on that loop). Each record has one incoming queue per
// possible sender (queue j holds what the thread with index j posted), so
// every queue has exactly one producer and one consumer, a pending table of
// request ids, and slots for the thread's timer set, file-system table and
// task memory manager.
//
// Work crosses threads only as TAG_MSG messages: post_message queues a
// message for the destination and wakes it; the destination pops it and runs
// its handler on its own stack. Messages from one sender to one destination
// arrive in the order they were posted. A requester enters a request's id in
// its own pending table before posting; cancelling is taking the id out early,
// so an answer whose id is gone (pop_msg_info_from_thread gives 120000) is
// recognised as cancelled.
//
// Lifecycle: qj_thread_manager_init; qj_create_thread (returns once the new
// thread's init function has run; an init function may create further
// threads); qj_stop_thread (returns once the thread has quit);
// qj_thread_manager_uninit. Records stay in the table, and indexes are never
// reused, until qj_thread_manager_uninit. Threads the engine did not start
// reserve a record with qj_precreate_thread(false, ...) and register into it.
//
// Unless stated otherwise a call acts on the calling thread's record and is
// made on that thread only. A call made on a thread that has no record
// refuses with 111041 or returns an empty value.
#pragma once

#include <pthread.h>
#include <uv.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>

#include "utility/pal_msg.h"
#include "utility/pal_queue.h"

class QJTimer;
class TaskDataMemroy;
struct TAG_FILE_SYSTEM;

constexpr int32_t kMaxEngineThreads = 10;

typedef void (*qj_thread_func)(void* arg);

// A wake-up handle: an async handle with room for the callback it runs on its
// loop's thread when signalled.
typedef void (*notice_callback)(void* arg);

struct TAG_THREAD {
  std::atomic<pthread_t> thread_id{0};  // 0 until the thread registers
  int32_t index = 0;
  QUEUE* queues[kMaxEngineThreads] = {};  // queue j: messages posted by thread j
  uint32_t cursor = 0;                    // sender index the next pop serves first
  uint32_t run_length = 0;                // messages taken in a row from the sender at the cursor
  uint64_t last_msg_id = 0;
  std::map<uint64_t, void*>* pending = nullptr;  // exists while the thread runs
  bool own_loop = false;
  uv_loop_t* loop = nullptr;
  uv_async_t* wait_fd = nullptr;    // the handle the thread waits on
  uv_async_t* notice_fd = nullptr;  // the same handle, as other threads signal it
  // Guards notice_fd against a signal racing with the thread closing it,
  // and inbox_closed against a post racing with the thread's last drain.
  std::mutex notice_lock;
  // Set by qj_close_inbox_and_drain: other threads' posts are refused from
  // then on, as to a quit thread.
  bool inbox_closed = false;
  std::atomic<bool> stop_requested{false};
  std::atomic<bool> quit{false};
  bool init_done = false;  // start handshake, under `mutex`
  QJTimer* timer = nullptr;
  TAG_FILE_SYSTEM* file_system = nullptr;
  TaskDataMemroy* task_memory = nullptr;
  pthread_mutex_t* mutex = nullptr;  // start and stop handshakes
  pthread_cond_t* cond = nullptr;
  qj_thread_func init_func = nullptr;
  void* init_arg = nullptr;
  qj_thread_func main_func = nullptr;
  void* main_arg = nullptr;
  void* user_data = nullptr;
};

// --- Thread table and lifecycle ---

// Prepares the node allocators and an empty table. Returns 0.
int32_t qj_thread_manager_init();

// Releases every record with its queues and handshake objects (and the loop
// of a record whose thread never ran), then the node allocators. Every
// started thread must have been stopped. Returns 0.
int32_t qj_thread_manager_uninit();

// Reserves the next record (index = number of records so far), with a loop and
// wake-up handle when `own_loop`. Returns 0 and the record, -1 when the loop
// or handle cannot be made, 111026 without memory, 111041 when the table is
// full. On failure nothing is reserved.
int32_t qj_precreate_thread(bool own_loop, TAG_THREAD** record);

// Binds the calling thread to the record unless it has a thread id already.
void qj_register_thread(TAG_THREAD* record);
void qj_unregister_thread(TAG_THREAD* record);

// Reserves a record and starts a system thread on it that runs init(init_arg)
// and then main(main_arg); `stack_size` 0 means 262144 bytes. Returns 0 once
// init has run, with the system thread id in *thread_id; otherwise the
// reservation error or the system's error code (no thread runs).
int32_t qj_create_thread(qj_thread_func init, void* init_arg, qj_thread_func main, void* main_arg,
                         bool own_loop, uint32_t stack_size, pthread_t* thread_id);

// Asks the thread to stop and returns after its main function returned (at
// once when it has quit already). Not to be called by the thread itself.
void qj_stop_thread(pthread_t thread_id);

// Whether a stop has been asked of the calling thread.
bool qj_need_stop_thread();

// Names the calling thread (the system keeps 15 characters).
void qj_set_thread_name(const char* name);

// The calling thread's record, or the record of a thread id; null when none.
TAG_THREAD* qj_get_thread_record();
TAG_THREAD* qj_find_thread(pthread_t thread_id);

// --- Messages ---

// Next message id of the calling thread: 10000 + index, then steps of 100.
uint64_t alloc_msg_id();

// Queues `msg` for the destination and wakes it. Returns 0; 111025 when the
// destination has quit or closed its inbox (logged; the message is not
// queued and stays with the caller); 111026 when no queue node can be had;
// 111041 when either thread has no record or msg is null.
[[nodiscard]] int32_t post_message(pthread_t dest, TAG_MSG* msg);

// Next message of the calling thread, or null. Serves the senders in turn,
// switching after 20 messages in a row from one sender. Returns 0.
int32_t pop_message(TAG_MSG** msg);

// Up to `capacity` (at least 1) messages of the calling thread into `msgs`,
// bounded per sender (20 from the first sender visited, then half of what the
// previous visit left unused plus 20). Returns the count taken.
uint32_t pop_message_batch(TAG_MSG** msgs, uint32_t capacity);

// Messages queued for the calling thread, over all its senders.
uint32_t message_queue_deep();

// Enters or replaces `id` in the calling thread's pending table. Returns 0,
// or 111041 / 111026 when the thread has no table or no memory.
int32_t push_msg_info_to_thread(uint64_t id, void* info);

// Takes `id` out of the pending table into *info. Returns 0, or 120000 with
// *info null when the id is not pending.
int32_t pop_msg_info_from_thread(uint64_t id, void** info);

// --- Loop and wake-up primitives ---

// A new libuv loop in *loop: 0, or -1 (nothing allocated).
int32_t create_waitable_container(uv_loop_t** loop);

// Stops, closes and frees the loop. Handles still open on it are closed
// first. Returns 0.
int32_t destroy_waitable_container(uv_loop_t* loop);

// Runs the loop once: blocking until something happens when `wait` is set,
// else without blocking. Adds the monotonic nanoseconds spent to *idle_ns when
// given. Returns non-zero while the loop has active handles or requests.
int32_t wait_for_notice(uv_loop_t* loop, uint32_t wait, uint64_t* idle_ns);

// Allocates a wake-up handle (both outputs receive it) that runs
// callback(arg) when signalled (no callback: it only wakes the loop).
// Returns 0 or -1 without memory.
int32_t create_notice_handle(uv_async_t** handle, uv_async_t** handle2, notice_callback callback,
                             void* arg);

// Attaches the handle to the loop. Returns the libuv result.
int32_t add_notice_handle(uv_loop_t* loop, uv_async_t* handle);

// Closes the handle; its memory is freed when the close completes. Returns 0.
int32_t del_notice_handle(uv_loop_t* loop, uv_async_t* handle);

// Signals the handle from any thread; several signals before the loop runs
// wake it once. Returns 0.
int32_t notice(uv_async_t* handle);

// The wake-up is consumed by running the loop and the handle is released by
// del_notice_handle, so these do nothing.
int32_t destroy_notice_handle(uv_async_t* handle);
int32_t reset_notice(uv_async_t* handle);

// Marks the calling thread, while the object lives, as running its queued
// messages outside its loop: it pops its queues again before it waits, so a
// message it posts to itself meanwhile needs no wake-up (a write to its own
// wake-up handle, and a pass of its loop that finds nothing else). A loop
// run in between (wait_for_notice) signals such posts as usual.
class QueuedMessageRun {
 public:
  QueuedMessageRun();
  ~QueuedMessageRun();
  QueuedMessageRun(const QueuedMessageRun&) = delete;
  QueuedMessageRun& operator=(const QueuedMessageRun&) = delete;

 private:
  bool m_outer;
};

// --- Standard worker loop ---

// The main loop of a worker thread with its own loop: until a stop is asked,
// wait in the loop (adding the waiting time to *idle_ns when given), then run
// every queued message with its stopping field set to whether a stop has
// been asked. Then close the wake-up handle and drain: run the loop without
// blocking and every queued message with stopping = 1 until neither has
// anything left.
void qj_standard_thread_poll(uint64_t* idle_ns);

// For a thread that takes no message once its standard loop has returned
// (a network reactor, whose sockets' owners may still post it a close while
// it stops): refuses other threads' posts from now on, then runs what came
// before, with its loop, until neither has anything left, so that no
// message stays queued for a thread that no longer reads its queues. On the
// thread itself, after qj_standard_thread_poll.
void qj_close_inbox_and_drain();

// --- Per-thread accessors ---

uv_loop_t* get_wait_container();
uv_async_t* get_wait_fd();
// The wake-up handle of the given thread (any thread may ask), or null.
uv_async_t* get_notice_fd(pthread_t thread_id);
void qj_set_thread_file_system(TAG_FILE_SYSTEM* file_system);
TAG_FILE_SYSTEM* qj_get_thread_file_system();
void** get_thread_user_data_ptr();
void* get_thread_user_data();
