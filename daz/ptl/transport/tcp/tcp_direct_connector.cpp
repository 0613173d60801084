#include "ptl/transport/tcp/tcp_direct_connector.h"

#include "ptl/transport/core/ptl_log.h"
#include "ptl/transport/core/tcp_socket.h"
#include "ptl/transport/env/ptl_context.h"
#include "ptl/transport/tcp/tcp_obscure_socket.h"

namespace PTL {

TcpDirectConnector::TcpDirectConnector(PtlAsynFrame* frame, Callback cb, uintptr_t user)
    : m_frame(frame), m_cb(cb), m_user(user) {}

TcpDirectConnector::~TcpDirectConnector() { DropSocket(); }

void TcpDirectConnector::CloseAndRelease(TcpSocket* socket) {
  socket->SetBindData(0);
  socket->Close([](TcpSocket* s) { s->Release(); });
}

int TcpDirectConnector::Connect(const NetAddr& remote, uint32_t version,
                                const TAG_SocketNativeMProp& prop) {
  PTL_INFO_THIS << "Addr:" << NetAddrToString(remote) << ". ObscureVersion:" << version
                << ". BindData: " << reinterpret_cast<const void*>(m_user);
  m_version = version;
  int err = 0;
  TcpSocket* s = m_frame->loop.CreateTcpSocket(reinterpret_cast<unsigned long>(this), err);
  if (s == nullptr) {
    PTL_ERROR_THIS << "createResult:" << err;
    return err;
  }
  int rc = s->Connect(remote.sa, &TcpDirectConnector::OnConnect, &prop);
  if (rc != 0) {
    PTL_ERROR_THIS << "connResult:" << rc;
    CloseAndRelease(s);
    return rc;
  }
  m_socket = s;
  return 0;
}

void TcpDirectConnector::OnConnect(TcpSocket* socket, int status) {
  auto* self = reinterpret_cast<TcpDirectConnector*>(socket->GetBindData());
  if (self == nullptr) return;
  self->m_socket = nullptr;
  if (status != 0) {
    PTL_ERROR << "ConnectCallback result:" << status;
    CloseAndRelease(socket);
    if (self->m_cb) self->m_cb(status, nullptr, self->m_user);
    return;
  }
  uv_tcp_nodelay(socket->Handle(), 1);
  auto* wrapped = new TcpObscureSocket(socket, self->m_version, 0);
  if (self->m_cb) self->m_cb(0, wrapped, self->m_user);
}

void TcpDirectConnector::Cancel() {
  PTL_INFO_THIS << "";
  DropSocket();
}

void TcpDirectConnector::DropSocket() {
  if (m_socket == nullptr) return;
  CloseAndRelease(m_socket);
  m_socket = nullptr;
}

}  // namespace PTL
