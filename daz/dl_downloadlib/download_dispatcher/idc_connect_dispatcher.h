// IdcConnectDispatcher: the common connect dispatcher for tasks whose
// origin is an IDC server: fewer origin pipes, and the flow regulation may
// take back only origin pipes that move no data.
#pragma once

#include "download_dispatcher/common_connect_dispatcher.h"

class IdcConnectDispatcher : public CommonConnectDispatcher {
 public:
  using CommonConnectDispatcher::CommonConnectDispatcher;
  ~IdcConnectDispatcher() override = default;

  void TryCloseOriginPipe() override;
  uint32_t GetMaxOriginPipeCountLimit(bool initial) const override;
};
