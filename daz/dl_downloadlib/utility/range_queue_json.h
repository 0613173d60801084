// The JSON form of a range set, as the per-task configuration files store it
// (the JSON helper's GetRangeQueue/PutRangeQueue read and write through these).
//
// Under a key of the enclosing object: an array with one element per member,
// in member order, each element [pos, len] with two unsigned 64-bit integers.
// An open-ended member is written with its stored length, e.g.
// "ranges": [[0, 1048576], [2097152, 524288]].
//
// The text may come from a file that another program or a damaged disk wrote,
// so reading checks every type before it converts and never throws.
#pragma once

#include <json/value.h>

#include "utility/range_queue.h"

// Clears `out`, then adds every element of object[key] whose first two
// entries are unsigned 64-bit integers (input order, overlaps and touching
// elements are fine; other elements are skipped). False, with `out` empty, when
// `object` is not an object or object[key] is not an array; true otherwise,
// also for an empty array.
bool range_queue_from_json(const Json::Value& object, const char* key, RangeQueue& out);

// Appends the members of `q` as [pos, len] pairs to the array object[key],
// creating it when missing (an existing array is extended, not replaced).
// An empty set writes nothing and gives false. Also false, with nothing
// changed, when `object` is neither null nor an object or when object[key]
// holds something other than an array.
bool range_queue_to_json(Json::Value& object, const char* key, const RangeQueue& q);
