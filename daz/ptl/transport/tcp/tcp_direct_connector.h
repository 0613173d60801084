// Opens an outgoing TCP stream straight to the peer's address, and hands
// the connected socket, wrapped for the chosen scrambling version, to its
// completion. No timer of its own: the system's connect time-out applies.
#pragma once

#include <cstdint>

#include "ptl/transport/core/net_addr.h"
#include "utility/pal_socket.h"

namespace PTL {

struct PtlAsynFrame;
class TcpSocket;
class TcpObscureSocket;

class TcpDirectConnector {
 public:
  // Result 0 comes with a socket, every other result with null; at most
  // once per Connect and never after Cancel.
  using Callback = void (*)(int result, TcpObscureSocket* socket, uintptr_t user);

  TcpDirectConnector(PtlAsynFrame* frame, Callback cb, uintptr_t user);
  TcpDirectConnector(const TcpDirectConnector&) = delete;
  TcpDirectConnector& operator=(const TcpDirectConnector&) = delete;
  ~TcpDirectConnector();

  int Connect(const NetAddr& remote, uint32_t version, const TAG_SocketNativeMProp& prop);
  void Cancel();
  void DropSocket();
  bool IsConnecting() const { return m_socket != nullptr; }

 private:
  static void OnConnect(TcpSocket* socket, int status);
  static void CloseAndRelease(TcpSocket* socket);

  PtlAsynFrame* m_frame;
  TcpSocket* m_socket = nullptr;
  uint32_t m_version = 0xFFFFFFFFu;
  Callback m_cb;
  uintptr_t m_user;
};

}  // namespace PTL
