/*
 * Routes task and byte events to a regulation group chosen by the task's label, and keeps each
 * group's strategies, slots, byte counts and timer. A group is created when a task is announced,
 * but its timer starts only when a main strategy arrives, so the calls must come in that order.
 * Threshold events merely raise a pending level for the periodic schedule to pick up. When the
 * last task goes, all groups are destroyed, which lets the next first task read the switch again.
 */
#include "download_dispatcher/global_flow_regulation.h"

#include <algorithm>

#include "download_dispatcher/dispatch_setting.h"
#include "utility/speed_manager.h"
#include "utility/global_info.h"
#include "utility/global_stat_info.h"
#include "utility/pal_time.h"
#include "utility/pal_timer.h"
#include "utility/slog.h"

namespace {
constexpr const char* kDomain = "download_dispacher";
SLogId s_logId("GlobalFlowRegulation");

}  // namespace

// Called once per group, in its constructor, so a changed setting reaches only groups made later.
FlowRegulationSettings FlowRegulationSettings::Read() {
  const Setting& s = DispatchSetting();
  FlowRegulationSettings out;
  out.volatilityWidth = s.GetUInt32(kDomain, "uint32_unify_volatility_watch_width", 5);
  out.recentWatchSec = s.GetUInt32(kDomain, "uint32_unify_recent_watch_second", 120);
  out.minSpeedWatchWidth = s.GetUInt32(kDomain, "uint32_unify_minspeed_watch_width", 2);
  out.reguPlan = s.GetUInt32(kDomain, "uint32_unify_regu_plan", 0);
  out.etPlan = s.GetUInt32(kDomain, "uint32_unify_regu_et_plan", 1);
  out.pdPlan = s.GetUInt32(kDomain, "uint32_unify_regu_pd_plan", 1);
  // pdPlan counts only under etPlan 2; with both defaults at 1 it ends up 0.
  if (out.etPlan != 2) out.pdPlan = 0;
  // Plan 1 changes only the defaults of the next two values: 256 KB and 5 s in place of 1280 KB
  // and 10 s. Configured values win under either plan. Both are widened to 64 bits before the
  // multiplication, so a large setting doesn't wrap.
  const bool juggle = out.reguPlan == 1;
  out.minGuarantee =
      uint64_t{s.GetUInt32(kDomain, "uint32_unify_min_guarantee_kb", juggle ? 256 : 1280)} * 1024;
  out.beginningWatchMs =
      uint64_t{s.GetUInt32(kDomain, "uint32_unify_beginning_watch_sec", juggle ? 5 : 10)} * 1000;
  out.schedulePeriodMs = s.GetUInt32(kDomain, "uint32_unify_schedule_timeout", 1000);
  out.improveWatchSec = s.GetUInt32(kDomain, "uint32_unify_improve_watch_sec", 3);
  out.stableWatchSec = s.GetUInt32(kDomain, "uint32_unify_stable_watch_sec", 60);
  out.skipCtrlPercent = s.GetUInt32(kDomain, "uint32_unify_skipctrl_percent", 95);
  out.diffBytes = uint64_t{s.GetUInt32(kDomain, "uint32_unify_diff_kbset", 200)} * 1024;
  out.diffSuppressRatio = s.GetUInt32(kDomain, "uint32_unify_diff_suppress_ration", 5);
  // One key, read twice: each plan has its own default.
  out.pairVolatilityLimit = s.GetUInt32(kDomain, "uint32_unify_min_volatility", 10);
  out.avgVolatilityLimit = s.GetUInt32(kDomain, "uint32_unify_min_volatility", 5);
  out.keepTargetPhubCheck = s.GetBool(kDomain, "bool_unify_kptargetphub_check", false);
  out.useMaxThreshold = s.GetBool(kDomain, "bool_unify_use_max_threshold", false);
  out.stableTargetMiddle = s.GetBool(kDomain, "bool_unify_stabletarget_middle", true);
  out.accOpenOnce = s.GetUInt32(kDomain, "uint32_unify_acc_open_once", 5);
  out.disableFlagRs = s.GetUInt32(kDomain, "uint32_unify_disable_flagrs", 3);
  out.nohuDirectOpen = s.GetUInt32(kDomain, "uint32_unify_nohu_direct_open", 3);
  out.nohuOpenCntOnce = s.GetUInt32(kDomain, "uint32_unify_nohu_opencnt_once", 3);
  return out;
}

