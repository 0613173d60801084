// The one pair of UDP sockets (IPv4 and IPv6) through which the
// environment sends and receives every command: one command per datagram,
// plain or behind a scrambling prefix of the version the caller picks.
// Every received datagram is unscrambled in place, decoded and handed, with
// its sender and the version it came with, to the dispatcher owned here
// (the payloads of two data datagrams of one read side by side, others'
// by their readers as they copy them out).
// When the receive path reports that a socket lost its connection the
// sockets are made again on their ports; the dispatcher and its
// registrations survive that.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>

#include "ptl/transport/core/event_loop.h"
#include "ptl/transport/core/obscure_algorithm.h"
#include "ptl/transport/core/packet_buffer_pool.h"
#include "ptl/transport/core/udp_socket.h"
#include "ptl/transport/protocol/ptl_cmd.h"
#include "ptl/transport/protocol/ptl_cmd_dispatcher.h"
#include "ptl/transport/udt/udt_transport_link.h"

namespace PTL {

class UdpTransport final : public UdtTransportLink {
 public:
  static constexpr size_t kRecvBufSize = 1500;
  // The kernel's buffers of each socket, each way: several full UDT
  // windows of every stream at once, so that a window's burst is not
  // dropped before the loop reads it (the usual default holds less than
  // one window's datagrams).
  static constexpr int kKernelBufSize = 4 << 20;
  static constexpr int kFailure = 4;

  explicit UdpTransport(EventLoop* loop) : m_loop(loop) {}
  UdpTransport(const UdpTransport&) = delete;
  UdpTransport& operator=(const UdpTransport&) = delete;
  ~UdpTransport();

  int Open(uint32_t bindIPv4, uint16_t firstPort, uint16_t lastPort);
  void Close();
  // 0 handed to the socket; 4 no socket for the family, no command or an
  // encoding failure; a negative socket code when the socket refused it.
  int SendCommand(const NetAddr& to, const PtlCmd* cmd, uint8_t obscureVersion) override;
  // The datagram SendCommand sends: behind a fresh prefix of the version
  // (none for 0 or a version not known), in a buffer of the transport's
  // pool, which goes back with ReleaseEncoded when it is not sent.
  int EncodeCommand(const PtlCmd* cmd, uint8_t obscureVersion, uint8_t** out, uint32_t& outLen);
  void ReleaseEncoded(uint8_t* datagram) { m_buffers.Give(datagram); }
  static PtlCmd* ParseCommand(const uint8_t* data, uint32_t len);
  void DispatchCommand(PtlCmd* cmd, const NetAddr* from, uint8_t obscureVersion);
  int GetIPv4SockName(NetAddr& out) const override;
  int GetIPv6SockName(NetAddr& out) const override;

  PtlCmdDispatcher* GetDispatcher() override { return m_dispatcher.get(); }
  void BeginSendRun() override { ++m_sendRuns; }
  void EndSendRun() override;
  uint16_t GetIPv4Port() const { return m_ipv4Port; }
  uint16_t GetIPv6Port() const { return m_ipv6Port; }
  bool IsIdle() const { return m_liveSockets.empty(); }
  // Received data payloads unscrambled side by side, for the record.
  uint64_t PayloadsUnscrambledInPairs() const { return m_pairedPayloads; }

  // The receive path; reached from the sockets and, in tests, to inject a
  // socket error.
  void OnRecv(UdpSocket* socket, long nread, unsigned char* data, const NetAddr* from, int flags);
  UdpSocket* IPv4Socket() const { return m_pUdpIPv4Socket; }
  UdpSocket* IPv6Socket() const { return m_pUdpIPv6Socket; }

 private:
  int InitSockets(uint32_t bindIPv4, uint16_t firstPort, uint16_t lastPort);
  void UninitSockets();
  int BindSocket(bool isIPv4, uint32_t ip, uint16_t preferredPort, uint16_t firstPort,
                 uint16_t lastPort, uint16_t& boundPort);
  void CloseSocket(UdpSocket*& socket);
  void OnSend(UdpSocket* socket, int status, unsigned long userData);
  void OnClose(UdpSocket* socket);

