// What a failed attempt on a task's origin means for the task: the code the
// task ends with when the origin was its last source, and the few words
// that name the cause in the task's last log line.
//
// The task ends with the attempt's own code wherever that code names a
// cause (refused, no such host, time-outs, redirects, HTTP statuses, an
// over-long header, a certificate), so that a caller can tell one cause from
// another; "gone" (410) becomes the task's "file does not exist".
#pragma once

#include <cstdint>
#include <string>

// The task's error code for an origin that failed for good with `code`.
int TaskCodeForOriginFailure(int code);

// A short English text naming the cause of `code` (a pipe failure or a task
// result), e.g. "connection refused", "server answered 503".
std::string FailureCauseText(int code);

// Whether a failed attempt that brought `pipeBytes` and did not complete its
// request counts against the origin's retry budget: an attempt that brought
// next to nothing (a stall, an error status, a short body) does, one that
// delivered a real share of the file does not.
bool IsFruitlessAttempt(uint64_t pipeBytes);

// The origin's retry budget: the setting "origin_max_reopen_count" of
// domain "origin" when it is set (not -1), else 20, the browser mode's
// default: so many failed attempts may be followed by another one; the one
// after them ends the task.
uint32_t OriginRetryBudget();
