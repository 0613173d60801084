#include "Corvekit/framework/ev_timer_set.h"

namespace corvekit {

bool Timer::init(struct ev_loop* loop, ITimerHandler* handler) {
  m_loop = loop;
  m_handler = handler;
  return true;
}

bool Timer::start(unsigned id, double after, double repeat) {
  if (m_loop == nullptr) return false;
  Entry*& e = m_timers[id];
  if (e == nullptr) {
    e = new Entry{};
    e->owner = this;
    e->id = id;
    ev_init(&e->watcher, &Timer::on_fire);
    e->watcher.data = e;
  } else {
    ev_timer_stop(m_loop, &e->watcher);
  }
  ev_timer_set(&e->watcher, after, repeat);
  ev_timer_start(m_loop, &e->watcher);
  return true;
}

bool Timer::stop(unsigned id) {
  auto it = m_timers.find(id);
  if (it == m_timers.end()) return false;
  ev_timer_stop(m_loop, &it->second->watcher);
  delete it->second;
  m_timers.erase(it);
  return true;
}

void Timer::uninit() {
  m_handler = nullptr;
  for (auto& [id, e] : m_timers) {
    ev_timer_stop(m_loop, &e->watcher);
    delete e;
  }
  m_timers.clear();
}

void Timer::on_fire(struct ev_loop*, ev_timer* w, int) {
  auto* e = static_cast<Entry*>(w->data);
  Timer* self = e->owner;
  // A one-shot timer stays known until stopped, as a repeating one does.
  if (self->m_handler != nullptr) self->m_handler->on_timer(e->id);
}

}  // namespace corvekit
