#include "Corvekit/framework/log_helper.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <vector>

namespace corvekit {

std::map<pthread_t, int> LogHelper::ms_mapThreadIdx;
std::mutex LogHelper::m_mutexThreadIdx;

LogHelper g_dazLogHelper;

namespace {
constexpr size_t kLineBufferSize = 65536;

tm localAt(const timeval& tv) {
  time_t secs = tv.tv_sec;
  tm local{};
  localtime_r(&secs, &local);
  return local;
}
}  // namespace

LogHelper::LogHelper() = default;

LogHelper::~LogHelper() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Nothing is written before the log was first turned on: a process that
  // never turned it on (the player answering --help) ends without the line.
  if (!m_filePaths.empty()) fputs("log uninit\n", stdout);
  closeLocked();
}

timeval LogHelper::now() const {
  if (m_clock) return m_clock();
  timeval tv{};
  gettimeofday(&tv, nullptr);
  return tv;
}

std::string LogHelper::fileNameAt(const timeval& tv) const {
  tm t = localAt(tv);
  char name[64];
  snprintf(name, sizeof(name), "daz_%04d-%02d-%02d %02d-%02d-%02d.log", t.tm_year + 1900,
           t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  return name;
}

std::string LogHelper::getLogFileName() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return fileNameAt(now());
}

int LogHelper::init(const char* folder) {
  std::lock_guard<std::mutex> lock(m_mutex);
  closeLocked();  // a second turn-on replaces the file rather than leaking it
  m_folder = folder ? folder : "";
  m_fileName = fileNameAt(now());
  if (!m_folder.empty() && m_folder.back() != '/' && m_folder.back() != '\\') m_folder += "/";
  m_fullPath = m_folder + m_fileName;
  m_byteCount = 0;
  m_maxFileSize = kMaxFileSize;
  m_maxFileCount = kMaxFileCount;
  if (!m_folder.empty()) {
    struct stat st {};
    if (stat(m_folder.c_str(), &st) != 0 && mkdir(m_folder.c_str(), 0700) != 0 && errno != EEXIST)
      printf("logFile init logDir failed, logpath=%s", m_folder.c_str());
  }
  m_file = fopen(m_fullPath.c_str(), "a+");
  if (m_file) {
    m_filePaths.push_back(m_fullPath);
    printf("logFile init succ, logpath=%s\n", m_fullPath.c_str());
  } else {
    printf("logFile init failed, logpath=%s\n", m_fullPath.c_str());
  }
  fflush(stdout);
  return 0;
}

void LogHelper::closeLocked() {
  if (!m_file) return;
  fflush(m_file);
  fclose(m_file);
  m_file = nullptr;
}

int LogHelper::uinit() {
  std::lock_guard<std::mutex> lock(m_mutex);
  fputs("log uninit\n", stdout);
  closeLocked();
  return 1;
}

std::string LogHelper::FunctionName(const char* signature) {
  if (!signature) return std::string();
  const char* paren = strchr(signature, '(');
  size_t len = paren ? (size_t)(paren - signature) : strlen(signature);
  if (len > 255) len = 255;
  std::string head(signature, len);
  size_t space = head.rfind(' ');
  return space == std::string::npos ? head : head.substr(space + 1);
}

int LogHelper::GetThreadIdx() {
  std::lock_guard<std::mutex> lock(m_mutexThreadIdx);
  pthread_t self = pthread_self();
  auto it = ms_mapThreadIdx.find(self);
  if (it != ms_mapThreadIdx.end()) return it->second;
  int idx = (int)ms_mapThreadIdx.size();
  ms_mapThreadIdx.emplace(self, idx);
  return idx;
}

int LogHelper::ThreadIndexCountForTest() {
  std::lock_guard<std::mutex> lock(m_mutexThreadIdx);
  return (int)ms_mapThreadIdx.size();
}

void LogHelper::format(const char* level, const char* function, int line, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  vformat(level, function, line, fmt, args);
  va_end(args);
}

void LogHelper::vformat(const char* level, const char* function, int line, const char* fmt,
                        va_list args) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_file) return;
  }
  // The text is built outside the lock; only the byte count, the handle and
  // the replacement need it.
  timeval tv = now();
  tm t = localAt(tv);
  std::string name = FunctionName(function);
  int thread = GetThreadIdx();
  std::vector<char> buf(kLineBufferSize, 0);
  int prefix = snprintf(buf.data(), kMaxLineLength + 1, "%02d %02d:%02d:%02d %03d [%d][%s][%s:%d] ",
                        t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, (int)(tv.tv_usec / 1000), thread,
                        level ? level : "", name.c_str(), line);
  if (prefix < 0) return;
  int length = prefix < kMaxLineLength ? prefix : kMaxLineLength;
  if (length < kMaxLineLength) {
    int message =
        vsnprintf(buf.data() + length, (size_t)(kMaxLineLength - length + 1), fmt ? fmt : "", args);
    if (message > 0)
      length = (length + message < kMaxLineLength) ? length + message : kMaxLineLength;
  }
  buf[(size_t)length] = '\n';

  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_file) return;
  if (m_byteCount + (uint64_t)length + 2 > m_maxFileSize && recreateLocked() == 0) m_byteCount = 0;
  if (!m_file) return;
  fwrite(buf.data(), 1, (size_t)length + 1, m_file);
  m_byteCount += (uint64_t)length + 2;
}

int LogHelper::recreateLogFile() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return recreateLocked();
}

int LogHelper::recreateLocked() {
  if (m_fullPath.empty() || !m_file) return kRecreateFailed;
  if (m_filePaths.size() >= m_maxFileCount) {
    std::string oldest = m_filePaths.front();
    m_filePaths.pop_front();
    unlink(oldest.c_str());  // a failed delete is ignored
  }
  closeLocked();
  m_fileName = fileNameAt(now());
  m_fullPath = m_folder + m_fileName;
  m_file = fopen(m_fullPath.c_str(), "a+");
  if (!m_file) {
    printf("logFile init failed, logpath=%s", m_fullPath.c_str());
    fflush(stdout);
    return kRecreateFailed;
  }
  m_filePaths.push_back(m_fullPath);
  printf("logFile init succ, logpath=%s", m_fullPath.c_str());
  fflush(stdout);
  return 0;
}

void LogHelper::setClockForTest(Clock clock) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_clock = std::move(clock);
}
void LogHelper::setMaxFileSizeForTest(uint64_t bytes) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_maxFileSize = bytes;
}
bool LogHelper::isOpenForTest() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_file != nullptr;
}
std::string LogHelper::currentPathForTest() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_fullPath;
}
uint64_t LogHelper::byteCountForTest() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_byteCount;
}
std::deque<std::string> LogHelper::filePathsForTest() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_filePaths;
}

}  // namespace corvekit
