/*
 * Serves files and running downloads to players over HTTP on the loopback address. GetLocalUrl
 * signs a path's directory and records the path; GetFileNameFromUri turns such a URL back into a
 * path that may be served, and OnSessionQuery finds or makes the provider that supplies its bytes.
 * Sessions share a budget of piece bytes that is granted in turn, and two timers remove halted
 * sessions and idle providers. Nothing here takes a lock: the state is changed from callbacks of
 * the engine loop, so other calls belong on that loop's thread. Init has to succeed before URLs
 * can be made, and Uinit empties the tables again.
 */
#include "vod_play/vod_play_server.h"

#include <algorithm>
#include <cctype>
#include <functional>

#include "utility/url_util.h"
#include "vod_play/vod_client_session.h"
#include "vod_play/vod_playlist_files.h"
#include "vod_play/vod_request.h"
#include "vod_play/vod_task_interface.h"
#include "utility/pal_time.h"
#include "utility/pal_timer.h"
#include "utility/setting.h"
#include "utility/singleton_ex.h"
#include "utility/thread_manager.h"
#include "utility/slog.h"
#include "utility/uv_handle_close.h"

namespace {

SLogId s_logId("VodPlayServer");
VodPlayServer* g_instance = nullptr;
// Read at the end of Init, so a factory set later takes effect only at the next start.
VodPlayServer::WatchFactory g_watchFactory = nullptr;

constexpr int32_t kSuccess = 9000;
constexpr int32_t kUnknownTask = 9104;
constexpr int32_t kTaskRunning = 1;
constexpr int32_t kTaskTypeDop = 17;

// Compares the tail without regard to case, so "LIST.M3U8" matches. The cast is needed because
// std::tolower is undefined for negative char values, which bytes of UTF-8 names can be.
bool EndsWithM3u8(const std::string& name) {
  static const std::string kSuffix = ".m3u8";
  if (name.size() < kSuffix.size()) return false;
  for (size_t i = 0; i < kSuffix.size(); ++i) {
    const char c = name[name.size() - kSuffix.size() + i];
    if (std::tolower(static_cast<unsigned char>(c)) != kSuffix[i]) return false;
  }
  return true;
}

// The second pass encodes the output of the first, so a reader has to decode twice to get the text
// back.
std::string EncodeTwice(const std::string& text) {
  return url::EncodeUrlComponent(url::EncodeUrlComponent(text));
}

}  // namespace

VodPlayServer* VodPlayServer::Instance() { return g_instance; }
void VodPlayServer::SetInstance(VodPlayServer* server) { g_instance = server; }

void VodPlayServer::SetWatchFactory(WatchFactory factory) { g_watchFactory = factory; }

VodPlayServer::VodPlayServer(IVodTaskSource* tasks) : m_tasks(tasks) {}

VodPlayServer::~VodPlayServer() { Uinit(); }

