// The HTTP proxy that QJSetHttpProxy gives an HLS or fuzzy task, applied to
// the task's HTTP pipes: every playlist and file fetch the task starts from
// then on connects to the proxy and asks it for a tunnel (CONNECT) to the
// origin.
//
// The address may carry the proxy's own login before an "@"
// ("user:password@host"); it answers the proxy's Basic authentication and
// never reaches a log line or a statistic, which name the host alone.
#pragma once

#include <cstdint>
#include <string>

class Task;

namespace corvekit {

struct ProxyAddress {
  std::string host, user, password;
};

// Splits at the last "@" and the user information at its first ":".
ProxyAddress SplitProxyAddress(const std::string& address);

// The host of an address, without any login: for log lines and statistics.
std::string ProxyHostForLog(const char* address, uint32_t length);

// Hands the proxy to an HLS task (type 16) or a fuzzy task (type 18) and its
// HLS and P2SP parts (whose origin resources made afterwards take it);
// false for any other task.
bool ApplyHttpProxy(Task* task, const std::string& address, uint16_t port);

}  // namespace corvekit
