// Test helper: stands in for the control server behind the flow-control
// query. Registered as the command client (the seam every hub command
// takes), it records the body the query would send and where, and answers
// the way the HTTP-AES client will: the server's body goes to the query's
// OnPlainPackage, a transport failure to its OnQueryFailed. Answer and Fail
// run on the calling thread; call them on the thread that sent.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "hub_client/fake_hub_client.h"
#include "hub_client/hub_command_client.h"
#include "query/protocol_flow_ctrl_query.h"

class FakeFlowCtrlServer : public IHubCommandClient {
 public:
  struct Request {
    std::string host;
    uint16_t port = 0;
    std::string body;
  };

  int32_t StartCommand(IHubProtocol* command) override {
    if (refuse_with != 0) return refuse_with;
    auto* param = dynamic_cast<QueryCtrlInfoParam*>(command->GetQueryParam());
    if (command->GetProtocolType() != ProtocolFlowCtrlQuery::kProtocolType || param == nullptr) {
      ADD_FAILURE() << "not a flow-control query";
      return -1;
    }
    requests.push_back({ProtocolFlowCtrlQuery::CtrlHost(), ProtocolFlowCtrlQuery::CtrlPort(),
                        ProtocolFlowCtrlQuery::PackText(*param)});
    m_open.push_back(command);
    return 0;
  }
  void StopCommand(IHubProtocol* command) override {
    for (auto it = m_open.begin(); it != m_open.end(); ++it) {
      if (*it == command) {
        m_open.erase(it);
        cancelled.push_back(command);
        return;
      }
    }
  }

  // Answers the oldest open query with the body, or fails it with a
  // transport code. False when no query is open.
  bool Answer(const std::string& body) {
    IHubProtocol* command = TakeOldest();
    if (command == nullptr) return false;
    command->OnPlainPackage(reinterpret_cast<const uint8_t*>(body.data()),
                            static_cast<uint32_t>(body.size()));
    return true;
  }
  bool Fail(int32_t code) {
    IHubProtocol* command = TakeOldest();
    if (command == nullptr) return false;
    command->OnQueryFailed(code);
    return true;
  }
  size_t OpenCount() const { return m_open.size(); }

  int32_t refuse_with = 0;  // non-zero: every query is refused with this code
  std::vector<Request> requests;
  std::vector<IHubProtocol*> cancelled;  // withdrawn while open

 private:
  IHubProtocol* TakeOldest() {
    if (m_open.empty()) return nullptr;
    IHubProtocol* command = m_open.front();
    m_open.pop_front();
    return command;
  }

  std::deque<IHubProtocol*> m_open;
};
