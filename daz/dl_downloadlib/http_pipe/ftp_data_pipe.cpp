/*
 * Runs an FTP download as a state machine over two TCP connections, one for commands and one for
 * file data. The control dialogue logs in, sets binary type and asks for the file size; after that
 * each assigned range opens a data connection, sends REST and RETR and reads the bytes in chunks.
 * Both connections report to the same Handle callbacks, so m_ftpState alone tells what a callback
 * means, and it must be right before the next event arrives. A command goes out in a sending
 * state, HandleSend turns that into a waiting state, and the code of the reply then picks the next
 * command. Listener calls can re-enter the pipe, so the code sets its state before them or checks
 * it again after them. Errors end in Fail, which leaves the pipe in FPS_ERROR, where later
 * callbacks are ignored.
 */
#include "http_pipe/ftp_data_pipe.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "net_reactor/uv_tcp_socket.h"
#include "utility/data_memory_manager.h"
#include "utility/err_names.h"
#include "utility/pal_time.h"
#include "utility/slog.h"
#include "utility/qj_errno.h"

namespace {

SLogId s_logId("FtpDataPipe");

// Besides a close by the server, this code also reports a bounded range that was received
// completely; see the end of HandleRecvDataOK.
constexpr int kNormalClose = QJ_ERR_NET_NORMAL_CLOSE;
constexpr int kFamilyUnsupported = QJ_ERR_FTP_FAMILY_UNSUPPORTED;
constexpr int kInitFailed = QJ_ERR_CREATE_SOCKET_FAILED;
constexpr int kCtrlConnectFailed = QJ_ERR_CONNECT_FAILED;
constexpr int kConnectTimeout = QJ_ERR_CONNECT_TIMEOUT;
constexpr int kDialogueBroken = QJ_ERR_RECV_REFUSED;
constexpr int kNotExist = QJ_ERR_NOT_FOUND;
constexpr int kListenFailed = QJ_ERR_FTP_LISTEN_FAILED;
// The same code the HTTP pipe gives a request target it cannot send.
constexpr int kBadCommandText = QJ_ERR_BAD_REQUEST_TARGET;
// Upper limit of one control receive, not of a reply: HandleRecv feeds the parser and posts
// another receive while no complete reply is queued.
constexpr unsigned kCtrlRecvBytes = 512;
constexpr int64_t kDataChunk = 65536;
constexpr int kBindAttempts = 5;

struct StateRow {
  const char* name;
  DATA_PIPE_STATE pipeState;
};

// Indexed by state number minus one, so the rows must stay in the order of the FPS_ values,
// without gaps. State 14, for instance, reads kStates[13], "can range". A row put in the middle
// would shift the name and pipe state of each one after it.
constexpr StateRow kStates[] = {
    {"init", DPS_INITIAL},                 // 1
    {"data connect init", DPS_ERROR},      // 2
    {"parsing dns", DPS_CONNECTING},       // 3
    {"parsed dns", DPS_CONNECTING},        // 4
    {"connecting", DPS_CONNECTING},        // 5
    {"connect recving", DPS_CONNECTING},   // 6
    {"ctrl connected", DPS_CONNECTING},    // 7
    {"sending name", DPS_CONNECTING},      // 8
    {"recving name", DPS_CONNECTING},      // 9
    {"sending password", DPS_CONNECTING},  // 10
    {"recving password", DPS_CONNECTING},  // 11
    {"sending binary", DPS_CONNECTING},    // 12
    {"recving binary", DPS_CONNECTING},    // 13
    {"can range", DPS_CONNECTED},          // 14
    {"sending pasv", DPS_READING},         // 15
    {"recving pasy", DPS_READING},         // 16
    {"sending rest", DPS_READING},         // 17
    {"recving rest", DPS_READING},         // 18
    {"sending retr", DPS_READING},         // 19
    {"recving retr", DPS_READING},         // 20
    {"recving", DPS_ERROR},                // 21
    {"recved", DPS_ERROR},                 // 22
    {"com recving", DPS_ERROR},            // 23
    {"com recved", DPS_ERROR},             // 24
    {"quiting", DPS_ERROR},                // 25
    {"quited", DPS_ERROR},                 // 26
    {"waiting resp", DPS_ERROR},           // 27
    {"waiting data", DPS_READING},         // 28
    {"connecting data", DPS_READING},      // 29
    {"geting size", DPS_READING},          // 30
    {"recving size", DPS_READING},         // 31
    {"recved", DPS_READING},               // 32
    {"stop", DPS_ERROR},                   // 33
    {"idle", DPS_IDLE},                    // 34
    {"closed", DPS_CLOSED},                // 35
    {"error", DPS_ERROR},                  // 36
    {"sending port", DPS_READING},         // 37
    {"recving port", DPS_READING},         // 38
    {"listening", DPS_READING},            // 39
    {"accepting", DPS_READING},            // 40
    {"sending epsv", DPS_READING},         // 41
    {"recving epsv", DPS_READING},         // 42
};

// Sending states, the state that waits for the reply, and the log text
// when that reply's receive cannot be posted.
struct SendRow {
  uint32_t sending;
  uint32_t waiting;
  const char* failLog;
};

// HandleSend looks up the current state here. A new command needs a row, or its completed send is
// only logged and no receive for the reply is posted.
constexpr SendRow kSendRows[] = {
    {FPS_SENDING_NAME, FPS_RECVING_NAME, "do recv name fail result: %d"},
    {FPS_SENDING_PASSWORD, FPS_RECVING_PASSWORD, "do recv password fail result: %d"},
    {FPS_SENDING_BINARY, FPS_RECVING_BINARY, "do recv set type fail result: %d"},
    {FPS_SENDING_PASV, FPS_RECVING_PASV, "do recv set PASV fail result: %d"},
    {FPS_SENDING_REST, FPS_RECVING_REST, "do recv set REST fail result: %d"},
    {FPS_SENDING_RETR, FPS_RECVING_RETR, "do recv RETR fail result: %d"},
    {FPS_GETTING_SIZE, FPS_RECVING_SIZE, "do recv filesize fail result: %d"},
    {FPS_SENDING_PORT, FPS_RECVING_PORT, "do recv set post fail result: %d"},
    {FPS_SENDING_EPSV, FPS_RECVING_EPSV, "do recv set EPSV fail result: %d"},
};

// States in which received bytes are control replies for the queue. The numbers are those in the
// kStates row comments. Waiting for file data and waiting for the PORT reply are left out because
// HandleRecv routes both before it asks here.
bool IsReplyState(uint32_t s) {
  switch (s) {
    case 6:
    case 9:
    case 11:
    case 13:
    case 16:
    case 18:
    case 20:
    case 27:
    case 31:
    case 32:
    case 33:
    case 42:
      return true;
    default:
      return false;
  }
}

uint64_t NowMs() { return static_cast<uint64_t>(pal_current_tick_ms()); }

int FamilyOf(const PAL_IPADDR& address) { return address.isIpV6() ? AF_INET6 : AF_INET; }

}  // namespace

