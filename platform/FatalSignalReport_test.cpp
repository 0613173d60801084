// The report of a crash that every test program writes
// (platform/testing/FatalSignalReport.cpp): a program that dies of a fatal
// signal names the test and writes its frames, then dies of the signal as
// before. Under a sanitizer the sanitizer's own report stands for it.
#include <gtest/gtest.h>

#include <csignal>

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// A store through a null pointer (the undefined-behaviour checker would
// report it before it happens: it is left out here).
[[gnu::noinline, gnu::no_sanitize("undefined")]] void crash() {
  volatile int* nowhere = nullptr;
  *nowhere = 1;
}

TEST(FatalSignalReportTest, ACrashNamesTheTestAndWritesItsFrames) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  if (kSanitized) {
    // The sanitizer ends the program with its own exit status.
    EXPECT_EXIT(
        crash(), [](int) { return true; }, "Sanitizer: SEGV");
    return;
  }
  EXPECT_EXIT(crash(), testing::KilledBySignal(SIGSEGV),
              "\\*\\*\\* Fatal signal 11 \\(Segmentation fault\\) in thread [0-9]+, test "
              "FatalSignalReportTest\\.ACrashNamesTheTestAndWritesItsFrames; its stack:\n"
              "  #0 0x[0-9a-f]+ [^ ]*jv_platform_test\\+0x[0-9a-f]+ .*\n"
              "(.*\n)*\\*\\*\\* End of the stack");
}

}  // namespace
