// Test helpers of the name-resolution tests: a resolver that answers from a
// table, counts its calls and can hold them, and a collector of callbacks.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "dns_parser/dns_pool_parser.h"

// Counts the calls of a fake and can hold them until released; the test
// thread waits for calls to arrive or to return.
class CallGate {
 public:
  // Counts the call and waits while the gate is held.
  void Enter() {
    std::unique_lock<std::mutex> lock(m_);
    ++calls_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return !blocked_; });
  }
  void Leave() {
    std::lock_guard<std::mutex> lock(m_);
    ++returned_;
    cv_.notify_all();
  }

  void Block() {
    std::lock_guard<std::mutex> lock(m_);
    blocked_ = true;
  }
  void Release() {
    std::lock_guard<std::mutex> lock(m_);
    blocked_ = false;
    cv_.notify_all();
  }
  void WaitCalls(int n) {
    std::unique_lock<std::mutex> lock(m_);
    EXPECT_TRUE(cv_.wait_for(lock, std::chrono::seconds(30), [&] { return calls_ >= n; }));
  }
  void WaitReturned(int n) {
    std::unique_lock<std::mutex> lock(m_);
    EXPECT_TRUE(cv_.wait_for(lock, std::chrono::seconds(30), [&] { return returned_ >= n; }));
  }
  int Calls() {
    std::lock_guard<std::mutex> lock(m_);
    return calls_;
  }
  // Waits (bounded) until every call that came has returned: a caller on a
  // detached thread may still be leaving the gate.
  void WaitAllReturned() {
    std::unique_lock<std::mutex> lock(m_);
    EXPECT_TRUE(cv_.wait_for(lock, std::chrono::seconds(30), [&] { return returned_ >= calls_; }));
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool blocked_ = false;
  int calls_ = 0;
  int returned_ = 0;
};

// A resolver that answers from a table, counts its calls and can hold them
// until released.
class FakeResolver : public DnsPoolResolver, public CallGate {
 public:
  ~FakeResolver() override {
    Release();
    WaitAllReturned();
    WaitAnswersFreed();
  }

  int Resolve(const char* host, const addrinfo*, addrinfo** result) override {
    Enter();
    std::vector<std::string> addrs;
    bool known = false;
    {
      std::lock_guard<std::mutex> lock(m_);
      auto it = answers_.find(host);
      if (it != answers_.end()) {
        known = true;
        addrs = it->second;
      }
    }
    if (!known) {
      Leave();
      return EAI_NONAME;
    }
    addrinfo* head = nullptr;
    addrinfo** tail = &head;
    for (const std::string& text : addrs) {
      auto* a = new addrinfo();
      auto* storage = new sockaddr_storage();
      if (text.find(':') != std::string::npos) {
        auto* sin6 = reinterpret_cast<sockaddr_in6*>(storage);
        sin6->sin6_family = AF_INET6;
        inet_pton(AF_INET6, text.c_str(), &sin6->sin6_addr);
        a->ai_family = AF_INET6;
      } else {
        auto* sin = reinterpret_cast<sockaddr_in*>(storage);
        sin->sin_family = AF_INET;
        inet_pton(AF_INET, text.c_str(), &sin->sin_addr);
        a->ai_family = AF_INET;
      }
      a->ai_addr = reinterpret_cast<sockaddr*>(storage);
      *tail = a;
      tail = &a->ai_next;
    }
    *result = head;
    {
      std::lock_guard<std::mutex> lock(m_);
      ++answered_;
    }
    Leave();
    return 0;
  }

  void Free(addrinfo* result) override {
    while (result != nullptr) {
      addrinfo* next = result->ai_next;
      delete reinterpret_cast<sockaddr_storage*>(result->ai_addr);
      delete result;
      result = next;
    }
    std::lock_guard<std::mutex> lock(m_);
    ++freed_;
    freedCv_.notify_all();
  }

  // Waits (bounded) until every answer given was freed again: the pool's
  // workers run detached and free an answer after its call returned, so the
  // fake must not go before they are done with it.
  void WaitAnswersFreed() {
    std::unique_lock<std::mutex> lock(m_);
    EXPECT_TRUE(
        freedCv_.wait_for(lock, std::chrono::seconds(30), [&] { return freed_ >= answered_; }));
  }

  void Answer(const std::string& host, std::vector<std::string> addrs) {
    std::lock_guard<std::mutex> lock(m_);
    answers_[host] = std::move(addrs);
  }

 private:
  std::mutex m_;
  std::condition_variable freedCv_;
  std::map<std::string, std::vector<std::string>> answers_;
  int answered_ = 0;
  int freed_ = 0;
};

struct Delivery {
  int error;
  uintptr_t tag;
  uint64_t msgID;
  std::vector<std::string> addrs;
  std::string errorText;
};

// Callbacks run on the owner thread; the test thread reads after settling
// or waiting.
struct Collector {
  std::mutex m;
  std::condition_variable cv;
  std::vector<Delivery> got;

  void WaitFor(size_t n) {
    std::unique_lock<std::mutex> lock(m);
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return got.size() >= n; }));
  }
  size_t Size() {
    std::lock_guard<std::mutex> lock(m);
    return got.size();
  }
};

inline Collector* s_collector = nullptr;

inline void Record(int error, void* user, const DNS_RESPONSE_DATA* data) {
  Delivery d{error, reinterpret_cast<uintptr_t>(user), data->msgID, {}, data->errorText};
  for (uint64_t i = 0; i < data->ipCount; ++i) d.addrs.push_back(data->ipAddrs[i].toString());
  std::lock_guard<std::mutex> lock(s_collector->m);
  s_collector->got.push_back(d);
  s_collector->cv.notify_all();
}

inline void* Tag(uintptr_t n) { return reinterpret_cast<void*>(n); }
