#include "ptl/transport/core/clock.h"

#include "ptl/transport/core/event_loop.h"
#include "ptl/transport/core/timer.h"

namespace PTL {

int Clock::Init(EventLoop* loop, uint32_t intervalMs) {
  m_loop = loop;
  m_interval = intervalMs;
  int err = 0;
  m_timer = loop->CreateTimer(&Clock::OnTick, reinterpret_cast<unsigned long>(this), err);
  return err;
}

Clock::iterator Clock::WatchTick(TickFn fn, unsigned long user) {
  if (m_count == 0 && m_timer != nullptr) m_timer->Start(m_interval, m_interval);
  ++m_count;
  return m_watchers.insert(m_watchers.end(), CallbackRecord{fn, user});
}

void Clock::StopWatch(const iterator& it) {
  m_watchers.erase(it);
  --m_count;
  if (m_count == 0 && m_timer != nullptr) m_timer->Stop();
}

void Clock::Uninit() {
  if (m_timer != nullptr) m_timer->Release();
  m_timer = nullptr;
  m_interval = 0;
}

void Clock::OnTick(Timer* timer) {
  Clock* self = reinterpret_cast<Clock*>(timer->GetBindData());
  auto it = self->m_watchers.begin();
  while (it != self->m_watchers.end()) {
    auto next = std::next(it);
    it->fn(self, self->m_loop->GetTickCount(), it->user);
    it = next;
  }
}

}  // namespace PTL
