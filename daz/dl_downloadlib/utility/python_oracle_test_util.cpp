#include "utility/python_oracle_test_util.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

std::optional<std::string> RunPythonOracle(const std::string& script) {
  // The system interpreter when there is one: version-manager shims found
  // first on PATH can take most of a second to start.
  const char* python = ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  // A quoted here-document keeps the script away from the shell's expansions.
  std::string command =
      std::string(python) + " - <<'PYTHON_ORACLE_EOF'\n" + script + "\nPYTHON_ORACLE_EOF\n";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0) out.append(chunk, n);
  int status = ::pclose(pipe);
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

std::vector<std::string> SplitOracleLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string PythonBytesLiteral(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out = "b'";
  for (unsigned char c : bytes) {
    out += "\\x";
    out += kDigits[c >> 4];
    out += kDigits[c & 0x0F];
  }
  out += "'";
  return out;
}