// Only the control connection is created here. The data connection is made per need by ConnectData
// or ActiveMode.
FtpDataPipe::FtpDataPipe(IFtpResourceInfo* info, IFtpDataPipeEventListener* listener,
                         IDataMemoryManager* memory, IDataMemoryFree* memoryFree,
                         IDataManagerWriteData* writer, ResourceDnsAdapter* dnsAdapter)
    : IDataPipe(memory, memoryFree, writer),
      m_pResourceInfo(info),
      m_pListener(listener),
      m_pCtrlConnection(new DOWNLOADLIB::TcpConnection(this, memory, memoryFree, false)),
      m_pDnsAdapter(dnsAdapter) {}

// SubOpen handed this pipe to the DNS adapter, so it is detached before the rest is torn down.
// Close is skipped if it already ran.
FtpDataPipe::~FtpDataPipe() {
  if (m_pDnsAdapter != nullptr) m_pDnsAdapter->Detach(this);
  if (m_ftpState != FPS_CLOSED) Close();
}

const char* FtpDataPipe::GetStateName(uint32_t state) {
  // State 0 is not in the table, and without the lower bound state - 1 would wrap around to a huge
  // index.
  if (state < 1 || state > std::size(kStates)) return "FtpDataPipe::getStateName unknown state";
  return kStates[state - 1].name;
}

DATA_PIPE_STATE FtpDataPipe::GetPipeState() const {
  if (m_ftpState < 1 || m_ftpState > std::size(kStates)) return DPS_ERROR;
  return kStates[m_ftpState - 1].pipeState;
}

void FtpDataPipe::SetTimeoutsForTest(unsigned connectMs, unsigned ctrlRecvMs, unsigned dataRecvMs) {
  m_connectTimeoutMs = connectMs;
  m_ctrlRecvTimeoutMs = ctrlRecvMs;
  m_dataRecvTimeoutMs = dataRecvMs;
  // The accept timeout has no parameter of its own and follows the data receive timeout. The send
  // timeout is left as it was.
  m_acceptTimeoutMs = dataRecvMs;
}

// Common exit for errors and for normal ends. The missing range becomes empty and the state
// FPS_ERROR before the listener is told, so a call back into the pipe from OnError sees the final
// state. OnError comes last because no member should be touched after it. The connections are not
// closed here; that is left to Close.
void FtpDataPipe::Fail(int code) {
  m_uncompleteRange = range(0, 0);
  m_ftpState = FPS_ERROR;
  SLOG_INFO(s_logId, "pipe failed, PipeId=[%llu] result=[%s]",
            static_cast<unsigned long long>(m_ullPipeId), eng_errCodeString(code).c_str());
  m_pListener->OnError(this, code);
}

