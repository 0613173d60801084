// The arithmetic of ZorezARIR regulation: from what the main task (and, in
// global mode, every task) received against the promised target speeds, how
// much more or less ZorezARIR speed is needed, which ZorezARIR pipes to close
// when less is needed, how the ZorezARIR quota moves and how many pipes to
// open. The dispatcher gathers the figures and acts on the answers.
//
// Settings may be 0: no division here faults. With a zero-speed step speed
// of 0 the tail-time increment is its ceiling; with a minimum calibre of 0
// the cut-off keeps every pipe (for an expected speed of at least 1); with a
// reference speed of 0 the opening wants every pipe the ceiling leaves room
// for.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Corvekit/framework/connect_dispatcher_config.h"
#include "download_dispatcher/zorezarir_types.h"

class IDataPipe;

namespace corvekit {

using ::ZorezARIRMainTaskDelegate;
using ::ZorezARIRMainTaskInfo;
using ::ZorezARIRScheduleMode;

// 0 the target is reachable, 1 the capacity is short, 2 the bytes owed are
// not less than the bytes left.
enum ZorezARIRCompensationState : int32_t {
  ZorezARIRNormal = 0,
  ZorezARIRHopeless = 1,
  ZorezARIRImpossible = 2,
};

struct ZorezARIRRegulationCtx {
  uint32_t MainTaskDuration = 0;
  uint64_t TargetVIPSpeed = 0;
  uint64_t TargetGlobalSpeed = 0;
  uint32_t ZorezARIREngagedTime = 0;
  uint64_t GlobalSpeed = 0;
  uint64_t MainTaskSpeed = 0;
  uint64_t MainTaskVIPSpeed = 0;
  uint64_t MainTaskNonVIPSpeed = 0;
  uint64_t ZorezARIRSpeed = 0;
  uint64_t GlobalReceivedBytes = 0;
  uint64_t MainTaskReceivedVIPSize = 0;
  uint64_t MainTaskUncompleteSize = 0;
  uint64_t ZorezARIRMaxCapacitySpeed = 0;
  uint32_t MainTaskTailZeroSpeedTime = 0;
};

struct ZorezARIRCompensation {
  ZorezARIRCompensationState state = ZorezARIRNormal;
  int64_t speed = 0;
};

// The context from the main-task information, the dispatch information's
// targets and this task's ZorezARIR pipes (sum of their speeds, count).
ZorezARIRRegulationCtx MakeZorezARIRRegulationCtx(const ZorezARIRConfig& cfg,
                                                  const ZorezARIRMainTaskInfo& info,
                                                  uint64_t targetVIPSpeed,
                                                  uint64_t targetGlobalSpeed, uint64_t pipeSpeedSum,
                                                  uint32_t pipeCount);
// Seconds a task is assumed to spend at zero speed at its end.
uint32_t ZorezARIRTailZeroSpeedTime(const ZorezARIRConfig& cfg, uint64_t mainTaskSpeed,
                                    bool hasPipes);

// The formulas of one pass; each appends its log line(s) to `log` when given.
ZorezARIRCompensation CalculateGlobalZorezARIRCompensationSpeed(
    const ZorezARIRRegulationCtx& c, std::vector<std::string>* log = nullptr);
int64_t CalculateGlobalZorezARIRSprintCompensationSpeed(const ZorezARIRConfig& cfg,
                                                        const ZorezARIRRegulationCtx& c,
                                                        std::vector<std::string>* log = nullptr);
int64_t CalculateGlobalZorezARIRFluctuationCompensationSpeed(
    const ZorezARIRConfig& cfg, const ZorezARIRRegulationCtx& c,
    std::vector<std::string>* log = nullptr);
ZorezARIRCompensation CaculateZorezARIRCompensationSpeed(const ZorezARIRRegulationCtx& c);
int64_t CaculateZorezARIRSprintCompensationSpeed(const ZorezARIRConfig& cfg,
                                                 const ZorezARIRRegulationCtx& c);

// The whole pass: the more-compensation speed and the state, by mode.
struct ZorezARIRPassResult {
  int64_t moreCompensationSpeed = 0;
  ZorezARIRCompensationState state = ZorezARIRNormal;
};
ZorezARIRPassResult ComputeZorezARIRPass(const ZorezARIRConfig& cfg,
                                         const ZorezARIRRegulationCtx& c,
                                         ZorezARIRScheduleMode mode,
                                         std::vector<std::string>* log = nullptr);

struct ZorezARIRPipeSlot {
  IDataPipe* pipe = nullptr;
  uint64_t speed = 0;
  uint32_t transferringTime = 0;
};
// Slots fastest first.
struct ZorezARIRPipesInfo {
  std::vector<ZorezARIRPipeSlot> slots;
  int64_t totalSpeed = 0;
};
void SortZorezARIRSlots(ZorezARIRPipesInfo& info);
using ZorezARIRCloser = std::function<void(const ZorezARIRPipeSlot& slot)>;

// Keeps expected / minimum calibre + 1 of the fastest slots (none for an
// expected speed below 1), closing the slowest; answers the slots left.
uint32_t CutoffZorezARIRPipe(const ZorezARIRConfig& cfg, ZorezARIRPipesInfo& info, int64_t expected,
                             const ZorezARIRCloser& close);

// The quota after trimming: max(more + quota, minimum quota).
int64_t ZorezARIRTrimmedQuota(const ZorezARIRConfig& cfg, int64_t moreCompensation, int64_t quota);

// The opening decision for n pipes carrying S, more-compensation m > 0 and
// the quota read at the start of the pass.
struct ZorezARIROpening {
  int64_t expected = 0;  // S + m
  int64_t newQuota = 0;
  bool open = false;
  uint32_t desired = 0;  // pipes to try
};
ZorezARIROpening PlanZorezARIROpening(const ZorezARIRConfig& cfg, uint32_t pipeCount,
                                      int64_t pipeSpeedSum, int64_t moreCompensation,
                                      int64_t quota);

}  // namespace corvekit
