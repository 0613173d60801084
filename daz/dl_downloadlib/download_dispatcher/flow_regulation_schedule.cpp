// The period schedule of a flow-regulation group and its no-hungry
// maintenance.
#include <algorithm>

#include "download_dispatcher/dispatch_setting.h"
#include "download_dispatcher/global_flow_regulation.h"
#include "utility/speed_manager.h"
#include "utility/pal_time.h"

namespace {
// Settings are looked up by this exact spelling; changing it would make the reads below miss the
// configured values.
constexpr const char* kDomain = "download_dispacher";

uint64_t NowMs() { return static_cast<uint64_t>(pal_current_tick_ms()); }
}  // namespace

// --- Windows and record ---

void FlowRegulationInfo::WatchMinSpeedInfo::PushWatchSpeed(uint64_t speed, uint64_t nowMs) {
  // Expired entries leave at the front, then entries not below the new speed leave at the back,
  // since they can never be the minimum again. Speeds thus rise from front to back: 50, 30, 40
  // pushed within the width leave 30, 40.
  while (!entries.empty() && nowMs - entries.front().first >= uint64_t{width} * 1000)
    entries.pop_front();
  while (!entries.empty() && entries.back().second >= speed) entries.pop_back();
  entries.emplace_back(nowMs, speed);
}

void FlowRegulationInfo::AvgSpeedVolatility::PushStableSpeed(uint64_t speed, uint64_t nowMs) {
  // Mirror image of the minimum window: speeds fall from front to back, so 50, 30, 40 leave 50, 40
  // and the maximum is read from the front without a search.
  while (!entries.empty() && nowMs - entries.front().first >= uint64_t{width} * 1000)
    entries.pop_front();
  while (!entries.empty() && entries.back().second <= speed) entries.pop_back();
  entries.emplace_back(nowMs, speed);
}

void FlowRegulationInfo::reset(uint64_t newTarget) {
  state = kNotStart;
  target = newTarget;
  regulating = newTarget;
  stable = false;
  upper = 0;
  lower = 0;
  pendingLevel = 0;
  periods = 0;
  minWindow.entries.clear();
  stableWindow.entries.clear();
  pairWindow.clear();
  avgWindow.clear();
  // Must be zeroed together with `avgWindow`: the schedule only adds and subtracts single samples
  // and never sums the window afresh.
  avgSum = 0;
}

// --- No-hungry maintenance ---

NoHungryMaintenance::NoHungryMaintenance() : m_lastTick(NowMs()) {
  // Read once, so a later change of these settings reaches only objects built afterwards.
  const Setting& s = DispatchSetting();
  m_durMs = s.GetUInt32(kDomain, "uint32_unify_nohunger_durms", 3000);
  m_loMs = s.GetUInt32(kDomain, "uint32_unify_nohunger_loms", 2000);
  m_pprMs = s.GetUInt32(kDomain, "uint32_unify_nohunger_pprms", 5000);
  m_fitPercent = s.GetUInt32(kDomain, "uint32_unify_fitopen_thres", 94);
}

void NoHungryMaintenance::UpdateStrategy(GlobalLevelResStrategy* global) {
  if (global == nullptr) {
    ClearFlag();
    return;
  }
  // Flag and threshold are copies, so this has to be called again when the strategy's threshold
  // changes; UpdateTargetThreshold does so on each rebuild.
  m_flag = global->m_strategyFlag;
  m_threshold = global->m_maxGlobalThreshold;
  m_strategy = global;
}

