/*
 * Works out how much speed the ZorezARIR pipes should gain or lose, and which pipes to close or
 * how many to open for it. MakeZorezARIRRegulationCtx gathers the measurements, and
 * ComputeZorezARIRPass runs the economy, sprint and fluctuation calculations on them and takes the
 * largest answer. The cutting, quota and opening functions take plain numbers, so the caller
 * carries the result from one to the next. No state is kept between calls. Slots must be sorted
 * before a cut, which closes from the back.
 */
#include "Corvekit/framework/zorezarir_regulation.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>

namespace corvekit {

namespace {
constexpr const char* kTag = "[RegulateZorezARIRUsage]";

void logLine(std::vector<std::string>* log, const char* fmt, ...)
    __attribute__((format(printf, 2, 3)));
void logLine(std::vector<std::string>* log, const char* fmt, ...) {
  if (!log) return;
  char buf[512];
  va_list args;
  va_start(args, fmt);
  // Text beyond 511 characters is cut off, and the buffer still ends with a zero for the append
  // below.
  vsnprintf(buf, sizeof(buf), fmt, args);
  va_end(args);
  log->push_back(std::string(kTag) + buf);
}

// Both overloads truncate toward zero, so -1500 is shown as -1. They serve the log text only;
// decisions use the full values.
int64_t kb(int64_t bytes) { return bytes / 1024; }
int64_t kb(double bytes) { return (int64_t)(bytes / 1024); }
// Clamps instead of wrapping, so UINT64_MAX becomes INT64_MAX and still counts as large rather
// than as -1.
int64_t signedOf(uint64_t v) { return v > (uint64_t)INT64_MAX ? INT64_MAX : (int64_t)v; }
// A measured speed above the configured maximum becomes the capacity, so capacity minus speed is
// never negative: a maximum of 500 and a speed of 700 give 700, with no room left.
int64_t capacity(const ZorezARIRRegulationCtx& c) {
  return signedOf(std::max(c.ZorezARIRMaxCapacitySpeed, c.ZorezARIRSpeed));
}
// With a maximum of 30, a duration of 50 and an engaged time of 40, 10 is used up and 20 is left.
int64_t leftSprintTime(const ZorezARIRConfig& cfg, const ZorezARIRRegulationCtx& c) {
  int64_t left =
      (int64_t)cfg.ZorezARIRMaxSprintTime - ((int64_t)c.MainTaskDuration - c.ZorezARIREngagedTime);
  return left < 0 ? 0 : left;
}
// Must agree with leftSprintTime being above zero, because the global sprint calculation divides
// by that time once this is true.
bool insideSprintWindow(const ZorezARIRConfig& cfg, const ZorezARIRRegulationCtx& c) {
  return (int64_t)c.MainTaskDuration - c.ZorezARIREngagedTime < (int64_t)cfg.ZorezARIRMaxSprintTime;
}
}  // namespace

// Adds one increment as soon as the speed passes the base speed and another at each full step.
// With a base speed of 1000, a step of 500 and an increment of 2, a speed of 1000 adds 0, 1001
// adds 2 and 1500 adds 4, up to the maximum.
uint32_t ZorezARIRTailZeroSpeedTime(const ZorezARIRConfig& cfg, uint64_t speed, bool hasPipes) {
  const uint32_t base = hasPipes ? cfg.ZorezARIRTaskTailZeroSpeedUpperBaseTime
                                 : cfg.ZorezARIRTaskTailZeroSpeedLowerBaseTime;
  uint64_t inc = 0;
  if (speed > cfg.ZorezARIRTaskZeroSpeedTimeBaseSpeed) {
    const uint64_t step = cfg.ZorezARIRTaskZeroSpeedTimeStepSpeed;
    // A step of 0 lengthens the tail to its ceiling at once.
    inc = step == 0
              ? cfg.ZorezARIRTaskZeroSpeedMaxIncTime
              : std::min<uint64_t>(cfg.ZorezARIRTaskZeroSpeedMaxIncTime,
                                   ((speed - cfg.ZorezARIRTaskZeroSpeedTimeBaseSpeed) / step + 1) *
                                       cfg.ZorezARIRTaskTailZeroSpeedIncTime);
  }
  return (uint32_t)std::min<uint64_t>((uint64_t)base + inc, UINT32_MAX);
}

ZorezARIRRegulationCtx MakeZorezARIRRegulationCtx(const ZorezARIRConfig& cfg,
                                                  const ZorezARIRMainTaskInfo& info,
                                                  uint64_t targetVIPSpeed,
                                                  uint64_t targetGlobalSpeed, uint64_t pipeSpeedSum,
                                                  uint32_t pipeCount) {
  ZorezARIRRegulationCtx c;
  c.MainTaskDuration = info.MainTaskDuration;
  c.TargetVIPSpeed = targetVIPSpeed;
  c.TargetGlobalSpeed = targetGlobalSpeed;
  // With 0 here, leftSprintTime counts the task's whole duration as sprint time used, unless the
  // caller sets another value before the pass.
  c.ZorezARIREngagedTime = 0;
  c.GlobalSpeed = info.GlobalSpeed;
  c.MainTaskSpeed = info.MainTaskSpeed;
  c.MainTaskVIPSpeed = info.MainTaskVIPSpeed;
  // Guards the unsigned subtraction: a VIP speed of 120 against a total of 100 gives 0, not a huge
  // number.
  c.MainTaskNonVIPSpeed =
      info.MainTaskSpeed > info.MainTaskVIPSpeed ? info.MainTaskSpeed - info.MainTaskVIPSpeed : 0;
  // The cap keeps this share within the VIP speed it is later subtracted from.
  c.ZorezARIRSpeed = std::min(pipeSpeedSum, info.MainTaskVIPSpeed);
  c.GlobalReceivedBytes = info.GlobalReceivedBytes;
  c.MainTaskReceivedVIPSize = info.MainTaskReceivedVIPSize;
  c.MainTaskUncompleteSize = info.MainTaskUncompleteSize;
  c.ZorezARIRMaxCapacitySpeed = targetVIPSpeed + cfg.ZorezARIRExtraSpeedCapability;
  c.MainTaskTailZeroSpeedTime = ZorezARIRTailZeroSpeedTime(cfg, info.MainTaskSpeed, pipeCount > 0);
  return c;
}

// Finds the task speed P at which the debt to the global target is cleared just as the task ends.
// The rest takes U / P, in which the other tasks bring O and the target asks for T, so U + O * U /
// P = owing + T * U / P. With U 1000, T 100, O 20 and owing 200, P is 1000 * 80 / 800 = 100.
ZorezARIRCompensation CalculateGlobalZorezARIRCompensationSpeed(const ZorezARIRRegulationCtx& c,
                                                                std::vector<std::string>* log) {
  const double T = (double)c.TargetGlobalSpeed;
  const int64_t d = (int64_t)c.MainTaskDuration + c.MainTaskTailZeroSpeedTime;
  const int64_t C = capacity(c);
  const int64_t zs = signedOf(c.ZorezARIRSpeed);
  const double U = (double)c.MainTaskUncompleteSize;
  const int64_t O = (int64_t)c.GlobalSpeed - (int64_t)c.MainTaskSpeed;
  const int64_t owing = (int64_t)c.TargetGlobalSpeed * d - (int64_t)c.GlobalReceivedBytes;
  logLine(log, "globalOwingBytes:%" PRId64 " otherTasksSpeed:%" PRId64 "KB", owing, kb(O));
  ZorezARIRCompensation out;
  // Even if the rest arrived at once, the average would not rise above the target, so the answer
  // is all the room up to capacity.
  if ((double)owing >= U) {
    out.state = ZorezARIRImpossible;
    out.speed = C - zs;
    logLine(log, "Impossible but try best. moreZorezARIRSpeed:%" PRId64, kb(out.speed));
    return out;
  }
  // owing < U here, so the denominator is positive.
  const double P = U * (T - (double)O) / (U - (double)owing);
  const double Q = (double)zs + (P - (double)c.MainTaskSpeed);
  const char* how;
  if (Q >= (double)C) {
    out.state = ZorezARIRHopeless;
    out.speed = C - zs;
    how = "Hopeless but try best.";
  } else {
    out.state = ZorezARIRNormal;
    // Negative when the task is faster than needed: P 100 against a speed of 130 gives -30.
    out.speed = (int64_t)(P - (double)c.MainTaskSpeed);
    how = "Normal";
  }
  logLine(log,
          "%s moreZorezARIRSpeed:%" PRId64 "KB prospectiveTaskSpeed:%" PRId64
          "KB prospectiveZorezARIRSpeed:%" PRId64 "KB zorezARIRMaxCapacity:%" PRId64 "KB",
          how, kb(out.speed), kb(P), kb(Q), kb(C));
  return out;
}

// Spreads the bytes owed by the end of the sprint window over the time left in it. With a target
// of 100, duration 10, 20 left, no tail and 800 received, 2200 are owed, or 110 per unit of time;
// other tasks at 20 and this one at 70 leave 20 to add. Owing nothing gives up all ZorezARIR
// speed.
int64_t CalculateGlobalZorezARIRSprintCompensationSpeed(const ZorezARIRConfig& cfg,
                                                        const ZorezARIRRegulationCtx& c,
                                                        std::vector<std::string>* log) {
  const int64_t T = signedOf(c.TargetGlobalSpeed);
  const int64_t zs = signedOf(c.ZorezARIRSpeed);
  const int64_t O = (int64_t)c.GlobalSpeed - (int64_t)c.MainTaskSpeed;
  const int64_t left = leftSprintTime(cfg, c);
  const int64_t total = (int64_t)c.MainTaskDuration + left + c.MainTaskTailZeroSpeedTime;
  const int64_t owing = T * total - (int64_t)c.GlobalReceivedBytes;
  // The gain is the larger of the two settings: a target of 100 with ratio 0.5 and gain 20 gives
  // 150.
  const int64_t M = T + std::max((int64_t)((double)T * cfg.ZorezARIRMaxSprintGainSpeedRatio),
                                 signedOf(cfg.ZorezARIRMaxSprintGainSpeed));
  logLine(log,
          "globalOwingBytes:%" PRId64 " otherTasksSpeed:%" PRId64
          "KB maxSprintProspectiveSpeed:%" PRId64 "KB leftSprintTime:%" PRId64
          " targetTotalTime:%" PRId64,
          owing, kb(O), kb(M), left, total);
  if (owing < 1) {
    logLine(log, "globalOwingBytes <= 0, no need to sprint. moreZorezARIRSpeed:%" PRId64 "KB.",
            kb(-zs));
    return -zs;
  }
  if (insideSprintWindow(cfg, c)) {
    // Inside the window the sprint time left is at least 1.
    const double L = (double)owing / (double)left - (double)O - (double)c.MainTaskSpeed;
    const double prospective = (double)zs + L;
    int64_t answer;
    const char* how;
    if (prospective >= (double)M) {
      answer = M - zs;
      how = "Sprint over control, try best.";
    } else {
      answer = (int64_t)L;
      how = "Spring in control.";
    }
    logLine(log,
            "%s moreZorezARIRSpeed:%" PRId64 "KB. prospectiveZorezARIRSpeed:%" PRId64
            "KB. maxSprintProspectiveSpeed:%" PRId64 "KB.",
            how, kb(answer), kb(prospective), kb(M));
    return answer;
  }
  logLine(log, "leftSprintTime == 0, Try best. moreZorezARIRSpeed:%" PRId64 "KB.", kb(M - zs));
  return M - zs;
}

// Looks only at the present global speed, not at bytes owed. With a target of 1000 and a ratio of
// 0.5 the lower bound is 500, so a speed of 450 asks for 50 more and 600 for 100 less.
int64_t CalculateGlobalZorezARIRFluctuationCompensationSpeed(const ZorezARIRConfig& cfg,
                                                             const ZorezARIRRegulationCtx& c,
                                                             std::vector<std::string>* log) {
  const double B = (double)c.TargetGlobalSpeed * cfg.ZorezARIRGlobalSpeedLowerBoundRatio;
  const double D = B - (double)c.GlobalSpeed;
  const int64_t C = capacity(c);
  const int64_t zs = signedOf(c.ZorezARIRSpeed);
  const double prospective = (double)zs + D;
  int64_t answer;
  const char* how;
  if (prospective >= (double)C) {
    answer = C - zs;
    how = "Fluctuation over control.";
  } else {
    answer = (int64_t)D;
    how = "Fluctuation in control.";
  }
  logLine(log,
          "%s moreZorezARIRSpeed:%" PRId64 "KB globalSpeedLowerBound:%" PRId64
          "KB prospectiveZorezARIRSpeed:%" PRId64 "KB zorezARIRMaxCapacity:%" PRId64 "KB",
          how, kb(answer), kb(B), kb(prospective), kb(C));
  return answer;
}

// The same idea for this task's VIP bytes alone, where the non-VIP speed also uses up the
// remaining size. With 200 due, 1000 left, a target of 80 and a non-VIP speed of 20, the VIP speed
// needed is (4000 + 80000) / 800 = 105. If VIP runs at 70, 50 of it ZorezARIR, X is 85 and the
// answer 35.
ZorezARIRCompensation CaculateZorezARIRCompensationSpeed(const ZorezARIRRegulationCtx& c) {
  const int64_t V = signedOf(c.TargetVIPSpeed);
  const int64_t C = capacity(c);
  const int64_t zs = signedOf(c.ZorezARIRSpeed);
  const double U = (double)c.MainTaskUncompleteSize;
  const int64_t due = V * ((int64_t)c.MainTaskDuration + c.MainTaskTailZeroSpeedTime) -
                      (int64_t)c.MainTaskReceivedVIPSize;
  if ((double)due >= U) return {ZorezARIRImpossible, C - zs};
  // due < U here, so the denominator is positive.
  const double X =
      ((double)due * (double)c.MainTaskNonVIPSpeed + U * (double)V) / (U - (double)due) -
      ((double)c.MainTaskVIPSpeed - (double)zs);
  if (X >= (double)C) return {ZorezARIRHopeless, C - zs};
  return {ZorezARIRNormal, (int64_t)(X - (double)zs)};
}

// Answers relative to the whole VIP speed, unlike the global sprint, which caps against the
// ZorezARIR speed. A target of 100, gain 50, 2400 due, 20 left and a VIP speed of 90 give min(150,
// 120) - 90 = 30.
int64_t CaculateZorezARIRSprintCompensationSpeed(const ZorezARIRConfig& cfg,
                                                 const ZorezARIRRegulationCtx& c) {
  const int64_t V = signedOf(c.TargetVIPSpeed);
  const int64_t vip = signedOf(c.MainTaskVIPSpeed);
  const int64_t left = leftSprintTime(cfg, c);
  const int64_t due = V * ((int64_t)c.MainTaskDuration + left + c.MainTaskTailZeroSpeedTime) -
                      (int64_t)c.MainTaskReceivedVIPSize;
  const int64_t G = std::max((int64_t)((double)V * cfg.ZorezARIRMaxSprintGainSpeedRatio),
                             signedOf(cfg.ZorezARIRMaxSprintGainSpeed));
  if (due <= 0) return -vip;
  if (!insideSprintWindow(cfg, c) || left == 0) return V + G - vip;
  return std::min(V + G, due / left) - vip;
}

ZorezARIRPassResult ComputeZorezARIRPass(const ZorezARIRConfig& cfg,
                                         const ZorezARIRRegulationCtx& c,
                                         ZorezARIRScheduleMode mode,
                                         std::vector<std::string>* log) {
  ZorezARIRCompensation ge = CalculateGlobalZorezARIRCompensationSpeed(c, log);
  int64_t gp = CalculateGlobalZorezARIRSprintCompensationSpeed(cfg, c, log);
  int64_t f = CalculateGlobalZorezARIRFluctuationCompensationSpeed(cfg, c, log);
  logLine(log,
          "fluctuationCompensationSpeed:%" PRId64 "KB/S globalSprintCompensationSpeed:%" PRId64
          "KB/S globalEconomyCompensationSpeed:%" PRId64 "KB/S globalEconomyCompensationState:%d",
          kb(f), kb(gp), kb(ge.speed), (int)ge.state);
  int64_t economy = ge.speed, sprint = gp;
  ZorezARIRCompensationState state = ge.state;
  if (mode == ZorezARIRScheduleSingle) {
    ZorezARIRCompensation se = CaculateZorezARIRCompensationSpeed(c);
    int64_t sp = CaculateZorezARIRSprintCompensationSpeed(cfg, c);
    logLine(log,
            "singleSprintMoreCompensationSpeed:%" PRId64
            "KB/S singleEconomyCompensationSpeed:%" PRId64 "KB/S singleEconomyCompensationState:%d",
            kb(sp), kb(se.speed), (int)se.state);
    economy = std::max(ge.speed, se.speed);
    sprint = std::max(gp, sp);
    // In single mode the state is the task's own, even when the global calculation supplied the
    // larger economy speed.
    state = se.state;
  }
  ZorezARIRPassResult out;
  // Each answer is the extra speed one goal asks for, so the largest covers them all; the result
  // is negative only when all of them are.
  out.moreCompensationSpeed = std::max({economy, sprint, f});
  out.state = state;
  logLine(log, "<<<< MoreCompensationSpeed:%" PRId64 "KB/S EconomyCompensationState:%d",
          kb(out.moreCompensationSpeed), (int)state);
  return out;
}

// Puts the fastest first, so that a cut from the back closes the slowest pipes. Equal speeds keep
// their order.
void SortZorezARIRSlots(ZorezARIRPipesInfo& info) {
  std::stable_sort(
      info.slots.begin(), info.slots.end(),
      [](const ZorezARIRPipeSlot& a, const ZorezARIRPipeSlot& b) { return a.speed > b.speed; });
}

// Keeps enough pipes for the expected speed at the minimum calibre and returns how many remain.
// With a calibre of 100, an expected 250 keeps 3, so two of five are closed; 0 or less closes all.
uint32_t CutoffZorezARIRPipe(const ZorezARIRConfig& cfg, ZorezARIRPipesInfo& info, int64_t expected,
                             const ZorezARIRCloser& close) {
  const uint64_t count = info.slots.size();
  uint64_t keep = 0;
  if (expected >= 1) {
    const uint64_t caliber = cfg.ZorezARIRChannelMinCaliberSpeed;
    // A calibre of 0 sizes nothing: every pipe is kept.
    keep = caliber == 0 ? count : (uint64_t)expected / caliber + 1;
  }
  if (keep >= count) return (uint32_t)count;
  while (info.slots.size() > keep) {
    const ZorezARIRPipeSlot slot = info.slots.back();
    close(slot);
    info.totalSpeed -= (int64_t)slot.speed;
    info.slots.pop_back();
  }
  return (uint32_t)keep;
}

// A quota of 500 changed by -450 with a minimum of 100 gives 100, not 50.
int64_t ZorezARIRTrimmedQuota(const ZorezARIRConfig& cfg, int64_t moreCompensation, int64_t quota) {
  return std::max(moreCompensation + quota, signedOf(cfg.ZorezARIRSpeedLimiterMinQuota));
}

// Opens pipes when there are none, when each would have to carry the maximum calibre, or when the
// present speed S falls short of the quota by more than the allowed deviation. With n 2, S 300, m
// 200 and a maximum calibre of 250, 500 / 2 reaches it; a reference of 100 then asks for 3 pipes,
// and a ceiling of 4 allows 2.
ZorezARIROpening PlanZorezARIROpening(const ZorezARIRConfig& cfg, uint32_t n, int64_t S, int64_t m,
                                      int64_t quota) {
  ZorezARIROpening out;
  const double ratio = cfg.ZorezARIRSpeedLimiterMaxDeviationRatio;
  const int64_t floor = signedOf(cfg.ZorezARIRSpeedLimiterDeviationMinValue);
  out.expected = S + m;
  const int64_t dev = std::max((int64_t)((double)out.expected * ratio), floor);
  out.newQuota = n > 0 ? std::min(out.expected + dev, m + quota) : out.expected + dev;
  const uint32_t ceiling = cfg.ZorezARIRMaxConnectionCount;
  // The new quota still applies at the ceiling; returning here also keeps ceiling - n below from
  // wrapping.
  if (n >= ceiling) return out;
  if (n == 0)
    out.open = true;
  else if ((uint64_t)std::max<int64_t>(out.expected / n, 0) >= cfg.ZorezARIRChannelMaxCaliberSpeed)
    out.open = true;
  else if (S + std::max((int64_t)((double)quota * ratio), floor) < quota)
    out.open = true;
  if (!out.open) return out;
  const uint64_t reference = cfg.ZorezARIRChannelReferenceSpeed;
  const uint64_t room = ceiling - n;
  // A reference speed of 0 sizes nothing: every pipe the ceiling leaves room for.
  const uint64_t desire = reference == 0 ? room : (uint64_t)std::max<int64_t>(m, 0) / reference + 1;
  // A negative m counts as 0 and still asks for one pipe.
  out.desired = (uint32_t)std::min(room, desire);
  return out;
}

}  // namespace corvekit