// The constructor is the only place that creates the control connection, so after Close both
// SendCommand and PostCtrlRecv return kDialogueBroken. Queued replies are dropped too, so none of
// them can drive another step.
int FtpDataPipe::Close() {
  if (m_pCtrlConnection != nullptr) {
    m_pCtrlConnection->Close();
    m_pCtrlConnection = nullptr;
  }
  CloseDataConnection();
  m_bActiveMode = false;
  m_lastReplyCode = 0;
  m_replyQueue.Clear();
  m_ftpState = FPS_CLOSED;
  return 0;
}

void FtpDataPipe::CloseDataConnection() {
  if (m_pDataConnection != nullptr) {
    m_pDataConnection->Close();
    m_pDataConnection = nullptr;
  }
}

int FtpDataPipe::SubOpen() {
  // Texts that go into commands are checked before anything is sent: CR,
  // LF or NUL in them would end a command and begin another one.
  std::string user, password, path;
  // The path and index fetched here serve only this check. HandleConnect fetches them again into
  // m_pipeInfo.path and m_encodeIndex for the commands.
  short index = 0;
  m_pListener->OnGetUserName(user);
  m_pListener->OnGetPassWord(password);
  m_pResourceInfo->GetCurrentEncodePath(path, index);
  if (FtpHasLineBreakOrNul(user) || FtpHasLineBreakOrNul(password) || path.empty()) {
    SLOG_ERROR(s_logId, "user name, password or path unusable in a command, PipeId=[%llu]",
               static_cast<unsigned long long>(m_ullPipeId));
    Fail(kBadCommandText);
    return kBadCommandText;
  }
  const int rc = m_pDnsAdapter->QueryIpAddress(this);
  // Both 0 and 1 count as a started or finished query; the dialogue goes on in OnDnsParseFinish.
  if (rc == 0 || rc == 1) return 0;
  Fail(rc);
  return rc;
}

void FtpDataPipe::OnDnsParseFinish(int result, const PAL_IPADDR& address, const std::string&) {
  // An answer that arrives after the pipe failed or was closed must not start a connection.
  if (m_ftpState == FPS_ERROR || m_ftpState == FPS_CLOSED) return;
  if (result != 0) {
    m_pListener->OnDnsParseError();
    Fail(result);
    return;
  }
  m_ftpState = FPS_PARSED_DNS;
  Uri uri;
  m_pResourceInfo->GetUri(uri);
  // Kept in network byte order, whereas MakeNetAddr below is given the port in host order.
  m_pipeInfo.ctrlPort = htons(uri.port());
  m_pipeInfo.ctrlAddr = address;
  int rc = m_pCtrlConnection->Init(FamilyOf(address), false, false, uri.host(), &m_socketNativeProp,
                                   nullptr);
  if (rc != 0) {
    m_pCtrlConnection->Close();
    m_pCtrlConnection = nullptr;
    Fail(kCtrlConnectFailed);
    return;
  }
  rc = m_pCtrlConnection->Connect(MakeNetAddr(address, uri.port()), m_connectTimeoutMs);
  if (rc != 0) {
    Fail(kCtrlConnectFailed);
    return;
  }
  m_remoteAddr = address;
  m_connectStartMs = NowMs();
  // HandleConnect accepts the control result only in this state, which is set after Connect
  // returns. The result therefore has to come as a later callback, not from inside Connect. The
  // sends below rely on the same order.
  m_ftpState = FPS_CONNECTING;
}

// Serves both connections: FPS_CONNECTING means the control connection, FPS_CONNECTING_DATA the
// data connection.
void FtpDataPipe::HandleConnect(int result) {
  switch (m_ftpState) {
    case FPS_CONNECTING: {
      if (result != 0) {
        m_pListener->OnConnectFailure(this, kCtrlConnectFailed);
        Fail(kCtrlConnectFailed);
        return;
      }
      const uint64_t now = NowMs();
      m_connectCostMs = now - m_connectStartMs;
      m_pListener->OnConnectTimeMs(m_connectCostMs);
      m_connectStartMs = 0;
      m_ftpState = FPS_CTRL_CONNECTED;
      m_pResourceInfo->GetCurrentEncodePath(m_pipeInfo.path, m_encodeIndex);
      m_pListener->OnConnectSuccess(this);
      // The listener may have closed or failed the pipe inside OnConnectSuccess; going on would
      // overwrite that state.
      if (m_ftpState != FPS_CTRL_CONNECTED) return;
      m_ftpState = FPS_CONNECT_RECVING;
      const int rc = ContinueCtrl();
      if (rc != 0) Fail(rc);
      return;
    }
    case FPS_CONNECTING_DATA:
      if (result != 0) {
        Fail(result);
        return;
      }
      // REST is sent even for position 0, since it is the 350 reply to it that triggers RETR.
      SendRest();
      return;
    case FPS_ERROR:
      return;
    default:
      SLOG_INFO(s_logId, "current state:%d", static_cast<int>(m_ftpState));
  }
}

// The text must already end in CR LF; nothing is added here.
int FtpDataPipe::SendCommand(const std::string& text) {
  if (m_pCtrlConnection == nullptr) return kDialogueBroken;
  return m_pCtrlConnection->Send(text.data(), text.size(), m_sendTimeoutMs);
}

