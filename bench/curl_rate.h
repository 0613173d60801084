// The outside baseline of the transfer benchmarks: bytes per second of
// `curl -s -o <out>` fetching a URL (to /dev/null unless a file is named,
// for the benches whose own side keeps nothing either).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// 0 when curl fails or fetches fewer than `min_bytes`.
inline double CurlRate(const std::string& url, uint64_t min_bytes, const std::string& out = "/dev/null") {
  const std::string cmd = "curl -s -o " + out + " -w '%{size_download} %{time_total}' " + url;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return 0;
  double size = 0, secs = 0;
  int n = fscanf(p, "%lf %lf", &size, &secs);
  pclose(p);
  return (n == 2 && secs > 0 && size >= static_cast<double>(min_bytes)) ? size / secs : 0;
}
