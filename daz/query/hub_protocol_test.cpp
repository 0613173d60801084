// The query base on its real path: a command that builds a package, a hub
// client that answers from inside Start (the quickest a client can be), and
// results that still arrive on a later turn of the engine thread's loop.
#include "query/hub_protocol.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "hub_client/hub_client.h"
#include "query/hub_clients_manager.h"
#include "utility/pal_msg.h"
#include "utility/thread_test_util.h"

namespace {

struct ClientLog {
  int started = 0, stopped = 0, released = 0;
  std::vector<std::string> packages;
  std::vector<std::pair<int, uint64_t>> params;
};

// Answers the command from inside Start with whatever the test scripted.
class ScriptedClient : public IHubClient {
 public:
  ScriptedClient(ClientLog* log, std::function<void(IHubProtocol*)> answer)
      : IHubClient(0), m_log(log), m_answer(std::move(answer)) {}
  int SetParam(HubClientParamType type, uint64_t value) override {
    m_log->params.emplace_back(type, value);
    return 0;
  }
  int SetParamText(HubClientParamType, const std::string&) override { return 0; }
  int Start(IHubProtocol* command) override {
    ++m_log->started;
    uint32_t n = 0;
    const uint8_t* p = command->GetPlainPack(n);
    m_log->packages.emplace_back(reinterpret_cast<const char*>(p), n);
    if (m_answer) m_answer(command);
    return 0;
  }
  int Retry(int, int) override { return 0; }
  int Stop() override {
    ++m_log->stopped;
    return 0;
  }
  void Release() override {
    ++m_log->released;
    delete this;
  }

 private:
  ClientLog* m_log;
  std::function<void(IHubProtocol*)> m_answer;
};

class Answer : public ProtocolResponse {
 public:
  std::string body;
};

// A command with a package of its own and a scripted client.
class TestCommand : public IHubProtocol {
 public:
  TestCommand(IQueryHubEvent* receiver, ClientLog* log, std::function<void(IHubProtocol*)> answer,
              int* destroyed = nullptr)
      : IHubProtocol(0, receiver),
        m_log(log),
        m_answer(std::move(answer)),
        m_destroyed(destroyed) {}
  ~TestCommand() override {
    if (m_destroyed != nullptr) ++*m_destroyed;
  }
  int32_t Send() { return Query(&m_param); }
  void OnPlainPackage(const uint8_t* data, uint32_t length) override {
    RCPtr<Answer> answer(new Answer);
    answer->body.assign(reinterpret_cast<const char*>(data), length);
    PostQuerySuccess(answer.get());
  }
  bool noClient = false;

 protected:
  int32_t SetQueryParam(ProtocolParam*) override {
    SetPlainPack(std::string("package-") + std::to_string(GetQuerySeq()));
    return 0;
  }
  IHubClient* GetHubClient() override {
    if (noClient) return HubClientsManager::get(HUB_TYPE_SHUB, "", 80, GetProtocolId());
    return new ScriptedClient(m_log, m_answer);
  }
  void InitSetClient(IHubClient* client) override { client->SetParam(HUB_PARAM_PACKAGE_KEY, 1); }

