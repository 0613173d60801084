/*
 * Serves one player connection as a state machine: request bytes gather in an inbox, a complete
 * head is turned into a response, and Pump sends the body piece by piece until the connection
 * returns to reading or closes. Pump is the single place that decides the next step; completed
 * sends, finished reads, new data, budget room and timer ticks all lead back to it, and it does
 * nothing while a read or a send is outstanding. Each piece goes through the file sender where the
 * data file can serve it, otherwise through a buffer. Failures and normal closes meet in
 * FailReset, and the object may be deleted only after its socket has closed.
 */
#include "vod_play/vod_client_session.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>

#include "utility/http_content_type.h"
#include "vod_play/vod_data_provider.h"
#include "vod_play/vod_play_server.h"
#include "vod_play/vod_request.h"
#include "vod_play/vod_task_interface.h"
#include "utility/pal_time.h"
#include "utility/pal_timer.h"
#include "utility/slog.h"
#include "utility/uv_handle_close.h"

namespace {

SLogId s_logId("VodClientSession");
// The result of a read that was cancelled rather than failed; OnDownloadFileRead keeps the session
// open on it.
constexpr int32_t kReadCancelled = 9981;

// Every session reads into this one buffer: a read's bytes are taken into
// the session's inbox inside its callback, before the loop reads another
// socket, so no connection needs a buffer of its own while it waits.
char g_readBuf[16 * 1024];

uint64_t NowMs() { return static_cast<uint64_t>(pal_current_tick_ms()); }

// The cast to unsigned char matters: std::tolower is undefined for negative values, which a plain
// char holds for non-ASCII bytes.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A dot counts only after the last slash: "/a/B.MP4" is looked up as ".mp4", while "/a.b/file" has
// no extension and gets the default type.
std::string ContentTypeOf(const std::string& path) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    std::string type = http_content_type::get_content_type(Lower(path.substr(dot)));
    if (!type.empty()) return type;
  }
  return "application/octet-stream";
}

// One send: the request, the bytes it owns (header texts) and what it
// carries.
struct SendReq {
  // Its data points back to this SendReq, which has to stay allocated until the write callback,
  // because libuv uses the request until then.
  uv_write_t req{};
  VodClientSession* session = nullptr;
  std::string text;
};

}  // namespace

VodClientSession::VodClientSession(VodPlayServer* server, int id) : m_server(server), m_id(id) {}

// Drops the piece here as well as in LeaveProvider, which leaves a piece alone while a send still
// reads from it.
VodClientSession::~VodClientSession() {
  DropPiece();
  CancelFileSend();
  StopSizeTimer();
  StopClockTimer();
  LeaveProvider();
}

bool VodClientSession::Accept(uv_stream_t* listener) {
  m_tcp = new uv_tcp_t;
  if (uv_tcp_init(listener->loop, m_tcp) != 0) {
    // A handle that failed to initialise is unknown to the loop, so it is freed directly; after a
    // successful init it must go through a close, and OnClosed frees it.
    delete m_tcp;
    m_tcp = nullptr;
    return false;
  }
  m_tcp->data = this;
  if (uv_accept(listener, reinterpret_cast<uv_stream_t*>(m_tcp)) != 0) {
    m_state = State::kClosing;
    CloseUvHandle(reinterpret_cast<uv_handle_t*>(m_tcp), &OnClosed);
    return false;
  }
  return Adopt(m_tcp);
}

bool VodClientSession::Adopt(uv_tcp_t* accepted) {
  m_tcp = accepted;
  m_tcp->data = this;
  if (uv_read_start(reinterpret_cast<uv_stream_t*>(m_tcp), &OnAlloc, &OnRead) != 0) {
    m_state = State::kClosing;
    CloseUvHandle(reinterpret_cast<uv_handle_t*>(m_tcp), &OnClosed);
    return false;
  }
  uv_tcp_nodelay(m_tcp, 1);
  // The head time-out runs from the moment of connection, so a player that connects and sends
  // nothing is closed too.
  ArmClockTimer(kHeadTimeoutMs, false);
  return true;
}

