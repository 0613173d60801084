// VodClientSession: one player connection to the play server.
//
// HTTP/1.1 GET and HEAD with keep-alive, requests one after another on the
// connection. Without Range the whole file (200); one range "a-b", "a-" or
// "-n" gives 206 with Content-Range; a range that cannot be satisfied 416
// with "bytes */size"; several ranges the whole file. Other methods get
// 405, a Host other than the server's own or a bad signature 403, a name
// outside its directory 403, an unknown file 404.
//
// A file whose size is not known yet is waited for on the file-size timer;
// data not yet downloaded is waited for (the provider's PriorRange tells
// the task, NoticeNewData wakes the session). The body goes out one piece
// at a time: what has been written to the data file (synced or not) is sent
// from it by the server's file sender (sendfile on a thread of its own);
// what is only in the engine's memory is read from the provider and sent
// from a buffer. At the download front a response waits a little for a
// longer piece, and for its write (kMinFilePiece), so that players that
// take each piece as it comes cost about what a finished file costs.
//
// A response the player stops taking holds its connection only for a while:
// StillMs says how long bytes handed to the socket have waited for the
// player, and the server closes a session that waited too long (and, when
// every connection is taken, the one that waited longest). A response that
// waits for data not yet downloaded holds nothing but its socket: no read
// buffer (the server lends one for each read) and no piece (the buffer path
// takes its piece from the server's budget for the time of one send).
//
// Engine main thread only. The session owns its socket; once the socket
// has closed it is halted and the server deletes it.
#pragma once

#include <uv.h>

#include <cstdint>
#include <memory>
#include <string>

#include "data_manager/read_download_file.h"
#include "download_play/http_decode.h"
#include "vod_play/vod_file_sender.h"
#include "utility/vod_buffer.h"

class VodDataProvider;
class VodPlayServer;

class VodClientSession : public IReadDownloadFileCallback {
 public:
  // Bytes read from the file and sent in one piece.
  static constexpr uint32_t kPieceSize = 1024 * 1024;
  // Bytes of the data file given to the file sender in one job.
  static constexpr uint64_t kFilePieceSize = 16 * 1024 * 1024;
  // At the front of a task's download a response waits (until the next
  // tick of the server's session timer at most) for this much, written to
  // the data file, or the rest of its range, rather than copy what came out
  // of the engine's memory or send a few KiB at a time: a job or a copy
  // costs as much for a short piece as for a long one, for each player.
  static constexpr uint64_t kMinFilePiece = 256 * 1024;
  // Checks of the file size before the request is given up (one per tick
  // of the file-size timer).
  static constexpr int kMaxSizeWaits = 600;
  static constexpr uint32_t kSizeWaitMs = 100;
  // Request bytes held while a response goes out.
  static constexpr size_t kMaxInbox = 64 * 1024;
  // A request head must be complete this long after the connection opened
  // or the previous response ended with bytes of the next already there.
  static constexpr uint32_t kHeadTimeoutMs = 10000;
  // A kept-alive connection may stay this long without a request.
  static constexpr uint32_t kIdleTimeoutMs = 60000;

  VodClientSession(VodPlayServer* server, int id);
  ~VodClientSession() override;
  VodClientSession(const VodClientSession&) = delete;
  VodClientSession& operator=(const VodClientSession&) = delete;

  // Accepts the pending connection of `listener`; false when that fails.
  bool Accept(uv_stream_t* listener);
  // Takes a connection the listener already accepted (initialised, not
  // reading); false when it cannot read.
  bool Adopt(uv_tcp_t* accepted);
  // True while the request waits for its file's size to be known.
  bool WaitsForSize() const { return m_state == State::kWaitSize; }
  // True while no request is being answered: the connection is idle
  // between requests or its request head is not complete (nothing at all
  // may have come yet).
  bool AwaitsRequest() const { return m_state == State::kReceiving && m_tcp != nullptr; }
  bool IsClosing() const { return m_state == State::kClosing; }
  // How long up to `nowMs` (ms ticks) the response's bytes handed to the
  // socket have waited for the player to take them (counted from the last
  // bytes it took, or from the send when it had nothing left to take); -1
  // while nothing of ours waits on the player: no response under way, it
  // waits for data, a read or the piece budget, or the socket was not
  // seen full.
  int64_t StillMs(uint64_t nowMs) const;
  // The socket was last seen full: the player takes nothing.
  bool PeerHoldsBack() const { return StillMs(m_stillSince) >= 0; }
  // Closes a response that the player has stopped taking.
  void CloseStill(int64_t stillMs);
  // The piece budget has room again: a response waiting for it goes on.
  void OnPieceRoom();
  // The server's session timer: a response still waiting for its piece to
  // reach the data file sends what there is.
  void OnSessionTick();
  // Takes at once what the player has sent and the loop has not read yet:
  // a request already on its way is then answered as it would have been.
  void ReadPending();
  // Closes a connection that awaits a request, so that the server has room
  // for another.
  void CloseEarly();

