// The framework build's strategy of an HLS sub-task: the browser way, with
// two differences. The origin's first pipe starts at the first missing byte
// whenever the file size is known (not only for a continued task), and an
// assignment stamps no assignment times. Engine main thread only.
#pragma once

#include "download_dispatcher/hls_dispatch_pair.h"

namespace corvekit {

class FrameworkHLSDispatchStrategy : public HLSDispatchStrategy {
 public:
  using HLSDispatchStrategy::HLSDispatchStrategy;
  void DispatchOriginFirstPipe(IDataPipe* pipe) override;
  void AssignRangeToPipe(const range& r, IDataPipe* pipe) override;
};

// The framework's forms in the download dispatchers: this HLS
// strategy, the receive form (no regulation report, no origin closing on
// repeated data, fresh data by request position) and the downloading-range
// levels 1 and 16.
void InstallFrameworkDispatchForms();

}  // namespace corvekit
