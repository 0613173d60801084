// The reliable, ordered byte stream between two peers over the transport's
// UDP commands: the three-way handshake (P2PSyn, syn-ack, AdvancedAck),
// AdvancedData with piggy-backed cumulative acks, AdvancedAck with a
// selective bitmap, keep-alives, zero-window probes, an idle limit and
// resets. The bookkeeping of the stream lives in the send and receive
// buffers; this class is the state machine and the packet layer.
//
// Once the handshake is complete the socket takes packets only from the
// address it completed with (the syn-ack's sender on the opening side, the
// syn's on the accepting side): the key a packet is matched by is made of
// values any sender can declare.
//
// Everything runs on the loop thread; listener callbacks come from inside
// the socket's own calls. After OnUdtSocketClosedCallback returns nothing
// touches the socket; a socket whose Close returned 2 must live until then.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "ptl/transport/core/event_loop.h"
#include "ptl/transport/core/net_addr.h"
#include "ptl/transport/core/timer.h"
#include "ptl/transport/protocol/ptl_cmd_dispatcher.h"
#include "ptl/transport/protocol/ptl_cmd_udt.h"
#include "ptl/transport/udt/udt_clock.h"
#include "ptl/transport/udt/udt_socket_recv_buffer.h"
#include "ptl/transport/udt/udt_socket_send_buffer.h"
#include "ptl/transport/udt/udt_transport_link.h"

namespace PTL {

enum UdtSocketState : uint32_t {
  kUdtIdle = 0,
  kUdtSynSent = 1,
  kUdtSynReceived = 2,
  kUdtEstablished = 3,
  kUdtBroken = 4,
  kUdtClosing = 5,
  kUdtClosed = 6,
};

// Results of the socket's calls and handlers, besides 0 and the
// transport's own errors.
enum UdtSocketResult : int {
  kUdtCloseLater = 2,
  kUdtInvalidState = 3,
  kUdtRefused = 4,
  kUdtCancelled = 7,
  kUdtNotSupported = 10,
  kUdtNotReading = 11,
  kUdtBreakSynRetry = 300,
  kUdtBreakSilence = 301,
  kUdtBreakPersist = 302,
  kUdtBreakReset = 303,
  kUdtNoDatagrams = 304,
};

class UdtSocket;

class UdtSocketEvent {
 public:
  virtual void OnUdtSocketConnectCallback(UdtSocket* socket) = 0;
  virtual void OnUdtSocketSendCallback(UdtSocket* socket, int result, uint32_t length,
                                       const uint8_t* buffer) = 0;
  // A pushed array (result 0 after Recv without buffer) belongs to the
  // callee, which frees it with delete[].
  virtual void OnUdtSocketRecvCallback(UdtSocket* socket, int result, uint32_t length,
                                       uint8_t* data) = 0;
  virtual void OnUdtSocketBreakCallback(UdtSocket* socket, int code) = 0;
  virtual void OnUdtSocketClosedCallback(UdtSocket* socket) = 0;

