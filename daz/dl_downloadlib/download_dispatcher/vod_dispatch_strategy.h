// VodDispatchStrategy: the strategy of a file played while it downloads. It
// hands out only the bytes around the play position (the prior ranges, cut
// to the no-data window while the file lives in memory). From the play position on it measures
// areas in milliseconds of media and turns them into bytes with the bitrate: area 1 (urgent), area
// 2 (rush), the area origin pipes fill in the steady phase and the reach of DCDN pipes. Origin
// pipes fill the urgent area; the other pipes fill what follows and race the urgent area when
// nothing unassigned is left there.
#pragma once

#include <cstdint>
#include <string>

#include "download_dispatcher/common_dispatch_strategy.h"

class VodDispatchStrategy : public CommonDispatchStrategy {
 public:
  VodDispatchStrategy(DispatchInfo* info, IConnectDispatcher* connect, uint64_t taskId,
                      uint32_t reportId, bool isExternalSdCard)
      : CommonDispatchStrategy(info, connect, taskId, reportId, isExternalSdCard) {}
  ~VodDispatchStrategy() override = default;

  std::string GetStrategyName() override { return "VodDownloadStrategy"; }
  void UpdateDispatchInfo() override;
  void DispatchIdlePipe() override;
  void DispatchOriginFirstPipe(IDataPipe* pipe) override;
  bool DispatchNormalPipe(IDataPipe* pipe) override { return DispatchNormalRange(pipe); }
  bool DispatchNormalRange(IDataPipe* pipe) override;
  uint32_t CalcRangeLengthForAssign(IDataPipe* pipe, bool& isPrioRes) override;

  using CommonDispatchStrategy::DispatchOverlapAssignRange;
  using CommonDispatchStrategy::DispatchUncompleteRange;
  // The first candidate range the pipe can fetch, cut to its range length.
  bool DispatchUncompleteRange(IDataPipe* pipe, const RangeQueue& candidates);
  // Racing within `candidates`.
  bool DispatchOverlapAssignRange(IDataPipe* pipe, const RangeQueue& candidates);

  // What the player reports. SetVideoBitrate answers whether the stored
  // bitrate changed.
  bool SetVideoBitrate(uint32_t bitrate);
  void SetVideoSpeed(float speed);
  void SetEnlarger(float enlarger);
  void UpdatePlayCached(uint32_t ms);

  void UpdateOverlapAndAssignRange();
  void UpdateErrorRange();
  bool DispatchOriginRange(IDataPipe* pipe);
  bool DispatchOtherResRange(IDataPipe* pipe);
  // The origin pipe idle longest, when handing it work now is worth it.
  IDataPipe* GetStrategyIdlePipe();

  RangeQueue m_rqOriginAssigned;
  float m_videoSpeed = 1.0f;
  float m_enlarger = 1.0f;
  uint32_t m_playCachedMs = 0;
  uint32_t m_otherResPrior = 0;

 private:
  // A duration of the settings scaled by the enlarger and the play speed.
  uint32_t Scaled(uint32_t ms) const;
  uint64_t Bitrate() const;
  uint64_t PlayPos() const;
};