  int GetId() const { return m_id; }
  bool IsHalted() const { return m_halted; }
  // Where the body is read next, and what is left of it (empty when no
  // response body is under way).
  uint64_t ReadPos() const { return m_pos; }
  // Where data that comes wakes the session: the read position, or, while
  // it waits for a longer piece, the first byte it still lacks.
  uint64_t WakePos() const { return m_waitingDisk ? m_needFrom : m_pos; }
  range NeedRange() const;
  VodDataProvider* Provider() const { return m_provider; }

  // The provider saw data at the read position.
  void OnNewData();
  // A send finished (status 0) or failed.
  void OnTcpSend(uv_write_t* req, int status);
  // A job of the file sender ended.
  void OnFileSent(const VodSendJob& job);
  // The file-size timer.
  void OnWaitFileSize();
  // Closes the connection; the session is halted once the socket closed.
  void FailReset();
  // The media's bitrate, for the task that serves this session.
  void SynPlayBitrate(uint32_t bitrate);
  // The server goes: the session closes and deletes itself.
  void Orphan();

  // IReadDownloadFileCallback.
  void OnDownloadFileRead(int64_t id, CompleteParam* result) override;
  void OnDownloadFileRefresh() override;

 private:
  enum class State { kReceiving, kWaitSize, kSending, kClosing };

  static void OnAlloc(uv_handle_t* handle, size_t suggested, uv_buf_t* buf);
  static void OnRead(uv_stream_t* stream, ssize_t n, const uv_buf_t* buf);
  static void OnClosed(uv_handle_t* handle);
  static void OnSizeTimer(uint64_t id, void* user1, void* user2);
  static void OnClockTimer(uint64_t id, void* user1, void* user2);

  // Bytes of the player's requests.
  void OnBytes(const char* data, size_t length);
  void TakeRequests();
  void HandleRequest();
  void StartResponse();
  void SendError(int code, const char* reason, const std::string& extra = std::string());
  void Send(std::string text);
  // Sends `length` bytes at `data` with `request` (a SendReq the write
  // callback deletes).
  void Write(void* request, char* data, size_t length);
  void Pump();
  // Gives the written part at the read position to the file sender;
  // `avail` is what is there at the read position, written or not.
  enum class FileSend { kStarted, kWaiting, kNotFromFile };
  FileSend SendFromFile(const range& avail);
  void StopWaitingDisk();
  void CancelFileSend();
  void FinishResponse();
  void LeaveProvider();
  // Frees the buffer path's piece and gives its bytes back to the budget.
  void DropPiece();
  // A send is handed to the socket (or the file sender): the player's time
  // to take it starts when nothing else of ours waited on it.
  void NoteSendStarted();
  // The player took bytes.
  void NoteMoved();
  void StopSizeTimer();
  // The head or idle time-out: the connection closes when it fires.
  void ArmClockTimer(uint32_t ms, bool idle);
  void StopClockTimer();

  VodPlayServer* m_server;
  const int m_id;
  uv_tcp_t* m_tcp = nullptr;
  State m_state = State::kReceiving;
  bool m_halted = false;
  HttpDecode m_decode{true};
  std::string m_inbox;

  // The request under way.
  bool m_head = false;
  bool m_keepAlive = true;
  std::string m_rangeHeader;
  bool m_hasRange = false;
  std::string m_path;  // the file's full path
  VodDataProvider* m_provider = nullptr;
  uint64_t m_sizeTimer = 0;
  uint64_t m_clockTimer = 0;
  bool m_idle = false;  // the clock timer is the idle time-out
  int m_sizeWaits = 0;

  // The body under way: [m_pos, m_end).
  uint64_t m_pos = 0;
  uint64_t m_end = 0;
  bool m_waitingData = false;
  int64_t m_readId = -1;
  uint32_t m_readLen = 0;
  int m_sends = 0;  // sends not yet completed
  // Since when the player has taken nothing of what waits on it, and
  // whether the socket was last seen full.
  uint64_t m_stillSince = 0;
  bool m_peerFull = false;
  // The buffer path's piece, its bytes taken from the server's budget.
  std::unique_ptr<VodBuffer> m_piece;
  uint32_t m_pieceBudget = 0;
  bool m_waitingPiece = false;
  // The file sender's job under way, and the socket's duplicate it uses.
  std::shared_ptr<VodSendJob> m_fileJob;
  std::shared_ptr<VodFd> m_sockDup;
  // The data file could not serve this position: the buffer path does.
  uint64_t m_noFileAt = ~0ULL;
  // Waiting for the bytes at the read position to be written; at this
  // position the wait is over (what there is goes out).
  bool m_waitingDisk = false;
  uint64_t m_diskWaitOverAt = ~0ULL;
  // While waiting for the write: the first byte not yet come.
  uint64_t m_needFrom = 0;
};
