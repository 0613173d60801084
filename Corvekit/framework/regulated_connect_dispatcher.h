// The framework build's connect dispatcher for a P2SP task's ordinary modes:
// the common dispatcher with the premium regulation (connect_regulation.h)
// in its tick. Engine main thread only.
#pragma once

#include <cstdint>

#include "Corvekit/framework/connect_regulation.h"

namespace corvekit {

class RegulatedConnectDispatcher : public CommonConnectDispatcher,
                                   public IRegulatedConnectDispatcher {
 public:
  RegulatedConnectDispatcher(DispatchInfo* info, ResourceManager* manager, IDataPipeEvents* events,
                             uint64_t taskId, uint32_t reportId);

  void UpdateDispatchInfo() override { m_regulation.Update(); }
  void HandleClosePipe() override { m_regulation.Close(); }
  void HandleOpenPipe() override { m_regulation.Open(); }
  void CloseAllZorezARIRPipes() override { m_regulation.CloseAllZorezARIRPipes(); }

  ConnectRegulation& Regulation() override { return m_regulation; }
  bool IsPremiumEmergency() const { return m_regulation.IsPremiumEmergency(); }
  // The task's premium sources; always 9000.
  int32_t getPremiumInfo(TAG_QJ_PREMIUM_RES_INFO* info) {
    return FillPremiumInfo(m_pResourceManager, IsPremiumEmergency(), info);
  }

 private:
  ConnectRegulation m_regulation;
};

// The framework's choice of connect dispatcher: the regulated one for the
// common, prefetch and DOP types, the threshold IDC one for type 5, the
// regulated bitrate-stepped VOD one for type 4; null (the engine's own) for
// the others.
IConnectDispatcher* MakeFrameworkConnectDispatcher(DOWNLOAD_STRATEGY type, DispatchInfo* info,
                                                   ResourceManager* manager,
                                                   IDataPipeEvents* events, uint64_t taskId,
                                                   uint32_t reportId);

}  // namespace corvekit