// The key is drawn before a socket exists, and m_listener is set only once bind, listen and
// getsockname have all worked, so a failed start leaves no listener. A call while already
// listening returns 0 and ignores the port it was given.
int VodPlayServer::Init(uint16_t port) {
  if (m_listener != nullptr) return 0;
  if (!m_sign.NewKey()) {
    SLOG_ERROR(s_logId, "no random key for path signatures");
    return UV_EIO;
  }
  uv_loop_t* loop = get_wait_container();
  auto* tcp = new uv_tcp_t;
  int ret = uv_tcp_init(loop, tcp);
  if (ret != 0) {
    delete tcp;
    return ret;
  }
  tcp->data = this;
  sockaddr_in addr{};
  uv_ip4_addr("127.0.0.1", port, &addr);
  ret = uv_tcp_bind(tcp, reinterpret_cast<const sockaddr*>(&addr), 0);
  // Room for a burst of players' connections while the engine thread is busy.
  if (ret == 0) ret = uv_listen(reinterpret_cast<uv_stream_t*>(tcp), 511, &OnConnection);
  sockaddr_in bound{};
  int len = sizeof bound;
  // With port 0 the system chooses the port, so the real one is read back from the socket.
  // GetLocalUrl and HostAllowed both build their text from it.
  if (ret == 0) ret = uv_tcp_getsockname(tcp, reinterpret_cast<sockaddr*>(&bound), &len);
  if (ret != 0) {
    SLOG_ERROR(s_logId, "play server listen failed: %d", ret);
    // Once uv_tcp_init has succeeded the loop knows the handle, so it must be closed through libuv
    // and freed in the callback, unlike the plain delete above.
    CloseUvHandle(reinterpret_cast<uv_handle_t*>(tcp),
                  [](uv_handle_t* h) { delete reinterpret_cast<uv_tcp_t*>(h); });
    m_sign.Forget();
    return ret;
  }
  m_listener = tcp;
  m_port = ntohs(bound.sin_port);
  const Setting* setting = SingletonEx<Setting>::GetInstance();
  m_stallMs =
      setting != nullptr
          ? setting->GetInt64("download_play", "play_server_stall_timeout_ms", kDefaultStallMs)
          : kDefaultStallMs;
  // Without it every body goes through the engine's reads.
  if (!m_sender.Start(loop)) SLOG_WARN(s_logId, "no file sender, bodies go through buffers");
  if (QJTimer* timers = qj_get_thread_timer()) {
    // The address of each timer field goes along as the second user value; OnTimer tells the two
    // timers apart by that address, not by the id.
    m_sessionTimer = timers->StartTimer(kSessionTimerMs, true, &OnTimer, this, &m_sessionTimer);
    m_providerTimer = timers->StartTimer(kProviderTimerMs, true, &OnTimer, this, &m_providerTimer);
  }
  SLOG_INFO(s_logId, "play server listening on 127.0.0.1:%d", m_port);
  // Made last, so that the factory receives a server that already listens and knows its port.
  if (g_watchFactory != nullptr) m_watch = g_watchFactory(*this);
  return 0;
}

// The new start draws a new key and the stop forgets the paths handed out, so URLs made before a
// restart no longer pass. Init runs with its default port, not with the one in use before.
int VodPlayServer::Restart() {
  Uinit();
  return Init();
}

// Also runs on a server that never started or has already stopped, as the destructor and Restart
// call it without asking; the null and zero checks allow for that.
void VodPlayServer::Uinit() {
  m_watch.reset();
  if (QJTimer* timers = qj_get_thread_timer()) {
    if (m_sessionTimer != 0) timers->CancelTimer(m_sessionTimer);
    if (m_providerTimer != 0) timers->CancelTimer(m_providerTimer);
  }
  m_sessionTimer = m_providerTimer = 0;
  if (m_listener != nullptr) {
    CloseUvHandle(reinterpret_cast<uv_handle_t*>(m_listener),
                  [](uv_handle_t* h) { delete reinterpret_cast<uv_tcp_t*>(h); });
    m_listener = nullptr;
  }
  // Nobody waits for piece bytes any more: the sessions go.
  m_pieceWaiters.clear();
  m_pieceTurn = nullptr;
  // The sessions close on their own and delete themselves.
  std::vector<VodClientSession*> sessions;
  // Emptied before the calls, so that a session reporting back through OnSessionHalted does not
  // alter the vector being walked.
  sessions.swap(m_sessions);
  for (VodClientSession* s : sessions) s->Orphan();
  // Has to come before the deletes below: Stop joins the workers and drops finished jobs untold,
  // so no result reaches a session that is gone.
  m_sender.Stop();
  for (VodClientSession* s : m_halted) delete s;
  m_halted.clear();
  m_providers.clear();
  m_retired.clear();
  m_sign.Forget();
  m_handedOut.clear();
  m_playlistFolders.clear();
  m_port = 0;
  m_accepted = 0;
  m_pieceBytes = m_piecePeak = 0;
  m_pieceWaiters.clear();
  m_sparePieces.clear();
  m_spareBytes = 0;
}

