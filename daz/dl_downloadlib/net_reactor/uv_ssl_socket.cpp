/*
 * Runs a TLS client over a libuv TCP handle by keeping the TLS library away from the socket:
 * ciphertext passes through two memory buffers, m_netIn and m_netOut. A TCP connect starts the
 * handshake, and incoming bytes drive it on until it finishes or fails, which is when the connect
 * result goes out. After that Send encrypts into m_netOut and flushes it, while network reads fill
 * m_netIn and are decrypted for the request at the front of m_recvRequestList. Whatever makes the
 * TLS library produce output must be followed by SendSslEncryptedData, or the bytes stay in
 * memory. Closing ends when both the TCP handle and the timer are closed.
 */
#include "net_reactor/uv_ssl_socket.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <cstring>

#include "utility/pal_time.h"
#include "utility/slog.h"

namespace {
SLogId s_logId("UvSslSocket");

// Slice size for draining m_netOut: 10000 bytes of ciphertext become buffers of 4096, 4096 and
// 1808 bytes in one write.
constexpr size_t kChunk = 4096;

// Takes bare addresses only: "::1" counts as a literal, "[::1]" does not and would be checked as a
// DNS name. The 16 bytes hold an IPv6 address, the larger of the two forms.
bool IsIpLiteral(const std::string& host) {
  unsigned char buf[16];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

bool IsTlsLibrary(unsigned long code) {
  int lib = ERR_GET_LIB(code);
  return lib == ERR_LIB_SSL || lib == ERR_LIB_X509;
}
}  // namespace

// The request owns its malloc'd chunks and its context. Code that must leave the context with its
// caller clears the pointer before deleting the request.
UvSslSocket::SslWriteRequest::~SslWriteRequest() {
  for (uv_buf_t& b : chunks) free(b.base);
  delete context;
}

UvSslSocket::UvSslSocket(UvTcpSocketEvent* listener) : UvTcpSocket(listener) {
  memset(m_rawRecvBuffer, 0, sizeof(m_rawRecvBuffer));
  memset(&m_timer, 0, sizeof(m_timer));
}

UvSslSocket::~UvSslSocket() {
  if (m_ssl != nullptr) SSL_free(m_ssl);  // frees both memory buffers
}

UvSslSocket* UvSslSocket::CreateInstance(UvTcpSocketEvent* listener, SSL_CTX* ctx,
                                         const std::string& host_name, void* verify_user_data,
                                         uv_loop_t* loop, int fd) {
  // The listener is attached only at the end, so m_pEventListener is still null while a failed
  // setup is being closed.
  auto* s = new UvSslSocket(nullptr);
  int ret = uv_tcp_init(loop, &s->m_tcp);
  if (ret != 0) {
    SLOG_ERROR(s_logId, "uv_tcp_init failed, result:%d, pEventListener:%p", ret,
               static_cast<void*>(listener));
    // No handle is registered with the loop yet, so a plain delete is enough. The later failures
    // go through Close, because libuv still refers to an initialised handle until its close
    // callback has run.
    delete s;
    return nullptr;
  }
  s->m_tcp.data = s;
  ret = uv_timer_init(loop, &s->m_timer);
  if (ret != 0) {
    SLOG_ERROR(s_logId, "uv_timer_init failed, result:%d, pEventListener:%p", ret,
               static_cast<void*>(listener));
    s->Close(nullptr);
    return nullptr;
  }
  // From here on Close and HandleUvClose count the timer as a second handle to wait for.
  s->m_timerInit = true;
  s->m_timer.data = s;
  if (fd != -1) {
    ret = uv_tcp_open(&s->m_tcp, fd);
    if (ret != 0) {
      SLOG_ERROR(s_logId, "uv_tcp_open failed, result:%d, pEventListener:%p", ret,
                 static_cast<void*>(listener));
      s->Close(nullptr);
      return nullptr;
    }
  }
  s->m_hostName = host_name;
  s->m_verifyUserData = verify_user_data;
  s->m_sslCtx = ctx;
  s->m_pEventListener = listener;
  return s;
}

int32_t UvSslSocket::Listen(unsigned, void*) { return UV_ENOSYS; }

uint64_t UvSslSocket::GetHandshakeTime() const {
  if (m_handshakeEnd == 0) return 0;
  // A handshake that starts and ends on the same tick yields 1, so that 0 keeps meaning "not
  // finished"; 5000 to 5042 yields 42.
  return m_handshakeEnd > m_handshakeStart ? m_handshakeEnd - m_handshakeStart : 1;
}

bool UvSslSocket::IsUserSslX509VerifyCertErrors(int32_t code) {
  if (code >= 0) return false;
  // Reads the library number from bits 24 to 30 of the packed form: 0x8B07F03E gives 0x8B & 0x7F =
  // 11. This is tested apart from IsTlsLibrary because OpenSSL releases differ in where
  // ERR_GET_LIB looks for that number.
  uint32_t packed_lib = (static_cast<uint32_t>(code) >> 24) & 0x7F;
  if (packed_lib == 11 || packed_lib == 20) return true;  // the packed verify form
  return IsTlsLibrary(ToSslError(code));
}

std::string UvSslSocket::UserSslX509VerifyCertErrorToString(int32_t code) {
  char text[256];
  // The upper 20 bits identify the packed form and the lower 12 carry the verify result:
  // 0x8B07F03E holds 0x03E, or 62, the host name mismatch.
  if ((static_cast<uint32_t>(code) & 0xFFFFF000u) == 0x8B07F000u) {
    // A packed verify result: name the certificate check that failed.
    snprintf(text, sizeof(text), "certificate verify failed: %s",
             X509_verify_cert_error_string(static_cast<long>(code & 0xFFF)));
    return text;
  }
  ERR_error_string_n(ToSslError(code), text, sizeof(text));
  return text;
}

// --- Connect and handshake ---

void UvSslSocket::HandleUvTcpConnect(int status) {
  // A successful TCP connect is not reported here, since the handshake has yet to run; only
  // failures leave through HandleConnectResult at this stage.
  if (status != 0) {
    SLOG_ERROR(s_logId, "Connect failed, result:%d", status);
    HandleConnectResult(status);
    return;
  }
  m_connectEnd = static_cast<uint64_t>(pal_current_tick_ms());
  // The handshake needs the server's replies, so reading has to be on before the first flight is
  // sent. It may be running already, and is then left alone.
  if (!m_reading) {
    int ret = StartReading();
    if (ret != 0) {
      SLOG_ERROR(s_logId, "uv_read_start failed, readResult:%d", ret);
      HandleConnectResult(ret);
      return;
    }
    m_reading = true;
  }
  // A verifying connection without a host name would accept any valid
  // certificate for any name: refuse it as a name mismatch.
  if (m_sslCtx != nullptr && (SSL_CTX_get_verify_mode(m_sslCtx) & SSL_VERIFY_PEER) != 0 &&
      m_hostName.empty()) {
    SLOG_ERROR(s_logId, "DoSslHandshake failed, verifying connection without a host name");
    HandleConnectResult(PackUserSslX509VerifyCertError(X509_V_ERR_HOSTNAME_MISMATCH));
    return;
  }
  m_ssl = m_sslCtx != nullptr ? SSL_new(m_sslCtx) : nullptr;
  m_netIn = BIO_new(BIO_s_mem());
  m_netOut = BIO_new(BIO_s_mem());
  if (m_ssl == nullptr || m_netIn == nullptr || m_netOut == nullptr) {
    SLOG_ERROR(s_logId, "DoSslHandshake failed, handshakeResult:%d", UV_EPROTO);
    // Until SSL_set_bio runs, the buffers do not belong to the SSL object and must be freed
    // separately. BIO_free accepts null, so it does not matter which of the three allocations
    // failed.
    BIO_free(m_netIn);
    BIO_free(m_netOut);
    m_netIn = m_netOut = nullptr;
    if (m_ssl != nullptr) SSL_free(m_ssl);
    m_ssl = nullptr;
    HandleConnectResult(UV_EPROTO);
    return;
  }
  // Ownership of both buffers passes to m_ssl here; m_netIn and m_netOut are just borrowed
  // pointers afterwards and must not be freed on their own.
  SSL_set_bio(m_ssl, m_netIn, m_netOut);
  SSL_set_connect_state(m_ssl);
  if (!m_hostName.empty()) {
    SSL_set_tlsext_host_name(m_ssl, m_hostName.c_str());
    // A verifying connection must also prove it talks to this host.
    if (SSL_CTX_get_verify_mode(m_sslCtx) & SSL_VERIFY_PEER) {
      if (IsIpLiteral(m_hostName)) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_ssl), m_hostName.c_str());
      } else {
        // Refuses wildcards that cover part of a label, such as "w*.example.com"; "*.example.com"
        // can still match.
        SSL_set_hostflags(m_ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        SSL_set1_host(m_ssl, m_hostName.c_str());
      }
    }
  }
  // Must be set before the first handshake step, because certificate verification runs inside the
  // handshake.
  if (m_verifyUserData != nullptr) SSL_set_ex_data(m_ssl, 0, m_verifyUserData);
  if (m_handshakeStart == 0) m_handshakeStart = static_cast<uint64_t>(pal_current_tick_ms());
  // This first call produces the ClientHello and normally returns 0 with the handshake still open.
  // RecvBeforeSslHandshake carries it on from there.
  int32_t r = DoSslHandshake();
  if (r != 0) {
    SLOG_ERROR(s_logId, "DoSslHandshake failed, handshakeResult:%d", r);
    HandleConnectResult(r);
  }
}