 private:
  class Param : public ProtocolParam {
   public:
    void OutputLog() override {}
  } m_param;
  ClientLog* m_log;
  std::function<void(IHubProtocol*)> m_answer;
  int* m_destroyed;
};

class Receiver : public IQueryHubEvent {
 public:
  void OnQuerySuccess(IHubProtocol* p, ProtocolResponse* r) override {
    bodies.push_back(static_cast<Answer*>(r)->body);
    if (onResult) onResult(p);
  }
  void OnQueryFailed(IHubProtocol* p, int code) override {
    failures.push_back(code);
    if (onResult) onResult(p);
  }
  std::vector<std::string> bodies;
  std::vector<int> failures;
  std::function<void(IHubProtocol*)> onResult;
};

class HubProtocolTest : public OneWorkerTest {};

TEST_F(HubProtocolTest, NoResultArrivesInsideQueryEvenFromAClientAnsweringInStart) {
  On([&] {
    ClientLog log;
    Receiver r;
    TestCommand command(&r, &log, [](IHubProtocol* c) {
      const std::string reply = "reply";
      c->OnPlainPackage(reinterpret_cast<const uint8_t*>(reply.data()), 5);
    });
    ASSERT_EQ(command.Send(), 0);
    EXPECT_TRUE(r.bodies.empty()) << "not from inside Query";
    EXPECT_EQ(command.Send(), -1) << "a new query waits for the undelivered result";
    Turn();
    EXPECT_EQ(r.bodies, std::vector<std::string>{"reply"});
    EXPECT_EQ(log.packages, std::vector<std::string>{"package-1"});
    EXPECT_EQ(log.params, (std::vector<std::pair<int, uint64_t>>{{HUB_PARAM_PACKAGE_KEY, 1}}));
    EXPECT_EQ(log.released, 1) << "the client went back with the result";
    // The next query builds its own package and gets a new client.
    ASSERT_EQ(command.Send(), 0);
    Turn();
    EXPECT_EQ(log.packages.back(), "package-2");
    EXPECT_EQ(log.released, 2);
  });
}

TEST_F(HubProtocolTest, OfTwoFailuresOnlyTheSecondArrives) {
  On([&] {
    ClientLog log;
    Receiver r;
    TestCommand command(&r, &log, [](IHubProtocol* c) {
      c->OnQueryFailed(115009);
      c->OnQueryFailed(115018);
    });
    ASSERT_EQ(command.Send(), 0);
    Turn();
    EXPECT_EQ(r.failures, std::vector<int>{115018});
  });
}

TEST_F(HubProtocolTest, ACallbackMayDeleteItsCommand) {
  On([&] {
    ClientLog log;
    Receiver r;
    int destroyed = 0;
    auto* command = new TestCommand(
        &r, &log, [](IHubProtocol* c) { c->OnQueryFailed(7); }, &destroyed);
    r.onResult = [&](IHubProtocol* p) {
      EXPECT_EQ(log.released, 1) << "the client is back before the receiver hears";
      delete p;
    };
    ASSERT_EQ(command->Send(), 0);
    Turn();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(r.failures, std::vector<int>{7});
    EXPECT_EQ(log.released, 1);
  });
}

TEST_F(HubProtocolTest, AnEmptyHostGivesNoClientAndTheQueryFails115002) {
  On([&] {
    EXPECT_EQ(HubClientsManager::get(HUB_TYPE_SHUB, "", 80, 1), nullptr);
    EXPECT_EQ(HubClientsManager::get(3, "hub.example", 80, 1), nullptr) << "no client of kind 3";
    ClientLog log;
    Receiver r;
    TestCommand command(&r, &log, nullptr);
    command.noClient = true;
    EXPECT_EQ(command.Send(), 115002);
    Turn();
    EXPECT_TRUE(r.failures.empty()) << "a refused query is never heard of";
  });
}

TEST_F(HubProtocolTest, ACommandDelegatedTwiceIsDestroyedOnce) {
  On([&] {
    ClientLog log;
    int destroyed = 0;
    {
      HubClientsManager manager;
      auto* command = new TestCommand(
          nullptr, &log, [](IHubProtocol* c) { c->OnQueryFailed(1); }, &destroyed);
      EXPECT_TRUE(manager.delegate(command));
      EXPECT_TRUE(manager.delegate(command));
      EXPECT_EQ(manager.DelegatedCount(), 1u);
      ASSERT_EQ(command->Send(), 0);
      Turn();
      EXPECT_EQ(destroyed, 1);
      EXPECT_EQ(manager.DelegatedCount(), 0u);
      // One still running when the manager goes is destroyed with it.
      auto* silent = new TestCommand(nullptr, &log, nullptr, &destroyed);
      manager.delegate(silent);
      ASSERT_EQ(silent->Send(), 0);
    }
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(log.released, 2) << "its client went back too";
  });
}

// A task waits for sources while one of its queries awaits its result: from
// the start until the receiver hears, including a result queued for a later
// turn and a failure the client posts from inside Start; not after a cancel
// or a refused query.
TEST_F(HubProtocolTest, AQueryAwaitsItsResultUntilTheReceiverHearsIt) {
  On([&] {
    ClientLog log;
    Receiver r;
    TestCommand silent(&r, &log, nullptr);
    EXPECT_FALSE(silent.AwaitsResult()) << "before any query";
    ASSERT_EQ(silent.Send(), 0);
    EXPECT_TRUE(silent.AwaitsResult()) << "the hub has not answered";
    silent.CancelQuery();
    EXPECT_FALSE(silent.AwaitsResult()) << "a withdrawn query brings nothing";

    TestCommand failing(&r, &log, [](IHubProtocol* c) { c->OnQueryFailed(115009); });
    ASSERT_EQ(failing.Send(), 0);
    EXPECT_TRUE(failing.AwaitsResult()) << "a failure posted in Start is not yet heard";
    Turn();
    EXPECT_FALSE(failing.AwaitsResult());
    EXPECT_EQ(r.failures, std::vector<int>{115009});

    TestCommand refused(&r, &log, nullptr);
    refused.noClient = true;
    EXPECT_EQ(refused.Send(), 115002);
    EXPECT_FALSE(refused.AwaitsResult()) << "a refused query is never heard of";
  });
}

TEST(HubClientsManagerTest, TheEngineMakesAndDestroysTheSharedManager) {
  HubClientsManager::DestroyShared();
  EXPECT_EQ(HubClientsManager::Shared(), nullptr) << "not made on first use";
  HubClientsManager* made = HubClientsManager::Create();
  EXPECT_EQ(HubClientsManager::Shared(), made);
  EXPECT_EQ(HubClientsManager::Create(), made);
  HubClientsManager::DestroyShared();
  EXPECT_EQ(HubClientsManager::Shared(), nullptr);
}

}  // namespace
