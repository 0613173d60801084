// VodPlayServer: the loopback HTTP server from which players read a task's
// file while it downloads (and any file the host hands out a URL for).
//
// It listens on 127.0.0.1 only, on a port the system picks, and serves
// only URLs it made: "http://127.0.0.1:<port>/<signature>/<directory>/<name>"
// with the directory and the name URL-encoded twice and the signature of
// the directory under a key drawn at Init (see VodPathSign). Requests must
// name the server's own Host "127.0.0.1:<port>", which a web page reaching
// the port through a rebound DNS name cannot.
//
// A request's provider is found by the file's full path: one already made
// for that path is shared; else the running task that holds the file gives
// one over its download file; else one over the file itself. A task that
// starts later takes over the providers of its file (NoticeTaskStart).
//
// Timers: halted sessions are deleted on the session timer, providers
// without sessions on the provider timer (after a full period idle). The
// session timer also closes responses the player has taken nothing of for
// the stall time-out.
//
// Engine main thread only; the process-wide instance is set by the engine
// main thread between Init and Uinit.
#pragma once

#include <uv.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "vod_play/vod_data_provider.h"
#include "vod_play/vod_file_sender.h"
#include "vod_play/vod_path_sign.h"
#include "vod_play/vod_playlist_files.h"
#include "utility/vod_buffer.h"

class IVodTask;
class VodClientSession;

// The tasks the server may serve from (the task manager).
class IVodTaskSource {
 public:
  // The task whose file has that full path, or null.
  virtual IVodTask* GetTaskFromFileName(const std::string& name) = 0;
  virtual IVodTask* GetTaskById(uint64_t id) const = 0;
  // The running task that will still write the file at that full path (a
  // segment of an HLS task not yet whole), or null.
  virtual IVodTask* GetTaskFetchingFile(const std::string& name) { return nullptr; }

 protected:
  ~IVodTaskSource() = default;
};

class VodPlayServer;

// A watch a build may keep on the running server: made once the server
// listens, gone when it stops. It may claim one accepted connection as its
// own, which then is no player's session.
class IVodServerWatch {
 public:
  virtual ~IVodServerWatch() = default;
  // Whether the watch still waits for its connection to be accepted.
  virtual bool AwaitsPeer() const = 0;
  // An accepted connection, not yet reading: true when it is the watch's
  // own (the watch then owns the handle); else it becomes a session.
  virtual bool TakePeer(uv_tcp_t* accepted) = 0;
};

class VodPlayServer final : public IVodProviderEvent {
 public:
  // The watch of every server started afterwards (null: none).
  using WatchFactory = std::unique_ptr<IVodServerWatch> (*)(VodPlayServer& server);
  static void SetWatchFactory(WatchFactory factory);

  static constexpr uint32_t kSessionTimerMs = 1000;
  static constexpr uint32_t kProviderTimerMs = 10000;
  // Connections open at once; more are closed as they come. Only
  // connections whose request is being answered (a valid signed one) can
  // fill it: from kMakeRoomFrom open connections on, each new connection
  // first closes the oldest ones that await a request (idle between
  // requests, or with no complete request head yet), after taking what
  // they have already sent. At the cap, the response whose player has
  // taken nothing for longest (kPushOutStillMs at least) gives way. A
  // connection waiting for data costs its socket and about 1 KiB, so the
  // cap is set by descriptors, not memory: a file sender's job holds a
  // second descriptor of the socket while it runs.
  static constexpr size_t kMaxConnections = 640;
  static constexpr size_t kMakeRoomFrom = 48;
  static constexpr int64_t kPushOutStillMs = 2000;
  // A response whose player takes nothing for this long is closed
  // ("download_play" / "play_server_stall_timeout_ms"; -1: never).
  static constexpr int64_t kDefaultStallMs = 10000;
  // Bytes of pieces read from the engine's memory (the buffer path) held by
  // all sessions at once; a session that finds no room waits for some.
  static constexpr uint32_t kMaxPieceBytes = 16 * 1024 * 1024;

  // Results of GetFileNameFromUri.
  static constexpr int kUriBadForm = -1;
  static constexpr int kUriBadSign = -2;
  static constexpr int kUriOutside = -3;
  // Inside the folder but not a file the URL hands out.
  static constexpr int kUriNotServed = -4;

  // The instance the engine runs, or null.
  static VodPlayServer* Instance();
  static void SetInstance(VodPlayServer* server);

  explicit VodPlayServer(IVodTaskSource* tasks);
  ~VodPlayServer();
  VodPlayServer(const VodPlayServer&) = delete;
  VodPlayServer& operator=(const VodPlayServer&) = delete;

  // Draws the key and listens on 127.0.0.1 (port 0: the system picks).
  // 0 or a negative libuv code.
  int Init(uint16_t port = 0);
  // Closes the listener and every connection, drops the providers.
  void Uinit();
  bool IsStarted() const { return m_listener != nullptr; }
  // Stops and starts again (a new key, a port the system picks); the URLs
  // handed out before are no longer served. 0 or Init's error.
  int Restart();
  IVodServerWatch* Watch() const { return m_watch.get(); }
  int GetPort() const { return m_port; }