// Advances the handshake as far as the bytes in m_netIn allow. A return of 0 means "no failure",
// either finished or waiting for more input, so callers look at m_handshakeDone to tell the two
// apart.
int32_t UvSslSocket::DoSslHandshake() {
  // SSL_get_error also consults the thread's error queue, so an entry left by an earlier operation
  // could turn a harmless WANT_READ into a failure.
  ERR_clear_error();
  int ret = SSL_do_handshake(m_ssl);
  if (ret == 1) {
    SLOG_ERROR(s_logId, "SSL_do_handshake success");
    m_handshakeDone = true;
    if (m_handshakeEnd == 0) m_handshakeEnd = static_cast<uint64_t>(pal_current_tick_ms());
    // The handshake's last flight (the client's Finished) must reach the
    // server even when the caller sends nothing.
    return SendSslEncryptedData(nullptr);
  }
  int kind = SSL_get_error(m_ssl, ret);
  // Waiting for input still requires a flush: the server answers only after it has received what
  // this step wrote to m_netOut.
  if (kind == SSL_ERROR_WANT_READ || kind == SSL_ERROR_WANT_WRITE)
    return SendSslEncryptedData(nullptr);

  long verify = SSL_get_verify_result(m_ssl);
  std::string text = "SSL_do_handshake failed, sslHandshakeError:" + std::to_string(kind) +
                     ", sslVerifyResult:" + std::to_string(verify);
  int32_t result = 0;
  // Empties the queue completely, so all entries reach the log text and none is left for the next
  // TLS call. The first code from the SSL or X509 library becomes the result.
  unsigned long code;
  while ((code = ERR_get_error()) != 0) {
    char buf[256];
    ERR_error_string_n(code, buf, sizeof(buf));
    text += ", sslError:" + std::to_string(code) + "(" + buf + ")";
    if (result == 0 && IsTlsLibrary(code)) result = ToUserSslError(static_cast<uint32_t>(code));
  }
  // With no such code in the queue, a failed certificate check is reported in packed form, and
  // anything else as UV_EPROTO.
  if (result == 0)
    result = verify != X509_V_OK ? PackUserSslX509VerifyCertError(verify) : UV_EPROTO;
  SLOG_ERROR(s_logId, "%s", text.c_str());
  return result;
}

