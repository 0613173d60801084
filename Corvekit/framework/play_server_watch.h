// The framework build's watch on the loopback play server: a connection of
// the server to its own port that nobody writes to. When the system takes
// the server's sockets away, that connection fails too, and the server is
// started again (stopped, then started: a new port and key), so that the
// player's next local URL is served. The server's end of the connection is
// held by the watch and is no player's session, so the request checks of
// the sessions (time-outs, limits) never close it.
//
// Engine main thread only, like the server.
#pragma once

#include <uv.h>

#include <memory>

#include "vod_play/vod_play_server.h"

namespace corvekit {

class PlayServerWatch : public IVodServerWatch {
 public:
  static constexpr size_t kReadBufferSize = 16;

  PlayServerWatch(VodPlayServer& server, uv_loop_t* loop, int port);
  ~PlayServerWatch() override;
  PlayServerWatch(const PlayServerWatch&) = delete;
  PlayServerWatch& operator=(const PlayServerWatch&) = delete;

  bool AwaitsPeer() const override { return m_watcher != nullptr && m_peer == nullptr; }
  bool TakePeer(uv_tcp_t* accepted) override;
  // Frees the previous read buffer and starts reading on the watcher
  // socket.
  void OnWatcherConn();

  // The two ends (-1 when there is none); for tests.
  int WatcherFd() const;
  int PeerFd() const;
  bool Reading() const { return m_reading; }

 private:
  static void OnConnect(uv_connect_t* req, int status);
  static void OnAlloc(uv_handle_t* handle, size_t, uv_buf_t* buf);
  static void OnRead(uv_stream_t* stream, ssize_t n, const uv_buf_t*);
  static void Close(uv_tcp_t*& tcp);

  VodPlayServer& m_server;
  uv_tcp_t* m_watcher = nullptr;
  uv_tcp_t* m_peer = nullptr;
  // Lives until its callback, which may come after the watch has gone.
  uv_connect_t* m_connect = nullptr;
  std::unique_ptr<char[]> m_buffer;
  bool m_reading = false;
};

// The factory the framework installs for its play server.
std::unique_ptr<IVodServerWatch> MakePlayServerWatch(VodPlayServer& server);

}  // namespace corvekit