int NoHungryMaintenance::DoPeriodSchedule(uint64_t speed, uint64_t limit) {
  if (m_strategy == nullptr || m_strategy->m_mains.empty()) return -2;
  const uint64_t now = NowMs();
  // A clock that went back counts as no time, and a long gap adds at most 2000 ms, so one late
  // period cannot fill the timers below by itself.
  const uint64_t dt = std::min<uint64_t>(now >= m_lastTick ? now - m_lastTick : 0, 2000);
  m_lastTick = now;

  // The group's limit wins over the user's, and zero means the group has none. Taking the minimum
  // means a limit can lower the effect but never lift it above the strategy's threshold.
  if (limit != 0) {
    m_strategy->SetThresholdEffect(std::min(m_threshold, limit));
  } else if (m_limit >= 0) {
    m_strategy->SetThresholdEffect(std::min(m_threshold, static_cast<uint64_t>(m_limit)));
  } else {
    m_strategy->SetThresholdEffect(m_threshold);
  }

  const uint64_t t = m_threshold;
  // With a threshold of 1000 and a fit of 94, a speed below 846 asks for many, below 940 for one,
  // and up to 1100 holds.
  const uint64_t f = m_fitPercent;
  if (m_maintaining) {
    if (speed <= t * 110 / 100) {
      m_belowMs = 0;
      if (speed < t * f * 90 / 10000) return 2;
      if (speed < t * f / 100) return 1;
      return 0;
    }
    m_belowMs += dt;  // here: the time spent above 110 %
    // Above 110 % one is closed per period until the time there exceeds the limit; then
    // maintenance ends. With the default 5000 ms and periods of 1000 ms that is the sixth period
    // in a row.
    if (m_belowMs <= m_pprMs) return -1;
    m_belowMs = 0;
    m_lowMs = 0;
    m_maintaining = false;
    return -2;
  }
  if (speed >= t) {
    m_belowMs = 0;
    m_lowMs = 0;
    return -2;
  }
  m_belowMs += dt;
  // This timer needs an unbroken run below a tenth of the threshold, while `m_belowMs` runs on for
  // any speed below it. With the defaults and periods of 1000 ms, a nearly idle flag starts
  // maintenance in the third period, a merely slow one in the fourth.
  m_lowMs = speed < t / 10 ? m_lowMs + dt : 0;
  if (m_belowMs > m_durMs || m_lowMs > m_loMs) {
    m_maintaining = true;
    m_belowMs = 0;
    m_lowMs = 0;
    return f < 100 ? 1 : 2;
  }
  return -2;
}

// --- The group's period ---

uint64_t FlowRegulationGroup::MeasureSpeed() { return m_speedProbe ? m_speedProbe(m_vodGroup) : 0; }

int FlowRegulationGroup::OnPeriodSchedule() {
  return m_settings.reguPlan == 1 ? PeriodScheduleJuggle() : PeriodSchedule();
}

bool FlowRegulationGroup::PreparePeriod(uint64_t speed) {
  if (m_info.pendingLevel > 0) {
    // Read before UpdateTargetThreshold, which clears the pending level. Level 2 restarts the
    // record even if the target stays the same; a lower level does so only when the target
    // changed.
    const bool full = m_info.pendingLevel == 2;
    const bool changed = UpdateTargetThreshold();
    if (full || changed) m_info.reset(m_info.target);
  }
  // Passing takes 5 % more than the target: 1050 for 1000. A target of zero is passed at any
  // speed.
  const bool passed = static_cast<double>(speed) >= 1.05 * static_cast<double>(m_info.target);
  if (passed) ++m_passCount;
  return passed;
}

void FlowRegulationGroup::CountDownBeginning() {
  // Counts configured periods, not measured time, so a late timer makes the beginning last longer.
  if (m_beginningWatchMs > 0) m_beginningWatchMs -= m_settings.schedulePeriodMs;
}

uint64_t FlowRegulationGroup::ExploreDiff(uint64_t speed) const {
  // The margin is a share of the speed with a fixed floor: with 50 bytes and 10 %, a speed of 1000
  // gives 100 and a speed of 200 gives 50.
  return std::max<uint64_t>(m_settings.diffBytes, speed * m_settings.diffSuppressRatio / 100);
}