// --- Network output ---

int32_t UvSslSocket::SendSslEncryptedData(SendContext* context) {
  // Moves the ciphertext waiting in m_netOut into one uv_write. A null context marks the
  // connection's own traffic, such as handshake flights and the closing alert, whose completion
  // the listener is not told about.
  auto* w = new SslWriteRequest;
  w->req.data = w;
  char chunk[kChunk];
  int n;
  while (m_netOut != nullptr && (n = BIO_read(m_netOut, chunk, sizeof(chunk))) > 0) {
    // uv_write may finish after this function returns, and the stack buffer is overwritten on each
    // pass, so every slice needs a heap copy that lives until the completion callback.
    char* copy = static_cast<char*>(malloc(static_cast<size_t>(n)));
    if (copy == nullptr) {
      w->context = nullptr;
      delete w;
      return UV_ENOMEM;
    }
    memcpy(copy, chunk, static_cast<size_t>(n));
    w->chunks.push_back(uv_buf_init(copy, static_cast<unsigned>(n)));
  }
  if (w->chunks.empty()) {
    delete w;  // nothing to write: no event either (frees the context)
    return 0;
  }
  w->context = context;
  // All slices go into a single write, so one completion stands for the whole Send however many
  // slices it took.
  int ret = uv_write(&w->req, reinterpret_cast<uv_stream_t*>(&m_tcp), w->chunks.data(),
                     static_cast<unsigned>(w->chunks.size()), OnUvTcpSendCallback);
  if (ret != 0) {
    SLOG_ERROR(s_logId, "uv_write failed, writeResult:%d", ret);
    w->context = nullptr;  // the caller still owns it
    delete w;
    return ret;
  }
  return 0;
}

