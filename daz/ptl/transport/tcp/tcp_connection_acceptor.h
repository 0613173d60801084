// The TCP listen sockets of a connection acceptor (IPv4 on the bind
// address, IPv6 on the unspecified address, over one port range). Every
// accepted socket becomes an incoming TcpConnection, handed to the owner,
// which takes it. The passive broker it runs turns the sockets opened back
// to requesting peers into incoming connections too.
#pragma once

#include <cstdint>

namespace PTL {

class PtlContext;
class TcpListenSocket;
class TcpConnection;
class TcpSocket;
class TcpPassiveBroker;
class TcpObscureSocket;

class TcpConnectionAcceptor {
 public:
  using Callback = void (*)(TcpConnectionAcceptor*, TcpConnection*, uintptr_t user);
  enum FamilyType : uint32_t { kIPv4 = 1, kIPv6 = 2, kBoth = 3 };

  TcpConnectionAcceptor(PtlContext* context, Callback cb, uintptr_t user);
  TcpConnectionAcceptor(const TcpConnectionAcceptor&) = delete;
  TcpConnectionAcceptor& operator=(const TcpConnectionAcceptor&) = delete;
  ~TcpConnectionAcceptor();

  void SetCallback(Callback cb, uintptr_t user) {
    m_cb = cb;
    m_user = user;
  }
  int Init(uint32_t families, uint16_t portBeg, uint16_t portLast, uint32_t backlog);
  void Uninit();
  uint16_t GetIPv4Port() const { return m_ipv4Port; }
  uint16_t GetIPv6Port() const { return m_ipv6Port; }
  TcpPassiveBroker* GetPassiveBroker() const { return m_broker; }

 private:
  int InitTCPListenSocket(uint32_t families, uint16_t portBeg, uint16_t portLast, uint32_t backlog);
  void OnNewTcpSocket(TcpListenSocket* listen, int status, TcpSocket* socket);
  void CloseListenSocket();
  static void OnBrokerTcpSocket(TcpPassiveBroker* broker, TcpObscureSocket* socket, uintptr_t user);

  PtlContext* m_context;
  TcpListenSocket* m_ipv4 = nullptr;
  TcpListenSocket* m_ipv6 = nullptr;
  uint16_t m_ipv4Port = 0;
  uint16_t m_ipv6Port = 0;
  TcpPassiveBroker* m_broker = nullptr;
  Callback m_cb;
  uintptr_t m_user;
};

}  // namespace PTL