void FlowRegulationGroup::ExploreStep(uint64_t speed) {
  const uint64_t diff = ExploreDiff(speed);
  const uint64_t target = m_info.target;
  // The target is already reached, so it stays in force. The state is left alone, and the next
  // period tries again.
  if (target <= speed) {
    UpdateUnderRegulation(target);
    return;
  }
  // A recent maximum more than half a margin above the current speed means the speed has dropped,
  // so the target is kept. An empty window reports the largest value and therefore also keeps it.
  if (m_settings.pdPlan == 1 && m_info.stableWindow.Max() > speed + diff / 2) {
    UpdateUnderRegulation(target);
    return;
  }
  uint64_t low = 0;
  // With speed 1000 and a margin of 100, the threshold becomes 900, or 950 in the middle variant;
  // the band that ends the stable phase is then 850 to 1050, unless the guarantee raises these
  // values.
  if (speed > diff) low = m_settings.stableTargetMiddle ? speed - diff / 2 : speed - diff;
  low = std::max(low, m_settings.minGuarantee);
  if (speed > low) {
    m_info.stable = true;
    m_info.periods = 0;
    ++m_stableCount;
    ++m_stableEnterCount;
    m_info.upper = std::max(speed + diff / 2, m_settings.minGuarantee);
    m_info.lower = speed >= 3 * diff / 2 ? speed - 3 * diff / 2 : 0;
    UpdateUnderRegulation(low);
    return;
  }
  // The guarantee leaves no room below the current speed, so exploring is given up. The state has
  // to change before UpdateUnderRegulation, which picks the slot values from it.
  m_info.stable = false;
  m_info.periods = 0;
  m_info.state = FlowRegulationInfo::kImprove;
  UpdateUnderRegulation(target);
}