int FtpDataPipe::PostCtrlRecv() {
  if (m_pCtrlConnection == nullptr) return kDialogueBroken;
  return m_pCtrlConnection->Recv(kCtrlRecvBytes, 0, m_ctrlRecvTimeoutMs);
}

// One receive can bring several replies. Those already queued are worked off first, because a new
// receive would wait for bytes that have already arrived.
int FtpDataPipe::ContinueCtrl() {
  if (!m_replyQueue.empty()) {
    WorkByCtrlCommand();
    return 0;
  }
  return PostCtrlRecv();
}

// Finds the row of the current sending state and moves on to waiting for the reply. If the reply
// is already queued it is handled at once and no receive is posted.
void FtpDataPipe::HandleSend(int result, unsigned long, const void*) {
  if (m_ftpState == FPS_ERROR) return;
  for (const SendRow& row : kSendRows) {
    if (row.sending != m_ftpState) continue;
    if (result != 0) {
      Fail(result);
      return;
    }
    // The waiting state comes first: a queued reply processed now may send
    // the next command and set its own state.
    m_ftpState = row.waiting;
    if (!m_replyQueue.empty()) {
      WorkByCtrlCommand();
      return;
    }
    const int rc = PostCtrlRecv();
    if (rc != 0) {
      SLOG_ERROR(s_logId, row.failLog, rc);
      Fail(kDialogueBroken);
    }
    return;
  }
  SLOG_INFO(s_logId, "current state:%d", static_cast<int>(m_ftpState));
}

void FtpDataPipe::HandleRecv(int result, unsigned long length, void* data) {
  // Tested first because data bytes and control replies come through this same callback, and file
  // data must never reach the reply parser.
  if (m_ftpState == FPS_WAITING_DATA) {
    HandleRecvDataOK(result, length, static_cast<char*>(data));
    return;
  }
  if (m_ftpState == FPS_RECVING_PORT) {
    HandleRecvOnPort(result, length, data);
    return;
  }
  if (m_ftpState == FPS_ERROR) return;
  if (!IsReplyState(m_ftpState)) {
    SLOG_INFO(s_logId, "current state:%d", static_cast<int>(m_ftpState));
    return;
  }
  // An empty receive without an error also counts as a broken dialogue, since no reply can come
  // from it.
  if (result != 0 || length == 0 || data == nullptr) {
    Fail(kDialogueBroken);
    return;
  }
  // A reply cut off at the end of the receive leaves the queue empty, and another receive is
  // posted for the rest. If several replies are complete, only the first is worked here; the
  // others wait for HandleSend or ContinueCtrl.
  m_replyQueue.Feed(static_cast<const char*>(data), length, m_lastReplyCode);
  if (!m_replyQueue.empty()) {
    WorkByCtrlCommand();
    return;
  }
  if (PostCtrlRecv() != 0) Fail(kDialogueBroken);
}

// Pass a nextState that has a row in kSendRows, or the dialogue stops after the send. failLog is a
// format string that must take exactly one int. The state changes only if the send was accepted;
// otherwise Fail has already set it.
void FtpDataPipe::SendAfterReply(const std::string& text, uint32_t nextState, const char* failLog) {
  const int rc = SendCommand(text);
  if (rc != 0) {
    SLOG_ERROR(s_logId, failLog, rc);
    Fail(rc);
    return;
  }
  m_ftpState = nextState;
}

