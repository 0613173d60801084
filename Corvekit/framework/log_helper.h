// The framework build's own log files for the daz layer: plain text lines,
// "daz_YYYY-MM-DD hh-mm-ss.log" in one folder, replaced at 30 MiB and at
// most ten files per object (the oldest it opened is deleted first).
//
// Lines are written only while a file is open, i.e. between init() and
// uinit(); before the first init() nothing is written and no file is made.
// Any thread may log: writing a line and replacing the file happen under one
// lock, so no thread writes through a handle another has just closed.
#pragma once

#include <sys/time.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include <pthread.h>

namespace corvekit {

class LogHelper {
 public:
  static constexpr uint64_t kMaxFileSize = 31457280;  // 30 MiB
  static constexpr uint32_t kMaxFileCount = 10;
  // A line holds at most this many characters before its line feed.
  static constexpr int kMaxLineLength = 65525;
  // Answer of recreateLogFile when no new file was opened.
  static constexpr int kRecreateFailed = -33;

  using Clock = std::function<timeval()>;

  LogHelper();
  ~LogHelper();
  LogHelper(const LogHelper&) = delete;
  LogHelper& operator=(const LogHelper&) = delete;

  // Opens a fresh file in `folder` (made, one level, when missing, for the
  // user alone: lines may carry task paths); always 0.
  int init(const char* folder);
  // Closes the file; the list of opened paths stays. Always 1.
  int uinit();
  // The file name for the current local time.
  std::string getLogFileName() const;
  // One line: "dd hh:mm:ss mmm [thread][level][function:line] message\n".
  // `function` is the caller's full signature text. Nothing while closed.
  void format(const char* level, const char* function, int line, const char* fmt, ...)
      __attribute__((format(printf, 5, 6)));
  void vformat(const char* level, const char* function, int line, const char* fmt, va_list args);
  // 0 when a new file was opened, kRecreateFailed otherwise.
  int recreateLogFile();

  // The calling thread's index: 0 for the first thread that ever asks, then
  // 1, 2, ...; never reused.
  static int GetThreadIdx();
  // How many threads have an index (tests only).
  static int ThreadIndexCountForTest();
  // The name part of a signature text: before the first "(", at most 255
  // characters, after the last space.
  static std::string FunctionName(const char* signature);

  // Test seams: the time source (default gettimeofday) and what is open.
  void setClockForTest(Clock clock);
  void setMaxFileSizeForTest(uint64_t bytes);
  bool isOpenForTest() const;
  std::string currentPathForTest() const;
  uint64_t byteCountForTest() const;
  std::deque<std::string> filePathsForTest() const;

 private:
  timeval now() const;
  std::string fileNameAt(const timeval& tv) const;
  int recreateLocked();
  void closeLocked();

  mutable std::mutex m_mutex;  // guards everything below
  FILE* m_file = nullptr;
  uint64_t m_byteCount = 0;
  std::string m_folder;
  std::string m_fileName;
  std::string m_fullPath;
  uint64_t m_maxFileSize = kMaxFileSize;
  uint32_t m_maxFileCount = kMaxFileCount;
  std::deque<std::string> m_filePaths;  // oldest first
  Clock m_clock;

  static std::map<pthread_t, int> ms_mapThreadIdx;
  static std::mutex m_mutexThreadIdx;
};

// The process's one helper, used by the framework build's daz layer.
extern LogHelper g_dazLogHelper;

}  // namespace corvekit
