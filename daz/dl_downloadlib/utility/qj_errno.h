// Engine result codes used across the engine, as named constants of the one
// list in qj_errno_map.h (which also gives each its log name).
#pragma once

#include <cstdint>

#include "utility/qj_errno_map.h"

typedef int32_t QJ_ERRNO_CODE;

enum : int32_t {
#define QJ_ERRNO_CONSTANT(name, code, text) name = code,
  QJ_ERRNO_MAP(QJ_ERRNO_CONSTANT)
#undef QJ_ERRNO_CONSTANT
};