// Tries two ways to make room before it refuses: MakeRoom closes connections that wait between
// requests, then PushOutStill closes one that has not moved for long. The count is taken anew
// after each, and it leaves out sessions that are closing, so a place is free as soon as a close
// has begun.
void VodPlayServer::OnConnection(uv_stream_t* listener, int status) {
  auto* self = static_cast<VodPlayServer*>(listener->data);
  if (status != 0) {
    SLOG_WARN(s_logId, "accept failed: %d", status);
    return;
  }
  self->MakeRoom();
  if (self->OpenSessionCount() >= self->m_maxConnections) self->PushOutStill();
  if (self->OpenSessionCount() >= self->m_maxConnections) {
    // Taken from the backlog and closed, so that it does not wait there.
    auto* tcp = new uv_tcp_t;
    if (uv_tcp_init(listener->loop, tcp) != 0) {
      delete tcp;
      return;
    }
    (void)uv_accept(listener, reinterpret_cast<uv_stream_t*>(tcp));
    CloseUvHandle(reinterpret_cast<uv_handle_t*>(tcp),
                  [](uv_handle_t* h) { delete reinterpret_cast<uv_tcp_t*>(h); });
    SLOG_WARN(s_logId, "too many connections (%zu), one refused", self->OpenSessionCount());
    return;
  }
  if (self->m_watch != nullptr && self->m_watch->AwaitsPeer()) {
    // Accepted first: only then is it known whose connection it is.
    auto* tcp = new uv_tcp_t;
    if (uv_tcp_init(listener->loop, tcp) != 0) {
      delete tcp;
      return;
    }
    if (uv_accept(listener, reinterpret_cast<uv_stream_t*>(tcp)) != 0) {
      CloseUvHandle(reinterpret_cast<uv_handle_t*>(tcp),
                    [](uv_handle_t* h) { delete reinterpret_cast<uv_tcp_t*>(h); });
      return;
    }
    // On true the watch has taken over the handle, so it is neither closed nor used here.
    // Otherwise the accepted handle goes to a session through Adopt, since it can't be accepted a
    // second time.
    if (self->m_watch->TakePeer(tcp)) return;
    ++self->m_accepted;
    auto* session = new VodClientSession(self, self->m_nextSessionId++);
    self->m_sessions.push_back(session);
    session->Adopt(tcp);
    return;
  }
  ++self->m_accepted;
  auto* session = new VodClientSession(self, self->m_nextSessionId++);
  // Listed before Accept: a session that halted during the call would otherwise be added to
  // m_sessions after OnSessionHalted had parked it, and stay there once the timer had deleted it.
  self->m_sessions.push_back(session);
  session->Accept(listener);
}

size_t VodPlayServer::OpenSessionCount() const {
  size_t n = 0;
  for (const VodClientSession* s : m_sessions) n += s->IsClosing() ? 0 : 1;
  return n;
}

// Closes waiting connections until the count is one below kMakeRoomFrom, which takes three closes
// when two more than that are open. Sessions busy with a request are passed over, so the count can
// stay above the mark.
void VodPlayServer::MakeRoom() {
  size_t open = OpenSessionCount();
  if (open < kMakeRoomFrom) return;
  // Oldest first: the sessions are kept in the order they were accepted.
  // Closing only starts here (the socket closes on a later turn), so the
  // list stays as it is while it is walked.
  const std::vector<VodClientSession*> sessions = m_sessions;
  for (VodClientSession* s : sessions) {
    if (open < kMakeRoomFrom) break;
    if (!s->AwaitsRequest()) continue;
    // A request already sent but not yet read is answered, not dropped.
    s->ReadPending();
    // Asked again because ReadPending may have found a request, and then the session has to live
    // to answer it.
    if (s->AwaitsRequest()) s->CloseEarly();
    // Asks the session instead of assuming, since the read itself may have ended it.
    if (s->IsClosing()) --open;
  }
}

bool VodPlayServer::PushOutStill() {
  const uint64_t now = static_cast<uint64_t>(pal_current_tick_ms());
  VodClientSession* longest = nullptr;
  int64_t longestMs = -1;
  // Oldest first among those as still: the sessions are in accept order.
  for (VodClientSession* s : m_sessions) {
    const int64_t still = s->StillMs(now);
    // The strict comparison keeps the earlier session on a tie: of three past the threshold, with
    // the second and third equally long and longest, the second goes.
    if (still >= kPushOutStillMs && still > longestMs) {
      longest = s;
      longestMs = still;
    }
  }
  if (longest == nullptr) return false;
  longest->CloseStill(longestMs);
  return true;
}

