/*
 * Closures posted from other threads pile up in a mutex-guarded linked list, and the post that
 * finds the list empty signals a uv_async_t. The loop then calls back into HandleMsg, which takes
 * the whole list at once and runs it unlocked. Teardown goes through uv_close, with deletion left
 * to the close callback.
 */
#include "ptl/transport/core/thread_msger.h"

#include "ptl/transport/core/uv_handle_close.h"

namespace PTL {

struct ThreadMsgerDestroy {
  static void Destroy(ThreadMsger* m) { delete m; }
};

bool MsgQueue::Enqueue(MsgElem* elem) {
  elem->next = nullptr;
  std::lock_guard<std::mutex> lock(m_mutex);
  bool wasEmpty = m_tail == nullptr;
  if (wasEmpty) {
    m_head = elem;
  } else {
    m_tail->next = elem;
  }
  m_tail = elem;
  return wasEmpty;
}

MsgElem* MsgQueue::Drain() {
  std::lock_guard<std::mutex> lock(m_mutex);
  MsgElem* head = m_head;
  // Resetting both ends makes the next Enqueue report an empty queue, so a post made while this
  // batch runs sends a fresh wake-up.
  m_head = m_tail = nullptr;
  return head;
}

int ThreadMsger::Init(uv_loop_t* loop) {
  int rc = uv_async_init(loop, &m_async, &ThreadMsger::OnAsync);
  m_async.data = this;
  return rc;
}

int ThreadMsger::PostMsg(MsgElem* msg) {
  if (m_queue.Enqueue(msg)) return uv_async_send(&m_async);
  return 0;
}

void ThreadMsger::HandleMsg() {
  MsgElem* msg = m_queue.Drain();
  while (msg != nullptr) {
    msg->DoWork();
    MsgElem* next = msg->next;
    delete msg;
    msg = next;
  }
}

ThreadMsger::~ThreadMsger() {
  // Messages still queued when the loop goes are freed unrun.
  MsgElem* msg = m_queue.Drain();
  while (msg != nullptr) {
    MsgElem* next = msg->next;
    delete msg;
    msg = next;
  }
}

void ThreadMsger::Release() {
  if (--m_refCount > 0) return;
  uv_close(reinterpret_cast<uv_handle_t*>(&m_async),
           &UvHandleCloseHelper<ThreadMsger, ThreadMsgerDestroy>::OnClosed);
}

ThreadMsger* ThreadMsgerCreator::Create(uv_loop_t* loop, int& err) {
  ThreadMsger* m = new ThreadMsger();
  err = m->Init(loop);
  if (err != 0) {
    ThreadMsgerDestroy::Destroy(m);
    return nullptr;
  }
  return m;
}

}  // namespace PTL
