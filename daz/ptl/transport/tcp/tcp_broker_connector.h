// Opens an outgoing TCP stream the other way round: the super nodes that
// serve the remote peer ask it to connect back to this peer's TCP broker
// port, and the broker hands over the socket that arrived.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ptl/transport/protocol/ptl_cmd.h"
#include "ptl/transport/tcp/tcp_initiative_broker.h"
#include "utility/pal_socket.h"

namespace PTL {

class PtlContext;
class TcpObscureSocket;

// Which super nodes serve a peer. Query answers 0 with the list at once
// (from a cache), or 2 with the answer to come through the callback under
// the returned cookie, or an error.
class PeerSNLookup {
 public:
  using Callback = void (*)(int result, const std::vector<SNInfo>& list, uintptr_t user);
  virtual ~PeerSNLookup() = default;
  virtual int Query(const std::string& peerId, Callback cb, uintptr_t user, uint64_t& cookie,
                    std::vector<SNInfo>& cached) = 0;
  virtual void Cancel(uint64_t cookie) = 0;
};

class TcpBrokcerConnector {
 public:
  using Callback = void (*)(int result, TcpObscureSocket* socket, uintptr_t user);

  static constexpr uint64_t kStatConnect = 0x01;
  static constexpr uint64_t kStatCached = 0x02;
  static constexpr uint64_t kStatKnown = 0x04;
  static constexpr uint64_t kStatSent = 0x08;
  static constexpr uint64_t kStatAnswered = 0x20;
  // No way to learn the peer's super nodes.
  static constexpr int kNoLookup = 205;

  TcpBrokcerConnector(PtlContext* context, const std::string& remotePeerId, Callback cb, uintptr_t user);
  TcpBrokcerConnector(const TcpBrokcerConnector&) = delete;
  TcpBrokcerConnector& operator=(const TcpBrokcerConnector&) = delete;
  ~TcpBrokcerConnector();

  void SetMyNetAddr(uint32_t ip, uint16_t port);
  void SetPtlSocketNativeMProp(const TAG_SocketNativeMProp& prop) { m_nativeProp = prop; }
  int Connect(uint8_t version);
  void Cancel();
  uint64_t GetConnectorStat() const { return m_stat; }

  // Where the peer lookups come from (the environment's, until tests give
  // their own); null means none.
  static void SetLookup(PeerSNLookup* lookup);

 private:
  static void OnQueryPeerSNCallback(int result, const std::vector<SNInfo>& list, uintptr_t user);
  static void OnBrokerDone(int result, TcpObscureSocket* socket, uintptr_t user);
  int CommitRequest(const std::vector<SNInfo>& list);

  PtlContext* m_context;
  PeerSNLookup* m_lookup;
  const std::string& m_remotePeerId;
  uint8_t m_version = 0;
  Callback m_cb;
  uintptr_t m_user;
  uint64_t m_stat = 0;
  uint64_t m_queryCookie = 0;
  TcpInitiativeBroker::RequestRecord* m_request = nullptr;
  uint32_t m_myIp = 0;
  uint16_t m_myPort = 0;
  TAG_SocketNativeMProp m_nativeProp{};
};

}  // namespace PTL