// --- FlowRegulationGroup ---

FlowRegulationGroup::FlowRegulationGroup() : m_settings(FlowRegulationSettings::Read()) {
  m_info.minWindow.width = m_settings.minSpeedWatchWidth;
  m_info.stableWindow.width = m_settings.recentWatchSec;
  m_info.pairWidth = m_settings.volatilityWidth;
  m_info.avgWidth = m_settings.volatilityWidth;
  m_beginningWatchMs = static_cast<int64_t>(m_settings.beginningWatchMs);
  // The kind of task is an argument because m_vodGroup is still false here and may change when a
  // strategy arrives. Without statistics the speed reads as 0.
  m_speedProbe = [](bool vod) -> uint64_t {
    GlobalStatInfo* stats = SingletonEx<GlobalStatInfo>::GetInstance();
    return stats != nullptr ? stats->GetFamilySpeedCalculator(vod)->GetSpeed(0) : 0;
  };
}

FlowRegulationGroup::~FlowRegulationGroup() {
  // The timer stops first so that no period can start on a half-cleared group. The raw pointers to
  // strategies are dropped next, before m_globals destroys their owners' objects.
  StopUnifyGlobalFlow();
  m_regulated.clear();
  m_noHungry.m_strategy = nullptr;
  m_globals.clear();  // each unlinks its main strategies
  m_slots.clear();
}

void FlowRegulationGroup::OnUpdateThreshold(bool changed) {
  // The level only rises here: after a 2, an unchanged update can't bring it back to 1.
  m_info.pendingLevel = std::max<uint32_t>(m_info.pendingLevel, changed ? 2 : 1);
}

void FlowRegulationGroup::OnUpdateStrategyThreshold(GlobalLevelResStrategy* global,
                                                    uint64_t nowMs) {
  // Raised even when no strategy is given, so the period still sees that something happened.
  m_info.pendingLevel = std::max<uint32_t>(m_info.pendingLevel, 1);
  if (global == nullptr) return;
  global->m_lastThresholdUpdateMs = nowMs;
  if (global->m_strategyMode != 1) return;
  if (global == m_noHungry.m_strategy) return;
  // Only a mode 1 strategy that isn't the no-hungry one gets here; it may use its full global
  // maximum at once.
  global->SetThresholdEffect(global->m_maxGlobalThreshold);
  if (m_directOpen) return;
  auto it = m_slots.find(global->m_strategyFlag);
  // A flag without an opinion is put on hold (10). A slot with another state keeps it, so a quota
  // being spent isn't lost.
  if (it == m_slots.end() || it->second.state == 0) SetSlot(global->m_strategyFlag, 10, 0);
}

// Answers with the flag's slot state and uses up one unit of quota when the direction matches it.
// A direction that doesn't match reads the state and leaves the count alone.
int32_t FlowRegulationGroup::OnGetStrategy(uint32_t strategyFlag, int32_t direction) {
  const uint32_t mask = m_vodGroup ? 2 : 1;
  // Bit 1 turns the slots off for non-VOD groups and bit 2 for VOD groups. The default of 3 covers
  // both, so the answer is then 0 for every flag.
  if ((m_settings.disableFlagRs & mask) != 0) return 0;
  auto it = m_slots.find(strategyFlag);
  if (it == m_slots.end()) return 0;
  RegulationStrategyInfo::RSSlot& slot = it->second;
  if (direction == 1 && slot.state == 2) {
    // With a count of 3, three calls answer 2; the third finds 1 left and sets the state to 1,
    // which the fourth call returns. The close branch below works alike with 12 and 11.
    const int32_t before = slot.count--;
    if (before < 2) slot.state = 1;
    return 2;
  }
  if (direction == -1 && slot.state == 12) {
    const int32_t before = slot.count--;
    if (before < 2) slot.state = 11;
    return 12;
  }
  return static_cast<int32_t>(slot.state);
}

