// Test helpers of the HTTP pipe tests: a dispatcher stand-in that assigns
// ranges, keeps the received bytes and records every event; nginx, tinyproxy
// and the python3 fault server started on loopback at test time.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "resource/data_manager_write_data.h"
#include "http_pipe/http_data_pipe.h"
#include "http_pipe/http_resource.h"
#include "data_pipe/data_pipe_events.h"
#include "utility/data_memory_manager.h"
#include "TestPaths.h"

extern char** environ;

namespace httptest {

inline std::string SourceDir() { return jv::testing::SourcePath("daz/dl_downloadlib/http_pipe"); }

// Plays dispatcher, data manager, memory pool and resource owner for one
// resource; every callback runs on the engine thread.
class Sink : public IDataPipeEvents,
             public IDataManagerWriteData,
             public IDataMemoryManager,
             public IDataMemoryFree,
             public IResourceEvents {
 public:
  // Ranges to assign, one after another, when the pipe opens and whenever it
  // finished one.
  std::deque<range> plan;
  IDataPipe* pipe = nullptr;
  // Runs on the engine thread right after each assignment, while the
  // request it sent is still unanswered.
  std::function<void()> afterAssign;

  // IDataMemoryManager / IDataMemoryFree
  bool CanAllocDataBuffer(unsigned) override { return true; }
  int32_t AllocDataBuffer(char** out, unsigned size, int, const char*, int) override {
    *out = static_cast<char*>(std::malloc(size == 0 ? 1 : size));
    std::lock_guard<std::mutex> lock(m);
    ++outstanding;
    if (size > maxBuffer) maxBuffer = size;
    return 0;
  }
  void RegisterDataMemoryEvent(IDataMemoryEvent*) override {}
  void UnregisterDataMemoryEvent(IDataMemoryEvent*) override {}
  void FreeDataBuffer(char* buffer) override {
    std::free(buffer);
    std::lock_guard<std::mutex> lock(m);
    --outstanding;
  }

  // IDataManagerWriteData
  void OutputDataAndReleaseBuffer(IResource*, char** buffer, uint64_t position,
                                  uint32_t length) override {
    {
      std::lock_guard<std::mutex> lock(m);
      if (data.size() < position + length) data.resize(position + length);
      std::memcpy(&data[position], *buffer, length);
      received += length;
      pieces.emplace_back(position, length);
    }
    FreeDataBuffer(*buffer);
    *buffer = nullptr;
  }

  // IDataPipeEvents
  void OnOpen(IDataPipe* p) override {
    Add("open");
    Next(p);
  }
  void OnFailed(IDataPipe*, int error) override { Add("failed " + std::to_string(error)); }
  void OnFileNotExist(IDataPipe*) override { Add("notexist"); }
  void OnAllDataRecved(IDataPipe* p, const range& r) override {
    Add("all " + std::to_string(r.pos) + "+" + std::to_string(r.len));
    Next(p);
  }

  // IResourceEvents
  void OnFirstPipeGetResInfo(IResource*, bool hasSize, uint64_t size, bool fromBody) override {
    Add("first " + std::to_string(hasSize) + " " + std::to_string(size) + " " +
        std::to_string(fromBody));
  }
  void ResetFileSizeByCompress(uint64_t size) override { Add("size " + std::to_string(size)); }
  void OnHttpResSchemaChange(IResource*, const std::string& url) override { Add("schema " + url); }

  void Next(IDataPipe* p) {
    if (plan.empty()) {
      Add("done");
      return;
    }
    range r = plan.front();
    plan.pop_front();
    RangeQueue q;
    if (r.len != 0) q = RangeQueue(r);
    p->ChangeRanges(&q);
    if (afterAssign) afterAssign();
  }

  void Add(const std::string& e) {
    std::lock_guard<std::mutex> lock(m);
    events.push_back(e);
    cv.notify_all();
  }
  // Waits (bounded) for an event starting with one of the prefixes; the
  // event, or "" on time-out.
  std::string WaitAny(const std::vector<std::string>& prefixes, int seconds = 60) {
    std::unique_lock<std::mutex> lock(m);
    std::string found;
    cv.wait_for(lock, std::chrono::seconds(seconds), [&] {
      for (const auto& e : events)
        for (const auto& p : prefixes)
          if (e.compare(0, p.size(), p) == 0) {
            found = e;
            return true;
          }
      return false;
    });
    return found;
  }
  bool Has(const std::string& prefix) {
    std::lock_guard<std::mutex> lock(m);
    for (const auto& e : events)
      if (e.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
  }
  int Outstanding() {
    std::lock_guard<std::mutex> lock(m);
    return outstanding;
  }
  std::string Data() {
    std::lock_guard<std::mutex> lock(m);
    return data;
  }

  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> events;
  std::string data;
  uint64_t received = 0;
  std::vector<std::pair<uint64_t, uint32_t>> pieces;  // position, length, in arrival order
  int outstanding = 0;
  unsigned maxBuffer = 0;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// sha1sum's answer for a file.
inline std::string Sha1Sum(const std::string& path) {
  std::string out;
  FILE* p = popen(("sha1sum '" + path + "'").c_str(), "r");
  if (p == nullptr) return out;
  char buf[128] = {};
  if (fgets(buf, sizeof(buf), p) != nullptr) out = std::string(buf).substr(0, 40);
  pclose(p);
  return out;
}

}  // namespace httptest
