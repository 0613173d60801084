// The task store's JSON reader: the create_param and sub_task_info texts of
// its rows are read with cJSON, behind the engine's nesting guard.
//
// A store (or an extra store, or a repaired one) is a file that may have been
// damaged or written by someone else: a row that nests deeper than the
// engine's JSON limit, or that is longer than kDazMaxStoredJson, reads as a
// text that does not parse, never as a crash or an unbounded allocation.
#pragma once

#include <cjson/cJSON.h>

#include <cstddef>

// Longest create_param or sub_task_info text a row may hold; a row holds one
// task's texts, a few kilobytes.
constexpr size_t kDazMaxStoredJson = 4u << 20;
// Most sub-task records one row may hold. Every task the engine makes has
// one; each costs a record of several kilobytes once loaded.
constexpr int kDazMaxSubTaskRecords = 1024;

// The parsed tree (free with cJSON_Delete), or null for a null, oversized,
// too deeply nested or broken text.
cJSON* daz_parseStoredJson(const char* text);
