#include "utility/pal_msg.h"

#include <atomic>
#include <cstring>

#include "utility/mempool.h"
#include "utility/qj_errno.h"

namespace {

// Only the owner thread touches the free list; other threads only compare
// themselves with the owner.
struct MsgPool {
  std::atomic<pthread_t> owner{0};
  TAG_MSG* items[kMsgPoolMax];
  uint32_t count = 0;
};

MsgPool g_pool;

bool CallerOwnsPool() {
  pthread_t owner = g_pool.owner.load(std::memory_order_acquire);
  return owner != 0 && pthread_equal(owner, pthread_self());
}

TAG_MSG* NewRecord() {
  void* p = nullptr;
  if (pal_malloc(sizeof(TAG_MSG), &p) != 0) return nullptr;
  return static_cast<TAG_MSG*>(p);
}

void ReleaseAll() {
  while (g_pool.count > 0) pal_free(g_pool.items[--g_pool.count]);
}

}  // namespace

TAG_MSG* pal_msg_alloc() {
  TAG_MSG* msg = nullptr;
  if (CallerOwnsPool()) {
    if (alloc_msg_from_pool(&msg) != 0) return nullptr;
  } else {
    msg = NewRecord();
    if (msg == nullptr) return nullptr;
  }
  pal_init_message(msg);
  return msg;
}

void pal_msg_free(TAG_MSG* msg) {
  if (msg == nullptr) return;
  if (CallerOwnsPool()) {
    free_msg_to_pool(msg);
  } else {
    pal_free(msg);
  }
}

void pal_init_message(TAG_MSG* msg) { std::memset(msg, 0, sizeof(TAG_MSG)); }

int32_t qj_init_thread_msg_pool(uint32_t count) {
  ReleaseAll();
  g_pool.owner.store(pthread_self(), std::memory_order_release);
  for (uint32_t i = 0; i < count && i < kMsgPoolMax; ++i) {
    TAG_MSG* msg = NewRecord();
    if (msg == nullptr) {
      ReleaseAll();
      g_pool.owner.store(0, std::memory_order_release);
      return QJ_ERR_NO_MEMORY;
    }
    g_pool.items[g_pool.count++] = msg;
  }
  return 0;
}

void qj_uninit_thread_msg_pool() {
  ReleaseAll();
  g_pool.owner.store(0, std::memory_order_release);
}

int32_t alloc_msg_from_pool(TAG_MSG** msg) {
  if (g_pool.count > 0) {
    *msg = g_pool.items[--g_pool.count];
    return 0;
  }
  *msg = NewRecord();
  return *msg != nullptr ? 0 : QJ_ERR_NO_MEMORY;
}

void free_msg_to_pool(TAG_MSG* msg) {
  if (g_pool.count < kMsgPoolMax) {
    g_pool.items[g_pool.count++] = msg;
  } else {
    pal_free(msg);
  }
}

uint32_t pal_msg_pool_count() { return g_pool.count; }
