// The libuv TCP socket on a loopback pair made of two of its own objects:
// the receive queue, receive-all, cancelling by close, refused second
// operations; the socket functions and the address text.
#include "common/daz_uv_tcp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "common/daz_socket.h"
#include "dl_downloadlib/net_reactor/net_addr_string.h"

namespace {

struct Events : dazUvTcpSocketEvent {
  void OnUvTcpSocketAccept(dazUvTcpSocket*, int result, dazUvTcpSocket* a, void*) override {
    acceptResult = result;
    if (accepted && a) {
      a->Close(nullptr);  // only the first connection is kept
      return;
    }
    accepted = a;
  }
  void OnUvTcpSocketConnect(dazUvTcpSocket*, int result, void*) override {
    connectResult = result;
    ++connects;
  }
  void OnUvTcpSocketSend(dazUvTcpSocket*, int result, char*, void*) override {
    sends.push_back(result);
  }
  void OnUvTcpSocketRecv(dazUvTcpSocket*, int result, char* buffer, void* user) override {
    recvs.push_back({result, (int)(intptr_t)user});
    if (result > 0) data.push_back(std::string(buffer, result));
  }
  void OnUvTcpSocketShutDown(dazUvTcpSocket*, int, void*) override {}
  void OnUvTcpSocketClose(dazUvTcpSocket* s, void*) override {
    ++closes;
    delete s;
  }
  int acceptResult = 1, connectResult = 1, connects = 0, closes = 0;
  dazUvTcpSocket* accepted = nullptr;
  std::vector<int> sends;
  std::vector<std::pair<int, int>> recvs;
  std::vector<std::string> data;
};

class DazUvTcpSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uv_loop_init(&m_loop);
    m_server = dazUvTcpSocket::CreateInstance(&m_serverEvents, &m_loop, -1);
    NetAddr any;
    any.v4.sin_family = AF_INET;
    any.v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, m_server->Bind(any, 0));
    ASSERT_EQ(0, m_server->Listen(8, this));
    ASSERT_EQ(0, m_server->GetSockName(m_addr));
    m_client = dazUvTcpSocket::CreateInstance(&m_clientEvents, &m_loop, -1);
    ASSERT_EQ(0, m_client->Connect(m_addr, this));
    Run([&] { return m_serverEvents.accepted && m_clientEvents.connects; });
    ASSERT_EQ(0, m_clientEvents.connectResult);
  }
  void TearDown() override {
    if (m_client) m_client->Close(nullptr);
    if (m_serverEvents.accepted) m_serverEvents.accepted->Close(nullptr);
    m_server->Close(nullptr);
    Run([&] { return !uv_loop_alive(&m_loop); });
    EXPECT_EQ(0, uv_loop_close(&m_loop));
  }
  template <class F>
  void Run(F done) {
    for (int i = 0; i < 10000 && !done(); ++i) uv_run(&m_loop, UV_RUN_NOWAIT);
  }
  void ServerSends(const std::string& text) {
    m_kept.push_back(text);
    m_serverEvents.accepted->Send(m_kept.back().data(), text.size(), nullptr);
    size_t before = m_serverEvents.sends.size();
    Run([&] { return m_serverEvents.sends.size() > before; });
  }

  uv_loop_t m_loop;
  Events m_serverEvents, m_clientEvents;
  dazUvTcpSocket* m_server = nullptr;
  dazUvTcpSocket* m_client = nullptr;
  NetAddr m_addr;
  std::list<std::string> m_kept;
};

TEST_F(DazUvTcpSocketTest, QueuedReceivesAreServedInOrderAndReceiveAllWaitsForItsSize) {
  char a[10], b[100];
  ASSERT_EQ(0, m_client->Recv(a, sizeof(a), 0, (void*)1));
  ASSERT_EQ(0, m_client->Recv(b, sizeof(b), dazUvTcpSocket::kRecvAll, (void*)2));
  ServerSends(std::string(4, 'x'));
  Run([&] { return m_clientEvents.recvs.size() == 1; });
  ASSERT_EQ(1u, m_clientEvents.recvs.size());
  EXPECT_EQ(std::make_pair(4, 1), m_clientEvents.recvs[0]);
  ServerSends(std::string(60, 'y'));
  for (int i = 0; i < 200; ++i) uv_run(&m_loop, UV_RUN_NOWAIT);
  EXPECT_EQ(1u, m_clientEvents.recvs.size()) << "60 of 100 bytes do not complete a receive-all";
  ServerSends(std::string(40, 'z'));
  Run([&] { return m_clientEvents.recvs.size() == 2; });
  ASSERT_EQ(2u, m_clientEvents.recvs.size());
  EXPECT_EQ(std::make_pair(100, 2), m_clientEvents.recvs[1]);
  EXPECT_EQ(std::string(60, 'y') + std::string(40, 'z'), m_clientEvents.data[1]);
  EXPECT_FALSE(m_client->isReading()) << "reading stops with the queue empty";
}