// Takes one reply and acts on its code, mostly without looking at the state. The queue must not be
// empty. A usual login runs 220 to USER, 331 to PASS, 230 to TYPE I, 200 to SIZE and 213 to
// OnReady. A passive range then runs 227 or 229 to connecting and REST, 350 to RETR, and 125 or
// 150 to the data.
void FtpDataPipe::WorkByCtrlCommand() {
  FtpReplyNode node = m_replyQueue.Pop();
  m_lastReplyCode = node.code;
  switch (node.code) {
    case 125:
    case 150:
      // In active mode this reply can overtake the server's connection. HandleAccept then starts
      // the receive when it finds FPS_ACCEPTING.
      if (m_bActiveMode && !m_bDataAccepted) {
        m_ftpState = FPS_ACCEPTING;
      } else {
        StartDataRecv();
      }
      return;
    // 200 is read as the answer to TYPE. The 200 that answers PORT or EPRT would wrongly send SIZE
    // here, which is why HandleRecvOnPort deals with it.
    case 200:
      SendAfterReply("SIZE " + m_pipeInfo.path + "\r\n", FPS_GETTING_SIZE,
                     "do send get filesize fail result: %d");
      return;
    case 213:
      m_fileSize = FtpParseSize(node.text);
      m_bGotFileSize = true;
      m_pResourceInfo->NotifyEncodeOk(m_encodeIndex);
      m_pListener->OnPipeGetFileSize(this, m_fileSize);
      // Set before OnReady, so that a range started from inside that call keeps the sending state
      // it sets.
      m_ftpState = FPS_CAN_RANGE;
      m_pListener->OnReady(this);
      return;
    case 220: {
      std::string user;
      m_pListener->OnGetUserName(user);
      SendAfterReply("USER " + user + "\r\n", FPS_SENDING_NAME,
                     "do login ftp server fail result: %d");
      return;
    }
    case 221:
    case 421:
      Fail(kNormalClose);
      return;
    case 226:
    case 426: {
      m_ftpState = FPS_IDLE;
      m_bDataAccepted = false;
      m_lastReplyCode = 0;
      m_replyQueue.Clear();
      // A range assigned as "to the end of the file" is reported in that same open form, not with
      // the length learned from SIZE.
      const range r = m_bToFileEnd ? range(0, range::nlength) : range(m_restPos, m_rangeLength);
      m_pListener->OnAllDataRecved(this, r, true);
      return;
    }
    case 227:
    case 229: {
      // Only the port comes from the reply: the data connection goes to the
      // server the control connection reached, wherever a 227 points.
      uint16_t port = 0;
      const bool parsed =
          node.code == 227 ? FtpParsePasvPort(node.text, port) : FtpParseEpsvPort(node.text, port);
      m_pipeInfo.dataAddr = m_pipeInfo.ctrlAddr;
      if (parsed) m_pipeInfo.dataPort = htons(port);
      // The state changes only on success. After a failure ConnectData has already called Fail,
      // and FPS_ERROR must stay.
      if (ConnectData() == 0) m_ftpState = FPS_CONNECTING_DATA;
      return;
    }
    case 230:
      SendAfterReply("TYPE I\r\n", FPS_SENDING_BINARY,
                     "do send set type ftp server fail result: %d");
      return;
    case 331: {
      std::string password;
      m_pListener->OnGetPassWord(password);
      SendAfterReply("PASS " + password + "\r\n", FPS_SENDING_PASSWORD,
                     "do send password ftp server fail result: %d");
      return;
    }
    case 332:
    case 451:
    case 500:
    case 501:
    case 502:
    case 504:
    case 530:
      // The server's reply code itself becomes the error code, so a refused login reaches OnError
      // as 530.
      Fail(static_cast<int>(node.code));
      return;
    case 350:
      SendAfterReply("RETR " + m_pipeInfo.path + "\r\n", FPS_SENDING_RETR,
                     "do RETR filename fail result: %d");
      return;
    case 450:
    case 550:
      OnReplyRefused(node.code);
      return;
    default:
      SLOG_INFO(s_logId, "current state:%d", static_cast<int>(m_ftpState));
      Fail(static_cast<int>(node.code));
  }
}

// The meaning of a 450 or 550 depends on how far the dialogue got: passive mode refused, file
// refused after its size was known, or path not found in the current encoding.
void FtpDataPipe::OnReplyRefused(uint32_t code) {
  if (code == 550 && (m_ftpState == FPS_RECVING_PASV || m_ftpState == FPS_RECVING_EPSV)) {
    ActiveMode();
    // Stays set until Close, so later ranges go straight to ActiveMode without trying PASV or EPSV
    // again.
    m_bActiveMode = true;
    return;
  }
  // A known size means this path encoding already worked, so trying other encodings would not
  // help.
  if (m_bGotFileSize) {
    Fail(kNotExist);
    return;
  }
  // Each refused SIZE marks its encoding as failed and tries the next path. With two encodings, a
  // 550 for the first sends a second SIZE, and a 550 for that one reports the resource as missing.
  m_pResourceInfo->NotifyEncodeFail(m_encodeIndex, static_cast<int>(code));
  if (m_pResourceInfo->HasEncodePathToTry()) {
    m_pResourceInfo->GetCurrentEncodePath(m_pipeInfo.path, m_encodeIndex);
    SendAfterReply("SIZE " + m_pipeInfo.path + "\r\n", FPS_GETTING_SIZE,
                   "do send get filesize fail result: %d");
    return;
  }
  m_pListener->OnResourceNotExist(this);
  Fail(kNotExist);
}

// Returns 0 when the connect was started. Otherwise Fail has already been called with the returned
// code, so the caller must not call it again.
int FtpDataPipe::ConnectData() {
  if (m_pDataConnection == nullptr) {
    m_pDataConnection =
        new DOWNLOADLIB::TcpConnection(this, m_pDataMemoryManager, m_pDataMemoryFree, true);
    const int rc = m_pDataConnection->Init(FamilyOf(m_pipeInfo.dataAddr), false, false, "",
                                           &m_socketNativeProp, nullptr);
    if (rc != 0) {
      CloseDataConnection();
      Fail(rc);
      return rc;
    }
  }
  const int rc = m_pDataConnection->Connect(
      MakeNetAddr(m_pipeInfo.dataAddr, ntohs(m_pipeInfo.dataPort)), m_connectTimeoutMs);
  if (rc != 0) {
    SLOG_ERROR(s_logId, "do connect data ftp server fail result: %d", rc);
    Fail(rc);
  }
  return rc;
}