 protected:
  ~UdtSocketEvent() = default;
};

const char* UdtSocketStateName(uint32_t state);

class UdtSocket : public UdtCmdHandler,
                  public UdtSocketSendBufferDelegate,
                  public UdtSocketRecvBufferDelegate {
 public:
  static constexpr uint64_t kNone = ~0ull;
  // Resends of the syn (or syn-ack) before the handshake gives up.
  static constexpr uint32_t kSynRetries = 10;

  UdtSocket(EventLoop* loop, UdtTransportLink* transport, uint8_t localObscureVersion,
            uint16_t localVirtualPort, uint32_t localPeerIDHashCode, uint16_t remoteVirtualPort,
            uint32_t remotePeerIDHashCode, const NetAddr& remoteAddr, UdtSocketEvent* listener);
  UdtSocket(const UdtSocket&) = delete;
  UdtSocket& operator=(const UdtSocket&) = delete;

  int OnReceivePtlCmdP2PSyn(const PtlCmdP2PSyn* cmd, const NetAddr* from,
                            uint8_t obscureVersion) override;
  int OnReceivePtlCmdAdvancedData(const PtlCmdAdvancedData* cmd, const NetAddr* from) override;
  int OnReceivePtlCmdAdvancedAck(const PtlCmdAdvancedAck* cmd, const NetAddr* from) override;
  int OnReceivePtlCmdUdpData(const PtlCmdUdpData* cmd, const NetAddr* from) override;
  int OnReceivePtlCmdKeepAlive(const PtlCmdKeepAlive* cmd, const NetAddr* from) override;
  int OnReceivePtlCmdP2PReset(const PtlCmdP2PReset* cmd, const NetAddr* from) override;

  virtual ~UdtSocket();
  // syn and from are null on the opening side; otherwise the P2PSyn (or
  // syn-ack) the caller received, with its sender and scrambling version.
  virtual int Open(uint16_t maxPacketSize, uint32_t initSendSeq, const PtlCmdP2PSyn* syn,
                   const NetAddr* from, uint8_t obscureVersion);
  virtual int Close();
  virtual int Send(const uint8_t* buffer, uint32_t length);
  virtual int Recv(uint8_t* buffer, uint32_t length, uint32_t flags);
  virtual int GetConnectionType() const { return 2; }

  int SendData(UdtSocketSendItem* item) override;
  void OnDataAcked(uint32_t length, const uint8_t* origin) override;
  void OnDataCancel(uint32_t length, const uint8_t* origin) override;
  void OnRecvData(int result, uint32_t length, uint8_t* data) override;
  void SendAck(bool delay) override;
  void FlushLater() override;

  int GetSockName(NetAddr& out) const;
  uint64_t DispatcherKey() const;
  uint32_t State() const { return m_state; }
  void SetEventListener(UdtSocketEvent* listener) { pEventListener = listener; }
  UdtSocketEvent* EventListener() const { return pEventListener; }
  // Tests and fuzz targets measure time with their own clock and drive the
  // timers' work by hand.
  void SetClockForTest(const UdtClock* clock) { m_clock = clock; }
  // The handshake timer's wait to its next turn (0 when it is stopped).
  uint64_t HandshakeDueInForTest() const { return synTimer != nullptr ? synTimer->DueIn() : 0; }
  virtual void OnSendP2PSynTimeout();
  void OnTransferTimeout();
  const UdtSocketSendBuffer* SendBuffer() const { return pSendBuffer.get(); }
  const UdtSocketRecvBuffer* RecvBuffer() const { return pRecvBuffer.get(); }

  NetAddr remoteAddr;

 protected:
  uint64_t Now() const { return m_clock->GetTickCount(); }
  bool EnterState(uint32_t state, int code);
  void InternalClose();
  // False for a packet from anywhere but the peer the handshake completed
  // with.
  bool FromPeer(const NetAddr* from) const;
  int SendLogged(const PtlCmd& cmd, bool logAfter);
  void FillPorts(uint16_t& source, uint16_t& target, uint32_t& hash) const;
  void Register();
  void Unregister();
  bool CreateSynTimer();
  // The wait before the handshake timer's next turn, for a socket in
  // `state` that has resent its syn (or syn-ack) `resends` times. The
  // opening side's first resend comes soon: a lost syn, or a lost syn-ack
  // (the accepting side answers every repeated syn with it), costs a
  // fraction of a second. The rest keep the handshake period, and the
  // give-up still comes eleven periods after the first syn.
  static uint32_t HandshakeWaitMs(uint32_t state, uint32_t resends);
  // Arms the handshake timer for its next turn.
  void ArmSynTimer();
  void ReleaseTimers();
  void QueueClosed();

  // The common end of Open: sends the first syn on the opening side, or
  // takes the peer's syn (a syn-ack when its flags are synAckFlags) on the
  // answering side; on failure the socket closes and is idle again.
  int StartHandshake(const PtlCmdP2PSyn* syn, const NetAddr* from, uint8_t obscureVersion,
                     uint32_t synAckFlags, const std::function<int()>& sendFirstSyn);
  // A P2PSyn with these flags and numbers, logged; notes the send time.
  int SendSynPacket(uint32_t flags, uint32_t seqNumber, uint32_t ackNumber);
  int SendP2PSyn();
  int SendP2PSynAck();
  int SendPersist();
  int SendReset();
  int SendAdvanceAck();
  int SendKeepAlive();
  void PersistUpdate();
  int HandleEstablishedAck(const PtlCmdAdvancedAck* cmd);

  EventLoop* m_loop;
  UdtTransportLink* m_transport;
  UdtSocketEvent* pEventListener;
  uint16_t localVirtualPort;
  uint32_t localPeerIDHashCode;
  uint16_t remoteVirtualPort;
  uint32_t remotePeerIDHashCode;
  uint8_t localObscureVersion;
  uint32_t m_state = kUdtIdle;
  Timer* synTimer = nullptr;
  Timer* transferTimer = nullptr;
  uint32_t synRetryCount = 0;
  uint64_t ackDeadline = kNone;
  uint64_t persistDeadline = kNone;
  uint32_t persistRetryCount = 0;
  uint64_t lastSendTime = 0;
  uint64_t lastRecvTime = 0;
  std::unique_ptr<UdtSocketSendBuffer> pSendBuffer;
  std::unique_ptr<UdtSocketRecvBuffer> pRecvBuffer;
  bool byteBitmap = false;
  bool m_registered = false;
  bool m_peerFixed = false;
  NetAddr m_peerAddr;

 private:
  LoopUdtClock m_loopClock;
  const UdtClock* m_clock;
  // Calls queued on the loop hold it weakly: a socket deleted first is
  // left alone.
  std::shared_ptr<UdtSocket*> m_self = std::make_shared<UdtSocket*>(this);
};

}  // namespace PTL
