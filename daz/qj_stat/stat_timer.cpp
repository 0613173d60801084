#include "qj_stat/stat_timer.h"

bool StatTimer::InitTimer() {
  if (m_loop == nullptr || m_inited) return m_inited;
  if (uv_timer_init(m_loop, &m_timer) != 0) return false;
  m_timer.data = this;
  m_inited = true;
  return true;
}

void StatTimer::StartTimer(uint64_t timeout_ms, uint64_t repeat_ms) {
  if (!m_inited || uv_is_active(reinterpret_cast<uv_handle_t*>(&m_timer))) return;
  uv_timer_start(&m_timer, &StatTimer::OnTimer, timeout_ms, repeat_ms);
}

void StatTimer::StopTimer() {
  if (m_inited && uv_is_active(reinterpret_cast<uv_handle_t*>(&m_timer))) uv_timer_stop(&m_timer);
}

void StatTimer::RestartTimer() {
  if (m_inited) uv_timer_again(&m_timer);
}

void StatTimer::UninitTimer() {
  if (!m_inited) {
    delete this;  // no handle to close: nothing will call back
    return;
  }
  StopTimer();
  auto* handle = reinterpret_cast<uv_handle_t*>(&m_timer);
  if (!uv_is_closing(handle)) uv_close(handle, &StatTimer::OnClosed);
  m_loop = nullptr;
}

void StatTimer::OnTimer(uv_timer_t* handle) {
  auto* self = static_cast<StatTimer*>(handle->data);
  if (self->m_listener != nullptr) self->m_listener->OnStatTimerCallBack(self, self->m_id);
}

void StatTimer::OnClosed(uv_handle_t* handle) { delete static_cast<StatTimer*>(handle->data); }
