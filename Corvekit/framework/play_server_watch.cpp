#include "Corvekit/framework/play_server_watch.h"

#include <cstring>

#include "utility/slog.h"
#include "utility/thread_manager.h"

namespace corvekit {
namespace {

SLogId s_watchLog("VodPlayServer");

bool SameLoopbackEnd(const sockaddr_storage& a, const sockaddr_storage& b) {
  if (a.ss_family != b.ss_family || a.ss_family != AF_INET) return false;
  const auto& x = reinterpret_cast<const sockaddr_in&>(a);
  const auto& y = reinterpret_cast<const sockaddr_in&>(b);
  return x.sin_port == y.sin_port && x.sin_addr.s_addr == y.sin_addr.s_addr;
}

int WatchFdOf(const uv_tcp_t* tcp) {
  uv_os_fd_t fd = -1;
  if (tcp == nullptr || uv_fileno(reinterpret_cast<const uv_handle_t*>(tcp), &fd) != 0) return -1;
  return fd;
}

}  // namespace

PlayServerWatch::PlayServerWatch(VodPlayServer& server, uv_loop_t* loop, int port)
    : m_server(server) {
  auto* tcp = new uv_tcp_t;
  if (uv_tcp_init(loop, tcp) != 0) {
    delete tcp;
    return;
  }
  tcp->data = this;
  sockaddr_in addr{};
  uv_ip4_addr("127.0.0.1", port, &addr);
  auto* req = new uv_connect_t;
  req->data = this;
  const int ret = uv_tcp_connect(req, tcp, reinterpret_cast<const sockaddr*>(&addr), &OnConnect);
  m_watcher = tcp;
  if (ret != 0) {
    delete req;
    SLOG_WARN(s_watchLog, "watcher socket connection result:%d", ret);
    Close(m_watcher);
    return;
  }
  m_connect = req;
}

PlayServerWatch::~PlayServerWatch() {
  // A connect still under way is answered (cancelled) after the watch.
  if (m_connect != nullptr) m_connect->data = nullptr;
  Close(m_watcher);
  Close(m_peer);
}

void PlayServerWatch::Close(uv_tcp_t*& tcp) {
  if (tcp == nullptr) return;
  tcp->data = nullptr;
  uv_close(reinterpret_cast<uv_handle_t*>(tcp),
           [](uv_handle_t* h) { delete reinterpret_cast<uv_tcp_t*>(h); });
  tcp = nullptr;
}

bool PlayServerWatch::TakePeer(uv_tcp_t* accepted) {
  if (!AwaitsPeer()) return false;
  sockaddr_storage mine{}, theirs{};
  int mineLen = sizeof mine, theirsLen = sizeof theirs;
  if (uv_tcp_getsockname(m_watcher, reinterpret_cast<sockaddr*>(&mine), &mineLen) != 0 ||
      uv_tcp_getpeername(accepted, reinterpret_cast<sockaddr*>(&theirs), &theirsLen) != 0 ||
      !SameLoopbackEnd(mine, theirs)) {
    return false;
  }
  m_peer = accepted;
  m_peer->data = this;
  return true;
}

void PlayServerWatch::OnConnect(uv_connect_t* req, int status) {
  auto* self = static_cast<PlayServerWatch*>(req->data);
  delete req;
  if (self == nullptr) return;
  self->m_connect = nullptr;
  SLOG_INFO(s_watchLog, "watcher socket connection result:%d", status);
  if (status != 0) {
    // Nothing to watch; restarting here could only fail the same way.
    Close(self->m_watcher);
    return;
  }
  self->OnWatcherConn();
}

void PlayServerWatch::OnWatcherConn() {
  if (m_watcher == nullptr) return;
  uv_read_stop(reinterpret_cast<uv_stream_t*>(m_watcher));
  m_buffer = std::make_unique<char[]>(kReadBufferSize);
  m_reading = uv_read_start(reinterpret_cast<uv_stream_t*>(m_watcher), &OnAlloc, &OnRead) == 0;
}

void PlayServerWatch::OnAlloc(uv_handle_t* handle, size_t, uv_buf_t* buf) {
  auto* self = static_cast<PlayServerWatch*>(handle->data);
  *buf = self != nullptr ? uv_buf_init(self->m_buffer.get(), kReadBufferSize)
                         : uv_buf_init(nullptr, 0);
}

void PlayServerWatch::OnRead(uv_stream_t* stream, ssize_t n, const uv_buf_t*) {
  auto* self = static_cast<PlayServerWatch*>(stream->data);
  if (self == nullptr || n >= 0) return;  // bytes: the next read follows
  SLOG_WARN(s_watchLog, "watcher socket detect failure, restart VodPlayServer!");
  // The restart ends this watch (and makes a new one): nothing of it is
  // touched afterwards.
  VodPlayServer& server = self->m_server;
  if (server.Restart() != 0) SLOG_ERROR(s_watchLog, "play server restart failed");
}

int PlayServerWatch::WatcherFd() const { return WatchFdOf(m_watcher); }
int PlayServerWatch::PeerFd() const { return WatchFdOf(m_peer); }

std::unique_ptr<IVodServerWatch> MakePlayServerWatch(VodPlayServer& server) {
  return std::make_unique<PlayServerWatch>(server, get_wait_container(), server.GetPort());
}

}  // namespace corvekit