void VodPlayServer::CloseStillSessions() {
  // A negative setting turns this check off. PushOutStill has its own threshold and still works
  // then.
  if (m_stallMs < 0) return;
  const uint64_t now = static_cast<uint64_t>(pal_current_tick_ms());
  // Closing only starts here: the list stays as it is while it is walked.
  const std::vector<VodClientSession*> sessions = m_sessions;
  for (VodClientSession* s : sessions) {
    const int64_t still = s->StillMs(now);
    if (still >= m_stallMs) s->CloseStill(still);
  }
}

size_t VodPlayServer::SessionsHeldBack() const {
  size_t n = 0;
  for (const VodClientSession* s : m_sessions) n += s->PeerHoldsBack() ? 1 : 0;
  return n;
}

// Reserves part of the budget shared by the sessions, or queues the caller and returns false.
// While others wait, a newcomer is refused even if its bytes would fit, so small requests can't
// keep overtaking a large one. What was granted has to come back through GivePieceBytes, or the
// waiters are not woken.
bool VodPlayServer::TakePieceBytes(VodClientSession* session, uint32_t bytes) {
  const bool turn = session == m_pieceTurn;
  // One piece always fits, however large: nobody would give room back.
  const bool room = m_pieceBytes == 0 || m_pieceBytes + bytes <= kMaxPieceBytes;
  if (room && (turn || m_pieceWaiters.empty())) {
    m_pieceBytes += bytes;
    m_piecePeak = std::max(m_piecePeak, m_pieceBytes);
    return true;
  }
  // WakePieceWaiters has just taken this session off the front, so it goes back there and keeps
  // its place. Others join at the end, and only once however often they ask.
  if (turn) {
    m_pieceWaiters.push_front(session);
  } else if (std::find(m_pieceWaiters.begin(), m_pieceWaiters.end(), session) ==
             m_pieceWaiters.end()) {
    m_pieceWaiters.push_back(session);
  }
  return false;
}

void VodPlayServer::KeepSparePiece(std::unique_ptr<VodBuffer> piece) {
  // The pool has its own cap, apart from the bytes counted in m_pieceBytes. A piece that does not
  // fit is freed when the parameter goes out of scope.
  if (piece == nullptr || m_spareBytes + piece->room() > kMaxPieceBytes) return;
  m_spareBytes += piece->room();
  m_sparePieces.push_back(std::move(piece));
}

std::unique_ptr<VodBuffer> VodPlayServer::SparePiece() {
  if (m_sparePieces.empty()) return nullptr;
  // The piece kept last comes back, whatever its size; nothing here matches it to a need. Its
  // room() must be the same as when it was kept, or m_spareBytes drifts.
  std::unique_ptr<VodBuffer> piece = std::move(m_sparePieces.back());
  m_sparePieces.pop_back();
  m_spareBytes -= piece->room();
  return piece;
}

void VodPlayServer::GivePieceBytes(uint32_t bytes) {
  // The minimum keeps the unsigned counter from wrapping. If a session gives back 65536 bytes
  // after Uinit has set the counter to 0, min(0, 65536) is 0 and it stays at 0.
  m_pieceBytes -= std::min<uint64_t>(m_pieceBytes, bytes);
  WakePieceWaiters();
}

// The queue holds bare pointers, so a session has to leave it before it is deleted. A session that
// is not waiting is ignored.
void VodPlayServer::CancelPieceWait(VodClientSession* session) {
  auto it = std::find(m_pieceWaiters.begin(), m_pieceWaiters.end(), session);
  if (it != m_pieceWaiters.end()) m_pieceWaiters.erase(it);
}

void VodPlayServer::WakePieceWaiters() {
  // Bytes given back while a waiter is being told are seen by this loop.
  if (m_pieceTurn != nullptr) return;
  while (!m_pieceWaiters.empty()) {
    VodClientSession* s = m_pieceWaiters.front();
    // Taken off before the call, so that finding it at the front again afterwards shows that
    // TakePieceBytes had no room for it.
    m_pieceWaiters.pop_front();
    // This mark lets the session reserve although others still wait, and it stops a GivePieceBytes
    // made inside the call from starting a nested round.
    m_pieceTurn = s;
    s->OnPieceRoom();
    m_pieceTurn = nullptr;
    // Still no room for it: the others wait behind it.
    if (!m_pieceWaiters.empty() && m_pieceWaiters.front() == s) break;
  }
}