  std::string PathSign(const std::string& directory) const { return m_sign.Sign(directory); }
  // The play URL of a full path; empty when the path is empty, has no
  // separator or the server is not started. The URL serves that file and,
  // for a playlist (".m3u8", an HLS copy), the playlists, keys and
  // segments below its folder that it names (VodPlaylistFiles); nothing
  // else of the folder.
  std::string GetLocalUrl(const std::string& path);
  // The full path a request URI names: 0, or kUriBadForm, kUriBadSign,
  // kUriOutside, kUriNotServed.
  int GetFileNameFromUri(const std::string& uri, std::string& name) const;
  // Only the server's own Host is served.
  bool HostAllowed(const std::string* host) const;
  // The provider for a request of that full path; null when there is none.
  VodDataProvider* OnSessionQuery(const std::string& name);

  // For a provider awaiting a file its task still fetches: true while the
  // task still does; else the provider opens the file again.
  bool RecheckAwaitedFile(VodDataProvider* provider);

  void NoticeTaskStart(IVodTask* task);
  // The task is deleted: its providers read the file itself from now on.
  void NoticeTaskRelease(IVodTask* task);

  // The player's state for a task (9104 when the task is unknown).
  int32_t SynPlayPos(uint64_t taskId, uint64_t position);
  int32_t SynPlayCached(uint64_t taskId, int32_t time);
  int32_t SynPlayState(uint64_t taskId, int32_t state);
  int32_t SynPlayBitrate(uint64_t taskId, uint32_t bitrate);
  int32_t SynPlaySpeed(uint64_t taskId, float speed);

  void OnTimerDestroySession();
  void OnTimerCleanProvider();
  void OnSessionHalted(VodClientSession* session);
  void OnProviderDetached(VodDataProvider* provider) override;

  // Sends what has been written to data files; null when the server is stopped.
  VodFileSender* FileSender() { return m_sender.IsStarted() ? &m_sender : nullptr; }

  size_t ProviderCount() const { return m_providers.size(); }
  size_t SessionCount() const { return m_sessions.size(); }
  // Sessions not closing.
  size_t OpenSessionCount() const;
  // Sessions whose request waits for its file's size.
  size_t SessionsWaitingForSize() const;
  // Connections accepted since Init.
  uint64_t AcceptedCount() const { return m_accepted; }
  // Sessions whose socket was last seen full (the player takes nothing).
  size_t SessionsHeldBack() const;
  int64_t StallTimeoutMs() const { return m_stallMs; }
  // Tests: a lower cap on open connections.
  void SetMaxConnectionsForTest(size_t cap) { m_maxConnections = cap; }

  // The piece budget of the buffer path: true with `bytes` taken; false
  // when there is no room, and `session` then hears OnPieceRoom in its
  // turn.
  bool TakePieceBytes(VodClientSession* session, uint32_t bytes);
  void GivePieceBytes(uint32_t bytes);
  void CancelPieceWait(VodClientSession* session);
  // Pieces given back are kept for the next (at most kMaxPieceBytes of
  // them), so that a piece is not mapped and faulted in anew for every
  // send.
  void KeepSparePiece(std::unique_ptr<VodBuffer> piece);
  std::unique_ptr<VodBuffer> SparePiece();
  // The most piece bytes held at once since Init.
  uint64_t PeakPieceBytes() const { return m_piecePeak; }

 private:
  static void OnConnection(uv_stream_t* listener, int status);
  static void OnTimer(uint64_t id, void* user1, void* user2);
  // Runs fn on the task with that id: 9000, or 9104 when there is none.
  int32_t WithTask(uint64_t taskId, const std::function<void(IVodTask&)>& fn) const;
  void DropProvider(VodDataProvider* provider);
  // Near the cap: closes the oldest connections that await a request until
  // fewer than kMakeRoomFrom are open (or none is left to close).
  void MakeRoom();
  // At the cap: closes the response whose player has taken nothing for
  // longest, when that is kPushOutStillMs or more. True when one closed.
  bool PushOutStill();
  // Closes every response whose player took nothing for the time-out.
  void CloseStillSessions();
  void WakePieceWaiters();
  // Whether the file `full` (`name` below its signed folder) is one a URL
  // handed out serves.
  bool MayServe(const std::string& name, const std::string& full) const;

  IVodTaskSource* m_tasks;
  VodFileSender m_sender;
  VodPathSign m_sign;
  uv_tcp_t* m_listener = nullptr;
  int m_port = 0;
  int m_nextSessionId = 1;
  uint64_t m_accepted = 0;
  uint64_t m_sessionTimer = 0;
  uint64_t m_providerTimer = 0;
  // Full paths URLs were handed out for since Init, and by the folder
  // (with a trailing "/") of those that are playlists, what these name.
  std::set<std::string> m_handedOut;
  mutable std::map<std::string, VodPlaylistFiles> m_playlistFolders;
  std::vector<VodClientSession*> m_sessions;
  std::vector<VodClientSession*> m_halted;
  struct ProviderEntry {
    std::unique_ptr<VodDataProvider> provider;
    int idleTicks = 0;
  };
  std::map<std::string, ProviderEntry> m_providers;
  // Providers that left their task with sessions still closing.
  std::vector<std::unique_ptr<VodDataProvider>> m_retired;
  std::unique_ptr<IVodServerWatch> m_watch;
  size_t m_maxConnections = kMaxConnections;
  int64_t m_stallMs = kDefaultStallMs;
  uint64_t m_pieceBytes = 0;
  uint64_t m_piecePeak = 0;
  std::deque<VodClientSession*> m_pieceWaiters;
  std::vector<std::unique_ptr<VodBuffer>> m_sparePieces;
  uint64_t m_spareBytes = 0;
  // The waiter being told there is room: it may take bytes out of turn.
  VodClientSession* m_pieceTurn = nullptr;
};
