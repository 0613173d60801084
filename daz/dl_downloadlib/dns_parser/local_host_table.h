// The local host table's text: a JSON array of
// {"domain": name, "hosts": ["1.2.3.4", "[2001:db8::1]", ...]} that the host
// application hands the engine to override name resolution.
//
// Parsing is apart from storing so that any text can be tried without the
// resolution layer running. Malformed elements are skipped: an element that
// is not an object, has no non-empty "domain" text or no "hosts" array; in
// "hosts" only texts that are address literals count (names are not
// resolved), at most kDnsCacheMaxAddrs of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "utility/pal_socket.h"

// Longest table text accepted: a table is a handful of overrides, and
// parsing and storing megabytes would hold the engine thread for seconds.
constexpr uint32_t kLocalHostTableMaxLength = 256 * 1024;

struct LocalHostEntry {
  std::string domain;
  std::vector<PAL_IPADDR> addrs;  // one or more, in the table's order
};

// Parses exactly `length` bytes at `json` (no NUL needed; comments allowed).
// False, `out` untouched, for a null text, a text longer than
// kLocalHostTableMaxLength, one that is not JSON or nested too deep, or a top
// level that is not an array. Otherwise `out` holds one entry per usable
// element, in order (a domain may repeat).
bool ParseLocalHostTable(const char* json, uint32_t length, std::vector<LocalHostEntry>& out);
