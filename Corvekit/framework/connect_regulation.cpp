/*
 * Decides on each dispatcher tick which pipes a task closes and opens, on top of the owner's own
 * pipe handling. Update, Close and Open each turn into a list of TickStep values that Execute maps
 * to a call. The two passes in Update store an engaged flag and a signed compensation speed; the
 * trim steps in Close act on a negative value and the opening steps in Open on a positive one, so
 * Update has to come first. First aid works apart from this, through a pipe quota that opening
 * grants and closing takes back. The arithmetic sits in helper functions that get plain values and
 * a close callback, while this code gathers the input, logs and applies the result.
 */
#include "Corvekit/framework/connect_regulation.h"

#include <cinttypes>

#include "Corvekit/framework/firstaid_regulation.h"
#include "data_pipe/data_pipe.h"
#include "download_dispatcher/dispatch_setting.h"
#include "download_dispatcher/global_download_dispatcher.h"
#include "resource/resource_manager.h"
#include "utility/speed_manager.h"
#include "utility/global_info.h"
#include "utility/pal_time.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"
#include "utility/speed_controller.h"

namespace corvekit {

namespace {
SLogId s_logId("CommonConnectDispatcher");

constexpr const char* kPcdnTag = "[RegulatePCDNUsage]";
constexpr const char* kZorezTag = "[RegulateZorezARIRUsage]";

// For log text only. Division drops the fraction toward zero, so 1023 shows as 0 and -1536 as -1.
int64_t kb(int64_t v) { return v / 1024; }
// Keeps the low 32 bits: 4294967301 gives 5. Freshly measured pipe speeds go through here before
// they are summed.
uint64_t low32(uint64_t v) { return v & 0xffffffffULL; }
}  // namespace

// The step's numeric value is the index, so the names must stand in the order of the enumerators,
// counted from 0. A step added to the enum needs its name at the same position here, or later
// steps get the wrong name or read past the array.
const char* TickStepName(TickStep step) {
  static const char* const kNames[] = {
      "TakeOriginResource",
      "ReadQueryAllPeerSwitch",
      "UpdateSpeedInfo",
      "UpdateMaxPipeCount",
      "PCDNPass",
      "ZorezARIRPass",
      "BaseUpdate",
      "TryCloseOriginPipe",
      "CloseDcdnPipeForSpeedLimit",
      "TryCloseP2pPipe",
      "TryCloseFirstaidPipe",
      "TrimPCDNPipe",
      "TrimZorezARIRPipe",
      "TryCloseLowSpeedMirrorPipe",
      "TryCloseLowSpeedDcdnPipe",
      "TryCloseLowSpeedPhubPipe",
      "TryCloseLowSpeedHIPCDNPipe",
      "TryClosePipeForHIPCDN",
      "QuickOpenPipe",
      "CommonOpenPipe",
      "OpenMorePCDNPipe",
      "OpenMoreZorezARIRPipe",
      "OpenFirstaidPipe",
  };
  return kNames[static_cast<int>(step)];
}

// Logs the thresholds in force for this dispatcher; while no record exists these are the defaults.
// The text is passed through "%s", so a percent sign in a line is not taken as a format.
ConnectRegulation::ConnectRegulation(CommonConnectDispatcher& owner) : d_(owner) {
  for (const std::string& line : ConnectDispatcherConfigLines(Config()))
    slog_printf(SLOG_LEVEL_INFO, 1, &d_, __LINE__, __FUNCTION__, s_logId, "%s", line.c_str());
}

const CommonConnectDispatcherConfig& ConnectRegulation::Config() const {
  // Outside the engine main thread's run (tests without an engine) the
  // defaults stand in for the record.
  static const CommonConnectDispatcherConfig defaults = DefaultCommonConnectDispatcherConfig();
  // The pointer is looked up on each call, so a record made later is picked up. A returned
  // reference into the record ends with that record: take it anew in each pass and do not store
  // it.
  return g_connectionCfg != nullptr ? *g_connectionCfg : defaults;
}

// Whole seconds, fraction dropped: 5999 ms counts as 5. Both passes measure their intervals in
// this unit.
uint32_t ConnectRegulation::RunSeconds() const {
  return static_cast<uint32_t>(d_.m_pDispatchInfo->m_ullTaskElapsedMs / 1000);
}

// A set m_runner takes the place of Execute for the step, so the order of steps can be observed
// without their effects. State that a step would have written, such as m_bQueryAllPeer, then stays
// as it was unless the runner sets it.
void ConnectRegulation::Step(TickStep step) {
  if (m_runner)
    m_runner(step);
  else
    Execute(step);
}

void ConnectRegulation::Run(std::initializer_list<TickStep> steps) {
  for (TickStep step : steps) Step(step);
}

// Takes a new measurement, or asks m_speedReader when one is set. The closing steps judge pipes by
// this value, while the opening steps and the ZorezARIR pass read the pipe's stored m_speed.
uint64_t ConnectRegulation::FreshSpeed(IDataPipe* pipe) {
  return m_speedReader ? m_speedReader(pipe) : pipe->UpdateSpeed();
}

void ConnectRegulation::Update() {
  // The switch is read before the test below, so the choice rests on this tick's value.
  Run({TickStep::TakeOriginResource, TickStep::ReadQueryAllPeerSwitch, TickStep::UpdateSpeedInfo,
       TickStep::UpdateMaxPipeCount});
  // While the flag is set the passes are skipped and their old results stay in the members. Close
  // and Open test the same flag and leave those results alone; once it clears, both passes run
  // again before a trim can.
  if (!d_.m_bQueryAllPeer) Run({TickStep::PCDNPass, TickStep::ZorezARIRPass});
  Step(TickStep::BaseUpdate);
}

void ConnectRegulation::Close() {
  Run({TickStep::TryCloseOriginPipe, TickStep::CloseDcdnPipeForSpeedLimit,
       TickStep::TryCloseP2pPipe});
  // The trims use what the passes of this tick stored, so they share the condition under which the
  // passes run.
  if (!d_.m_bQueryAllPeer)
    Run({TickStep::TryCloseFirstaidPipe, TickStep::TrimPCDNPipe, TickStep::TrimZorezARIRPipe});
  // The low-speed checks run whatever the flag says, and after the trims, so they judge the pipes
  // that are left.
  Run({TickStep::TryCloseLowSpeedMirrorPipe, TickStep::TryCloseLowSpeedDcdnPipe,
       TickStep::TryCloseLowSpeedPhubPipe, TickStep::TryCloseLowSpeedHIPCDNPipe,
       TickStep::TryClosePipeForHIPCDN});
}

void ConnectRegulation::Open() {
  // At the global limit nothing is opened, neither by the owner nor by regulation.
  if (d_.IsReachGlobalPipeLimit()) return;
  switch (d_.m_pDispatchInfo->m_ePrior) {
    case 2:
    case 3:
    case 4:
      Step(TickStep::QuickOpenPipe);
      break;
    case 0:
      Step(TickStep::CommonOpenPipe);
      break;
    // Other priorities get no ordinary opening but still reach the regulated steps below.
    default:
      break;
  }
  // First aid comes last because it gives up as soon as it finds a PCDN or HIPCDN pipe in the pipe
  // map.
  if (d_.HasCheckInfo() && !GlobalDownloadDispatcher::EngineNeedDispatchForHIPCDN() &&
      !d_.m_bQueryAllPeer)
    Run({TickStep::OpenMorePCDNPipe, TickStep::OpenMoreZorezARIRPipe, TickStep::OpenFirstaidPipe});
}

// The one place that ties a step to its work; a new TickStep needs a case here, since an unmatched
// value does nothing.
void ConnectRegulation::Execute(TickStep step) {
  switch (step) {
    case TickStep::TakeOriginResource:
      d_.m_pOriginRes = d_.m_pResourceManager->GetOriginRes(false);
      break;
    case TickStep::ReadQueryAllPeerSwitch:
      d_.m_bQueryAllPeer = DispatchSetting().GetQueryAllPeerSwitch();
      break;
    case TickStep::UpdateSpeedInfo:
      d_.UpdateSpeedInfo();
      break;
    case TickStep::UpdateMaxPipeCount:
      d_.UpdateMaxPipeCount();
      break;
    case TickStep::PCDNPass:
      UpdatePCDNRegulationCtx();
      break;
    case TickStep::ZorezARIRPass:
      UpdateZorezARIRRegulationCtx();
      break;
    case TickStep::BaseUpdate:
      // The qualified name calls the base class version directly, so an override in the owner is
      // not entered.
      d_.IConnectDispatcher::UpdateDispatchInfo();
      break;
    case TickStep::TryCloseOriginPipe:
      d_.TryCloseOriginPipe();
      break;
    case TickStep::CloseDcdnPipeForSpeedLimit:
      TryCloseDcdnPipeForSpeedLimit();
      break;
    case TickStep::TryCloseLowSpeedDcdnPipe:
      TryCloseLowSpeedDcdnPipe();
      break;
    case TickStep::TryCloseP2pPipe:
      d_.TryCloseP2pPipe();
      break;
    case TickStep::TryCloseFirstaidPipe:
      TryCloseFirstaidPipe();
      break;
    case TickStep::TrimPCDNPipe:
      TrimPCDNPipe();
      break;
    case TickStep::TrimZorezARIRPipe:
      TrimZorezARIRPipe();
      break;
    case TickStep::TryCloseLowSpeedMirrorPipe:
      d_.TryCloseLowSpeedMirrorPipe();
      break;
    case TickStep::TryCloseLowSpeedPhubPipe:
      // The same low-speed check serves two steps; the resource set passed in tells them apart.
      d_.TryCloseLowSpeedPipe(d_.m_pDispatchInfo->m_phubResources);
      break;
    case TickStep::TryCloseLowSpeedHIPCDNPipe:
      d_.TryCloseLowSpeedPipe(d_.m_pDispatchInfo->m_dcdnKindResources);
      break;
    case TickStep::TryClosePipeForHIPCDN:
      d_.TryClosePipeForHIPCDN();
      break;
    case TickStep::QuickOpenPipe:
      d_.QuickOpenPipe();
      break;
    case TickStep::CommonOpenPipe:
      d_.CommonOpenPipe();
      break;
    case TickStep::OpenMorePCDNPipe:
      OpenMorePCDNPipe();
      break;
    case TickStep::OpenMoreZorezARIRPipe:
      OpenMoreZorezARIRPipe();
      break;
    case TickStep::OpenFirstaidPipe:
      OpenFirstaidPipe();
      break;
  }
}

// ------------------------------------------------------------------ PCDN

void ConnectRegulation::UpdatePCDNRegulationCtx() {
  // Cleared ahead of the early returns. On a tick without a pass the trim and opening steps then
  // see no engagement and do nothing, instead of acting twice on one result.
  m_pcdnEngaged = false;
  m_pcdnCompensationSpeed = 0;
  m_pcdnCongestionStatus = NoCongestion;
  if (d_.m_pDispatchInfo->m_eZorezARIRScheduleMode != ZorezARIRScheduleSingle) return;
  const PCDNConfig& cfg = Config().pcdn;
  const uint32_t t = RunSeconds();
  // Waits for the task's first seconds and then for the interval since the last pass. With both
  // settings at 5 and a pass at second 5, second 9 gives 4 and returns, while second 10 engages.
  if (t < cfg.UsingPCDNDecisionTime || t - m_pcdnPassSecond < cfg.PCDNRegulationInterval) return;
  m_pcdnEngaged = true;
  m_pcdnPassSecond = t;
  // Bytes still to fetch, the current task speed and the bytes received so far are the input of
  // the compensation.
  const uint64_t U = d_.m_pDispatchInfo->m_rqUncomplete.AllRangeLength();
  const uint64_t S = d_.m_pDispatchInfo->m_ullTaskSpeed;
  const uint64_t R = d_.m_pDispatchInfo->m_ullRecvBytes;
  SLOG_INFO(s_logId,
            "%s------>Engagement. TaskID: %" PRIu64
            ". Duration: %u second. UncompleteSize: %" PRIu64 ". TermReceivedSize: %" PRIu64,
            kPcdnTag, d_.m_taskId, t, U, R);
  PCDNCompensation c = ComputePCDNCompensation(cfg, t, U, S, R);
  if (c.denominatorNotPositive)
    SLOG_INFO(s_logId,
              "%sDenominator <=0. There is nothing we can do to rescue the task's speed!!!",
              kPcdnTag);
  // The sign chooses the later action: below zero TrimPCDNPipe cuts pipes off, above zero
  // OpenMorePCDNPipe may add some, and zero leaves just the congestion check.
  m_pcdnCompensationSpeed = c.compensationSpeed;
  SLOG_INFO(s_logId,
            "%sTaskSpeed: %" PRId64 " KB/S. TaskAverageSpeed: %" PRId64
            " KB/S. ProspectiveSpeed: %" PRId64 " KB/S. CompensationSpeed: %" PRId64 " KB/S",
            kPcdnTag, kb((int64_t)S), kb(c.averageSpeed), kb(c.prospectiveSpeed),
            kb(c.compensationSpeed));
}

// Builds one slot for each pipe whose resource passes isKind and adds up the speeds. The slots
// follow the map's order, so the Extract methods sort them before use. Each call measures the
// matching pipes anew.
template <class Info>
Info ConnectRegulation::CollectSlots(bool (*isKind)(IResource*), size_t reserve) {
  Info info;
  // A capacity hint, not a limit; further pipes are still added.
  info.slots.reserve(reserve);
  const uint64_t now = static_cast<uint64_t>(pal_current_tick_ms());
  for (auto& [pipe, rec] : d_.m_pDispatchInfo->m_mapPipeInfo) {
    if (!isKind(rec.resource)) continue;
    // The slot type comes from Info, so one loop serves both PCDN and ZorezARIR pipes.
    typename decltype(info.slots)::value_type slot;
    slot.pipe = pipe;
    slot.speed = low32(FreshSpeed(pipe));
    // Other states keep the slot's initial transferring time. The strict comparison also protects
    // the unsigned subtraction from an assign time later than now. 3999 ms counts as 3 seconds.
    if (pipe->GetPipeState() == DPS_READING && now > rec.lastAssignTime)
      slot.transferringTime = static_cast<uint32_t>((now - rec.lastAssignTime) / 1000);
    info.totalSpeed += (int64_t)slot.speed;
    info.slots.push_back(slot);
  }
  return info;
}

PCDNPipeInfo ConnectRegulation::ExtractPCDNPipeInfo() {
  PCDNPipeInfo info = CollectSlots<PCDNPipeInfo>(&CommonConnectDispatcher::IsPcdnResource, 20);
  SortPCDNSlots(info);
  return info;
}

void ConnectRegulation::TrimPCDNPipe() {
  if (!m_pcdnEngaged) return;
  PCDNPipeInfo info = ExtractPCDNPipeInfo();
  // Captures by reference, so a second call prints the slots as they stand then.
  auto logSlots = [&] {
    SLOG_INFO(s_logId, "%sTotalPCDNPipes: %zu. AllPCDNSpeed: %" PRId64 " KB/S", kPcdnTag,
              info.slots.size(), kb(info.totalSpeed));
    for (size_t i = 0; i < info.slots.size(); ++i) {
      IDataPipe* p = info.slots[i].pipe;
      SLOG_INFO(s_logId,
                "%s\tPipe[%zu]: %" PRIu64
                ". ResourceID: %s. Status: %d. TransferringTime: %u. Speed: %" PRIu64 " KB/S",
                kPcdnTag, i, p->m_ullPipeId, p->m_resourceId.c_str(), (int)p->GetPipeState(),
                info.slots[i].transferringTime, info.slots[i].speed / 1024);
    }
  };
  logSlots();
  auto close = [this](const PCDNSlot& slot) {
    SLOG_INFO(s_logId, "%sClose pipe %" PRIu64 ". Pointer: %p. Resource: %s", kPcdnTag,
              slot.pipe->m_ullPipeId, (void*)slot.pipe, slot.pipe->m_resourceId.c_str());
    d_.ClosePipe(slot.pipe);
  };
  // Too much speed: the negated value is the amount to cut, so -300000 asks for 300000 bytes per
  // second less. The congestion check is skipped on this path, and a negative compensation also
  // keeps OpenMorePCDNPipe from opening.
  if (m_pcdnCompensationSpeed < 0) {
    uint32_t n = CutoffPCDNPipe(info, (uint64_t)(-m_pcdnCompensationSpeed), close);
    SLOG_INFO(s_logId, "%sAfter cutoff PCDN pipes. Remainder pipe count: %u", kPcdnTag, n);
    return;
  }
  uint32_t keep = 0;
  // Can close pipes through the callback and reports the number to keep. The status is stored
  // because anything but NoCongestion stops OpenMorePCDNPipe later in the tick.
  m_pcdnCongestionStatus = InspectPCDNCongestionStatus(Config().pcdn, info, close, &keep);
  if (m_pcdnCongestionStatus == Congestion) {
    SLOG_INFO(s_logId, "%sPCDN in congestion status. Max reserve PCDN channel count: %u", kPcdnTag,
              keep);
    logSlots();
  }
  SLOG_INFO(s_logId, "%sCongestionStatus: %s", kPcdnTag,
            PCDNCongestionStatusName(m_pcdnCongestionStatus));
}

// Needs an engaged pass, no congestion found by the trim and a speed shortfall. It therefore
// relies on Update and Close having run earlier in the tick.
void ConnectRegulation::OpenMorePCDNPipe() {
  if (!m_pcdnEngaged || m_pcdnCongestionStatus != NoCongestion || m_pcdnCompensationSpeed <= 0)
    return;
  uint32_t n = 0;
  int64_t P = 0;
  // Counts the present PCDN pipes and sums their stored speeds; no new measurement is taken here.
  for (auto& [pipe, rec] : d_.m_pDispatchInfo->m_mapPipeInfo) {
    if (!CommonConnectDispatcher::IsPcdnResource(rec.resource)) continue;
    ++n;
    P += (int64_t)pipe->m_speed;
  }
  const uint32_t want = PCDNWantedPipeCount(Config().pcdn, m_pcdnCompensationSpeed, P);
  SLOG_INFO(s_logId, "%sNew max PCDN pipe count: %u. CurrentCount: %u", kPcdnTag, want, n);
  // Also guards the unsigned want - n: 7 pipes with 5 wanted would wrap to 4294967294.
  if (n >= want) return;
  const uint32_t opened =
      OpenDcdnPipes(&CommonConnectDispatcher::IsPcdnResource, want - n, kPcdnTag,
                    "%sSkip resource reskey=%s", "%sCreate pipe %" PRIu64 " from reskey=%s");
  SLOG_INFO(s_logId, "%sTaskID: %" PRIu64 ". open PCDN Resources: %u. newPCDNChannelCnt: %u",
            kPcdnTag, d_.m_taskId, opened, want - n);
}

// Walks the DCDN resources in weight order and tries to open one pipe on each that fits, up to
// limit. Both format strings get the tag first; skipFormat then takes a string, and createdFormat
// a 64-bit number and a string. They are no literals at the point of use, so a changed argument
// list has to be matched by hand in the callers.
uint32_t ConnectRegulation::OpenDcdnPipes(bool (*isKind)(IResource*), uint32_t limit,
                                          const char* tag, const char* skipFormat,
                                          const char* createdFormat) {
  uint32_t tried = 0;
  ResourceManager::Order order = CompResourceByWeightValue;
  d_.m_pResourceManager->HandleUsingResource(
      RCF_DCDN,
      [&](IResource* res) {
        // Returning false ends the walk, true moves on to the next resource. A limit of 0 ends it
        // at the first one.
        if (tried >= limit) return false;
        if (!isKind(res)) return true;
        if (!d_.CanOpenPipe(res, 1, 0, 10, 0, 0)) {
          SLOG_INFO(s_logId, skipFormat, tag, res->GetResourceId().c_str());
          return true;
        }
        // Counted before the open, so a failed attempt uses up part of the limit: with a limit of
        // 3 and one failure at most 2 pipes come up. The returned number is thus attempts, not
        // pipes.
        ++tried;
        IDataPipe* pipe = nullptr;
        if (d_.OpenPipe(res, &pipe) && pipe != nullptr)
          SLOG_INFO(s_logId, createdFormat, tag, pipe->m_ullPipeId, res->GetResourceId().c_str());
        else
          SLOG_INFO(s_logId, "%sCreate pipe failed from %s", tag, res->GetResourceId().c_str());
        return true;
      },
      &order);
  return tried;
}

// ------------------------------------------------------------- ZorezARIR

int64_t ConnectRegulation::GetZorezARIRSpeedQuota() const {
  SpeedController* controller = d_.m_pDispatchInfo->m_pZorezARIRSpeedController;
  // Without a controller the quota reads as 0, which callers cannot tell from a limit of 0.
  return controller != nullptr ? controller->GetLocalSpeedLimit() : 0;
}

// Passes the quota to the controller, if there is one. m_zorezarirQuota is not changed here; the
// next pass reads it back from the controller.
void ConnectRegulation::UpdateZorezARIRSpeedQuota(int64_t quota) {
  SLOG_INFO(s_logId, "%sNewZorezARIRQuota: %" PRId64 " KB", kZorezTag, kb(quota));
  if (SpeedController* controller = d_.m_pDispatchInfo->m_pZorezARIRSpeedController)
    controller->SetSpeedLimit(quota, true);
}

ZorezARIRPipesInfo ConnectRegulation::ExtractZorezARIRPipeInfo() {
  ZorezARIRPipesInfo info =
      CollectSlots<ZorezARIRPipesInfo>(&CommonConnectDispatcher::IsZorezArirResource,
                                       Config().zorezarir.ZorezARIRMaxConnectionCount);
  SortZorezARIRSlots(info);
  return info;
}

void ConnectRegulation::UpdateZorezARIRRegulationCtx() {
  // Reset first, so that a tick without a pass leaves the trim and opening steps idle.
  m_zorezarirEngaged = false;
  DispatchInfo& d = *d_.m_pDispatchInfo;
  if (d.m_pZorezARIRDelegate == nullptr) return;
  const ZorezARIRConfig& cfg = Config().zorezarir;
  const uint32_t t = RunSeconds();
  // A stored second of 0 stands for no earlier pass, and the at-once flag skips the wait.
  // Otherwise, with an interval of 5 and a pass at second 12, second 16 returns and second 17
  // runs.
  if (!d.m_bZorezARIRRegulateAtOnce && m_zorezarirPassSecond != 0 &&
      t - m_zorezarirPassSecond < cfg.ZorezARIRRegulationInterval)
    return;
  // The request is used up by the pass it triggers. A missing delegate returns above and leaves it
  // pending.
  d.m_bZorezARIRRegulateAtOnce = false;
  m_zorezarirEngaged = true;
  m_zorezarirPassSecond = t;
  // Read once per pass, so trimming and opening both plan from the same starting quota.
  m_zorezarirQuota = GetZorezARIRSpeedQuota();
  ZorezARIRMainTaskInfo main;
  d.m_pZorezARIRDelegate->GetZorezARIRMainTaskInfo(main);
  uint64_t sum = 0;
  uint32_t count = 0;
  // Sums the stored speeds and the number of this task's ZorezARIR pipes; the other figures come
  // from the delegate and the dispatch info.
  for (auto& [pipe, rec] : d.m_mapPipeInfo)
    if (CommonConnectDispatcher::IsZorezArirResource(rec.resource)) {
      sum += pipe->m_speed;
      ++count;
    }
  ZorezARIRRegulationCtx c = MakeZorezARIRRegulationCtx(cfg, main, d.m_ullTargetVIPSpeed,
                                                        d.m_ullTargetGlobalSpeed, sum, count);
  SLOG_INFO(s_logId,
            "%s>>> WorkingTaskID:%" PRIu64
            " WorkingTaskDuration:%uS MainTaskDuration:%uS "
            "MainTaskTailZeroSpeedTime:%uS MainTaskUncompleteSize:%" PRIu64,
            kZorezTag, d_.m_taskId, t, c.MainTaskDuration, c.MainTaskTailZeroSpeedTime,
            c.MainTaskUncompleteSize);
  SLOG_INFO(s_logId,
            "%sTargetVIPSpeed:%" PRIu64 "KB/S MainTaskSpeed:%" PRIu64
            "KB/S MainTaskNonVIPSpeed:%" PRIu64 "KB/S MainTaskVIPSpeed:%" PRIu64
            "KB/S MainTaskReceivedVIPSize:%" PRIu64,
            kZorezTag, c.TargetVIPSpeed / 1024, c.MainTaskSpeed / 1024,
            c.MainTaskNonVIPSpeed / 1024, c.MainTaskVIPSpeed / 1024, c.MainTaskReceivedVIPSize);
  SLOG_INFO(s_logId,
            "%sTargetGlobalSpeed:%" PRIu64 "KB/S GlobalSpeed:%" PRIu64
            "KB/s GlobalReceivedBytes:%" PRIu64,
            kZorezTag, c.TargetGlobalSpeed / 1024, c.GlobalSpeed / 1024, c.GlobalReceivedBytes);
  SLOG_INFO(s_logId,
            "%sZorezARIRSpeed:%" PRIu64 "KB/S ZorezARIRSpeedQuota:%" PRId64
            "KB/S ZorezARIRMaxCapacitySpeed:%" PRIu64 "KB/S ZorezARIREngagedTime:%uS",
            kZorezTag, c.ZorezARIRSpeed / 1024, kb(m_zorezarirQuota),
            c.ZorezARIRMaxCapacitySpeed / 1024, c.ZorezARIREngagedTime);
  std::vector<std::string> lines;
  // The calculation returns its log text in lines, which are written out here under this log id.
  ZorezARIRPassResult pass = ComputeZorezARIRPass(cfg, c, d.m_eZorezARIRScheduleMode, &lines);
  for (const std::string& line : lines) SLOG_INFO(s_logId, "%s", line.c_str());
  // Negative makes TrimZorezARIRPipe act, positive OpenMoreZorezARIRPipe, and zero neither.
  m_zorezarirMoreCompensationSpeed = pass.moreCompensationSpeed;
  // Told last, once the results of this pass are stored.
  if (pass.state != ZorezARIRNormal) d.m_pZorezARIRDelegate->NotifyZorezARIRTargetImpossible();
}

void ConnectRegulation::TrimZorezARIRPipe() {
  if (!m_zorezarirEngaged || m_zorezarirMoreCompensationSpeed >= 0) return;
  const ZorezARIRConfig& cfg = Config().zorezarir;
  ZorezARIRPipesInfo info = ExtractZorezARIRPipeInfo();
  SLOG_INFO(s_logId, "%sTotalZorezARIRPipes: %zu. AllZorezARIRSpeed: %" PRId64 " KB/S", kZorezTag,
            info.slots.size(), kb(info.totalSpeed));
  // Turns the relative change into the total to keep: -300000 with pipes at 1000000 gives 700000.
  // It goes below zero when the surplus is larger than what these pipes deliver.
  const int64_t expected = m_zorezarirMoreCompensationSpeed + info.totalSpeed;
  SLOG_INFO(s_logId, "%sAbsolute expect compensation speed: %" PRId64 " KB/S(%" PRId64 " B/S)",
            kZorezTag, kb(expected), expected);
  uint32_t n = CutoffZorezARIRPipe(cfg, info, expected, [this](const ZorezARIRPipeSlot& slot) {
    SLOG_INFO(s_logId, "%sClose pipe %" PRIu64 ". Pointer: %p. Resource: %s", kZorezTag,
              slot.pipe->m_ullPipeId, (void*)slot.pipe, slot.pipe->m_resourceId.c_str());
    d_.ClosePipe(slot.pipe);
  });
  // Worked out from the quota read at the start of the pass, not from the speed left after the
  // cutoff.
  const int64_t quota =
      ZorezARIRTrimmedQuota(cfg, m_zorezarirMoreCompensationSpeed, m_zorezarirQuota);
  SLOG_INFO(s_logId,
            "%sAfter cutoff ZorezARIR pipes. Remainder pipe count: %u. NewZorezARIRQuota: %" PRId64
            " KB/S",
            kZorezTag, n, kb(quota));
  // Set after the closing, so the limiter changes once the surplus pipes have been dealt with.
  UpdateZorezARIRSpeedQuota(quota);
}

void ConnectRegulation::OpenMoreZorezARIRPipe() {
  if (!m_zorezarirEngaged || m_zorezarirMoreCompensationSpeed <= 0) return;
  const ZorezARIRConfig& cfg = Config().zorezarir;
  uint32_t n = 0;
  int64_t S = 0;
  // Count and stored speed of the present pipes, against which the plan sets the shortfall.
  for (auto& [pipe, rec] : d_.m_pDispatchInfo->m_mapPipeInfo)
    if (CommonConnectDispatcher::IsZorezArirResource(rec.resource)) {
      ++n;
      S += (int64_t)pipe->m_speed;
    }
  ZorezARIROpening plan =
      PlanZorezARIROpening(cfg, n, S, m_zorezarirMoreCompensationSpeed, m_zorezarirQuota);
  SLOG_INFO(s_logId, "%sAbsolute expect compensation speed: %" PRId64 " KB/S(%" PRId64 " B/S)",
            kZorezTag, kb(plan.expected), plan.expected);
  // Applied ahead of the test for opening, so a new quota takes effect even when no pipe is added.
  UpdateZorezARIRSpeedQuota(plan.newQuota);
  if (!plan.open) {
    SLOG_INFO(s_logId, "%sNo need to open more ZorezARIR pipes.", kZorezTag);
    return;
  }
  const uint32_t opened =
      OpenDcdnPipes(&CommonConnectDispatcher::IsZorezArirResource, plan.desired, kZorezTag,
                    "%sSkip resource: %s", "%sCreate pipe %" PRIu64 " from%s");
  SLOG_INFO(s_logId, "%sDesireZorezARIRCount : %u. RealOpenCount: %u. CurrentCount: %u", kZorezTag,
            plan.desired, opened, n + opened);
}

// Works outside the tick's rules: it asks for no engaged pass and leaves the speed quota as it is.
void ConnectRegulation::CloseAllZorezARIRPipes() {
  ZorezARIRPipesInfo info = ExtractZorezARIRPipeInfo();
  SLOG_INFO(s_logId, "%sTotalZorezARIRPipes: %zu. AllZorezARIRSpeed: %" PRId64 " KB/S", kZorezTag,
            info.slots.size(), kb(info.totalSpeed));
  // Uses the same cutoff as trimming, but with a configured amount as the speed to keep. Its
  // default, -4294967296, lies below any sum of slot speeds.
  CutoffZorezARIRPipe(Config().zorezarir, info, Config().zorezarir.ZorezARIRCloseAllAmount,
                      [this](const ZorezARIRPipeSlot& slot) { d_.ClosePipe(slot.pipe); });
}

// ------------------------------------------------------------------ DCDN

void ConnectRegulation::TryCloseDcdnPipeForSpeedLimit() {
  // Acts just while the engine's download speed is limited; otherwise the DCDN pipe count is left
  // alone.
  if (!SpeedManager::EngineDownloadLimited()) return;
  const GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance();
  // Without a GlobalInfo the maximum is 0, so the loop below may close the DCDN pipes down to
  // none.
  const uint32_t max = info != nullptr ? info->GetDcdnMaxPipeCount() : 0;
  // Collected first and closed afterwards, so ClosePipe cannot disturb the walk over the map.
  std::vector<IDataPipe*> dcdn;
  for (auto& entry : d_.m_pDispatchInfo->m_mapPipeInfo)
    if (entry.first->m_resComeFrom == RCF_DCDN) dcdn.push_back(entry.first);
  for (IDataPipe* pipe : dcdn) {
    // The count is read again before each close. With 8 pipes and a maximum of 5 the loop stops
    // after three, given that ClosePipe lowers the count by one each time.
    if (d_.m_pDispatchInfo->m_nDcdnPipeCount <= max) break;
    SLOG_INFO(s_logId, "ClosePipe pDataPipe=%p, reason:DcdnSpeedLimit", static_cast<void*>(pipe));
    d_.ClosePipe(pipe);
  }
}

void ConnectRegulation::TryCloseLowSpeedDcdnPipe() {
  // With fewer than five DCDN pipes even a slow one is kept. At most one pipe is closed per call.
  if (d_.m_pDispatchInfo->m_nDcdnPipeCount < 5) return;
  const uint64_t now = static_cast<uint64_t>(pal_current_tick_ms());
  IDataPipe* worst = nullptr;
  uint64_t worstScore = 0;
  for (auto& entry : d_.m_pDispatchInfo->m_mapPipeInfo) {
    IDataPipe* pipe = entry.first;
    // The comparison relies on the numeric order of the states: those before DPS_READING have no
    // speed to judge yet.
    if (pipe->m_resComeFrom != RCF_DCDN || pipe->GetPipeState() < DPS_READING) continue;
    // A pipe gets ten seconds before it is judged. Adding to the creation time, rather than
    // subtracting from now, avoids an unsigned wrap when that time lies ahead.
    if (now < pipe->m_createTimeMs + 10000) continue;
    const uint64_t score = CommonConnectDispatcher::PipeScore(pipe);
    // The lowest score wins; on a tie the pipe met first stays chosen.
    if (worst == nullptr || score < worstScore) {
      worst = pipe;
      worstScore = score;
    }
  }
  if (worst == nullptr) return;
  // The score picks the pipe, but its speed decides. It stays if it carries at least one percent
  // of the DCDN speed: at 5000000 in total, 50000 is kept and 49999 is closed. With a total of 0
  // the test is passed over and the pipe is closed.
  if (d_.m_ullDcdnSpeed != 0 && worst->m_speed * 100 >= d_.m_ullDcdnSpeed) return;
  SLOG_INFO(
      s_logId,
      "reportid: [%u] ClosePipe pipe:%p, nMultiSpeed=%llu, GetLastSpeed=%llu, reason:low speed",
      d_.m_reportId, static_cast<void*>(worst), static_cast<unsigned long long>(d_.m_ullDcdnSpeed),
      static_cast<unsigned long long>(worst->m_speed));
  // The resource is looked up through the pipe, so this has to precede ClosePipe. The lower weight
  // counts when the opening steps next walk the resources in weight order.
  if (IResource* res = d_.m_pDispatchInfo->GetPipeResourcePtr(worst)) --res->m_weight;
  d_.ClosePipe(worst);
}

// ------------------------------------------------------------- first aid

void ConnectRegulation::OpenFirstaidPipe() {
  constexpr const char* kTag = "[FirstaidLogic]";
  DispatchInfo& d = *d_.m_pDispatchInfo;
  uint32_t firstaidPipes = 0;
  for (auto& [pipe, rec] : d.m_mapPipeInfo) {
    // One such pipe ends first-aid opening for this tick. The return comes before the count and
    // the quota are written, so both keep their earlier values.
    if (CommonConnectDispatcher::IsPcdnResource(rec.resource) ||
        CommonConnectDispatcher::IsHIPCDNResource(rec.resource)) {
      SLOG_INFO(s_logId,
                "%sTaskID: %" PRIu64
                ". PCDN or HIPCDN resouce had engaged. Don't open firstaid pipe anymore!",
                kTag, d_.m_taskId);
      return;
    }
    if (CommonConnectDispatcher::IsFirstaidResource(rec.resource)) ++firstaidPipes;
  }
  // Stored already here, so the count is right even if the method returns below without opening.
  d.m_nFirstaidPipeCount = firstaidPipes;
  const FirstaidResourceConfig& cfg = Config().firstaid;
  // Whole seconds, unlike the milliseconds used for pipe ages, to go with the zero-speed start and
  // the confirmation time.
  const uint32_t now = static_cast<uint32_t>(pal_current_tick_ms() / 1000);
  // The present quota goes in and the new one is kept in the member, where TryCloseFirstaidPipe
  // finds it on a later tick.
  m_firstaidPipeQuota =
      GrantFirstaidQuota(m_firstaidPipeQuota, d.m_nZeroSpeedSince, now,
                         cfg.TaskZeroSpeedConfirmationTimeSecond, cfg.FirstaidPipeMaxCnt);
  // The first test also keeps the unsigned subtraction below from wrapping.
  if (firstaidPipes >= m_firstaidPipeQuota || d.m_phubResources.IsReachPipeCountLimit()) return;
  const uint32_t want = m_firstaidPipeQuota - firstaidPipes;
  uint32_t opened = 0;
  ResourceManager::Order order = CompResourceByWeightValue;
  d_.m_pResourceManager->HandleUsingResource(
      RCF_PHUB,
      [&](IResource* res) {
        // Here successes are counted, unlike in OpenDcdnPipes: a failed open does not use up the
        // quota, and the walk goes on to the next resource.
        if (opened >= want) return false;
        if (res == nullptr || !CommonConnectDispatcher::IsFirstaidResource(res)) return true;
        if (!d_.CanOpenPipe(res, 1, 0, 10, 0, 0)) {
          SLOG_INFO(s_logId, "%sSkip resource reskey=%s", kTag, res->GetResourceId().c_str());
          return true;
        }
        IDataPipe* pipe = nullptr;
        if (d_.OpenPipe(res, &pipe) && pipe != nullptr) {
          ++opened;
          SLOG_INFO(s_logId, "%sCreate pipe %" PRIu64 " from reskey=%s", kTag, pipe->m_ullPipeId,
                    res->GetResourceId().c_str());
        } else {
          SLOG_INFO(s_logId, "%sCreate pipe failed from %s", kTag, res->GetResourceId().c_str());
        }
        return true;
      },
      &order);
  // The pipes found at the start plus those opened now; the map is not walked a second time.
  d.m_nFirstaidPipeCount = firstaidPipes + opened;
  SLOG_INFO(s_logId, "%sTaskID: %" PRIu64 ". open Firstaid Resources: %u. NewOpeningCnt: %u", kTag,
            d_.m_taskId, opened, want);
}

void ConnectRegulation::TryCloseFirstaidPipe() {
  constexpr const char* kTag = "[FirstaidLogic]";
  // No quota means no first aid is under way, so the speed readings are spared.
  if (m_firstaidPipeQuota == 0) return;
  std::vector<FirstaidPipeSlot> slots;
  uint64_t firstaid = 0, other = 0;
  // Each pipe of the task is measured, and the speeds are split into first aid and the rest. The
  // rest shows whether the task can do without first aid.
  for (auto& [pipe, rec] : d_.m_pDispatchInfo->m_mapPipeInfo) {
    const uint64_t speed = low32(FreshSpeed(pipe));
    if (CommonConnectDispatcher::IsFirstaidResource(rec.resource)) {
      slots.push_back({pipe, speed});
      firstaid += speed;
    } else {
      other += speed;
    }
  }
  SLOG_INFO(s_logId,
            "%sTaskID: %" PRIu64 ". TotalFirstPipes: %zu. FirstaidPipeSpeed: %" PRIu64
            " KB/S. OtherPipeSpeed: %" PRIu64 " KB/S",
            kTag, d_.m_taskId, slots.size(), firstaid / 1024, other / 1024);
  // The helper weighs the speed of the other pipes against the detachment threshold and closes
  // through the callback. Its result replaces the quota, so the next opening step starts from the
  // reduced figure.
  m_firstaidPipeQuota = DetachFirstaidPipes(
      slots, other, Config().firstaid.FirstaidPipeDetachmentSpeed, m_firstaidPipeQuota,
      [this](const FirstaidPipeSlot& slot) {
        SLOG_INFO(s_logId, "[FirstaidLogic]Close %" PRIu64, slot.pipe->m_ullPipeId);
        d_.ClosePipe(slot.pipe);
      });
  d_.m_pDispatchInfo->m_nFirstaidPipeCount = (uint32_t)slots.size();
  SLOG_INFO(s_logId, "%sCurrentFirstaidPipeQuota: %u", kTag, m_firstaidPipeQuota);
}

// Fills info with resource and byte counts for PCDN and first aid; info must not be null. Both
// returns give 9000, so the result does not tell a missing manager from a task without such
// resources.
int32_t FillPremiumInfo(ResourceManager* manager, bool emergency, TAG_QJ_PREMIUM_RES_INFO* info) {
  *info = TAG_QJ_PREMIUM_RES_INFO{};
  info->nEmergency = emergency ? 1 : 0;
  if (manager == nullptr) return 9000;
  // No order is passed, since counting does not depend on it. The callback returns true
  // throughout, so the walk is not cut short.
  manager->HandleUsingResource(
      RCF_DCDN,
      [&](IResource* res) {
        if (!CommonConnectDispatcher::IsPcdnResource(res)) return true;
        ++info->nDcdnResCount;
        // Resources that have a pipe now are a subset of those counted above, not a separate
        // group.
        if (res->m_pipeCount > 0) ++info->nDcdnResWithPipeCount;
        // Starts at 0, so a call that writes nothing adds nothing to the sum.
        uint64_t bytes = 0;
        res->GetTransferInfo(&bytes, nullptr);
        info->ullDcdnRecvBytes += bytes;
        return true;
      },
      nullptr);
  // The same count for first-aid resources, which are found among the PHUB ones.
  manager->HandleUsingResource(
      RCF_PHUB,
      [&](IResource* res) {
        if (!CommonConnectDispatcher::IsFirstaidResource(res)) return true;
        ++info->nPhubResCount;
        if (res->m_pipeCount > 0) ++info->nPhubResWithPipeCount;
        uint64_t bytes = 0;
        res->GetTransferInfo(&bytes, nullptr);
        info->ullPhubRecvBytes += bytes;
        return true;
      },
      nullptr);
  return 9000;
}

// Gives null both for a null pointer and for a dispatcher without regulation, because dynamic_cast
// maps both to null. The regulation belongs to the dispatcher: the caller must not delete it or
// use it after the dispatcher is gone.
ConnectRegulation* RegulationOf(IConnectDispatcher* connect) {
  auto* holder = dynamic_cast<IRegulatedConnectDispatcher*>(connect);
  return holder != nullptr ? &holder->Regulation() : nullptr;
}

int32_t ConnectDispatcherPremiumInfo(IConnectDispatcher* connect, TAG_QJ_PREMIUM_RES_INFO* info) {
  // Handled here because the manager is read from connect below; the caller still gets a cleared
  // structure.
  if (connect == nullptr) {
    *info = TAG_QJ_PREMIUM_RES_INFO{};
    return 9000;
  }
  ConnectRegulation* regulation = RegulationOf(connect);
  // A dispatcher without regulation counts as no emergency, yet its resources are still reported.
  return FillPremiumInfo(connect->m_pResourceManager,
                         regulation != nullptr && regulation->IsPremiumEmergency(), info);
}

}  // namespace corvekit