void FtpDataPipe::SendRest() {
  // Large enough: "REST ", at most 20 digits, CR LF and the closing NUL take 28 bytes.
  char text[64];
  std::snprintf(text, sizeof(text), "REST %llu\r\n", static_cast<unsigned long long>(m_restPos));
  const int rc = SendCommand(text);
  if (rc != 0) {
    SLOG_ERROR(s_logId, "do set REST fail result: %d", rc);
    Fail(kDialogueBroken);
    return;
  }
  m_ftpState = FPS_SENDING_REST;
}

// Starts the transfer of the first range in the queue; further ranges are ignored. Position 100
// with length 50 gives REST 100 and 50 bytes to read. Position 0 with length range::nlength takes
// the size from the SIZE reply as its length, so that size must be known by then.
int FtpDataPipe::SubChangeRanges(const RangeQueue* ranges) {
  range r(0, 0);
  if (ranges != nullptr && ranges->RangeQueueSize() > 0) r = ranges->Ranges(0);
  if (r.pos != 0) {
    m_restPos = r.pos;
    m_rangeLength = r.len;
    m_bToFileEnd = false;
  } else if (r.len == range::nlength) {
    m_restPos = 0;
    m_rangeLength = m_fileSize;
    m_bToFileEnd = true;
  } else {
    m_restPos = 0;
    m_rangeLength = r.len;
    m_bToFileEnd = false;
  }
  // An open-ended range counts as many bytes as a signed count holds; its
  // end is the server's close of the data connection.
  m_bOpenEnded = m_rangeLength > static_cast<uint64_t>(INT64_MAX);
  m_remainBytes = m_bOpenEnded ? INT64_MAX : static_cast<int64_t>(m_rangeLength);
  m_recvBytes = 0;
  m_uncompleteRange = range(m_restPos, m_rangeLength);
  // No PASV or EPSV in active mode: the new listener leads to PORT or EPRT in HandleListen, and
  // from there to REST.
  if (m_bActiveMode) return ActiveMode();
  const bool v4 = !m_pipeInfo.ctrlAddr.isIpV6();
  const int rc = SendCommand(v4 ? "PASV\r\n" : "EPSV 2\r\n");
  if (rc != 0) {
    SLOG_ERROR(s_logId,
               v4 ? "do send set PASV ftp server fail result: %d"
                  : "do send set EPSV ftp server fail result: %d",
               rc);
    Fail(rc);
    return rc;
  }
  m_ftpState = v4 ? FPS_SENDING_PASV : FPS_SENDING_EPSV;
  return 0;
}

// Opens a listening socket for the server to connect to. It uses the local address of the control
// connection, an address on which this host already talks to the server.
int FtpDataPipe::ActiveMode() {
  m_listenAddr = m_pCtrlConnection != nullptr ? m_pCtrlConnection->GetSockName() : NetAddr();
  CloseDataConnection();
  m_bDataAccepted = false;
  m_pDataConnection =
      new DOWNLOADLIB::TcpConnection(this, m_pDataMemoryManager, m_pDataMemoryFree, true);
  if (m_pDataConnection->Init(m_listenAddr.family(), false, false, "", &m_socketNativeProp,
                              nullptr) != 0) {
    CloseDataConnection();
    Fail(kInitFailed);
    return kInitFailed;
  }
  // The first try is the port after the control connection's own, for example 40001 after 40000.
  // Further tries take a random port from 30971 to 60970, so one busy port does not end the
  // attempt.
  uint16_t port = static_cast<uint16_t>(ntohs(m_listenAddr.v4.sin_port) + 1);
  int rc = -1;
  for (int attempt = 0; attempt < kBindAttempts; ++attempt) {
    if (attempt > 0) port = static_cast<uint16_t>(30971 + std::rand() % 30000);
    m_listenAddr.v4.sin_port = htons(port);  // same place in both records
    rc = m_bindForTest ? m_bindForTest(m_pDataConnection, m_listenAddr)
                       : m_pDataConnection->Bind(m_listenAddr);
    if (rc == 0) break;
  }
  if (rc != 0 || m_pDataConnection->Listen(5, m_acceptTimeoutMs) != 0) {
    Fail(kListenFailed);
    return kListenFailed;
  }
  // The command that names the port is sent from HandleListen, once the listener is reported as
  // working.
  m_ftpState = FPS_LISTENING;
  return 0;
}

