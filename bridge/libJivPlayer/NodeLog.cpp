/*
 * Queues log messages and appends them to a file from one writer thread, so callers do no file
 * work. log() removes URL secrets and pushes under the mutex, run() pops one entry at a time and
 * write() rotates and appends it. The redaction helpers work separately: JSON is walked value by
 * value, and each string in it goes through the same URL filter as plain text.
 */
#include "bridge/libJivPlayer/NodeLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "bridge/transport/json_text.h"

namespace jv::bridge {

std::string nodeLogFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  // A relative or empty XDG_STATE_HOME is passed over in favour of HOME.
  if (state && state[0] == '/') return std::string(state) + "/Zubrek";
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "/tmp") + "/.local/state/Zubrek";
}

NodeLog& NodeLog::shared() {
  // Never destroyed: the writer may still be draining while node exits.
  static NodeLog* log = new NodeLog(nodeLogFolder());
  return *log;
}

NodeLog::NodeLog(std::string folder)
    : folder_(std::move(folder)),
      path_(folder_ + "/jivplayernode.log"),
      backup_(folder_ + "/jivplayernode.old.log") {
  // Startup goes on without the folder; write() then finds it cannot open the file and drops the
  // entry.
  std::error_code ignored;
  std::filesystem::create_directories(folder_, ignored);
  // The log names what was played: the folder is the user's alone.
  ::chmod(folder_.c_str(), 0700);
  // Started last, because run() uses the mutex, the queue and the paths at once.
  thread_ = std::thread([this] { run(); });
}

NodeLog::~NodeLog() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void NodeLog::log(const std::string& message) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // Filtered before queueing, so the writer only ever holds cleaned text.
    queue_.push_back(withoutUrlSecrets(message));
  }
  wake_.notify_one();
}

void NodeLog::flush() {
  std::unique_lock<std::mutex> lock(mutex_);
  // An empty queue is not enough: the last entry has left it while it is still being written,
  // which busy_ shows.
  drained_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

void NodeLog::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    // Stopping ends the loop only once the queue is empty, so the destructor still writes what was
    // queued before it.
    if (queue_.empty() && stopping_) return;
    std::string message = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    // The file work runs unlocked, so log() never waits for the disk.
    lock.unlock();
    write(message);
    lock.lock();
    busy_ = false;
    if (queue_.empty()) drained_.notify_all();
  }
}

void NodeLog::write(const std::string& message) {
  struct stat st;
  // The size is tested before appending, so a file of exactly kRotateAbove bytes still takes one
  // more entry.
  if (::stat(path_.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) > kRotateAbove) {
    ::unlink(backup_.c_str());
    ::rename(path_.c_str(), backup_.c_str());
  }
  const std::string entry = "\n[JivPlayerNode] " + message;
  const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ::fchmod(fd, 0600);  // whatever the umask, and a file an older build left open
  std::size_t done = 0;
  // write() may take only part of the entry; an error leaves the rest unwritten.
  while (done < entry.size()) {
    const ssize_t n = ::write(fd, entry.data() + done, entry.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

namespace {

// Ends a URL: blanks, quotes and the brackets the log lines put around values.
bool urlEnd(char c) {
  return std::isspace(static_cast<unsigned char>(c)) || c == '"' || c == '\'' || c == ']' ||
         c == '>' || c == ',' || c == '}' || c == '\\';
}

Json::Value redact(const Json::Value& v) {
  if (v.isObject()) {
    Json::Value out(Json::objectValue);
    for (auto it = v.begin(); it != v.end(); ++it) {
      // The key alone decides: a number, array or object under "token" is replaced whole.
      out[it.name()] = it.name() == "token" ? Json::Value("***") : redact(*it);
    }
    return out;
  }
  if (v.isArray()) {
    Json::Value out(Json::arrayValue);
    for (const Json::Value& item : v) out.append(redact(item));
    return out;
  }
  if (v.isString()) return withoutUrlSecrets(v.asString());
  return v;
}

}  // namespace

std::string withoutUrlSecrets(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t sep = text.find("://", i);
    if (sep == std::string::npos) {
      out.append(text, i, std::string::npos);
      break;
    }
    std::size_t end = sep + 3;
    while (end < text.size() && !urlEnd(text[end])) ++end;
    out.append(text, i, sep + 3 - i);
    // authority [userinfo@]host, then path; query and fragment dropped
    std::string rest = text.substr(sep + 3, end - sep - 3);
    const std::size_t cut = rest.find_first_of("?#");
    if (cut != std::string::npos) rest.resize(cut);
    const std::size_t slash = rest.find('/');
    const std::size_t at = rest.rfind('@', slash == std::string::npos ? std::string::npos : slash);
    if (at != std::string::npos && (slash == std::string::npos || at < slash))
      rest.erase(0, at + 1);
    out += rest;
    i = end;
  }
  return out;
}

std::string redactedJson(const Json::Value& value) {
  return writeJson(redact(value)).value_or(std::string());
}

std::string redactedJsonText(const std::string& text) {
  if (auto value = parseJson(text)) return redactedJson(*value);
  return withoutUrlSecrets(text);
}

}  // namespace jv::bridge