void VodPlayServer::OnTimer(uint64_t, void* user1, void* user2) {
  auto* self = static_cast<VodPlayServer*>(user1);
  if (user2 == &self->m_sessionTimer) {
    self->OnTimerDestroySession();
  } else {
    self->OnTimerCleanProvider();
  }
}

// Only parks the session, so a caller still inside one of its methods can return normally; the
// next session timer run or Uinit deletes it.
void VodPlayServer::OnSessionHalted(VodClientSession* session) {
  auto it = std::find(m_sessions.begin(), m_sessions.end(), session);
  if (it != m_sessions.end()) m_sessions.erase(it);
  m_halted.push_back(session);
}

void VodPlayServer::OnTimerDestroySession() {
  // Deletes before the list is walked: a session that halts during the calls below is merely
  // parked, so its pointer in the copy stays valid until the next run.
  for (VodClientSession* s : m_halted) delete s;
  m_halted.clear();
  CloseStillSessions();
  // A session told may finish or close: the list is walked as a copy.
  const std::vector<VodClientSession*> sessions = m_sessions;
  for (VodClientSession* s : sessions) s->OnSessionTick();
  // Retired providers go once their sessions have left.
  m_retired.erase(std::remove_if(m_retired.begin(), m_retired.end(),
                                 [](const auto& p) { return p->SessionCount() == 0; }),
                  m_retired.end());
}

void VodPlayServer::OnTimerCleanProvider() {
  for (auto it = m_providers.begin(); it != m_providers.end();) {
    ProviderEntry& e = it->second;
    // Counts timer runs in a row without a session. If the last one leaves just before a run, that
    // run gives 1 and the next gives 2, so a provider outlives its last session by one to two
    // periods. A session seen in between sets the count back to 0.
    e.idleTicks = e.provider->SessionCount() == 0 ? e.idleTicks + 1 : 0;
    // A full period without a session: the player has gone.
    if (e.idleTicks >= 2) {
      it = m_providers.erase(it);
    } else {
      ++it;
    }
  }
}

std::string VodPlayServer::GetLocalUrl(const std::string& path) {
  if (path.empty()) {
    SLOG_WARN(s_logId, "VodPlayServer::GetLocalUrl strFileName is empty");
    return std::string();
  }
  if (!IsStarted()) {
    SLOG_WARN(s_logId, "VodPlayServer::GetLocalUrl Local Http Server isn't start, strFileName=[%s]",
              path.c_str());
    return std::string();
  }
  const size_t sep = path.find_last_of("/\\");
  if (sep == std::string::npos) {
    SLOG_WARN(s_logId, "SessionManager::GetLocalUrl strFileName no sep");
    return std::string();
  }
  // For "/v/film.mp4" the separator is at 2, giving "/v" and "film.mp4". For "/film.mp4" the
  // directory is empty, which ResolveInside reads as the root.
  const std::string dir = path.substr(0, sep);
  const std::string name = path.substr(sep + 1);
  // The signature covers only the directory; this record is what keeps the other files in it from
  // being served.
  m_handedOut.insert(path);
  if (EndsWithM3u8(name)) {
    const std::string folder = path.substr(0, sep + 1);
    // try_emplace keeps an existing entry, so a second playlist in the same folder joins the
    // first. The key ends in a slash, the form in which MayServe looks it up.
    m_playlistFolders.try_emplace(folder, folder).first->second.AddPlaylist(path);
  }
  return "http://127.0.0.1:" + std::to_string(m_port) + "/" + m_sign.Sign(dir) + "/" +
         EncodeTwice(dir) + "/" + EncodeTwice(name);
}

