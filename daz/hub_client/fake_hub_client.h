// Test helper: a hub command client that records every command it is given
// (with a copy of its parameter record) and answers when the test says so,
// with answer records, failures and retry-after values the test builds.
// Register it with ScopedHubCommandClient. Answers are delivered the way a
// real client delivers them: later, on the command's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "hub_client/hub_command_client.h"
#include "query/hub_clients_manager.h"
#include "query/hub_protocol.h"

class FakeHubCommandClient : public IHubCommandClient {
 public:
  struct Sent {
    IHubProtocol* command = nullptr;  // valid while `open`
    int32_t type = 0;
    uint32_t reportId = 0;
    std::shared_ptr<ProtocolParam> param;
    bool open = true;
  };

  int32_t StartCommand(IHubProtocol* command) override {
    if (refuse_with != 0) return refuse_with;
    Close(command);
    ProtocolParam* p = command->GetQueryParam();
    sent.push_back({command, command->GetProtocolType(), command->GetReportID(),
                    p != nullptr ? p->Clone() : nullptr, true});
    return 0;
  }
  void StopCommand(IHubProtocol* command) override {
    Close(command);
    ++stopped;
  }

  size_t Count(int32_t type) const {
    size_t n = 0;
    for (const Sent& s : sent) n += s.type == type ? 1 : 0;
    return n;
  }
  // The last record sent with that type (null: none, or another kind).
  template <class P>
  const P* LastParam(int32_t type) const {
    for (auto it = sent.rbegin(); it != sent.rend(); ++it) {
      if (it->type == type) return dynamic_cast<const P*>(it->param.get());
    }
    return nullptr;
  }
  // The open command of that type sent last (null: none).
  IHubProtocol* Open(int32_t type) const {
    for (auto it = sent.rbegin(); it != sent.rend(); ++it) {
      if (it->type == type && it->open) return it->command;
    }
    return nullptr;
  }
  // Answers the last open command of that type; false when there is none.
  // The client takes the first reference of `response`.
  bool Answer(int32_t type, ProtocolResponse* response) {
    IHubProtocol* command = Open(type);
    if (command == nullptr) {
      RCPtr<ProtocolResponse> drop(response);
      return false;
    }
    Close(command);
    command->PostQuerySuccess(response);
    return true;
  }
  bool Fail(int32_t type, int32_t code, int32_t retryAfter = 0) {
    IHubProtocol* command = Open(type);
    if (command == nullptr) return false;
    Close(command);
    command->SetRetryAfter(retryAfter);
    command->PostQueryFailed(code);
    return true;
  }
  void Clear() { sent.clear(); }

  int32_t refuse_with = 0;  // non-zero: every command is refused with it
  std::vector<Sent> sent;
  size_t stopped = 0;

 private:
  void Close(IHubProtocol* command) {
    for (Sent& s : sent) {
      if (s.command == command) s.open = false;
    }
  }
};

// Registers a command client for the life of the object.
class ScopedHubCommandClient {
 public:
  explicit ScopedHubCommandClient(IHubCommandClient* client)
      : m_previous(HubClientsManager::SetCommandClient(client)) {}
  ~ScopedHubCommandClient() { HubClientsManager::SetCommandClient(m_previous); }
  ScopedHubCommandClient(const ScopedHubCommandClient&) = delete;
  ScopedHubCommandClient& operator=(const ScopedHubCommandClient&) = delete;

 private:
  IHubCommandClient* m_previous;
};
