// One report packet's exchange with the report server over the libev TCP
// client: connect, send the whole packet, read a 4-byte reply; the packet is
// delivered when the reply's 16-bit value at offset 2 is 0. The result is
// told once, on the loop. Destroying the exchange mid-way closes the client
// and tells nothing. Loop thread only.
#pragma once

#include <ev.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Corvekit/framework/ev_tcp_client.h"

class QJStatBuffer;

namespace corvekit {

class StatReportExchange {
 public:
  // delivered, and the error that ended a failed exchange (0 for a reply
  // that refused the packet).
  using Done = std::function<void(bool delivered, unsigned error)>;

  explicit StatReportExchange(struct ev_loop* loop) : m_loop(loop) {}
  ~StatReportExchange();
  StatReportExchange(const StatReportExchange&) = delete;
  StatReportExchange& operator=(const StatReportExchange&) = delete;

  // false (and no call of done) when the attempt could not start.
  bool start(const std::string& host, uint16_t port, const std::vector<uint8_t>& packet,
             unsigned timeout, Done done);

 private:
  static void onConnect(TcpClient* client, void* user, unsigned error);
  static void onSent(TcpClient* client, QJStatBuffer* buf, unsigned bytes, void* user,
                     unsigned error);
  static void onReply(TcpClient* client, QJStatBuffer* buf, unsigned bytes, void* user,
                      unsigned error);
  void finish(bool delivered, unsigned error);
  void releaseBuffers();

  struct ev_loop* m_loop;
  std::unique_ptr<TcpClient> m_client;
  std::unique_ptr<TcpClient> m_finished;  // closed; freed off its own callback's stack
  QJStatBuffer* m_packet = nullptr;
  QJStatBuffer* m_reply = nullptr;
  unsigned m_timeout = 30;
  Done m_done;
};

}  // namespace corvekit
