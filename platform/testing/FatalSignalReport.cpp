// Linked into every test program: on a fatal signal (a crash, an abort) the
// program writes the test that ran, the signal and the crashing thread's
// stack to its standard error before it dies of the signal as before, so
// that a crash seen once in a loaded CI run tells its cause. Each frame is
// written as its module and the offset in it ("#3 0x... /path/prog+0x1a2b
// (symbol)"); scripts/test-summary.py turns those into functions, files and
// lines (addr2line) in the summary of a failed test.
//
// Under a sanitizer the sanitizer's own handler writes a symbolised stack
// already, and this one stays out of its way.
#include <dlfcn.h>
#include <execinfo.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define JV_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define JV_SANITIZED 1
#endif
#endif

namespace {

#ifndef JV_SANITIZED

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

void writeAll(const char* text, size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(STDERR_FILENO, text, length);
    if (n <= 0) return;
    text += n;
    length -= static_cast<size_t>(n);
  }
}

void writeText(const char* text) { writeAll(text, std::strlen(text)); }

// Set once the program has begun to exit, before GoogleTest's own objects
// are destroyed: a crash after that (in a static destructor, a library's
// finaliser, a thread still at work) must not ask GoogleTest for its test,
// whose lock is gone by then (it would end in GoogleTest's own failure,
// without a stack).
volatile sig_atomic_t g_exiting = 0;

void report(int signal) {
  char line[1024];
  const testing::TestInfo* test =
      g_exiting == 0 ? testing::UnitTest::GetInstance()->current_test_info() : nullptr;
  std::snprintf(line, sizeof line,
                "\n*** Fatal signal %d (%s) in thread %ld, test %s.%s; its stack:\n", signal,
                strsignal(signal), static_cast<long>(::syscall(SYS_gettid)),
                test != nullptr ? test->test_suite_name() : "(none)",
                test != nullptr ? test->name() : "(none)");
  writeText(line);
  void* frames[64];
  const int count = backtrace(frames, 64);
  for (int i = 0; i < count; ++i) {
    Dl_info info{};
    const auto address = reinterpret_cast<uintptr_t>(frames[i]);
    // A return address points behind its call: the call's line is the one
    // of the byte before it (the first frame is the signal's own).
    const uintptr_t lookup = i > 0 ? address - 1 : address;
    if (dladdr(reinterpret_cast<void*>(lookup), &info) != 0 && info.dli_fname != nullptr) {
      std::snprintf(
          line, sizeof line, "  #%d 0x%lx %s+0x%lx (%s)\n", i, static_cast<unsigned long>(address),
          info.dli_fname,
          static_cast<unsigned long>(lookup - reinterpret_cast<uintptr_t>(info.dli_fbase)),
          info.dli_sname != nullptr ? info.dli_sname : "?");
    } else {
      std::snprintf(line, sizeof line, "  #%d 0x%lx ?\n", i, static_cast<unsigned long>(address));
    }
    writeText(line);
  }
  writeText("*** End of the stack\n");
}

void onFatalSignal(int signal) {
  static volatile sig_atomic_t reporting = 0;
  // A second fatal signal while writing (another thread's, or one in the
  // report itself) only ends the process.
  if (reporting == 0) {
    reporting = 1;
    report(signal);
  }
  // Dies of the signal, as the program would have without this handler.
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  sigaction(signal, &plain, nullptr);
  raise(signal);
}

const bool installed = [] {
  // An own stack for the handler, so that a stack overflow is reported too.
  static char alternate[1 << 16];
  stack_t stack{};
  stack.ss_sp = alternate;
  stack.ss_size = sizeof alternate;
  sigaltstack(&stack, nullptr);
  // GoogleTest's instance is made first, so that the exit handler runs
  // before it is destroyed.
  testing::UnitTest::GetInstance();
  std::atexit([] { g_exiting = 1; });
  // backtrace loads its unwinder on first use: not inside the handler.
  void* warm[1];
  backtrace(warm, 1);
  for (int signal : kSignals) {
    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_ONSTACK | SA_NODEFER;
    sigaction(signal, &action, nullptr);
  }
  return true;
}();

#endif

}  // namespace
