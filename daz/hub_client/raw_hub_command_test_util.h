// A hub command of the test's own for the hub-client tests: it sends a plain
// package the test made through a client and hands back the plain reply as
// it came; and a receiver of the replies and failures.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "query/hub_protocol.h"

namespace raw_hub_test {

// A reply's plain bytes.
class Body : public ProtocolResponse {
 public:
  std::string bytes;
};

// Which client it goes through, and how that client is set, is the
// subclass's.
class RawHubCommand : public IHubProtocol {
 public:
  RawHubCommand(int32_t type, IQueryHubEvent* receiver) : IHubProtocol(type, receiver) {}
  int32_t Send(const std::string& package) {
    m_package = package;
    return Query(&m_param);
  }
  void OnPlainPackage(const uint8_t* data, uint32_t length) override {
    RCPtr<Body> body(new Body);
    body->bytes.assign(reinterpret_cast<const char*>(data), length);
    PostQuerySuccess(body.get());
  }

 protected:
  int32_t SetQueryParam(ProtocolParam*) override {
    SetPlainPack(m_package);
    return 0;
  }

 private:
  class Param : public ProtocolParam {
   public:
    void OutputLog() override {}
  } m_param;
  std::string m_package;
};

// The replies' bytes and the failures' codes, in the order they came, from
// whichever thread they came on.
class Receiver : public IQueryHubEvent {
 public:
  void OnQuerySuccess(IHubProtocol*, ProtocolResponse* r) override {
    std::lock_guard<std::mutex> lock(m);
    bodies.push_back(static_cast<Body*>(r)->bytes);
  }
  void OnQueryFailed(IHubProtocol*, int code) override {
    std::lock_guard<std::mutex> lock(m);
    failures.push_back(code);
  }
  size_t Results() {
    std::lock_guard<std::mutex> lock(m);
    return bodies.size() + failures.size();
  }
  std::mutex m;
  std::vector<std::string> bodies;
  std::vector<int> failures;
};

}  // namespace raw_hub_test
