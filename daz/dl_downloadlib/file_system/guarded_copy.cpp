#include "file_system/guarded_copy.h"

#include <pthread.h>
#include <setjmp.h>
#include <signal.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

// One copy in progress: on which thread (0 while the place is free), where
// it stores and where a fault there jumps to. Only the owning thread writes
// or reads the place's other fields (the handler runs on the thread that
// faulted), so the owner alone needs to be atomic.
struct Guard {
  std::atomic<pthread_t> owner{0};
  sigjmp_buf jump;
  const char* lo = nullptr;
  const char* hi = nullptr;
};

// The places of the copies in progress, taken with a compare-and-swap of
// the owner; no lock, so the handler may run at any point.
Guard g_guards[kGuardedCopiesAtOnce];

struct sigaction g_previous;
std::once_flag g_installed;

// The action in place before ours, for a fault that is none of our copies'.
void PassOn(int sig, siginfo_t* info, void* context) {
  if ((g_previous.sa_flags & SA_SIGINFO) != 0) {
    if (g_previous.sa_sigaction != nullptr) g_previous.sa_sigaction(sig, info, context);
    return;
  }
  if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
    g_previous.sa_handler(sig);
    return;
  }
  // The default action: with it back in place, a fault strikes again as the
  // instruction runs again, and a signal that was sent is sent once more (it
  // is blocked until this handler returns). An ignored fault cannot be
  // ignored (the system would end the process anyway); an ignored sent
  // signal stays ignored.
  const bool sent = info == nullptr || info->si_code <= 0;
  if (g_previous.sa_handler == SIG_IGN && sent) return;
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  if (sent) raise(sig);
}

void OnBusError(int sig, siginfo_t* info, void* context) {
  if (info != nullptr && info->si_code > 0) {
    const char* at = static_cast<const char*>(info->si_addr);
    const pthread_t self = pthread_self();
    for (Guard& g : g_guards) {
      if (pthread_equal(g.owner.load(std::memory_order_acquire), self) && at >= g.lo && at < g.hi) {
        siglongjmp(g.jump, 1);
      }
    }
  }
  PassOn(sig, info, context);
}

void Install() {
  struct sigaction action {};
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, &g_previous);
}

// A free place, now the calling thread's; null when every place is taken.
Guard* TakePlace() {
  const pthread_t self = pthread_self();
  for (Guard& g : g_guards) {
    pthread_t none = 0;
    if (g.owner.compare_exchange_strong(none, self, std::memory_order_acq_rel)) return &g;
  }
  return nullptr;
}

}  // namespace

bool GuardedCopy(char* dst, const char* src, size_t n) {
  if (n == 0) return true;
  std::call_once(g_installed, Install);
  Guard* g = TakePlace();
  if (g == nullptr) return false;
  g->lo = dst;
  g->hi = dst + n;
  // The mask is not saved (that would cost a system call per copy): after a
  // jump out of the handler, SIGBUS is unblocked again below.
  if (sigsetjmp(g->jump, 0) == 0) {
    std::memcpy(dst, src, n);
    g->owner.store(0, std::memory_order_release);
    return true;
  }
  // Here after the jump: the place is given back and later faults of this
  // thread get through again.
  g->owner.store(0, std::memory_order_release);
  sigset_t bus;
  sigemptyset(&bus);
  sigaddset(&bus, SIGBUS);
  pthread_sigmask(SIG_UNBLOCK, &bus, nullptr);
  return false;
}