void FlowRegulationGroup::OnTaskHasLevelResStrategy(void*, MainTaskLevelResStrategy* main,
                                                    uint64_t nowMs) {
  if (main == nullptr) return;
  // One VOD strategy makes the whole group VOD, and a later non-VOD one doesn't undo that here.
  // The direct-open bit is therefore worked out again after it.
  if (main->m_vod) m_vodGroup = true;
  m_directOpen = (m_settings.nohuDirectOpen & (m_vodGroup ? 2u : 1u)) != 0;
  // The lookup inserts an empty entry for a new flag, and the reference lets the code below fill
  // it in place.
  std::unique_ptr<GlobalLevelResStrategy>& global = m_globals[main->m_strategyFlag];
  if (global == nullptr) {
    global.reset(MakeGlobalLevelResStrategy(main->m_strategyFlag));
    // Set before the main strategy is attached, so that whatever the global strategy reports from
    // then on reaches this group.
    global->SetEventListener(this);
    global->m_lastThresholdUpdateMs = nowMs;
  }
  global->OnMainTaskHasLevelResStrategy(main);
  StartUnifyGlobalFlow();
}

void FlowRegulationGroup::OnTimer(uint64_t, void* user1, void*) {
  static_cast<FlowRegulationGroup*>(user1)->OnPeriodSchedule();
}

void FlowRegulationGroup::StartUnifyGlobalFlow() {
  // Called for every arriving strategy; a running timer keeps its phase and the period's byte
  // counts.
  if (m_timerId != 0) return;
  SLOG_INFO(s_logId, "start unify_global_flow timer");
  if (QJTimer* timers = qj_get_thread_timer()) {
    m_timerId = timers->StartTimer(m_settings.schedulePeriodMs, true, &OnTimer, this, nullptr);
  }
  // Bytes received before the start don't belong to the first period and are dropped. This happens
  // even if no timer could be started, in which case the next strategy tries again.
  m_info.periodBytes.clear();
  m_info.periodTotal = 0;
  m_info.reset(0);
}

// Ends the schedule only: strategies and slots stay, and the id of 0 lets StartUnifyGlobalFlow
// start it anew.
void FlowRegulationGroup::StopUnifyGlobalFlow() {
  if (m_timerId == 0) return;
  SLOG_INFO(s_logId, "stop unify_global_flow timer");
  if (QJTimer* timers = qj_get_thread_timer()) timers->CancelTimer(m_timerId);
  m_timerId = 0;
}

void FlowRegulationGroup::OnRecvBytes(uint64_t bytes, uint32_t strategyFlag) {
  // Total and per-flag count grow together, so the total stays the sum of the flags. A flag's
  // first bytes create its entry at 0.
  m_info.periodTotal += bytes;
  m_info.periodBytes[strategyFlag] += bytes;
}

void FlowRegulationGroup::GetRegulationStatCount(FlowRegulationInfo::ReguStat& stat) const {
  const uint64_t period = m_settings.schedulePeriodMs;
  stat.target = m_info.target;
  // Scales the counters by the period length in seconds, rounding down: 7 passes at 500 ms give 3.
  stat.pass = m_passCount * period / 1000;
  stat.improve = m_improveCount * period / 1000;
  stat.stable = m_stableCount * period / 1000;
  stat.stableEnter = m_stableEnterCount * period / 1000;
}

// --- GlobalFlowRegulation ---

int GlobalFlowRegulation::LabelFor(int taskType, int playerMode) {
  if (taskType != 14) return 1;
  return playerMode == 2 ? 2 : 0;
}

GlobalFlowRegulation::GlobalFlowRegulation() = default;
GlobalFlowRegulation::~GlobalFlowRegulation() = default;

bool GlobalFlowRegulation::SwitchOn() const {
  const GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance();
  return info != nullptr && info->unify_global_flow_switch;
}

