#include "Corvekit/framework/ev_report_transport.h"

#include <utility>

namespace corvekit {

EvReportTransport::EvReportTransport(LooperRunner* shared) : m_shared(shared) {}

EvReportTransport::~EvReportTransport() {
  // Its own loop thread ends first; on a shared loop this runs on its
  // thread. Either way the exchange is stopped from here.
  if (m_shared == nullptr) m_runner.exit();
  m_alive.reset();
  m_exchange.reset();
}

bool EvReportTransport::Open() {
  if (m_shared != nullptr) return m_shared->is_running();
  return m_runner.init() && m_runner.run();
}

bool EvReportTransport::start(const std::string& host, uint16_t port, std::vector<uint8_t> packet,
                              uint64_t timeoutMs, Done done) {
  const unsigned seconds = static_cast<unsigned>((timeoutMs + 999) / 1000);
  std::weak_ptr<int> alive = m_alive;
  return runner().post(
      [this, alive, host, port, packet = std::move(packet), seconds, done = std::move(done)] {
        if (alive.expired()) return;
        // The previous exchange has finished: its callbacks are off the stack.
        m_exchange = std::make_unique<StatReportExchange>(runner().get_ev_loop());
        if (!m_exchange->start(host, port, packet, seconds,
                               [done](bool delivered, unsigned) { done(delivered); })) {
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
