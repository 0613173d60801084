/*
 * Measures how late the thread runs its events and turns that into the data-pipe cap. The timer
 * tick posts a probe, the probe calls OnCheck, and OnCheck feeds the wait to ApplyDelay and stores
 * the result in GlobalInfo. m_probePostTick links the two halves: it is nonzero exactly while a
 * probe is under way, which keeps probes to one at a time.
 */
#include "utility/asyn_handle_check.h"

#include "utility/global_info.h"
#include "utility/pal_time.h"
#include "utility/pal_timer.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"
#include "utility/thread_manager.h"

namespace {
SLogId g_log("AsynHandleCheck");

constexpr uint32_t kBusyQueue = 99;
constexpr uint64_t kActivateDelay = 379;
constexpr uint32_t kActivateQueue = 20000;
constexpr uint64_t kCalmDelay = 149;
constexpr uint32_t kCalmQueue = 17999;

class AsynHandleOnceCheck : public IAsynEvent {
 public:
  explicit AsynHandleOnceCheck(AsynHandleCheck* owner) : m_owner(owner) {}
  void do_execute() override { m_owner->OnCheck(); }

 private:
  AsynHandleCheck* m_owner;
};
}  // namespace

// The timer and a queued probe both hold a raw pointer to this object, so both are dealt with
// before it goes.
AsynHandleCheck::~AsynHandleCheck() {
  Pause();
  m_events.Clear();
}

void AsynHandleCheck::Start() {
  if (m_timerId != 0) return;
  if (QJTimer* timers = qj_get_thread_timer())
    m_timerId = timers->StartTimer(kIntervalMs, true, OnTimer, this, nullptr);
}

void AsynHandleCheck::Pause() {
  if (m_timerId == 0) return;
  if (QJTimer* timers = qj_get_thread_timer()) timers->CancelTimer(m_timerId);
  m_timerId = 0;
}

void AsynHandleCheck::OnTimer(uint64_t, void* user1, void*) {
  static_cast<AsynHandleCheck*>(user1)->DoAsynHandleCheck();
}

void AsynHandleCheck::DoAsynHandleCheck() {
  if (m_probePostTick != 0) return;
  const GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance();
  const int32_t cap = info != nullptr ? info->inner_force_pipe_limit : -1;
  if (message_queue_deep() > kBusyQueue || cap != -1) {
    m_probePostTick = static_cast<uint64_t>(pal_current_tick_ms());
    // 0 stands for no probe, so a clock reading of 0 is stored as 1.
    if (m_probePostTick == 0) m_probePostTick = 1;
    m_events.BindEvent(new AsynHandleOnceCheck(this));
  } else {
    // A quiet tick forgets old delays, so they cannot weigh on the next busy spell.
    m_history.clear();
  }
}

void AsynHandleCheck::OnCheck() {
  const uint64_t now = static_cast<uint64_t>(pal_current_tick_ms());
  const uint64_t d = now > m_probePostTick ? now - m_probePostTick : 0;
  m_probePostTick = 0;
  GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance();
  if (info == nullptr) return;
  info->inner_force_pipe_limit =
      ApplyDelay(d, info->data_pipe_count, message_queue_deep(), info->inner_force_pipe_limit);
}

int32_t AsynHandleCheck::CapFor(int32_t pipeCount) {
  // 126 pipes give 100, 127 give 101 and 200 give 160.
  const int32_t cap = pipeCount < 127 ? 100 : pipeCount * 80 / 100;
  return cap < 0 ? -1 : cap;
}

uint64_t AsynHandleCheck::AverageDelay() const {
  if (m_history.empty()) return 0;
  if (m_history.size() == 1) return m_history.front();
  // The entries are running sums, so the ends suffice: 10, 30, 60, 100, 150 gives (150 - 10) / 4 =
  // 35. The oldest entry serves only as the base.
  return (m_history.back() - m_history.front()) / (m_history.size() - 1);
}

int32_t AsynHandleCheck::ApplyDelay(uint64_t d, int32_t pipes, uint32_t queue, int32_t cap) {
  m_history.push_back((m_history.empty() ? 0 : m_history.back()) + d);
  while (m_history.size() > kHistory) m_history.pop_front();
  const uint64_t a = AverageDelay();
  if (cap == -1) {
    // Setting a first cap looks at this delay and the queue, not at the average.
    if (d <= kActivateDelay && queue <= kActivateQueue) return cap;
    const int32_t next = CapFor(pipes);
    SLOG_INFO(g_log, "inner force pipe limit activate: %d", next);
    return next;
  }
  // The pipes have not yet fallen below the cap, so it gets time to work: 200 pipes under a cap of
  // 100 keep 100 instead of being given 160.
  if (pipes >= cap && a > kCalmDelay) return cap;
  if (d > kCalmDelay || a > kCalmDelay || queue > kCalmQueue) {
    // The band between the calm and the activating thresholds changes nothing, which stops the cap
    // from flapping.
    if (d <= kActivateDelay && a <= kActivateDelay && queue <= kActivateQueue) return cap;
    const int32_t next = CapFor(pipes);
    SLOG_INFO(g_log, "inner force pipe aggravate limit: %d", next);
    return next;
  }
  SLOG_INFO(g_log, "inner force pipe limit deactivate");
  return -1;
}