TEST_F(DazUvTcpSocketTest, CloseCancelsPendingReceivesFrontFirst) {
  char a[8], b[8];
  m_client->Recv(a, sizeof(a), 0, (void*)1);
  m_client->Recv(b, sizeof(b), 0, (void*)2);
  m_client->Close(nullptr);
  EXPECT_EQ(UV_EALREADY, m_client->Close(nullptr));
  Run([&] { return m_clientEvents.closes == 1; });
  m_client = nullptr;
  ASSERT_EQ(2u, m_clientEvents.recvs.size());
  EXPECT_EQ(std::make_pair((int)UV_ECANCELED, 1), m_clientEvents.recvs[0]);
  EXPECT_EQ(std::make_pair((int)UV_ECANCELED, 2), m_clientEvents.recvs[1]);
}

TEST_F(DazUvTcpSocketTest, EndOfStreamCompletesOnlyTheFrontRequest) {
  char a[8], b[8];
  m_client->Recv(a, sizeof(a), 0, (void*)1);
  m_client->Recv(b, sizeof(b), 0, (void*)2);
  m_serverEvents.accepted->Close(nullptr);
  m_serverEvents.accepted = nullptr;
  Run([&] { return !m_clientEvents.recvs.empty(); });
  for (int i = 0; i < 100; ++i) uv_run(&m_loop, UV_RUN_NOWAIT);
  ASSERT_EQ(1u, m_clientEvents.recvs.size());
  EXPECT_EQ(UV_EOF, m_clientEvents.recvs[0].first);
  EXPECT_EQ(1u, m_client->pendingRecvCount());
  EXPECT_FALSE(m_client->isReading());
}

TEST_F(DazUvTcpSocketTest, SecondConnectOrListenIsRefused) {
  EXPECT_EQ(UV_EALREADY, m_client->Connect(m_addr, this));
  EXPECT_EQ(UV_EALREADY, m_client->Listen(1, this));
  EXPECT_EQ(UV_EALREADY, m_server->Connect(m_addr, this));
  // A connect on a socket that is being closed reports cancellation.
  Events events;
  dazUvTcpSocket* s = dazUvTcpSocket::CreateInstance(&events, &m_loop, -1);
  ASSERT_EQ(0, s->Connect(m_addr, this));
  s->Close(nullptr);
  Run([&] { return events.closes == 1; });
  EXPECT_EQ(UV_ECANCELED, events.connectResult);
}

TEST(DazSocketTest, AddressTextsAndDescriptorZero) {
  NetAddr v4;
  v4.v4.sin_family = AF_INET;
  v4.v4.sin_port = htons(8080);
  inet_pton(AF_INET, "127.0.0.1", &v4.v4.sin_addr);
  NetAddr v6;
  v6.v6.sin6_family = AF_INET6;
  v6.v6.sin6_port = htons(80);
  inet_pton(AF_INET6, "2001:db8::1", &v6.v6.sin6_addr);
  NetAddr none;
  none.sa.sa_family = AF_UNIX;
  EXPECT_EQ("127.0.0.1:8080", NetAddrToString(v4));
  EXPECT_EQ("[2001:db8::1]:80", NetAddrToString(v6));
  EXPECT_EQ("<unknown sa_family>", NetAddrToString(none));

  int saved = dup(0);
  close(0);
  int fd = -1;
  EXPECT_EQ(0, daz_create_socket(AF_INET, SOCK_STREAM, 0, &fd));
  EXPECT_NE(0, fd);
  EXPECT_EQ(-1, fcntl(0, F_GETFD)) << "descriptor 0 was given back";
  EXPECT_NE(0, fcntl(fd, F_GETFL) & O_NONBLOCK);
  dup2(saved, 0);
  close(saved);
  EXPECT_EQ(0, daz_close_socket(fd));
  size_t n = 0;
  char c;
  EXPECT_EQ(EBADF, daz_socket_recv(fd, &c, 1, &n));
}

}  // namespace