// Each check has its own error code, and `name` is written only when all of them pass. The
// signature is verified before the disk is touched, so a URL with a wrong one causes no path
// lookup.
int VodPlayServer::GetFileNameFromUri(const std::string& uri, std::string& name) const {
  vod::PlayPath parts;
  if (!vod::SplitPlayPath(uri, parts)) return kUriBadForm;
  if (!m_sign.Verify(parts.directory, parts.signature)) return kUriBadSign;
  // A file that has a provider was resolved when its provider was made:
  // the links on its way are not followed again for every request.
  std::string full = VodPathSign::JoinInside(parts.directory, parts.name);
  if (full.empty()) return kUriOutside;
  if (m_providers.count(full) == 0) {
    // Returns the joined text, not the target of a link, so the provider table and the record of
    // handed-out paths see the same key on both routes.
    full = VodPathSign::ResolveInside(parts.directory, parts.name);
    if (full.empty()) return kUriOutside;
  }
  if (!MayServe(parts.name, full)) return kUriNotServed;
  name = full;
  return 0;
}

bool VodPlayServer::MayServe(const std::string& name, const std::string& full) const {
  if (!vod::ServableName(name)) return false;
  if (m_handedOut.count(full) != 0) return true;
  // Below the folder of a playlist handed out (an HLS copy), at any depth,
  // when that playlist names it.
  for (size_t sep = full.rfind('/'); sep != std::string::npos; sep = full.rfind('/', sep - 1)) {
    // For "/v/film/seg/1.ts" this looks up "/v/film/seg/", "/v/film/", "/v/" and "/". Finding a
    // folder is not enough: a playlist there has to name the file.
    auto it = m_playlistFolders.find(full.substr(0, sep + 1));
    if (it != m_playlistFolders.end() && it->second.Names(full)) return true;
    // At 0 the next step would compute sep - 1, which wraps to the largest value and would search
    // from the end again, without an end.
    if (sep == 0) break;
  }
  return false;
}

// Accepts just the host text that GetLocalUrl writes, so "localhost" with the right port is
// refused, as is a null host.
bool VodPlayServer::HostAllowed(const std::string* host) const {
  return host != nullptr && IsStarted() && *host == "127.0.0.1:" + std::to_string(m_port);
}

// Sessions asking for the same path share one provider, which m_providers owns; the caller gets a
// bare pointer. A running task supplies its open file, otherwise the provider is made over the
// path. Null comes back when a running task can't give its file, and nothing is stored then, so
// the next request tries again.
VodDataProvider* VodPlayServer::OnSessionQuery(const std::string& name) {
  auto it = m_providers.find(name);
  // A provider that found no file, and serves nobody, looks again: the
  // file may be there now.
  if (it != m_providers.end() && !it->second.provider->isAttached() &&
      it->second.provider->GetTask() == nullptr && it->second.provider->SessionCount() == 0) {
    m_providers.erase(it);
    it = m_providers.end();
  }
  if (it != m_providers.end()) {
    SLOG_DEBUG(s_logId, "use existing provider:%p, CountOfRequest=%d",
               static_cast<void*>(it->second.provider.get()),
               static_cast<int>(it->second.provider->SessionCount()));
    return it->second.provider.get();
  }
  IVodTask* task = m_tasks != nullptr ? m_tasks->GetTaskFromFileName(name) : nullptr;
  std::unique_ptr<VodDataProvider> provider;
  if (task == nullptr || task->GetTaskStatus() != kTaskRunning) {
    provider = std::make_unique<VodDataProvider>(name.c_str(), !EndsWithM3u8(name));
    // A segment the task has not yet written whole comes later.
    IVodTask* fetching = !provider->hasFileSize() && m_tasks != nullptr
                             ? m_tasks->GetTaskFetchingFile(name)
                             : nullptr;
    if (fetching != nullptr) provider->AwaitFileOf(fetching->GetTaskId());
  } else if (task->GetTaskType() == kTaskTypeDop) {
    provider = std::make_unique<VodDataProvider>();
  } else {
    DownloadFile* file = nullptr;
    if (task->GetDownFileForRead(file) != 0 || file == nullptr) {
      SLOG_WARN(s_logId, "GetDownFileForRead failed.filename=%s", name.c_str());
      return nullptr;
    }
    provider = std::make_unique<VodDataProvider>(file, task);
  }
  provider->SetEvent(this);
  // Taken before std::move empties the unique_ptr; the provider itself stays at the same address.
  VodDataProvider* out = provider.get();
  SLOG_DEBUG(s_logId, "new provider:%p", static_cast<void*>(out));
  m_providers[name] = ProviderEntry{std::move(provider), 0};
  return out;
}

