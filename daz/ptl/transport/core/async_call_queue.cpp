#include "ptl/transport/core/async_call_queue.h"

namespace PTL {

void AsynCallQueue::PushToQueue(AsynCallItem* item) {
  item->next = nullptr;
  if (m_head == nullptr) {
    m_head = m_tail = item;
    uv_idle_start(&m_idle, &AsynCallQueue::OnIdle);
    return;
  }
  m_tail->next = item;
  m_tail = item;
}

void AsynCallQueue::OnCallback() {
  uv_idle_stop(&m_idle);
  AsynCallItem* item = m_head;
  m_head = m_tail = nullptr;
  while (item != nullptr) {
    item->call(item);
    AsynCallItem* next = item->next;
    item->release(item);
    item = next;
  }
}

}  // namespace PTL
