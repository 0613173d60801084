// The statistics transport's TCP client on a libev loop: one connect, send
// or receive at a time, each under one time-out (seconds; 0 keeps the timer
// as it was). Callbacks run on the loop; error 0 is success, 110 the
// time-out, others system error codes. close() and the destructor stop every
// watcher, so no callback runs afterwards; buffers stay the caller's.
// Loop thread only.
#pragma once

#include <ev.h>

#include <cstdint>

class QJStatBuffer;

namespace corvekit {

class TcpClient {
 public:
  static constexpr unsigned kTimedOut = 110;
  using ConnectCallback = void (*)(TcpClient* client, void* user, unsigned error);
  using TransferCallback = void (*)(TcpClient* client, QJStatBuffer* buf, unsigned bytes,
                                    void* user, unsigned error);

  explicit TcpClient(struct ev_loop* loop);
  ~TcpClient();
  TcpClient(const TcpClient&) = delete;
  TcpClient& operator=(const TcpClient&) = delete;

  // 0 when the attempt is under way (the callback then runs exactly once,
  // also when the connection completed at once), else an error code and no
  // callback.
  unsigned connect(const char* host, uint16_t port, ConnectCallback cb, void* user,
                   unsigned timeout);
  // 0, or -1 while one of the same kind is pending.
  int send(QJStatBuffer* buf, unsigned length, TransferCallback cb, void* user, unsigned timeout);
  int recv(QJStatBuffer* buf, unsigned length, TransferCallback cb, void* user, unsigned timeout);
  void close();

  int state() const { return m_state; }

 private:
  static void onWritable(struct ev_loop* loop, ev_io* w, int events);
  static void onReadable(struct ev_loop* loop, ev_io* w, int events);
  static void onTimeout(struct ev_loop* loop, ev_timer* w, int events);
  void resetTimer(unsigned seconds);
  void continueSend();
  void continueRecv();
  void finishSend(unsigned error);
  void finishRecv(unsigned error);

  struct ev_loop* m_loop;
  ev_io m_write{};
  ev_io m_read{};
  ev_timer m_timer{};
  bool m_timerSet = false;
  int m_fd = 0;
  int m_state = 0;  // 0 idle, 1 connecting, 2 connected
  QJStatBuffer* m_sendBuf = nullptr;
  unsigned m_sendLen = 0, m_sent = 0;
  QJStatBuffer* m_recvBuf = nullptr;
  unsigned m_recvLen = 0, m_received = 0;
  ConnectCallback m_onConnect = nullptr;
  TransferCallback m_onSend = nullptr;
  TransferCallback m_onRecv = nullptr;
  void* m_user = nullptr;
};

// Report and first-report times of the channel: at least 2 seconds.
inline uint32_t ClampReportSeconds(uint32_t seconds) { return seconds < 2 ? 2 : seconds; }

// Whether the report gate lets a report out: never with the switch off;
// with force-report, with allowed type 3, or with allowed type 2 on
// current type 2.
inline bool ReportAllowed(bool reportSwitch, bool force, uint32_t allowedType,
                          uint32_t currentType) {
  if (!reportSwitch) return false;
  return force || allowedType == 3 || (allowedType == 2 && currentType == 2);
}

}  // namespace corvekit