int FlowRegulationGroup::PeriodSchedule() {
  const uint64_t speed = MeasureSpeed();
  const uint64_t now = NowMs();
  const bool passed = PreparePeriod(speed);
  FlowRegulationInfo& info = m_info;
  const uint64_t period = m_settings.schedulePeriodMs;

  // Set only under `etPlan` 2, when the oldest and newest samples are close enough.
  bool settled = false;
  if (m_settings.etPlan == 1) {
    info.avgWindow.push_back(speed);
    info.avgSum += speed;
    while (info.avgWindow.size() > info.avgWidth) {
      info.avgSum -= info.avgWindow.front();
      info.avgWindow.pop_front();
    }
  } else if (m_settings.etPlan == 2) {
    // One sample more than the width is kept, so the two ends lie exactly `pairWidth` periods
    // apart.
    info.pairWindow.push_back(speed);
    while (info.pairWindow.size() > info.pairWidth + 1u) info.pairWindow.pop_front();
    const uint64_t oldest = info.pairWindow.front();
    const uint64_t newest = info.pairWindow.back();
    if (info.pairWindow.size() == info.pairWidth + 1u && newest != 0) {
      // Change in thousandths, cut to whole percent below: 1030 against 1000 gives 30, thus 3 %.
      // The check on `newest` keeps a zero speed from being divided by.
      const int64_t ratio = static_cast<int64_t>(oldest * 1000 / newest) - 1000;
      if (static_cast<uint64_t>(ratio < 0 ? -ratio : ratio) / 10 < m_settings.pairVolatilityLimit) {
        settled = true;
        info.stableWindow.PushStableSpeed((oldest + newest) / 2, now);
      }
    }
  }

  const auto regulateTarget = [&] { UpdateUnderRegulation(info.target); };
  if (info.state == FlowRegulationInfo::kNotStart) {
    if (m_globals.empty() || m_regulated.empty()) {
      m_slots.clear();
      goto end;
    }
    // There is no jump to the end here: the first period with something to regulate goes straight
    // on into the Improve block.
    info.periods = 0;
    info.state = FlowRegulationInfo::kImprove;
  }
  if (info.state == FlowRegulationInfo::kImprove) {
    // The target stays in force during the beginning, after a pass, below the guarantee, or until
    // the watch time is over. With periods of 1000 ms and a watch of 10 s, `periods` must reach
    // 10.
    if (m_beginningWatchMs > 0 || passed || speed < m_settings.minGuarantee ||
        uint64_t{info.periods} * period < uint64_t{m_settings.improveWatchSec} * 1000) {
      regulateTarget();
      goto end;
    }
    if (m_settings.etPlan == 2) {
      if (!settled) {
        regulateTarget();
        goto end;
      }
    } else if (m_settings.etPlan == 0) {
      // The current speed is pushed only at the end, so it is compared with earlier periods. Still
      // being above their minimum counts as improving; an empty window gives 0, so any speed above
      // zero does too.
      if (speed > info.minWindow.Min()) {
        regulateTarget();
        goto end;
      }
    } else {
      // Starts at 100 so that a window not yet full counts as unsettled under any lower limit.
      // Requiring a sum of at least `n` keeps the average from being zero.
      uint64_t volatility = 100;
      const uint64_t n = info.avgWindow.size();
      if (n == info.avgWidth && n > 0 && info.avgSum >= n) {
        const uint64_t avg = info.avgSum / n;
        uint64_t sum = 0;
        for (uint64_t s : info.avgWindow) {
          // Mean deviation from the average: 900, 1000, 1100, 1000, 1000 deviate by 100, 0, 100,
          // 0, 0 thousandths; 200 over 5 samples is 40, or 4 %.
          const int64_t d = static_cast<int64_t>(s * 1000 / avg) - 1000;
          sum += static_cast<uint64_t>(d < 0 ? -d : d);
        }
        volatility = sum / n / 10;
      }
      if (volatility > m_settings.avgVolatilityLimit) {
        regulateTarget();
        goto end;
      }
    }
    // Percentage of this period's bytes that came through strategies with a finite threshold above
    // the guarantee, such as 25 for 300 of 1200. Without any bytes it stays at 100.
    uint64_t share = 100;
    if (info.periodTotal != 0) {
      uint64_t bytes = 0;
      for (auto& entry : m_globals) {
        const uint64_t t = entry.second->m_maxGlobalThreshold;
        if (t > m_settings.minGuarantee && t < kUnlimitedThreshold)
          bytes += info.periodBytes[entry.first];
      }
      share = 100 * bytes / info.periodTotal;
    }
    bool explore = share <= m_settings.skipCtrlPercent;
    // A second way into Explore: a strategy with an unlimited threshold that moved data this
    // period and has at least 20 resources.
    if (!explore && m_settings.keepTargetPhubCheck) {
      uint64_t phubSpeed = 0;
      uint32_t phubCount = 0;
      CalcPhubResInfo(phubSpeed, phubCount);
      explore = phubSpeed != 0 && phubCount >= 20;
    }
    if (!explore) {
      regulateTarget();
      goto end;
    }
    info.stable = false;
    info.periods = 0;
    info.state = FlowRegulationInfo::kExplore;
    // The first step is taken in the same period, and it may already send the state back to
    // Improve.
    ExploreStep(speed);
    goto end;
  }
  if (info.state == FlowRegulationInfo::kExplore) {
    if (info.stable) {
      // Stable ends when its watch time is over or the speed leaves the band set by ExploreStep;
      // the full target then returns, so the speed can be measured without the lowered threshold.
      if (uint64_t{info.periods} * period >= uint64_t{m_settings.stableWatchSec} * 1000 ||
          speed > info.upper || speed < info.lower) {
        info.stable = false;
        info.periods = 0;
        info.state = FlowRegulationInfo::kImprove;
        regulateTarget();
      } else {
        ++m_stableCount;
        // The lowered thresholds from entering the stable phase stay in effect; only the slots are
        // set again.
        UpdateRSSlotOnly();
      }
    } else {
      ExploreStep(speed);
    }
  }

end:
  // Each path comes through here, even with nothing regulated. The push must follow the decision
  // above, or the speed would be compared with itself.
  if (m_settings.etPlan == 0) info.minWindow.PushWatchSpeed(speed, now);
  ++info.periods;
  // The byte counts cover one period and are emptied only after the share and CalcPhubResInfo have
  // used them.
  info.periodBytes.clear();
  info.periodTotal = 0;
  CountDownBeginning();
  if (info.state == FlowRegulationInfo::kImprove && !passed) ++m_improveCount;
  return HandleOtherPeriod(speed);
}