void FtpDataPipe::HandleListen(int result) {
  if (m_ftpState != FPS_LISTENING) {
    if (m_ftpState != FPS_ERROR)
      SLOG_INFO(s_logId, "current state:%d", static_cast<int>(m_ftpState));
    return;
  }
  if (result != 0) {
    Fail(kListenFailed);
    return;
  }
  // PORT carries the address and port as six decimal bytes, high byte first. Port 40001 ends the
  // command with 156,65, as 156 * 256 + 65 = 40001. IPv6 needs EPRT, where the port is written as
  // one decimal number.
  char text[128];
  const uint16_t port = ntohs(m_listenAddr.v4.sin_port);
  if (m_listenAddr.family() == AF_INET) {
    const auto* b = reinterpret_cast<const unsigned char*>(&m_listenAddr.v4.sin_addr);
    std::snprintf(text, sizeof(text), "PORT %d,%d,%d,%d,%d,%d\r\n", b[0], b[1], b[2], b[3],
                  port >> 8, port & 0xFF);
  } else if (m_listenAddr.family() == AF_INET6) {
    char address[65] = {};
    inet_ntop(AF_INET6, &m_listenAddr.v6.sin6_addr, address, sizeof(address) - 1);
    std::snprintf(text, sizeof(text), "EPRT |2|%s|%u|\r\n", address, static_cast<unsigned>(port));
  } else {
    Fail(kFamilyUnsupported);
    return;
  }
  const int rc = SendCommand(text);
  if (rc != 0) {
    SLOG_ERROR(s_logId, "do POST fail result: %d", rc);
    Fail(rc);
    return;
  }
  m_ftpState = FPS_SENDING_PORT;
}

// Reads the line codes directly and leaves the reply queue out of it. Codes of just 200 go on to
// REST; no code at all, a 150 anywhere, or a last code other than 200 ends the pipe.
void FtpDataPipe::HandleRecvOnPort(int result, unsigned long length, void* data) {
  if (result != 0 || length == 0 || data == nullptr) {
    Fail(kDialogueBroken);
    return;
  }
  const std::deque<uint32_t> codes =
      FtpReplyQueue::LineCodes(static_cast<const char*>(data), length);
  const bool has150 = std::find(codes.begin(), codes.end(), 150u) != codes.end();
  if (codes.empty() || has150 || codes.back() != 200) {
    Fail(kDialogueBroken);
    return;
  }
  m_lastReplyCode = 200;
  SendRest();
}

void FtpDataPipe::HandleAccept(int result, IConnection* connection) {
  // Servers connect as soon as they take the PORT or EPRT command (before
  // answering it) or only after RETR: any state of the active dialogue
  // takes the connection.
  switch (m_ftpState) {
    case FPS_SENDING_PORT:
    case FPS_RECVING_PORT:
    case FPS_SENDING_REST:
    case FPS_RECVING_REST:
    case FPS_SENDING_RETR:
    case FPS_RECVING_RETR:
    case FPS_ACCEPTING:
      break;
    default:
      if (m_ftpState != FPS_ERROR)
        SLOG_INFO(s_logId, "current state:%d", static_cast<int>(m_ftpState));
      // This pipe will not keep the connection, so it has to close it here. The same holds for the
      // other early exits below.
      if (connection != nullptr) connection->Close();
      return;
  }
  if (result != 0) {
    SLOG_ERROR(s_logId, "Accept failed, PipeId=[%llu] errno=[%d]",
               static_cast<unsigned long long>(m_ullPipeId), result);
    if (connection != nullptr) connection->Close();
    Fail(result);
    return;
  }
  // One transfer uses one data connection. A second one must not replace the first, which may
  // already be in use.
  if (m_bDataAccepted) {
    SLOG_INFO(s_logId, "Had accepted one, close this one, PipeId=[%llu] errno=[%d]",
              static_cast<unsigned long long>(m_ullPipeId), result);
    if (connection != nullptr) connection->Close();
    return;
  }
  m_bDataAccepted = true;
  // At this point m_pDataConnection is still the listener. It is closed before the accepted
  // connection takes its place; the other order would close the new connection.
  CloseDataConnection();
  m_pDataConnection = static_cast<DOWNLOADLIB::TcpConnection*>(connection);
  // FPS_ACCEPTING means the 125 or 150 reply has already come. In the other states reading waits
  // until WorkByCtrlCommand sees that reply.
  if (m_ftpState == FPS_ACCEPTING) StartDataRecv();
}

int FtpDataPipe::StartDataRecv() {
  if (m_remainBytes > 0 && m_pDataConnection != nullptr) {
    // With 150000 bytes left, successive calls ask for 65536, 65536 and 18928 bytes, so a bounded
    // range never reads past its end.
    const int64_t n = std::min<int64_t>(m_remainBytes, kDataChunk);
    // A bounded range is read in whole chunks; an open-ended one takes what
    // comes, since the server's close ends it inside a chunk.
    m_ftpState = FPS_WAITING_DATA;
    const int rc =
        m_pDataConnection->Recv(static_cast<unsigned long>(n),
                                m_bOpenEnded ? 0 : kRecvFillWholeBuffer, m_dataRecvTimeoutMs);
    if (rc != 0) {
      SLOG_ERROR(s_logId, "do wait data return fail result: %d", rc);
      Fail(rc);
    }
    return rc;
  }
  m_ftpState = FPS_RECVED;
  CloseDataConnection();
  ContinueCtrl();
  if (m_ftpState == FPS_ERROR) return -1;
  SLOG_ERROR(s_logId, "do wait data return fail result: %d", -1);
  Fail(-1);
  return -1;
}

