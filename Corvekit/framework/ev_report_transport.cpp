#include "Corvekit/framework/ev_report_transport.h"

#include <utility>

namespace corvekit {

EvReportTransport::~EvReportTransport() {
  m_runner.exit();
  // The loop thread has ended: the exchange is stopped from here.
  m_exchange.reset();
}

bool EvReportTransport::Open() { return m_runner.init() && m_runner.run(); }

bool EvReportTransport::start(const std::string& host, uint16_t port, std::vector<uint8_t> packet,
                              uint64_t timeoutMs, Done done) {
  const unsigned seconds = static_cast<unsigned>((timeoutMs + 999) / 1000);
  return m_runner.post([this, host, port, packet = std::move(packet), seconds, done = std::move(done)] {
    // The previous exchange has finished: its callbacks are off the stack.
    m_exchange = std::make_unique<StatReportExchange>(m_runner.get_ev_loop());
    if (!m_exchange->start(host, port, packet, seconds, [done](bool delivered, unsigned) { done(delivered); })) {
      done(false);
    }
  });
}

void EvReportTransport::Install() {
  SetReportTransportFactory([]() -> std::unique_ptr<IReportTransport> {
    auto transport = std::make_unique<EvReportTransport>();
    // Without a loop the kit's own client stays.
    if (!transport->Open()) return nullptr;
    return transport;
  });
}

}  // namespace corvekit