int FlowRegulationGroup::PeriodScheduleJuggle() {
  const uint64_t speed = MeasureSpeed();
  const bool passed = PreparePeriod(speed);
  FlowRegulationInfo& info = m_info;
  const uint64_t period = m_settings.schedulePeriodMs;
  bool regulate = false;
  if (info.state == FlowRegulationInfo::kNotStart) {
    if (m_globals.empty() || m_regulated.empty()) {
      m_slots.clear();
    } else {
      info.periods = 0;
      info.state = FlowRegulationInfo::kImprove;
      regulate = true;
    }
  } else if (info.state == FlowRegulationInfo::kImprove) {
    regulate = true;
  }
  if (regulate) {
    uint64_t x = info.target;
    // Lowering is allowed only while the full target is in force, so low and full alternate: with
    // target 1000, speed 800 and margin 100, one period gets 750 and the next 1000 again.
    if (info.regulating >= info.target && !passed && m_beginningWatchMs <= 0 &&
        uint64_t{info.periods} * period >= uint64_t{m_settings.improveWatchSec} * 1000 &&
        speed < info.target) {
      const uint64_t diff = ExploreDiff(speed);
      uint64_t low = speed > diff ? speed - diff / 2 : 0;
      low = std::max(low, m_settings.minGuarantee);
      if (speed > low) {
        ++m_improveCount;
        x = low;
      }
    }
    UpdateUnderRegulation(x);
  }
  ++info.periods;
  CountDownBeginning();
  return HandleOtherPeriod(speed);
}

int64_t FlowRegulationGroup::ComputeUserLimit() const {
  SpeedManager* manager = SingletonEx<SpeedManager>::GetInstance();
  const int64_t local = manager != nullptr ? manager->GetLocalSpeedLimit() : -1;
  if (local == -1) return -1;
  // The margin is taken off in signed arithmetic, so a limit smaller than the margin ends at the
  // guarantee instead of wrapping.
  return std::max<int64_t>(local - static_cast<int64_t>(kUserLimitMargin),
                           static_cast<int64_t>(m_settings.minGuarantee));
}

bool FlowRegulationGroup::UpdateUserSpeedLimit(uint64_t& threshold) {
  const int64_t limit = ComputeUserLimit();
  const bool changed = limit != m_userLimit;
  if (changed) {
    m_userLimit = limit;
    m_noHungry.m_limit = limit;
  }
  // Without a limit the caller's value is left untouched; the result tells only whether the limit
  // differs from the last one seen.
  if (limit >= 0) threshold = static_cast<uint64_t>(limit);
  return changed;
}

bool FlowRegulationGroup::UpdateTargetThreshold() {
  m_info.pendingLevel = 0;
  // Rebuilt from scratch on each call; the list borrows its pointers from `m_globals`, which owns
  // the strategies.
  m_regulated.clear();
  uint64_t candidate = 0;
  if (m_globals.empty()) {
    m_priorityOffset = -30;
    m_noHungry.ClearFlag();
  } else {
    int64_t best = -300;
    uint64_t bestKey = 0;
    bool sawMode1 = false;
    for (auto& entry : m_globals) {
      GlobalLevelResStrategy* g = entry.second.get();
      if (g->m_mains.empty()) continue;
      const uint64_t t = g->m_maxGlobalThreshold;
      if (g->m_strategyMode == 1) {
        m_noHungry.UpdateStrategy(g);
        sawMode1 = true;
        continue;
      }
      if (g->m_strategyMode == 0 && t > m_settings.minGuarantee && t < kUnlimitedThreshold) {
        // Priority counts tenfold, less a deduction of at most 100 that grows with the threshold:
        // priority 5 and threshold 1048570 give 50 - 10 = 40, thus an offset of 4.
        const int64_t score = int64_t{g->m_peerPriority} * 10 -
                              static_cast<int64_t>(std::min<uint64_t>(t / 104857, 100));
        best = std::max(best, score);
        // The target comes from the largest threshold or from the one updated last, depending on
        // the setting. On a tie the first one found stays.
        const uint64_t key = m_settings.useMaxThreshold ? t : g->m_lastThresholdUpdateMs;
        if (key > bestKey) {
          bestKey = key;
          candidate = t;
        }
        m_regulated.push_back(g);
        continue;
      }
      // Strategies that are not regulated run at their own threshold.
      g->SetThresholdEffect(t);
      SetSlot(entry.first, 0, 0);
    }
    m_priorityOffset = static_cast<int32_t>(best / 10);
    if (!sawMode1) m_noHungry.ClearFlag();
  }
  const int64_t limit = ComputeUserLimit();
  if (limit != m_userLimit) {
    m_userLimit = limit;
    m_noHungry.m_limit = limit;
  }
  // The user's limit can only lower the target: 500 against a candidate of 800 gives 500.
  const uint64_t target = m_userLimit >= 0 && static_cast<uint64_t>(m_userLimit) < candidate
                              ? static_cast<uint64_t>(m_userLimit)
                              : candidate;
  if (target == m_info.target) return false;
  m_info.target = target;
  return true;
}

