/*
 * Checks a text's length, then its nesting, before cJSON parses it, so both later passes are
 * bounded.
 */
#include "task/daz_store_json.h"

#include <string.h>

#include "utility/json_text.h"
#include "utility/slog.h"

namespace {
SLogId g_log("DAZ");
}  // namespace

cJSON* daz_parseStoredJson(const char* text) {
  if (!text) return nullptr;
  // Looking one byte past the limit tells exactly 4194304 bytes, still accepted, from anything
  // longer.
  const size_t length = strnlen(text, kDazMaxStoredJson + 1);
  if (length > kDazMaxStoredJson) {
    SLOG_ERROR(g_log, "stored JSON text longer than %zu bytes refused", kDazMaxStoredJson);
    return nullptr;
  }
  if (!JsonNestingWithin(text, length)) {
    SLOG_ERROR(g_log, "stored JSON text nested too deeply refused");
    return nullptr;
  }
  return cJSON_ParseWithLength(text, length);
}