int32_t UvSslSocket::Send(const char* data, uint64_t length, void* user_data) {
  if (!m_handshakeDone) return UV_ENOTCONN;
  int written = length > 0 ? SSL_write(m_ssl, data, static_cast<int>(length)) : 0;
  // The memory buffer grows as needed, so a short count here means a TLS failure and not a full
  // socket; there is no remainder to retry.
  if (written < static_cast<int>(length)) {
    SLOG_ERROR(s_logId, "SSL_write failed, writeResult:%d", written);
    return UV_EPROTO;
  }
  // The plaintext is already encrypted at this point. The context keeps the caller's pointer and
  // length just to hand them back in the send event.
  auto* context = new SendContext{data, static_cast<uint32_t>(length), user_data};
  int32_t ret = SendSslEncryptedData(context);
  if (ret != 0) {
    // A failing SendSslEncryptedData leaves the context with this function.
    delete context;
    return ret;
  }
  return 0;
}

void UvSslSocket::HandleUvTcpSend(WriteRequest* request, int status) {
  auto* w = dynamic_cast<SslWriteRequest*>(request);
  if (w == nullptr) {  // the proxy request of the plain TCP part
    UvTcpSocket::HandleUvTcpSend(request, status);
    return;
  }
  // Success reports the plaintext length from the context: a Send of 100 bytes reports 100,
  // although the records on the wire are longer. The request is deleted after the listener
  // returns, since the arguments come from its context.
  if (w->context != nullptr) {
    m_pEventListener->OnUvTcpSocketSend(
        this, status != 0 ? status : static_cast<int32_t>(w->context->length), w->context->data,
        w->context->user_data);
  }
  delete w;
}

// --- Network input ---

void UvSslSocket::HandleUvTcpAlloc(size_t suggested, uv_buf_t* buf) {
  if (m_proxyHandshake) {
    UvTcpSocket::HandleUvTcpAlloc(suggested, buf);
    return;
  }
  // Once the handshake is done and no Recv is waiting, an empty buffer is offered. libuv then
  // leaves the bytes in the kernel and reports UV_ENOBUFS, which RecvAfterSslHandshake ignores
  // because its list is empty.
  if (!m_handshakeDone || !m_recvRequestList.empty())
    *buf = uv_buf_init(m_rawRecvBuffer, sizeof(m_rawRecvBuffer));
  else
    *buf = uv_buf_init(nullptr, 0);
}

void UvSslSocket::HandleUvTcpRecv(ssize_t nread, const uv_buf_t* buf) {
  if (m_proxyHandshake) {
    UvTcpSocket::HandleUvTcpRecv(nread, buf);
    return;
  }
  // In libuv a count of 0 means "nothing to read now"; end of stream arrives as the negative
  // UV_EOF.
  if (nread == 0) return;
  if (!m_handshakeDone)
    RecvBeforeSslHandshake(nread, m_rawRecvBuffer);
  else
    RecvAfterSslHandshake(nread, m_rawRecvBuffer);
}