// While a longer piece is awaited, the bytes before m_needFrom have already come, so the need
// starts after them: with m_pos 0, m_needFrom 100 and m_end 1000 it is 900 bytes from 100. The
// clamp keeps the start inside [m_pos, m_end], so the length cannot wrap.
range VodClientSession::NeedRange() const {
  if (m_state != State::kSending || m_pos >= m_end) return range(0, 0);
  // Waiting for the write of what came: what follows it is needed next.
  const uint64_t from = m_waitingDisk ? std::max(m_pos, std::min(m_needFrom, m_end)) : m_pos;
  return range(from, m_end - from);
}

void VodClientSession::OnAlloc(uv_handle_t*, size_t, uv_buf_t* buf) {
  *buf = uv_buf_init(g_readBuf, sizeof g_readBuf);
}

void VodClientSession::OnRead(uv_stream_t* stream, ssize_t n, const uv_buf_t* buf) {
  auto* self = static_cast<VodClientSession*>(stream->data);
  if (n < 0) {
    self->FailReset();
    return;
  }
  // libuv reports 0 when there was nothing to read; it is not the end of the stream, which arrives
  // as a negative value.
  if (n == 0) return;
  self->OnBytes(buf->base, static_cast<size_t>(n));
}

void VodClientSession::OnBytes(const char* data, size_t length) {
  // The first byte of the next request: its head has its own time.
  if (m_idle) ArmClockTimer(kHeadTimeoutMs, false);
  // Bytes that come during a response are only stored; FinishResponse takes them up once that
  // response is out. The limit below bounds what a player can pile up meanwhile.
  m_inbox.append(data, length);
  if (m_inbox.size() > kMaxInbox + HttpDecode::kMaxHeaderLength) {
    SLOG_WARN(s_logId, "session %d: too many request bytes", m_id);
    FailReset();
    return;
  }
  if (m_state == State::kReceiving) TakeRequests();
}

