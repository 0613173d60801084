#include "download_dispatcher/origin_failure.h"

#include <uv.h>

#include <cstdio>

#include "download_dispatcher/dispatch_setting.h"
#include "net_reactor/uv_ssl_socket.h"
#include "utility/qj_errno.h"

namespace {
constexpr int kGone = 130410;
constexpr int kFileNotExist = 111149;
constexpr int kCertificateFailure = 119238;
constexpr int kHttpStatusBase = 130000;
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

const Cause kCauses[] = {
    {1, "compressed body does not inflate"},
    {QJ_ERR_NO_MEMORY, "out of memory"},
    {9113, "link scheme not supported"},
    {QJ_ERR_TASK_FAILURE_NO_DATA_PIPE, "no source could be reached"},
    {111148, "no usable origin link"},
    {111149, "file does not exist"},
    {QJ_ERR_NET_BROKEN_PIPE, "connection broken"},
    {QJ_ERR_NET_CONNECTION_REFUSED, "connection refused"},
    {QJ_ERR_NET_NORMAL_CLOSE, "server closed the connection"},
    {QJ_ERR_TASK_FAIL_LONG_TIME_NO_RECV_DATA, "no data for too long"},
    {111181, "too much data failed verification"},
    {111179, "a block failed verification too often"},
    {111187, "server closes the connection and cannot resume"},
    {QJ_ERR_DNS_LOCAL_TABLE_INVALID, "host name not found"},
    {QJ_ERR_DNS_PARSE_TIMEOUT, "host name lookup timed out"},
    {119206, "connect failed"},
    {QJ_ERR_CONNECT_TIMEOUT, "connect timed out"},
    {119208, "receive refused"},
    {QJ_ERR_RECV_TIMEOUT, "receive timed out"},
    {119211, "range not honoured"},
    {119214, "refused or not found"},
    {119216, "redirect not followed"},
    {119217, "too many redirects"},
    {119219, "request repeated"},
    {119220, "not modified answer"},
    {119221, "proxy authentication required"},
    {119222, "redirect to an unusable address"},
    {119223, "answer of another size"},
    {119233, "link cannot be requested"},
    {QJ_ERR_SEND_TIMEOUT, "send timed out"},
    {119238, "certificate not accepted"},
    {QJ_ERR_RESPONSE_HEADER_TO_BIG, "response header too long"},
};
}  // namespace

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
  if (code > kHttpStatusBase && code < kHttpStatusBase + 1000) {
    std::snprintf(text, sizeof(text), "server answered %d", code - kHttpStatusBase);
    return text;
  }
  if (UvSslSocket::IsUserSslX509VerifyCertErrors(code)) return "certificate not accepted";
  if (code < 0 && code > kLowestSystemCode) return uv_strerror(code);
  if (code < 0) return "secure connection failed";
  std::snprintf(text, sizeof(text), "failure %d", code);
  return text;
}

bool IsFruitlessAttempt(uint64_t pipeBytes) { return pipeBytes < kFruitfulBytes; }

uint32_t OriginRetryBudget() {
  const int32_t value = DispatchSetting().GetInt32("origin", "origin_max_reopen_count", -1);
  if (value < 0) return kDefaultBudget;
  return value == 0 ? 1 : static_cast<uint32_t>(value);
}