void UvSslSocket::RecvBeforeSslHandshake(ssize_t count, const char* data) {
  // Includes UV_EOF: a server that hangs up during the handshake makes the connect fail with that
  // code.
  if (count < 0) {
    SLOG_ERROR(s_logId, "recv failed");
    HandleConnectResult(static_cast<int32_t>(count));
    return;
  }
  if (m_ssl == nullptr) return;  // bytes before the TCP connect completed
  int w = BIO_write(m_netIn, data, static_cast<int>(count));
  if (w <= 0) {
    SLOG_ERROR(s_logId, "BIO_write failed, writeResult:%d", w);
    HandleConnectResult(UV_EPROTO);
    return;
  }
  int32_t r = DoSslHandshake();
  if (r != 0) {
    SLOG_ERROR(s_logId, "DoSslHandshake failed, sslHandshakeResult:%d", r);
    HandleConnectResult(r);
    return;
  }
  // The successful connect is reported here, once the final flight has been handed to uv_write.
  // Application data that arrived in the same read stays buffered until Recv finds it through
  // HoldsUnreadInput.
  if (m_handshakeDone) HandleConnectResult(0);
}

void UvSslSocket::RecvAfterSslHandshake(ssize_t count, const char* data) {
  if (m_recvRequestList.empty()) {
    SLOG_ERROR(s_logId, "m_recvRequestList.empty()");
    return;
  }
  if (count >= 0) {
    int w = BIO_write(m_netIn, data, static_cast<int>(count));
    if (w > 0) {
      ReadSslDecryptedData();
    } else {
      SLOG_ERROR(s_logId, "BIO_write failed, writeResult:%d", w);
      HandleRecvRequestResult(UV_EPROTO);
    }
    return;
  }
  // An error or end of stream can arrive while plaintext from earlier records is still
  // undelivered. That data goes to the waiting requests first, and the error then goes to a
  // request that is still queued.
  if (m_decryptedDataPending) {
    ReadSslDecryptedData();
    // The listener runs inside the call above and may have closed the socket, or the data may have
    // satisfied the last request; then nobody is left to take the error.
    if (IsClosing() || m_recvRequestList.empty()) return;
  }
  SLOG_ERROR(s_logId, "recv failed:%d", static_cast<int>(count));
  HandleRecvRequestResult(static_cast<int32_t>(count));
}

// Decrypts into the waiting requests in order. With 250 bytes of plaintext and three requests of
// 100, the first two complete with 100 each and the third with 50, unless it has
// kRecvFillWholeBuffer: then it stays queued and continues at offset 50.
void UvSslSocket::ReadSslDecryptedData() {
  while (!m_recvRequestList.empty() && !IsClosing()) {
    RecvRequest* r = m_recvRequestList.front();
    uint64_t room = r->m_uvBuffer.len - r->m_recvSize;
    int n =
        room > 0 ? SSL_read(m_ssl, r->m_uvBuffer.base + r->m_recvSize, static_cast<int>(room)) : 0;
    if (n > 0) {
      r->m_recvSize += static_cast<uint64_t>(n);
      if (r->m_recvSize == r->m_uvBuffer.len) {
        // A full buffer says nothing about what the TLS library still holds, so more is assumed
        // until SSL_read reports otherwise. The flag is set before the listener runs, so a Recv
        // made from its callback already sees it.
        m_decryptedDataPending = true;
        HandleRecvRequestResult(static_cast<int32_t>(r->m_recvSize));
      }
      // Each pass fetches the front request and checks IsClosing again, because a completed
      // request must not be touched after HandleRecvRequestResult.
      continue;
    }
    m_decryptedDataPending = false;
    int kind = SSL_get_error(m_ssl, n);
    if (kind == SSL_ERROR_WANT_READ || kind == SSL_ERROR_ZERO_RETURN) {
      // Partial data completes an ordinary request. A request with no bytes, or one that insists
      // on a full buffer, gets UV_EOF if the server sent its closing alert and otherwise keeps
      // waiting.
      if (r->m_recvSize > 0 && !(r->m_flags & kRecvFillWholeBuffer))
        HandleRecvRequestResult(static_cast<int32_t>(r->m_recvSize));
      else if (kind == SSL_ERROR_ZERO_RETURN)
        HandleRecvRequestResult(UV_EOF);
      return;
    }
    SLOG_ERROR(s_logId, "SSL_read failed, sslReadError:%d", kind);
    HandleRecvRequestResult(UV_EPROTO);
    return;
  }
}

