#include "download_dispatcher/origin_failure.h"

#include <uv.h>

#include <cstdio>

#include "download_dispatcher/dispatch_setting.h"
#include "net_reactor/uv_ssl_socket.h"

namespace {
constexpr int kGone = 130410;
constexpr int kFileNotExist = 111149;
constexpr int kCertificateFailure = 119238;
constexpr int kHttpStatusBase = 130000;
// Below this an attempt brought nothing worth its connection: a few
// hundred kilobytes is what one healthy request delivers in a blink.
constexpr uint64_t kFruitfulBytes = 256 * 1024;
constexpr uint32_t kDefaultBudget = 20;
constexpr int kBrokenPipe = 111170;
constexpr int kRefused = 111171;
// Socket failures arrive as the event loop's negative system codes.
constexpr int kLowestSystemCode = -4096;

struct Cause {
  int code;
  const char* text;
};

const Cause kCauses[] = {
    {1, "compressed body does not inflate"},
    {111026, "out of memory"},
    {9113, "link scheme not supported"},
    {111136, "no source could be reached"},
    {111148, "no usable origin link"},
    {111149, "file does not exist"},
    {111170, "connection broken"},
    {111171, "connection refused"},
    {111175, "server closed the connection"},
    {111176, "no data for too long"},
    {111181, "too much data failed verification"},
    {111179, "a block failed verification too often"},
    {111187, "server closes the connection and cannot resume"},
    {119203, "host name not found"},
    {119204, "host name lookup timed out"},
    {119206, "connect failed"},
    {119207, "connect timed out"},
    {119208, "receive refused"},
    {119209, "receive timed out"},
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
    {119235, "send timed out"},
    {119238, "certificate not accepted"},
    {199200, "response header too long"},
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