// The provider leaves the name table but lives on in m_retired, because sessions may still read
// from it; the session timer frees it once their count is 0.
void VodPlayServer::OnProviderDetached(VodDataProvider* provider) {
  // Later requests get a provider over the file itself.
  for (auto it = m_providers.begin(); it != m_providers.end(); ++it) {
    if (it->second.provider.get() == provider) {
      m_retired.push_back(std::move(it->second.provider));
      m_providers.erase(it);
      return;
    }
  }
}

// True means waiting still makes sense. Once the task is gone or no longer going to fetch the
// file, the wait is ended on the provider too, so later calls see id 0 and return false at once.
bool VodPlayServer::RecheckAwaitedFile(VodDataProvider* provider) {
  if (provider->AwaitedTaskId() == 0) return false;
  IVodTask* task = m_tasks != nullptr ? m_tasks->GetTaskById(provider->AwaitedTaskId()) : nullptr;
  if (task != nullptr && task->WillFetchPlayFile(provider->fileName())) return true;
  provider->StopAwaiting();
  return false;
}

// Gives the task to a provider made before it ran. Without such a provider there is nothing to do,
// since OnSessionQuery looks the task up itself.
void VodPlayServer::NoticeTaskStart(IVodTask* task) {
  if (task == nullptr) return;
  auto it = m_providers.find(task->GetFileFullPath());
  if (it == m_providers.end() || it->second.provider->GetTask() == task) return;
  DownloadFile* file = nullptr;
  if (task->GetDownFileForRead(file) != 0 || file == nullptr) return;
  it->second.provider->AttachTask(file, task);
}

// Providers are collected first because stopping one can lead to OnProviderDetached, which erases
// from m_providers and would invalidate the loop's iterator. The collected pointers survive that,
// as the move into m_retired does not relocate the provider.
void VodPlayServer::NoticeTaskRelease(IVodTask* task) {
  std::vector<VodDataProvider*> gone;
  for (auto& [name, e] : m_providers) {
    if (e.provider->GetTask() == task) gone.push_back(e.provider.get());
  }
  for (auto& p : m_retired) {
    if (p->GetTask() == task) p->DetachTask();
  }
  for (VodDataProvider* p : gone) p->NoticeTaskStop(kTaskStopUser);
}

// Looks the task up anew on each call, so no pointer outlives it. An unknown id gives kUnknownTask
// and fn does not run.
int32_t VodPlayServer::WithTask(uint64_t taskId, const std::function<void(IVodTask&)>& fn) const {
  IVodTask* task = m_tasks != nullptr ? m_tasks->GetTaskById(taskId) : nullptr;
  if (task == nullptr) return kUnknownTask;
  fn(*task);
  return kSuccess;
}

int32_t VodPlayServer::SynPlayPos(uint64_t taskId, uint64_t position) {
  return WithTask(taskId, [=](IVodTask& t) { t.SynPlayPos(position); });
}

int32_t VodPlayServer::SynPlayCached(uint64_t taskId, int32_t time) {
  return WithTask(taskId, [=](IVodTask& t) { t.SynPlayCached(time); });
}

int32_t VodPlayServer::SynPlayState(uint64_t taskId, int32_t state) {
  return WithTask(taskId, [=](IVodTask& t) { t.SynPlayState(state); });
}

int32_t VodPlayServer::SynPlayBitrate(uint64_t taskId, uint32_t bitrate) {
  return WithTask(taskId, [&](IVodTask& t) {
    // Through a session that reads the task's file when there is one.
    for (VodClientSession* s : m_sessions) {
      if (s->Provider() != nullptr && s->Provider()->GetTask() == &t) {
        s->SynPlayBitrate(bitrate);
        // Leaves only the lambda, so WithTask still reports success; the first matching session is
        // the only one told.
        return;
      }
    }
    t.SetVideoBitrate(bitrate);
  });
}

int32_t VodPlayServer::SynPlaySpeed(uint64_t taskId, float speed) {
  return WithTask(taskId, [=](IVodTask& t) { t.SynPlaySpeed(speed); });
}

size_t VodPlayServer::SessionsWaitingForSize() const {
  size_t n = 0;
  for (const VodClientSession* s : m_sessions) n += s->WaitsForSize() ? 1 : 0;
  return n;
}