// Input can wait in three places: plaintext left after a full buffer, records inside the SSL
// object, and raw bytes in m_netIn that it has not read yet.
bool UvSslSocket::HoldsUnreadInput() const {
  return m_decryptedDataPending ||
         (m_ssl != nullptr && (SSL_has_pending(m_ssl) || BIO_ctrl_pending(m_netIn) > 0));
}

int32_t UvSslSocket::Recv(char* buffer, uint64_t length, unsigned flags, void* user_data) {
  if (!m_handshakeDone) return UV_ENOTCONN;
  auto* r = new RecvRequest;
  r->m_flags = flags;
  r->m_uvBuffer = uv_buf_init(buffer, static_cast<uint32_t>(length));
  r->user_data = user_data;
  if (!m_reading) {
    // Plaintext the TLS connection already holds (or bytes that came with the
    // handshake) would otherwise wait for new network bytes.
    if (HoldsUnreadInput()) {
      // The zero timeout delivers from the loop and not from inside Recv, so the request is queued
      // by the time the callback runs and the listener is not entered before Recv returns.
      int ret = uv_timer_start(&m_timer, OnUvTimerCallback, 0, 0);
      if (ret != 0) {
        SLOG_ERROR(s_logId, "uv_timer_start failed, timerStartResult:%d", ret);
        delete r;
        return ret;
      }
    }
    int ret = StartReading();
    if (ret != 0) {
      SLOG_ERROR(s_logId, "uv_read_start failed, readStartResult:%d", ret);
      // A timer started above may still fire; HandleUvTimer returns at once if it finds no
      // request.
      delete r;
      return ret;
    }
    m_reading = true;
  }
  m_recvRequestList.push_back(r);
  return 0;
}

void UvSslSocket::OnUvTimerCallback(uv_timer_t* timer) {
  static_cast<UvSslSocket*>(timer->data)->HandleUvTimer();
}

void UvSslSocket::HandleUvTimer() {
  if (IsClosing() || m_recvRequestList.empty()) return;
  ReadSslDecryptedData();
}

// --- Shutdown and close ---

int32_t UvSslSocket::ShutDown(void* context) {
  if (m_ssl != nullptr && !m_shutdownStarted) {
    // Writes the closing alert into m_netOut. It is flushed before the TCP shutdown begins, so
    // that the alert goes out ahead of the end of the stream.
    SSL_shutdown(m_ssl);
    SendSslEncryptedData(nullptr);
  }
  return UvTcpSocket::ShutDown(context);
}

int32_t UvSslSocket::Close(void* context) {
  if (m_timerInit) {
    // The timer's closing state doubles as the marker for a repeated Close, which changes nothing
    // and returns UV_EALREADY.
    if (uv_is_closing(reinterpret_cast<uv_handle_t*>(&m_timer))) {
      SLOG_ERROR(s_logId, "Closing, do nothing");
      return UV_EALREADY;
    }
    uv_close(reinterpret_cast<uv_handle_t*>(&m_timer), OnUvCloseCallback);
  }
  return UvTcpSocket::Close(context);
}

void UvSslSocket::HandleUvClose(uv_handle_t* handle) {
  // Runs once for each handle, and a null data pointer marks that handle as closed. Both handles
  // are members of this object, so the final step waits for the second callback, in whichever
  // order they come; without an initialised timer the TCP handle alone decides.
  handle->data = nullptr;
  if (m_tcp.data != nullptr || (m_timerInit && m_timer.data != nullptr)) return;
  if (m_ssl != nullptr) SSL_free(m_ssl);
  m_ssl = nullptr;
  // SSL_free released both buffers as well, so these pointers would otherwise dangle.
  m_netIn = m_netOut = nullptr;
  UvTcpSocket::HandleUvClose(handle);
}
