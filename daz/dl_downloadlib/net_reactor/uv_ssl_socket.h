// UvSslSocket: a TLS client connection over a loop TCP socket. It keeps the
// UvTcpSocket interface and listener, and the caller sees plaintext only:
// the connect is reported after the TLS handshake, Send takes plaintext and
// reports plaintext lengths, Recv fills the caller's buffer with decrypted
// bytes. The TLS library works over two memory buffers; every network read
// lands in a 1024-byte buffer first and is decrypted straight into the
// caller's buffer. Listening is not supported.
//
// Verification follows the context: on a verifying context (SSL_VERIFY_PEER)
// the chain is checked and, when a host name is given, the certificate must
// match it (a DNS name, or an IP literal against the certificate's IP
// entries). The host name is also sent as the server name.
//
// Result codes: the loop's codes, UV_ENOTCONN (Send/Recv before the
// handshake), UV_EPROTO (TLS protocol failures), UV_EOF (the server's
// closing alert), UV_ENOSYS (Listen), and TLS failures as negative "user TLS
// errors": a TLS library code of the SSL or X509 library with bit 31 set, or
// a packed certificate verify result (0x8B07F000 | result). Both kinds make
// IsUserSslX509VerifyCertErrors true.
#pragma once

#include <openssl/ssl.h>

#include <string>
#include <vector>

#include "net_reactor/uv_tcp_socket.h"

class UvSslSocket : public UvTcpSocket {
 public:
  // ctx is not owned; verify_user_data is handed to the host's certificate
  // verifier. Null when a handle cannot be made.
  static UvSslSocket* CreateInstance(UvTcpSocketEvent* listener, SSL_CTX* ctx,
                                     const std::string& host_name, void* verify_user_data,
                                     uv_loop_t* loop, int fd = -1);

  ~UvSslSocket() override;
  int32_t Listen(unsigned backlog, void* context) override;
  int32_t Send(const char* data, uint64_t length, void* user_data) override;
  int32_t Recv(char* buffer, uint64_t length, unsigned flags, void* user_data) override;
  int32_t ShutDown(void* context) override;
  int32_t Close(void* context) override;

  // Milliseconds the handshake took: 0 until it succeeded, then at least 1.
  uint64_t GetHandshakeTime() const;

  static int32_t ToUserSslError(uint32_t ssl_error) {
    return static_cast<int32_t>(ssl_error | 0x80000000u);
  }
  static uint32_t ToSslError(int32_t code) { return static_cast<uint32_t>(code) & 0x7FFFFFFFu; }
  static bool IsUserSslX509VerifyCertErrors(int32_t code);
  static int32_t PackUserSslX509VerifyCertError(long verify_result) {
    return static_cast<int32_t>(0x8B07F000u | (static_cast<uint32_t>(verify_result) & 0xFFFu));
  }
  static std::string UserSslX509VerifyCertErrorToString(int32_t code);

 protected:
  void HandleUvTcpConnect(int status) override;
  void HandleUvTcpSend(WriteRequest* request, int status) override;
  void HandleUvTcpAlloc(size_t suggested, uv_buf_t* buf) override;
  void HandleUvTcpRecv(ssize_t nread, const uv_buf_t* buf) override;
  void HandleUvClose(uv_handle_t* handle) override;

 private:
  struct SendContext {
    const char* data;
    uint32_t length;
    void* user_data;
  };
  struct SslWriteRequest : WriteRequest {
    std::vector<uv_buf_t> chunks;
    SendContext* context = nullptr;
    ~SslWriteRequest() override;
  };

  explicit UvSslSocket(UvTcpSocketEvent* listener);

  int32_t DoSslHandshake();
  int32_t SendSslEncryptedData(SendContext* context);
  void RecvBeforeSslHandshake(ssize_t count, const char* data);
  void RecvAfterSslHandshake(ssize_t count, const char* data);
  void ReadSslDecryptedData();
  bool HoldsUnreadInput() const;
  static void OnUvTimerCallback(uv_timer_t* timer);
  void HandleUvTimer();

  std::string m_hostName;
  void* m_verifyUserData = nullptr;
  SSL_CTX* m_sslCtx = nullptr;
  SSL* m_ssl = nullptr;
  BIO* m_netIn = nullptr;
  BIO* m_netOut = nullptr;
  char m_rawRecvBuffer[1024];
  bool m_handshakeDone = false;
  bool m_decryptedDataPending = false;
  uv_timer_t m_timer;
  bool m_timerInit = false;
  std::atomic<uint64_t> m_handshakeStart{0};
  std::atomic<uint64_t> m_handshakeEnd{0};
};
