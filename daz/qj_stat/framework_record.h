// The framework library's record (seconds, its own field order) turned into
// the channel's own record (milliseconds). Only the kit built with
// QJ_STAT_FRAMEWORK_RECORD carries it.
#pragma once

#include <cstdint>

#include "qj_stat/qj_stat.h"

#ifdef QJ_STAT_FRAMEWORK_RECORD
namespace qjstat {

// Whole seconds as milliseconds, at most the largest 32-bit value.
uint32_t FrameworkSecondsToMs(uint32_t seconds);

// The texts are shared with `record`; the channel raises both report times
// to its least period (2 s) itself.
tagQJStatEngineParam EngineParamFromFrameworkRecord(const tagQJStatParam& record);

}  // namespace qjstat
#endif