FlowRegulationGroup* GlobalFlowRegulation::Group(int label) const {
  auto it = m_groups.find(label);
  return it != m_groups.end() ? it->second.get() : nullptr;
}

int GlobalFlowRegulation::LabelTheGroupOf(void* task) const {
  return m_labeler ? m_labeler(task) : 1;
}

void GlobalFlowRegulation::OnNewTaskCreated(void* task, uint32_t taskCount) {
  // The switch is read only for a first task with no groups left, so it can't flip under groups
  // that are already running.
  if (taskCount == 1 && m_groups.empty()) {
    const Setting& s = DispatchSetting();
    const bool on = s.GetBool(kDomain, "bool_unify_global_flow_switch", false);
    GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance();
    if (info != nullptr && on != info->unify_global_flow_switch) {
      SLOG_INFO(s_logId, "UnifyGlobalFlowSwitch change to %d", on ? 1 : 0);
      // Refreshed only together with a change of the switch; while that stays the same, the old
      // value remains.
      info->unify_skip_nohunger = s.GetUInt32(kDomain, "uint32_unify_skip_nohunger", 0);
      info->unify_global_flow_switch = on;
    }
  }
  if (!SwitchOn()) return;
  const int label = LabelTheGroupOf(task);
  if (label == 0) return;
  if (FlowRegulationGroup* group = Group(label)) {
    // A further task in an existing group asks for the stronger update, level 2. A new group needs
    // none, as it has no strategies yet.
    group->OnUpdateThreshold(true);
  } else {
    m_groups[label] = std::make_unique<FlowRegulationGroup>();
  }
}

void GlobalFlowRegulation::OnTaskRemoved(void* task, uint32_t taskCount) {
  if (!SwitchOn()) return;
  if (taskCount == 0) {
    // Destroying the groups stops their timers and empties the map, which OnNewTaskCreated
    // requires before it reads the switch again.
    m_groups.clear();
    return;
  }
  // Label 0 needs no check of its own: no group is created under it, so the lookup finds none.
  if (FlowRegulationGroup* group = Group(LabelTheGroupOf(task))) group->OnUpdateThreshold(true);
}

void GlobalFlowRegulation::OnTaskHasLevelResStrategy(void* task, MainTaskLevelResStrategy* main,
                                                     uint64_t nowMs) {
  if (!SwitchOn()) return;
  const int label = LabelTheGroupOf(task);
  if (label == 0) return;
  // Doesn't create a group: a strategy whose label has none is ignored, so OnNewTaskCreated has to
  // come first.
  if (FlowRegulationGroup* group = Group(label))
    group->OnTaskHasLevelResStrategy(task, main, nowMs);
}

void GlobalFlowRegulation::OnRecvBytes(uint64_t bytes, uint32_t strategyFlag, bool vodTask) {
  if (!SwitchOn()) return;
  // There is no task to label here, so the VOD flag alone picks the group. Bytes without a group
  // are dropped.
  if (FlowRegulationGroup* group = Group(vodTask ? 2 : 1)) group->OnRecvBytes(bytes, strategyFlag);
}

void GlobalFlowRegulation::UpdateThreshold() {
  for (auto& entry : m_groups) entry.second->OnUpdateThreshold(true);
}

// Returns 0 when the switch is off, the task has no label or its group doesn't exist, which a
// caller can't tell from a target of 0.
uint64_t GlobalFlowRegulation::GetTargetThreshold(void* task) const {
  if (!SwitchOn()) return 0;
  const int label = LabelTheGroupOf(task);
  const FlowRegulationGroup* group = label != 0 ? Group(label) : nullptr;
  return group != nullptr ? group->GetTargetThreshold() : 0;
}

void GlobalFlowRegulation::GetRegulationStatCount(void* task,
                                                  FlowRegulationInfo::ReguStat& stat) const {
  // On each early way out `stat` is left as it was, so the caller has to initialise it.
  if (!SwitchOn()) return;
  const int label = LabelTheGroupOf(task);
  const FlowRegulationGroup* group = label != 0 ? Group(label) : nullptr;
  if (group != nullptr) group->GetRegulationStatCount(stat);
}
