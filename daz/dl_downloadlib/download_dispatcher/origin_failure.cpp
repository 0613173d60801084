/*
 * Judges a failed attempt on an origin: which code the task should carry, how to word the cause,
 * whether the attempt counts as fruitless and how many of those are allowed. The functions keep no
 * state; counting the attempts and comparing them with the budget is left to the caller. Codes
 * reach them as project codes, as HTTP statuses added to a base, and as negative codes from libuv
 * or the secure layer.
 */
#include "download_dispatcher/origin_failure.h"

#include <uv.h>

#include <cstdio>

#include "download_dispatcher/dispatch_setting.h"
#include "net_reactor/uv_ssl_socket.h"
#include "utility/qj_errno.h"

namespace {
constexpr int kGone = QJ_ERR_HTTP_GONE;
constexpr int kFileNotExist = QJ_ERR_FILE_NOT_EXIST;
constexpr int kCertificateFailure = QJ_ERR_CERTIFICATE_FAILURE;
constexpr int kHttpStatusBase = QJ_ERR_HTTP_STATUS_BASE;
// Below this an attempt brought nothing worth its connection: a few
// hundred kilobytes is what one healthy request delivers in a blink.
constexpr uint64_t kFruitfulBytes = 256 * 1024;
constexpr uint32_t kDefaultBudget = 20;
constexpr int kBrokenPipe = QJ_ERR_NET_BROKEN_PIPE;
constexpr int kRefused = QJ_ERR_NET_CONNECTION_REFUSED;
// Socket failures arrive as the event loop's negative system codes.
constexpr int kLowestSystemCode = -4096;

struct Cause {
  int code;
  const char* text;
};

// Searched before the range checks in FailureCauseText, so an entry here wins over the general
// wording of its range.
const Cause kCauses[] = {
    {1, "compressed body does not inflate"},
    {QJ_ERR_NO_MEMORY, "out of memory"},
    {9113, "link scheme not supported"},
    {QJ_ERR_TASK_FAILURE_NO_DATA_PIPE, "no source could be reached"},
    {QJ_ERR_NO_ORIGIN_LINK, "no usable origin link"},
    {QJ_ERR_FILE_NOT_EXIST, "file does not exist"},
    {QJ_ERR_NET_BROKEN_PIPE, "connection broken"},
    {QJ_ERR_NET_CONNECTION_REFUSED, "connection refused"},
    {QJ_ERR_NET_NORMAL_CLOSE, "server closed the connection"},
    {QJ_ERR_TASK_FAIL_LONG_TIME_NO_RECV_DATA, "no data for too long"},
    {QJ_ERR_TOO_MANY_ERROR_BYTES, "too much data failed verification"},
    {QJ_ERR_BLOCK_ERROR_TIMES, "a block failed verification too often"},
    {QJ_ERR_ORIGIN_NOT_STABLE, "server closes the connection and cannot resume"},
    {QJ_ERR_DNS_LOCAL_TABLE_INVALID, "host name not found"},
    {QJ_ERR_DNS_PARSE_TIMEOUT, "host name lookup timed out"},
    {QJ_ERR_CONNECT_FAILED, "connect failed"},
    {QJ_ERR_CONNECT_TIMEOUT, "connect timed out"},
    {QJ_ERR_RECV_REFUSED, "receive refused"},
    {QJ_ERR_RECV_TIMEOUT, "receive timed out"},
    {QJ_ERR_RANGE_NOT_HONOURED, "range not honoured"},
    {QJ_ERR_NOT_FOUND, "refused or not found"},
    {QJ_ERR_REDIRECT_NOT_FOLLOWED, "redirect not followed"},
    {QJ_ERR_TOO_MANY_REDIRECTS, "too many redirects"},
    {QJ_ERR_REQUEST_AGAIN, "request repeated"},
    {QJ_ERR_NOT_MODIFIED, "not modified answer"},
    {QJ_ERR_PROXY_AUTH_REQUIRED, "proxy authentication required"},
    {QJ_ERR_REDIRECT_UNUSABLE, "redirect to an unusable address"},
    {QJ_ERR_ANSWER_CONTRADICTS, "answer of another size"},
    {QJ_ERR_ORIGIN_FILE_CHANGED, "file changed on the server"},
    {QJ_ERR_BAD_REQUEST_TARGET, "link cannot be requested"},
    {QJ_ERR_SEND_TIMEOUT, "send timed out"},
    {QJ_ERR_CERTIFICATE_FAILURE, "certificate not accepted"},
    {QJ_ERR_RESPONSE_HEADER_TO_BIG, "response header too long"},
};
}  // namespace

// Only codes with a counterpart at task level are replaced; any other code, a connect time-out for
// example, passes through unchanged.
int TaskCodeForOriginFailure(int code) {
  if (code == kGone) return kFileNotExist;
  if (code == UV_ECONNREFUSED) return kRefused;
  if (code == UV_ECONNRESET || code == UV_EPIPE || code == UV_ECONNABORTED) return kBrokenPipe;
  if (UvSslSocket::IsUserSslX509VerifyCertErrors(code)) return kCertificateFailure;
  return code;
}

std::string FailureCauseText(int code) {
  for (const Cause& c : kCauses) {
    if (c.code == code) return c.text;
  }
  char text[48];
  // Both bounds are exclusive: base + 503 reads "server answered 503", while the base itself and
  // base + 1000 fall through to the last line.
  if (code > kHttpStatusBase && code < kHttpStatusBase + 1000) {
    std::snprintf(text, sizeof(text), "server answered %d", code - kHttpStatusBase);
    return text;
  }
  // Asked before the sign tests, so a verification error gets this text whatever its sign.
  if (UvSslSocket::IsUserSslX509VerifyCertErrors(code)) return "certificate not accepted";
  // The lowest code handed to libuv is -4095; anything further down is worded as a failure of the
  // secure layer.
  if (code < 0 && code > kLowestSystemCode) return uv_strerror(code);
  if (code < 0) return "secure connection failed";
  std::snprintf(text, sizeof(text), "failure %d", code);
  return text;
}

// The bound itself is fruitful: 262143 bytes count as fruitless, 262144 do not.
bool IsFruitlessAttempt(uint64_t pipeBytes) { return pipeBytes < kFruitfulBytes; }

uint32_t OriginRetryBudget() {
  const int32_t value = DispatchSetting().GetInt32("origin", "origin_max_reopen_count", -1);
  // Any negative setting gives the default, not just -1. Zero is raised to 1, and since the caller
  // ends only when the count exceeds the budget, the first fruitless attempt is then still retried
  // and the second is not.
  if (value < 0) return kDefaultBudget;
  return value == 0 ? 1 : static_cast<uint32_t>(value);
}
