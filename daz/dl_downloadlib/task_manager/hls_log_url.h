// URLs of HLS tasks as they may appear in log lines: scheme, host, port and
// path only, never the user information or the query (playlist URLs often
// carry access tokens in their query).
#pragma once

#include <string>

// "<invalid url>" for a text that is not an absolute URL.
std::string HlsUrlForLog(const std::string& url);
