// The add-on's own log: $XDG_STATE_HOME/Zubrek/jivplayernode.log (or
// ~/.local/state/Zubrek/...) and one backup, jivplayernode.old.log.
//
// Each entry is written as "\n[JivPlayerNode] " followed by the message,
// so the file starts with an empty line and ends without one. log() only
// queues: one writer thread takes the entries in call order, rotates the
// file once it is larger than 5,242,880 bytes (the backup is replaced) and
// appends, opening and closing the file for every entry. Failures lose the
// entry and are never reported.
//
// Nothing secret reaches the file: every URL in a message loses its user
// information and query, and callers pass JSON through redactedJson().
#pragma once

#include <json/json.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace jv::bridge {

class NodeLog {
 public:
  static constexpr std::uint64_t kRotateAbove = 5242880;

  // The process's log, made at the first log call.
  static NodeLog& shared();

  explicit NodeLog(std::string folder);
  ~NodeLog();
  NodeLog(const NodeLog&) = delete;
  NodeLog& operator=(const NodeLog&) = delete;

  void log(const std::string& message);
  // Waits until every entry queued so far is written.
  void flush();

  const std::string& logPath() const { return path_; }
  const std::string& backupPath() const { return backup_; }

 private:
  void run();
  void write(const std::string& message);

  const std::string folder_, path_, backup_;
  std::mutex mutex_;
  std::condition_variable wake_, drained_;
  std::deque<std::string> queue_;
  bool busy_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

// The folder of the shared log: $XDG_STATE_HOME/Zubrek, else
// $HOME/.local/state/Zubrek.
std::string nodeLogFolder();

// Every "scheme://…" in the text without its user information, query and
// fragment.
std::string withoutUrlSecrets(const std::string& text);
// Compact JSON of the value with every value under a "token" key written as
// "***" and every URL without its query.
std::string redactedJson(const Json::Value& value);
// The same for JSON text; text that is not JSON only loses URL secrets.
std::string redactedJsonText(const std::string& text);

}  // namespace jv::bridge
