#include "file_system/guarded_copy.h"

#include <pthread.h>
#include <setjmp.h>
#include <signal.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

// One copy in progress: where it stores, on which thread, and where a fault
// there jumps to.
struct Guard {
  sigjmp_buf jump;
  const char* lo = nullptr;
  const char* hi = nullptr;
  pthread_t thread;
};

// The copies in progress. A slot is taken with a compare-and-swap and read
// by the handler; no lock, so the handler may run at any point.
std::atomic<Guard*> g_guards[kGuardedCopiesAtOnce];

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
    for (auto& slot : g_guards) {
      Guard* g = slot.load(std::memory_order_acquire);
      if (g != nullptr && pthread_equal(g->thread, self) && at >= g->lo && at < g->hi) {
        siglongjmp(g->jump, 1);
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

int TakeSlot(Guard* g) {
  for (unsigned i = 0; i < kGuardedCopiesAtOnce; ++i) {
    Guard* none = nullptr;
    if (g_guards[i].compare_exchange_strong(none, g, std::memory_order_acq_rel)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

}  // namespace

bool GuardedCopy(char* dst, const char* src, size_t n) {
  if (n == 0) return true;
  std::call_once(g_installed, Install);
  Guard g;
  g.lo = dst;
  g.hi = dst + n;
  g.thread = pthread_self();
  // Whether the copy ended in a fault; volatile as it is read after the
  // jump.
  volatile bool faulted = false;
  // The mask is not saved (that would cost a system call per copy): after a
  // jump out of the handler, SIGBUS is unblocked again below.
  if (sigsetjmp(g.jump, 0) != 0) {
    faulted = true;
  }
  const int slot = faulted ? -1 : TakeSlot(&g);
  if (!faulted) {
    if (slot < 0) return false;
    std::memcpy(dst, src, n);
    g_guards[slot].store(nullptr, std::memory_order_release);
    return true;
  }
  // Here after the jump: take the guard out (its slot is the one holding
  // it) and let later faults of this thread through again.
  for (auto& s : g_guards) {
    Guard* mine = &g;
    s.compare_exchange_strong(mine, nullptr, std::memory_order_acq_rel);
  }
  sigset_t bus;
  sigemptyset(&bus);
  sigaddset(&bus, SIGBUS);
  pthread_sigmask(SIG_UNBLOCK, &bus, nullptr);
  return false;
}
