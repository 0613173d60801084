// CommonDispatchStrategy: decides, one pipe at a time, which byte range a
// pipe of an ordinary P2SP download fetches next: the play-position (prior)
// ranges first, in small pieces to several pipes at once; then a bad range
// to re-fetch from another source; then a range nobody fetches yet, of a
// length that follows the pipe's speed and source; and, with nothing left,
// a range another pipe is already fetching (racing, never by a third pipe).
//
// Each step is a virtual slot, so a strategy that replaces one step changes
// it for all common code.
#pragma once

#include <cstdint>
#include <string>

#include "download_dispatcher/connect_dispatcher.h"
#include "download_dispatcher/dispatch_strategy.h"

class CommonDispatchStrategy : public IDispatchStrategy {
 public:
  static constexpr uint64_t kExternalStorageWindow = 31457280;
  // What the origin's first request asks for while the size is unknown.
  static constexpr uint32_t kFirstPart = 0x80000;

  CommonDispatchStrategy(DispatchInfo* info, IConnectDispatcher* connect, uint64_t taskId,
                         uint32_t reportId, bool isExternalSdCard);

  std::string GetStrategyName() override { return "CommonDownloadStrategy"; }
  void UpdateDispatchInfo() override;
  void DispatchIdlePipe() override;
  void DispatchOriginFirstPipe(IDataPipe* pipe) override;
  bool DispatchNormalPipe(IDataPipe* pipe) override;
  bool AssignNextRange(IDataPipe* pipe) override;
  virtual bool DispatchErrorRange(IDataPipe* pipe);
  // The part of the file left to the origin's first pipe while it runs.
  range FirstPipeShare() const;
  virtual int32_t DispatchPriorRange(IDataPipe* pipe);
  virtual bool DispatchNormalRange(IDataPipe* pipe);
  virtual bool DispatchOverlapAssignRange(IDataPipe* pipe);
  virtual bool DispatchUncompleteRange(IDataPipe* pipe);
  virtual bool AssignRangeToPipe(const range& r, IDataPipe* pipe);
  virtual void ChangePipeRange(const RangeQueue& ranges, IDataPipe* pipe);
  virtual void AssignRangeStat(const range& r, IDataPipe* pipe);
  virtual uint32_t CalcRangeLengthForAssign(IDataPipe* pipe, bool& isPrioRes);
  // The boundary a range assigned to the pipe ends on.
  uint64_t AssignAlignFor(IDataPipe* pipe);

  range GetPriorNeedAssignRange(IDataPipe* pipe, RangeQueue can);
  uint32_t CalcPriorAssginRangeLength(IDataPipe* pipe);
  // The pipe reading `pos` that was given its range last; null when none.
  IDataPipe* GetLeftMostAssignInfo(uint64_t pos, uint64_t& assignTime, range& outstanding);
  void UpdateOverlapAssignRange();

  IConnectDispatcher* m_pConnectDispatcher;
  uint64_t m_taskId;
  uint32_t m_reportId;
  RangeQueue m_rqNeedDownload;
  RangeQueue m_rqOverlapAssign;
  RangeQueue m_rqErrorRange;
  int32_t m_dcdnResExtraRate = 100;
  bool m_isExternalSdCard;
  bool m_isSinglePipe = false;
  uint32_t m_assignAlignSize = 32768;
  // The verification block size of the file size it was computed for.
  uint64_t m_blockAlignFor = 0;
  uint64_t m_blockAlign = 0;

 protected:
  // The prior step from the needed prior bytes on: the pipe's share, the
  // head race, the piece and its books. 1, -2 or -3.
  int32_t DispatchPriorNeed(IDataPipe* pipe, uint32_t phase, const RangeQueue& need);
  // Racing: a piece of `source` that the pipe can fetch, neither bad nor
  // raced already, sized by the pipe's speed (at least `speedFloor`); a fast
  // pipe joins following ranges across small gaps (any pipe type when
  // `joinAnyType`).
  bool RaceFrom(IDataPipe* pipe, const RangeQueue& source, bool joinAnyType, uint64_t speedFloor);
  // Bytes of `r` that other pipes still have outstanding are taken from
  // them: each such pipe stops where `r` (or its own position, when that
  // lies inside `r`) begins, so that no byte is fetched twice.
  void CutHolders(const range& r, IDataPipe* taker);
  // Set while the play position's head is raced on purpose: both pipes
  // keep their requests then.
  bool m_keepHolders = false;
  void SetStat(const char* key, int64_t value);
  void SetAvgStat(const char* key, uint64_t value);
};

bool CompPipeBySpeed(IDataPipe* a, IDataPipe* b);
bool CompRangeByPos(const range& a, const range& b);
// A range of `len` bytes from `pos`, cut so that it ends within 64 bits.
range RangeFrom(uint64_t pos, uint64_t len);
