// The framework build's delivery of a statistics channel's report packets:
// each channel owns one libev loop on a thread of its own (LooperRunner),
// and every packet goes over a StatReportExchange on that loop. Times are
// whole seconds there: the kit's millisecond time-out is rounded up.
// Destroying the transport ends the loop thread first, so no result comes
// after it, also in the middle of an exchange.
#pragma once

#include <memory>

#include "Corvekit/framework/looper_runner.h"
#include "Corvekit/framework/stat_report_exchange.h"
#include "qj_stat/report_transport.h"

namespace corvekit {

class EvReportTransport : public IReportTransport {
 public:
  // With its own loop thread (Open starts it), or on a channel's loop
  // (`shared`, running already); then it is destroyed on that loop's thread.
  explicit EvReportTransport(LooperRunner* shared = nullptr);
  ~EvReportTransport() override;

  // false when the loop cannot be made or its thread not started.
  bool Open();
  bool start(const std::string& host, uint16_t port, std::vector<uint8_t> packet,
             uint64_t timeoutMs, Done done) override;

  // The kit's channels deliver through this transport.
  static void Install();

 private:
  LooperRunner& runner() { return m_shared != nullptr ? *m_shared : m_runner; }

  LooperRunner m_runner;
  LooperRunner* m_shared;
  std::unique_ptr<StatReportExchange> m_exchange;  // loop thread only
  // Posted steps check it: on a shared loop they may come after the end.
  std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

}  // namespace corvekit
