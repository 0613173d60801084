#include "Corvekit/framework/stat_report_exchange.h"

#include <cstring>

#include "qj_stat/stat_buffer.h"

namespace corvekit {

StatReportExchange::~StatReportExchange() {
  m_done = nullptr;
  m_client.reset();
  m_finished.reset();
  releaseBuffers();
}

void StatReportExchange::releaseBuffers() {
  if (m_packet) m_packet->release();
  if (m_reply) m_reply->release();
  m_packet = m_reply = nullptr;
}

bool StatReportExchange::start(const std::string& host, uint16_t port,
                               const std::vector<uint8_t>& packet, unsigned timeout, Done done) {
  if (m_client || packet.empty()) return false;
  m_finished.reset();
  m_packet = QJStatBuffer::create_buffer(packet.size());
  if (m_packet == nullptr) return false;
  memcpy(m_packet->get_buffer(), packet.data(), packet.size());
  m_timeout = timeout;
  m_done = std::move(done);
  m_client = std::make_unique<TcpClient>(m_loop);
  if (m_client->connect(host.c_str(), port, &StatReportExchange::onConnect, this, timeout) != 0) {
    m_client.reset();
    releaseBuffers();
    m_done = nullptr;
    return false;
  }
  return true;
}

void StatReportExchange::onConnect(TcpClient* client, void* user, unsigned error) {
  auto* self = static_cast<StatReportExchange*>(user);
  if (error != 0) return self->finish(false, error);
  if (client->send(self->m_packet, (unsigned)self->m_packet->get_size(),
                   &StatReportExchange::onSent, self, self->m_timeout) != 0)
    self->finish(false, (unsigned)-1);
}

void StatReportExchange::onSent(TcpClient* client, QJStatBuffer*, unsigned, void* user,
                                unsigned error) {
  auto* self = static_cast<StatReportExchange*>(user);
  if (error != 0) return self->finish(false, error);
  self->m_packet->release();
  self->m_packet = nullptr;
  self->m_reply = QJStatBuffer::create_buffer(4);
  if (self->m_reply == nullptr ||
      client->recv(self->m_reply, 4, &StatReportExchange::onReply, self, self->m_timeout) != 0)
    self->finish(false, (unsigned)-1);
}

void StatReportExchange::onReply(TcpClient*, QJStatBuffer* buf, unsigned, void* user,
                                 unsigned error) {
  auto* self = static_cast<StatReportExchange*>(user);
  if (error != 0) return self->finish(false, error);
  const unsigned char* b = buf->get_buffer();
  const uint16_t value = (uint16_t)(b[2] | (b[3] << 8));
  self->finish(value == 0, 0);
}

void StatReportExchange::finish(bool delivered, unsigned error) {
  Done done = std::move(m_done);
  m_done = nullptr;
  // The client goes after this callback returns to the loop: it is still on
  // the stack of the watcher that called us.
  if (m_client) {
    m_client->close();
    m_finished = std::move(m_client);
  }
  releaseBuffers();
  if (done) done(delivered, error);
}

}  // namespace corvekit
