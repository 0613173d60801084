// VodConnectDispatcher: the common connect dispatcher for a file played
// while it downloads. The origin gets more pipes as the media bitrate grows;
// a failing origin waits a fixed 500 ms; one more origin pipe opens at once
// when a prior session begins and no origin pipe is free; the first pipe,
// which reads from the start of the file, is given up once the play position
// is far from it; and origin pipes too slow for the media or busy outside
// the play window are closed. The VOD strategy moves the prior phase, so
// this dispatcher has no prior step of its own.
#pragma once

#include <cstdint>

#include "download_dispatcher/common_connect_dispatcher.h"

class VodConnectDispatcher : public CommonConnectDispatcher {
 public:
  VodConnectDispatcher(DispatchInfo* info, ResourceManager* manager, IDataPipeEvents* events,
                       uint64_t taskId, uint32_t reportId);
  ~VodConnectDispatcher() override = default;

  void TryCloseOriginPipe() override;
  void UpdateDispatchInfo() override;
  void HandleClosePipe() override { CommonConnectDispatcher::HandleClosePipe(); }
  void HandleOpenPipe() override;
  void HandlePriorDispatch() override {}
  bool CanCloseOriginFirstPipe() override;
  void DispatchOriginResource() override;
  uint32_t GetMaxOriginPipeCountLimit(bool initial) const override;
  // Its opening rule fills the maximum alone, for any host.
  uint32_t OriginPipeLimit() const override { return m_nOriginMaxPipeCount; }

  // Opens one more origin pipe while a prior session begins and no origin
  // pipe is connecting or free; whether one was opened.
  bool TryUrgentOriginOpen();
  // Sets the pipe-limit statistics when the origin limit moved since the
  // last report (the update step's end).
  void ReportPipeLimitStats();

  uint32_t m_nPerBitratePlus;
  uint64_t m_nLastReportedOriginMax = 0;
  bool m_bCloseOriginPipeNotUrgent;

 private:
  uint64_t Bitrate() const;
};
