// A host build's delivery of report packets in place of the kit's TCP
// client on the channel's worker loop (none installed: the kit's own). Each
// channel's sender makes one when it is set up and destroys it when the
// channel ends; no result arrives after its destruction.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class IReportTransport {
 public:
  virtual ~IReportTransport() = default;
  using Done = std::function<void(bool delivered)>;
  // Starts one exchange: connect, the whole packet, a 4-byte reply. `done`
  // runs exactly once, on any thread; false when nothing could be started
  // (and `done` never runs). `timeoutMs` bounds each step; 0 for none.
  virtual bool start(const std::string& host, uint16_t port, std::vector<uint8_t> packet,
                     uint64_t timeoutMs, Done done) = 0;
};

using ReportTransportFactory = std::unique_ptr<IReportTransport> (*)();
// Set once, before any channel exists.
void SetReportTransportFactory(ReportTransportFactory factory);
ReportTransportFactory GetReportTransportFactory();