// Books one chunk of file data and asks for the next. Position and length are worked out before
// the counters change, as the chunk starts where the earlier ones ended.
void FtpDataPipe::HandleRecvDataOK(int result, unsigned long length, char* buffer) {
  if (result != 0 || buffer == nullptr || length == 0) {
    if (result == kNormalClose && !m_bOpenEnded) {
      // The server closed the data connection before the range was
      // complete: not the normal end of a range.
      SLOG_ERROR(s_logId, "data connection closed early, PipeId=[%llu] recv=[%llu] of [%llu]",
                 static_cast<unsigned long long>(m_ullPipeId),
                 static_cast<unsigned long long>(m_recvBytes),
                 static_cast<unsigned long long>(m_rangeLength));
      Fail(-1);
      return;
    }
    // For an open-ended range the server's close arrives here as kNormalClose and is passed on as
    // the normal end. No error but no data either counts as a broken dialogue.
    Fail(result != 0 ? result : kDialogueBroken);
    return;
  }
  if (m_firstDataCostMs == 0) m_firstDataCostMs = NowMs() - m_openTimeMs;
  // Position in the file, not in the range: with a start of 1000 and 65536 bytes already received,
  // the chunk begins at 66536.
  range chunk(m_restPos + m_recvBytes, length);
  chunk.len = range::clamp_len(chunk.pos, chunk.len);
  m_pListener->OnRecvData(this, buffer, &chunk);
  // Tells the connection that the buffer now belongs to the listener. The pointer is tested
  // because the listener may have closed the pipe inside OnRecvData.
  if (m_pDataConnection != nullptr) m_pDataConnection->MemDelegated();
  m_rqRecved += chunk;
  m_speedCalculator.AddBytes(length);
  m_totalRecvBytes += length;
  m_recvBytes += length;
  m_remainBytes -=
      static_cast<int64_t>(std::min<uint64_t>(length, static_cast<uint64_t>(m_remainBytes)));
  // The part of the assignment still missing loses the chunk.
  const uint64_t uStart = m_uncompleteRange.pos;
  const uint64_t uEnd = m_uncompleteRange.end();
  const uint64_t cEnd = chunk.end();
  // Example: 1000 to 151000 is missing and the chunk covers 1000 to 66536, which leaves start
  // 66536 and length 84464. Clamping the start between uStart and uEnd makes a chunk that covers
  // everything leave an empty range, not a negative length. An end of range::nlength stays open.
  if (chunk.pos <= uStart) {
    const uint64_t start = std::min(std::max(cEnd, uStart), uEnd);
    m_uncompleteRange =
        range(start, uEnd == range::nlength ? range::nlength - start : uEnd - start);
  } else if (chunk.pos < uEnd) {
    m_uncompleteRange = range(uStart, chunk.pos - uStart);
  }
  // The listener may have closed or failed the pipe during OnRecvData; no further receive may be
  // posted then.
  if (m_ftpState != FPS_WAITING_DATA) return;
  if (m_recvBytes >= m_rangeLength) {
    m_ftpState = FPS_RECVED;
    CloseDataConnection();
    // A complete range also ends through Fail, with kNormalClose as the code. The server's closing
    // reply on the control connection is not waited for.
    Fail(kNormalClose);
    return;
  }
  StartDataRecv();
}

void FtpDataPipe::OnConnectTimeOut() {
  SLOG_INFO(s_logId, "FtpDataPipe::OnConnectTimeOut");
  if (m_ftpState == FPS_ERROR) return;
  // A connect timeout can come from either connection. Only the control connection's is also
  // reported as a connect failure; both end in Fail.
  if (m_ftpState == FPS_CONNECTING) m_pListener->OnConnectFailure(this, kConnectTimeout);
  Fail(kConnectTimeout);
}

void FtpDataPipe::OnSendTimeOut() {
  SLOG_INFO(s_logId, "FtpDataPipe::OnSendTimeOut");
  if (m_ftpState != FPS_ERROR) Fail(-1);
}

void FtpDataPipe::OnRecvTimeOut() {
  SLOG_INFO(s_logId, "FtpDataPipe::OnRecvTimeOut");
  if (m_ftpState != FPS_ERROR) Fail(-1);
}

void FtpDataPipe::OnAcceptTimeOut() {
  SLOG_INFO(s_logId, "FtpDataPipe::OnAcceptTimeOut");
  if (m_ftpState != FPS_ERROR) Fail(-1);
}

int64_t FtpDataPipe::GetDownloadLimit() { return m_speedControllerGroup.GetAvailableBytes(0); }

void FtpDataPipe::UpdateDownloadLimit(long long used) {
  m_speedControllerGroup.UpdateAvailableBytes(used, 0);
}

// Gives what is still missing of the current range, which is empty once Fail has run. A null
// pointer is ignored and the result is still 0.
int FtpDataPipe::UncompleteRanges(range* out) {
  if (out != nullptr) *out = m_uncompleteRange;
  return 0;
}

// Holds the chunks of all ranges this pipe has received, since a new assignment does not clear the
// collection.
int FtpDataPipe::RecvedRanges(RangeQueue* out) {
  if (out != nullptr) *out = m_rqRecved;
  return 0;
}