  // A data payload whose scrambling waits, in a datagram already with its
  // socket, for the next one to go with it (see SendCommand).
  struct HeldPayload {
    ObscureAlgorithm::Algorithm* algorithm = nullptr;
    ObscureAlgorithm::Algorithm::RunState run;
    const uint8_t* in = nullptr;
    uint8_t* out = nullptr;
    uint32_t length = 0;
    uint8_t* datagram = nullptr;
  };
  static constexpr uint32_t kPairedPayloadMin = 64;
  // EncodeCommand; with `held` given, a data payload of kPairedPayloadMin
  // bytes or more is left unscrambled and described there instead.
  int Encode(const PtlCmd* cmd, uint8_t obscureVersion, uint8_t** out, uint32_t& outLen,
             HeldPayload* held);
  // The held payload scrambled on its own, if one waits.
  void FinishHeld();

  // A received datagram opened: its command, the version it came under
  // (0 plain) and, for a data command whose payload is still scrambled,
  // the algorithm standing at the payload's first byte (of the receiving
  // set `set`).
  struct Opened {
    unsigned char* plain = nullptr;
    uint32_t plainLen = 0;
    uint8_t version = 0;
    uint8_t set = 0;
    ObscureAlgorithm::Algorithm* payloadAlgorithm = nullptr;
  };
  // Recognises the prefix and unscrambles in place all but a data
  // command's payload, with the algorithms of receiving set `set`.
  Opened OpenDatagram(unsigned char* data, uint32_t len, uint8_t set);
  // For a data datagram whose payload is still scrambled: opens the
  // datagram the socket hands on next, from the same read, with the other
  // set, and when that is data under a key of the same version and length
  // unscrambles both payloads in place side by side. `mine` is then plain;
  // the one ahead is kept in m_ahead for its own turn.
  void OpenAhead(UdpSocket* socket, Opened& mine);
  int InitFamily(bool isIPv4, uint32_t bindIPv4, uint16_t preferredPort, uint16_t firstPort,
                 uint16_t lastPort);

  EventLoop* m_loop;
  // The encoded datagrams' buffers; each comes back in OnSend.
  PacketBufferPool m_buffers;
  uint32_t m_bindIPv4 = 0;
  uint16_t m_firstPort = 0;
  uint16_t m_lastPort = 0;
  uint16_t m_ipv4Port = 0;
  uint16_t m_ipv6Port = 0;
  UdpSocket* m_pUdpIPv4Socket = nullptr;
  UdpSocket* m_pUdpIPv6Socket = nullptr;
  bool m_closed = false;
  std::unique_ptr<PtlCmdDispatcher> m_dispatcher;
  std::map<uint8_t, std::unique_ptr<ObscureAlgorithm::Algorithm>> m_algorithms;
  // The same for what arrives: a received data payload stays scrambled
  // while its command is dispatched (its reader unscrambles it as it copies
  // it out), and the handler may send meanwhile, which must not move the
  // algorithm the payload still needs.
  // Two sets, so that a datagram opened ahead has its own while the one
  // before it still stands at its payload.
  std::map<uint8_t, std::unique_ptr<ObscureAlgorithm::Algorithm>> m_recvAlgorithms[2];
  // The datagram opened ahead (see OpenAhead): known by its socket and
  // where and how long it lies in the socket's read; cleared at every
  // receive and whenever the sockets go.
  struct Ahead {
    UdpSocket* socket = nullptr;
    const unsigned char* data = nullptr;
    uint32_t len = 0;
    Opened opened;
  };
  Ahead m_ahead;
  uint64_t m_pairedPayloads = 0;
  std::set<UdpSocket*> m_liveSockets;
  HeldPayload m_held;
  // Open send runs: a payload is held only inside one, where nothing else
  // runs that could free the caller's bytes it will be read from.
  int m_sendRuns = 0;
};

}  // namespace PTL
