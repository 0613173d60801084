// Opens an outgoing TCP stream the other way round: the super nodes that
// serve the remote peer ask it to connect back to this peer's TCP broker
// port, and the broker hands over the socket that arrived.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ptl/transport/discovery/peer_sn_querier.h"
#include "ptl/transport/protocol/ptl_cmd.h"
#include "ptl/transport/tcp/tcp_initiative_broker.h"
#include "utility/pal_socket.h"

namespace PTL {

class PtlContext;
class TcpObscureSocket;

class TcpBrokcerConnector final : public PeerSNQuerierCallback {
 public:
  using Callback = void (*)(int result, TcpObscureSocket* socket, uintptr_t user);

  static constexpr uint64_t kStatConnect = 0x01;
  static constexpr uint64_t kStatCached = 0x02;
  static constexpr uint64_t kStatKnown = 0x04;
  static constexpr uint64_t kStatSent = 0x08;
  static constexpr uint64_t kStatAnswered = 0x20;
  // No way to learn the peer's super nodes (the context has no lookup).
  static constexpr int kNoLookup = 205;

  TcpBrokcerConnector(PtlContext* context, const std::string& remotePeerId, Callback cb,
                      uintptr_t user);
  TcpBrokcerConnector(const TcpBrokcerConnector&) = delete;
  TcpBrokcerConnector& operator=(const TcpBrokcerConnector&) = delete;
  ~TcpBrokcerConnector();

  void SetMyNetAddr(uint32_t ip, uint16_t port);
  void SetPtlSocketNativeMProp(const TAG_SocketNativeMProp& prop) { m_nativeProp = prop; }
  int Connect(uint8_t version);
  void Cancel();
  uint64_t GetConnectorStat() const { return m_stat; }

  void OnQueryPeerSNCallback(PeerSNQuerier* querier, int result,
                             const std::vector<SNInfo>& list) override;

 private:
  static void OnBrokerDone(int result, TcpObscureSocket* socket, uintptr_t user);
  int CommitRequest(const std::vector<SNInfo>& list);

  PtlContext* m_context;
  PeerSNQuerier* m_querier;
  const std::string& m_remotePeerId;
  uint8_t m_version = 0;
  Callback m_cb;
  uintptr_t m_user;
  uint64_t m_stat = 0;
  PeerSNQuerier::Cookie m_queryCookie;
  TcpInitiativeBroker::RequestRecord* m_request = nullptr;
  uint32_t m_myIp = 0;
  uint16_t m_myPort = 0;
  TAG_SocketNativeMProp m_nativeProp{};
};

}  // namespace PTL