void FlowRegulationGroup::SetRegulatedSlots() {
  const bool closing = m_info.state == FlowRegulationInfo::kExplore;
  for (GlobalLevelResStrategy* g : m_regulated) {
    if (closing) {
      SetSlot(g->m_strategyFlag, 12, 3);
    } else {
      SetSlot(g->m_strategyFlag, 2, static_cast<int32_t>(m_settings.accOpenOnce));
    }
  }
}

void FlowRegulationGroup::UpdateUnderRegulation(uint64_t threshold) {
  // Keeps the value before the priority adjustment, as later steps compare it with the target. For
  // 100000, offset 4 and peer priority 6, the strategy itself gets 100000 - 1024 = 98976.
  m_info.regulating = threshold;
  for (GlobalLevelResStrategy* g : m_regulated) {
    // Signed, and never below the guarantee: a priority adjustment larger
    // than the threshold must not wrap into an unlimited effect.
    const int64_t adjusted = static_cast<int64_t>(threshold) +
                             (int64_t{m_priorityOffset} - int64_t{g->m_peerPriority}) * 512;
    const uint64_t floor = m_settings.minGuarantee;
    g->SetThresholdEffect(adjusted < 0 || static_cast<uint64_t>(adjusted) < floor
                              ? floor
                              : static_cast<uint64_t>(adjusted));
  }
  SetRegulatedSlots();
}

void FlowRegulationGroup::UpdateRSSlotOnly() { SetRegulatedSlots(); }

void FlowRegulationGroup::CalcPhubResInfo(uint64_t& speed, uint32_t& resCount) {
  speed = 0;
  resCount = 0;
  // At least 1, so a period configured as zero cannot cause a division by zero.
  const uint64_t period = std::max<uint32_t>(m_settings.schedulePeriodMs, 1);
  for (auto& entry : m_globals) {
    if (entry.second->m_maxGlobalThreshold < kUnlimitedThreshold) continue;
    resCount = entry.second->GetPhubResCount();
    // Scales the period's bytes to a second: 3000 bytes in 2000 ms are 1500.
    speed = m_info.periodBytes[entry.first] * 1000 / period;
  }
}

int FlowRegulationGroup::HandleOtherPeriod(uint64_t speed) {
  uint64_t limit = 0;
  if (m_info.target != 0) {
    // A target of zero leaves the limit at zero, which DoPeriodSchedule takes as none. The
    // comparison keeps the subtraction from wrapping when the regulated value is smaller than the
    // margin.
    limit = m_info.regulating < kUserLimitMargin
                ? m_info.target
                : std::min(m_info.target, m_info.regulating - kUserLimitMargin);
  }
  if (m_noHungry.m_strategy == nullptr) return 0;
  const int r = m_noHungry.DoPeriodSchedule(speed, limit);
  const uint32_t flag = m_noHungry.m_flag;
  // The verdict is still worked out and returned, but the slot no longer follows it.
  if (m_directOpen) {
    SetSlot(flag, 0, 0);
    return r;
  }
  switch (r) {
    case -2:
      SetSlot(flag, 12, 2);
      break;
    case -1:
      SetSlot(flag, 12, 0);
      break;
    case 1:
      SetSlot(flag, 2, 0);
      break;
    case 2:
      SetSlot(flag, 2, static_cast<int32_t>(m_settings.nohuOpenCntOnce));
      break;
    default:
      SetSlot(flag, 10, 0);
      break;
  }
  return r;
}
