// Test helpers for code that talks to hub servers: a hub client that records
// what it is asked to send and answers when the test says so. Answer and Fail
// call back on the calling thread, so tests call them on the thread that sent.
#pragma once

#include <gtest/gtest.h>
#include <json/value.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hub_client/hub_request_client.h"
#include "query/hub_clients_manager.h"
#include "utility/json_text.h"

class FakeHubClient : public IHubRequestClient {
 public:
  int32_t SendRequest(const HubRequest& request, IHubRequestClientEvent* event,
                      uint64_t* request_id) override {
    if (refuse_with != 0) return refuse_with;
    const uint64_t id = ++m_lastId;
    requests.push_back(request);
    m_open[id] = event;
    *request_id = id;
    return 0;
  }
  void CancelRequest(uint64_t request_id) override {
    cancelled.push_back(request_id);
    m_open.erase(request_id);
  }

  // Answers the oldest open request with the body (code 0) or fails it with
  // a transport code. False when no request is open.
  bool Answer(const std::string& body) { return Finish(0, body); }
  bool Fail(int32_t code) { return Finish(code, std::string()); }
  size_t OpenCount() const { return m_open.size(); }

  int32_t refuse_with = 0;  // non-zero: every send is refused with this code
  std::vector<HubRequest> requests;
  std::vector<uint64_t> cancelled;

 private:
  bool Finish(int32_t code, const std::string& body) {
    if (m_open.empty()) return false;
    auto it = m_open.begin();
    const uint64_t id = it->first;
    IHubRequestClientEvent* event = it->second;
    m_open.erase(it);
    event->OnHubClientResponse(id, code, body);
    return true;
  }

  uint64_t m_lastId = 0;
  std::map<uint64_t, IHubRequestClientEvent*> m_open;
};

// Registers a client as the HTTP-AES hub client for the life of the object.
class ScopedHubClient {
 public:
  explicit ScopedHubClient(IHubRequestClient* client)
      : m_previous(HubClientsManager::SetHubRequestClient(HUB_CLIENT_HTTP_AES, client)) {}
  ~ScopedHubClient() { HubClientsManager::SetHubRequestClient(HUB_CLIENT_HTTP_AES, m_previous); }
  ScopedHubClient(const ScopedHubClient&) = delete;
  ScopedHubClient& operator=(const ScopedHubClient&) = delete;

 private:
  IHubRequestClient* m_previous;
};

// A JSON text parsed (a request body the fake was given, an expected value);
// a text that does not parse fails the test.
inline Json::Value ParseJsonText(const std::string& text) {
  Json::Value value;
  std::string errors;
  EXPECT_TRUE(::ParseJsonText(text.data(), text.size(), value, &errors)) << text << ": " << errors;
  return value;
}
