// Helpers the kit's tests share: running an outside tool as the oracle.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace qjstat_test {

// Runs a shell command and returns what it wrote on stdout.
inline std::string Run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// Runs a python3 script (handed over through the environment, so that it
// needs no quoting) with `input` on stdin; returns its output lines.
inline std::vector<std::string> Python(const std::string& script, const std::string& input) {
  setenv("QJSTAT_PY", script.c_str(), 1);
  const std::string out =
      Run("python3 -c \"$QJSTAT_PY\" <<'QJSTAT_EOF'\n" + input + "\nQJSTAT_EOF\n");
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    lines.push_back(out.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

}  // namespace qjstat_test