void VodClientSession::ReadPending() {
  uv_os_fd_t fd = -1;
  if (!AwaitsRequest() || uv_fileno(reinterpret_cast<uv_handle_t*>(m_tcp), &fd) != 0) return;
  // What the loop would read next from the socket, read now; the loop
  // then finds nothing there, or the rest.
  while (AwaitsRequest()) {
    // Does not block, so the loop's thread is not held up. The state is tested again on each round
    // because OnBytes may have started a response or closed the session.
    const ssize_t n = ::recv(fd, g_readBuf, sizeof g_readBuf, MSG_DONTWAIT);
    if (n > 0) {
      OnBytes(g_readBuf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // The player has closed its end, or the socket failed.
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) FailReset();
    return;
  }
}

void VodClientSession::CloseEarly() {
  if (!AwaitsRequest()) return;
  // Logged before the close, since FailReset stops the clock timer and with it clears m_idle.
  SLOG_INFO(s_logId, "session %d: %s, closed to make room", m_id,
            m_idle ? "idle" : "no complete request");
  FailReset();
}

// Handles requests strictly one after another: HandleRequest leaves kReceiving when it starts a
// response, which ends the loop with any further requests still in the inbox.
void VodClientSession::TakeRequests() {
  while (m_state == State::kReceiving && !m_inbox.empty()) {
    const int r = m_decode.Write(m_inbox.data(), static_cast<int>(m_inbox.size()));
    if (r < 0) {
      m_inbox.clear();
      SendError(400, "Bad Request");
      return;
    }
    // The head is not complete. The decoder has taken these bytes, so the inbox is emptied and the
    // next call hands over only what is new.
    if (r == 0) {
      m_inbox.clear();
      return;
    }
    // What followed the head is the start of the next request; it must be saved before
    // FinishResponse resets the decoder.
    m_inbox = m_decode.getBody();
    StopClockTimer();
    HandleRequest();
  }
}

void VodClientSession::HandleRequest() {
  auto value = [this](const char* key) {
    const std::string* v = m_decode.GetKeyValue(key);
    return v != nullptr ? *v : std::string();
  };
  const std::string method = value("METHOD");
  const std::string version = value("VERSION");
  const std::string connection = Lower(value("CONNECTION"));
  // HTTP/1.1 keeps the connection unless told "close"; any other version closes it unless told
  // "keep-alive".
  m_keepAlive = version == "HTTP/1.1" ? connection != "close" : connection == "keep-alive";
  m_head = method == "HEAD";
  if (method != "GET" && method != "HEAD") {
    SendError(405, "Method Not Allowed", "Allow: GET, HEAD\r\n");
    return;
  }
  if (m_server == nullptr || !m_server->HostAllowed(m_decode.GetKeyValue("HOST"))) {
    SLOG_WARN(s_logId, "session %d: refused host", m_id);
    SendError(403, "Forbidden");
    return;
  }
  const std::string uri = value("URI");
  std::string name;
  const int ret = m_server->GetFileNameFromUri(uri, name);
  if (ret != 0 || name.empty()) {
    SLOG_WARN(s_logId, "no valid filename with uri:%s, ret=%d", vod::UriForLog(uri).c_str(), ret);
    if (ret == VodPlayServer::kUriBadForm || ret == VodPlayServer::kUriNotServed) {
      SendError(404, "Not Found");
    } else {
      SendError(403, "Forbidden");
    }
    return;
  }
  m_provider = m_server->OnSessionQuery(name);
  if (m_provider == nullptr) {
    SendError(404, "Not Found");
    return;
  }
  m_path = name;
  const std::string* r = m_decode.GetKeyValue("RANGE");
  m_hasRange = r != nullptr;
  m_rangeHeader = m_hasRange ? *r : std::string();
  // Registered before StartResponse, as that may already fail, and SendError leaves the provider
  // again through LeaveProvider.
  m_provider->AddSession(this);
  m_sizeWaits = 0;
  StartResponse();
}

// Called once per request, and again from OnWaitFileSize when the size has become known. Nothing
// is sent before that, since both Content-Length and the range depend on the size.
void VodClientSession::StartResponse() {
  VodDataProvider* p = m_provider;
  if (!p->hasFileSize()) {
    // Nothing will tell the size of a file no task downloads or fetches.
    if (p->GetTask() == nullptr && p->AwaitedTaskId() == 0) {
      SendError(404, "Not Found");
      return;
    }
    m_state = State::kWaitSize;
    // The timer repeats, so one is enough for the whole wait. Without it nothing would bound the
    // wait, hence the 503 when it cannot be started.
    if (m_sizeTimer == 0) {
      if (QJTimer* timers = qj_get_thread_timer()) {
        m_sizeTimer = timers->StartTimer(kSizeWaitMs, true, &OnSizeTimer, this, nullptr);
      }
    }
    if (m_sizeTimer == 0) SendError(503, "Service Unavailable");
    return;
  }
  StopSizeTimer();
  const uint64_t size = p->getFileSize();
  vod::ByteRange br;
  const vod::RangeAnswer answer = vod::ParseRange(m_hasRange ? &m_rangeHeader : nullptr, size, br);
  if (answer == vod::RangeAnswer::kUnsatisfiable) {
    SendError(416, "Range Not Satisfiable",
              "Content-Range: bytes */" + std::to_string(size) + "\r\n");
    return;
  }
  std::string head;
  if (answer == vod::RangeAnswer::kPartial) {
    // m_end is exclusive while Content-Range names the last byte: first 100 and length 100 of a
    // 1000-byte file give m_pos 100, m_end 200 and "bytes 100-199/1000".
    m_pos = br.first;
    m_end = br.first + br.length;
    head = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(m_pos) + "-" +
           std::to_string(m_end - 1) + "/" + std::to_string(size) + "\r\n";
  } else {
    m_pos = 0;
    m_end = size;
    head = "HTTP/1.1 200 OK\r\n";
  }
  head += "Content-Type: " + ContentTypeOf(m_path) +
          "\r\nContent-Length: " + std::to_string(m_end - m_pos) +
          "\r\nAccept-Ranges: bytes\r\nConnection: " + (m_keepAlive ? "keep-alive" : "close") +
          "\r\n\r\n";
  // Emptied only after Content-Length was written, so HEAD reports the real length; Pump then
  // finds no body and finishes.
  if (m_head) m_end = m_pos;
  m_state = State::kSending;
  Send(std::move(head));
}

// Answers without a body and then closes: the empty range makes Pump finish once the head is sent,
// and m_keepAlive being false makes FinishResponse close instead of reading on.
void VodClientSession::SendError(int code, const char* reason, const std::string& extra) {
  LeaveProvider();
  StopSizeTimer();
  m_keepAlive = false;
  m_state = State::kSending;
  m_pos = m_end = 0;
  Send("HTTP/1.1 " + std::to_string(code) + " " + reason + "\r\n" + extra +
       "Content-Length: 0\r\nConnection: close\r\n\r\n");
}

void VodClientSession::Send(std::string text) {
  auto* s = new SendReq;
  s->text = std::move(text);
  // The pointer is taken from the string already inside the SendReq, which outlives the
  // asynchronous write.
  Write(s, s->text.data(), s->text.size());
}

void VodClientSession::Write(void* request, char* data, size_t length) {
  auto* s = static_cast<SendReq*>(request);
  s->session = this;
  s->req.data = s;
  uv_buf_t buf = uv_buf_init(data, static_cast<unsigned>(length));
  // Must come before the count goes up, as it starts the player's time only when m_sends is 0.
  NoteSendStarted();
  ++m_sends;
  int ret = uv_write(&s->req, reinterpret_cast<uv_stream_t*>(m_tcp), &buf, 1,
                     [](uv_write_t* req, int status) {
                       auto* sr = static_cast<SendReq*>(req->data);
                       VodClientSession* session = sr->session;
                       delete sr;
                       session->OnTcpSend(req, status);
                     });
  // When uv_write returns an error its callback does not run, so the count and the request are
  // undone here.
  if (ret != 0) {
    --m_sends;
    delete s;
    FailReset();
  }
}

void VodClientSession::OnTcpSend(uv_write_t*, int status) {
  --m_sends;
  // Sends cut off by the close still report here; the state has been torn down by then, so only
  // the count is adjusted.
  if (m_state == State::kClosing) return;
  if (status != 0) {
    FailReset();
    return;
  }
  NoteMoved();
  // Set only while a body piece is out. After a response head it is 0, and m_pos stays where the
  // body begins.
  if (m_readLen != 0) {
    m_pos += m_readLen;
    m_readLen = 0;
    DropPiece();
  }
  Pump();
}

void VodClientSession::NoteSendStarted() {
  // The rest of a send the player left untaken keeps its time.
  if (m_sends == 0 && !m_peerFull) m_stillSince = NowMs();
}

void VodClientSession::NoteMoved() {
  m_stillSince = NowMs();
  m_peerFull = false;
}

int64_t VodClientSession::StillMs(uint64_t nowMs) const {
  if (m_state != State::kSending || m_sends == 0 || m_tcp == nullptr) return -1;
  // Only a socket seen full waits on the player: bytes the system took
  // are on their way, whatever the clock says before their send reports.
  const bool full =
      m_peerFull || uv_stream_get_write_queue_size(reinterpret_cast<uv_stream_t*>(m_tcp)) != 0;
  if (!full) return -1;
  // Guards the unsigned subtraction: since 5000 and now 8000 give 3000, but a `nowMs` taken
  // slightly before m_stillSince gives 0 instead of a huge value.
  return nowMs > m_stillSince ? static_cast<int64_t>(nowMs - m_stillSince) : 0;
}

void VodClientSession::CloseStill(int64_t stillMs) {
  if (m_state != State::kSending) return;
  SLOG_INFO(s_logId, "session %d: the player took nothing for %lld ms, closed", m_id,
            static_cast<long long>(stillMs));
  // Reset, not closed after what the socket still holds: a player that
  // reads nothing would keep the system's buffers of it for minutes.
  uv_os_fd_t fd = -1;
  if (m_tcp != nullptr && uv_fileno(reinterpret_cast<uv_handle_t*>(m_tcp), &fd) == 0) {
    // Lingering for zero seconds makes the close discard unsent data and reset the connection. It
    // has to be set before FailReset closes the socket.
    const linger now{1, 0};
    (void)::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
  }
  FailReset();
}

// Also withdraws a pending request for budget, so that the server does not call back a session
// that no longer wants it. The buffer itself goes to the server for reuse.
void VodClientSession::DropPiece() {
  if (m_waitingPiece && m_server != nullptr) m_server->CancelPieceWait(this);
  m_waitingPiece = false;
  if (m_piece != nullptr && m_server != nullptr) m_server->KeepSparePiece(std::move(m_piece));
  m_piece.reset();
  if (m_pieceBudget == 0) return;
  const uint32_t bytes = m_pieceBudget;
  // Cleared before the bytes are given back, so a nested call would find nothing to return a
  // second time.
  m_pieceBudget = 0;
  if (m_server != nullptr) m_server->GivePieceBytes(bytes);
}

void VodClientSession::OnPieceRoom() {
  m_waitingPiece = false;
  Pump();
}

// May be called at any time from any event: the first test makes it a no-op unless a response is
// under way with no read, send or unsent piece. That keeps the body in order, as m_pos moves only
// when the previous piece is done.
void VodClientSession::Pump() {
  if (m_state != State::kSending || m_readId >= 0 || m_sends > 0 || m_readLen != 0) return;
  if (m_pos >= m_end) {
    FinishResponse();
    return;
  }
  const uint64_t want = std::min<uint64_t>(kPieceSize, m_end - m_pos);
  range avail = m_provider->canRead0(range(m_pos, want));
  // Only bytes starting exactly at m_pos can be sent; data further on does not help yet.
  if (avail.len == 0 || avail.pos != m_pos) {
    if (m_provider->GetTask() == nullptr) {
      // No task will bring the missing bytes.
      SLOG_WARN(s_logId, "session %d: data missing at %" PRIu64 " and no task", m_id, m_pos);
      FailReset();
      return;
    }
    if (!m_waitingData) {
      m_waitingData = true;
      m_provider->SetSessionWaiting(this, true);
    }
    return;
  }
  // During a wait for a longer piece the mark must survive; SendFromFile clears it through
  // StopWaitingDisk when that wait ends.
  if (m_waitingData && !m_waitingDisk) {
    m_waitingData = false;
    m_provider->SetSessionWaiting(this, false);
  }
  switch (SendFromFile(avail)) {
    case FileSend::kStarted:
    case FileSend::kWaiting:
      return;
    case FileSend::kNotFromFile:
      break;
  }
  // Only in the engine's memory: read into a piece of the server's budget,
  // or wait (holding nothing) until another response gives some back.
  const auto len = static_cast<uint32_t>(avail.len);
  // Already queued for budget; asking again would queue the session twice for one piece.
  if (m_waitingPiece) return;
  // A budget too small for this piece is given back whole before a larger one is requested, so a
  // waiting session holds none of it.
  if (m_pieceBudget < len) {
    DropPiece();
    if (m_server != nullptr && !m_server->TakePieceBytes(this, len)) {
      m_waitingPiece = true;
      return;
    }
    m_pieceBudget = m_server != nullptr ? len : 0;
  }
  if (m_piece == nullptr && m_server != nullptr) m_piece = m_server->SparePiece();
  if (m_piece == nullptr) m_piece = std::make_unique<VodBuffer>();
  if (!m_piece->resize(len, false)) {
    FailReset();
    return;
  }
  m_readId = m_provider->reqRead(m_piece->buff(), avail, this, nullptr);
  if (m_readId < 0) {
    m_readId = -1;
    FailReset();
  }
}

// Starts a job, asks for patience, or declines so that Pump uses the buffer path. With 10 MiB to
// send and 100 KiB come, the response waits with m_needFrom at 100 KiB; if 300 KiB have come but
// 200 KiB are written, it waits for the write. If the range's last 100 KiB are all written, they
// go at once, because nothing more is to come.
VodClientSession::FileSend VodClientSession::SendFromFile(const range& avail) {
  VodFileSender* sender = m_server != nullptr ? m_server->FileSender() : nullptr;
  if (sender == nullptr || !sender->IsStarted() || m_noFileAt == m_pos) {
    return FileSend::kNotFromFile;
  }
  const range disk =
      m_provider->inDataFileAt(range(m_pos, std::min<uint64_t>(kFilePieceSize, m_end - m_pos)));
  // At the download front, while more of the range is to come: a piece
  // shorter than kMinFilePiece waits for more, and bytes only in the task's
  // memory for their write (the task writes a block once it is in), so
  // that they go from the file in one job; the wait asks the task for what
  // follows them, and ends at the next tick of the session timer.
  const bool capped = avail.len >= std::min<uint64_t>(kPieceSize, m_end - m_pos);
  const range have = capped ? m_provider->canRead0(range(m_pos, m_end - m_pos)) : avail;
  const bool more = have.pos == m_pos && have.end() < m_end;
  const bool shortPiece = avail.len < kMinFilePiece && more;
  const bool unwritten = disk.len < kMinFilePiece && avail.len > disk.len && more;
  if ((shortPiece || unwritten) && m_provider->GetTask() != nullptr && m_diskWaitOverAt != m_pos) {
    // The provider is told again only when the first missing byte has moved, not at each call.
    const bool moved = !m_waitingDisk || m_needFrom != have.end();
    m_needFrom = have.end();
    m_waitingDisk = true;
    if (!m_waitingData || moved) {
      m_waitingData = true;
      m_provider->SetSessionWaiting(this, true);
    }
    return FileSend::kWaiting;
  }
  StopWaitingDisk();
  if (disk.len == 0) return FileSend::kNotFromFile;
  std::string path = m_provider->dataFileName();
  if (path.empty()) return FileSend::kNotFromFile;
  // Made once and kept for the connection's later jobs. The worker needs a descriptor of its own,
  // because the loop may close the original while a job runs. A failure here only means the buffer
  // path is used.
  if (m_sockDup == nullptr) {
    uv_os_fd_t fd = -1;
    if (uv_fileno(reinterpret_cast<uv_handle_t*>(m_tcp), &fd) != 0) return FileSend::kNotFromFile;
    const int dup = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (dup < 0) return FileSend::kNotFromFile;
    m_sockDup = std::make_shared<VodFd>(dup);
  }
  auto job = std::make_shared<VodSendJob>();
  job->session = this;
  job->socket = m_sockDup;
  job->path = std::move(path);
  job->pos = disk.pos;
  job->len = disk.len;
  // Kept before the job is posted, as OnFileSent accepts only the job that m_fileJob names.
  m_fileJob = job;
  NoteSendStarted();
  // A job counts as a send, so Pump stays idle until OnFileSent takes it off again.
  ++m_sends;
  sender->Post(job);
  return FileSend::kStarted;
}

void VodClientSession::StopWaitingDisk() {
  if (!m_waitingDisk) return;
  m_waitingDisk = false;
  if (m_waitingData && m_provider != nullptr) {
    m_waitingData = false;
    m_provider->SetSessionWaiting(this, false);
  }
}

void VodClientSession::OnSessionTick() {
  if (!m_waitingDisk || m_state != State::kSending) return;
  StopWaitingDisk();
  // Ends the wait for this position only: Pump now sends what is there, however short, and once
  // m_pos has moved the usual wait applies again.
  m_diskWaitOverAt = m_pos;
  Pump();
}

void VodClientSession::OnFileSent(const VodSendJob& job) {
  // A job given up by CancelFileSend may still report; it no longer matches and is ignored.
  if (m_fileJob.get() != &job) return;
  m_fileJob.reset();
  --m_sends;
  if (m_state != State::kSending) return;
  // Added whatever the result: a job that stalled after 3 MiB of 16 moves m_pos by 3 MiB, and the
  // next job begins there.
  m_pos += job.sent;
  if (job.sent != 0) NoteMoved();
  switch (job.result) {
    case VodSendJob::Result::kDone:
      break;
    case VodSendJob::Result::kStalled:
      // The rest goes as a new job; the player's time runs on from the
      // last byte it took.
      if (job.sent == 0) m_peerFull = true;
      break;
    case VodSendJob::Result::kNoFile:
      SLOG_WARN(s_logId, "session %d: data file not readable (%d), reading through the engine",
                m_id, job.error);
      // SendFromFile declines at exactly this position, so one piece goes through the buffer;
      // after it the file is tried again.
      m_noFileAt = m_pos;
      break;
    case VodSendJob::Result::kFailed:
    case VodSendJob::Result::kCancelled:
      FailReset();
      return;
  }
  Pump();
}

void VodClientSession::CancelFileSend() {
  if (m_fileJob == nullptr) return;
  // The worker may still hold the job through its shared pointer, so the job is detached and told
  // to stop rather than destroyed.
  m_fileJob->session = nullptr;
  m_fileJob->cancel = true;
  m_fileJob.reset();
  // The peer hears the end now, not once the worker has let go of its
  // duplicate of the socket.
  if (m_sockDup != nullptr) ::shutdown(m_sockDup->get(), SHUT_RDWR);
}

void VodClientSession::OnDownloadFileRead(int64_t id, CompleteParam* result) {
  // A cancelled read may still complete later; LeaveProvider has set m_readId to -1, so its id no
  // longer matches.
  if (id != m_readId) return;
  m_readId = -1;
  if (m_state != State::kSending) return;
  if (result->result == kReadCancelled) return;  // the refresh follows
  if (result->result != 0 || result->len <= 0) {
    SLOG_WARN(s_logId, "session %d: read failed %d", m_id, result->result);
    FailReset();
    return;
  }
  // May be less than was asked for. m_pos advances by this amount only, so the rest is read by the
  // next Pump.
  m_readLen = static_cast<uint32_t>(result->len);
  // The piece stays untouched until its send completes.
  Write(new SendReq, m_piece->buff(), m_readLen);
}

void VodClientSession::OnDownloadFileRefresh() { Pump(); }

void VodClientSession::OnNewData() {
  if (m_state == State::kWaitSize) {
    OnWaitFileSize();
    return;
  }
  Pump();
}

void VodClientSession::OnSizeTimer(uint64_t, void* user1, void*) {
  static_cast<VodClientSession*>(user1)->OnWaitFileSize();
}

// Runs on each timer tick and also when data arrives. At one check per 100 ms, 600 checks make
// about a minute; checks caused by new data count too and shorten it.
void VodClientSession::OnWaitFileSize() {
  if (m_state != State::kWaitSize || m_provider == nullptr) return;
  // Done before hasFileSize is asked, so a file that has appeared meanwhile is answered in this
  // same check.
  if (m_provider->AwaitedTaskId() != 0 && m_server != nullptr) {
    m_server->RecheckAwaitedFile(m_provider);
  }
  if (m_provider->hasFileSize()) {
    StartResponse();
    return;
  }
  if (m_provider->GetTask() == nullptr && m_provider->AwaitedTaskId() == 0) {
    // The task stopped fetching the file without writing it.
    SendError(404, "Not Found");
    return;
  }
  if (++m_sizeWaits >= kMaxSizeWaits) {
    SLOG_WARN(s_logId, "session %d: file size never came", m_id);
    SendError(503, "Service Unavailable");
  }
}

// The provider is left first, so between requests the connection holds no read, piece or
// registration.
void VodClientSession::FinishResponse() {
  LeaveProvider();
  m_decode.Reset();
  m_state = State::kReceiving;
  if (!m_keepAlive) {
    FailReset();
    return;
  }
  // Bytes of a next request already in the inbox get the 10 s head time-out; an empty inbox gets
  // the 60 s idle one. TakeRequests stops the clock if the head turns out complete.
  ArmClockTimer(m_inbox.empty() ? kIdleTimeoutMs : kHeadTimeoutMs, m_inbox.empty());
  TakeRequests();
}

// Harmless when called twice, as the second call finds no provider. The read is cancelled before
// its piece is dropped, since the read writes into that buffer.
void VodClientSession::LeaveProvider() {
  if (m_provider == nullptr) return;
  if (m_readId >= 0) m_provider->cancelRead(m_readId);
  m_readId = -1;
  // A piece under a send stays with that send (FailReset and the
  // destructor drop it once the socket lets go of it).
  if (m_readLen == 0) DropPiece();
  m_provider->RemoveSession(this);
  m_provider = nullptr;
  m_waitingData = false;
  m_waitingDisk = false;
}

void VodClientSession::StopSizeTimer() {
  if (m_sizeTimer == 0) return;
  if (QJTimer* timers = qj_get_thread_timer()) timers->CancelTimer(m_sizeTimer);
  m_sizeTimer = 0;
}

// The state is set first, so a nested or repeated call returns at once. The session is not yet
// deletable afterwards: OnClosed marks it halted when the socket has closed, or this method does
// when there was no socket.
void VodClientSession::FailReset() {
  if (m_state == State::kClosing) return;
  m_state = State::kClosing;
  CancelFileSend();
  m_sockDup.reset();
  StopSizeTimer();
  StopClockTimer();
  LeaveProvider();
  m_pos = m_end = 0;
  if (m_tcp == nullptr) {
    m_halted = true;
    return;
  }
  uv_read_stop(reinterpret_cast<uv_stream_t*>(m_tcp));
  CloseUvHandle(reinterpret_cast<uv_handle_t*>(m_tcp), &OnClosed);
}

void VodClientSession::ArmClockTimer(uint32_t ms, bool idle) {
  // Comes before m_idle is set, because stopping the timer also clears that flag.
  StopClockTimer();
  m_idle = idle;
  if (QJTimer* timers = qj_get_thread_timer()) {
    m_clockTimer = timers->StartTimer(ms, false, &OnClockTimer, this, nullptr);
  }
}

void VodClientSession::StopClockTimer() {
  m_idle = false;
  if (m_clockTimer == 0) return;
  if (QJTimer* timers = qj_get_thread_timer()) timers->CancelTimer(m_clockTimer);
  m_clockTimer = 0;
}

void VodClientSession::OnClockTimer(uint64_t, void* user1, void*) {
  auto* self = static_cast<VodClientSession*>(user1);
  // The timer fires once and is spent, so its id is forgotten and FailReset has nothing to cancel.
  self->m_clockTimer = 0;
  if (self->m_state != State::kReceiving) return;
  SLOG_INFO(s_logId, "session %d: %s, closing", self->m_id,
            self->m_idle ? "idle too long" : "no complete request in time");
  self->FailReset();
}

void VodClientSession::OnClosed(uv_handle_t* handle) {
  auto* self = static_cast<VodClientSession*>(handle->data);
  delete reinterpret_cast<uv_tcp_t*>(handle);
  self->m_tcp = nullptr;
  self->m_halted = true;
  if (self->m_server != nullptr) {
    // The server may delete the session in this call, so nothing of it is touched afterwards.
    self->m_server->OnSessionHalted(self);
  } else {
    delete self;
  }
}

// With the server pointer cleared, OnClosed deletes the session itself. If it is already halted,
// or has no socket, no close callback will come and it is deleted here; callers must not use it
// after this call.
void VodClientSession::Orphan() {
  m_server = nullptr;
  if (!m_halted) FailReset();
  // Without a socket to close nobody else deletes it.
  if (m_halted) delete this;
}

void VodClientSession::SynPlayBitrate(uint32_t bitrate) {
  // A finished file has a provider but no task, and then the bitrate is dropped.
  if (m_provider != nullptr && m_provider->GetTask() != nullptr) {
    m_provider->GetTask()->SetVideoBitrate(bitrate);
  }
}
