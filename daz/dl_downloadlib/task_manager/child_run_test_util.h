// This test binary run again in a child role: one test of its own (picked by
// a gtest filter) with extra environment entries, killed with SIGKILL or left
// to end. The child tells the parent what it did, one line per fact, on
// descriptor kChildReportFd; its standard output goes to /dev/null.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace qje2e {

constexpr int kChildReportFd = 3;

// In the child: one report line (the newline is added).
void ChildReport(const std::string& line);

class ChildRun {
 public:
  ChildRun(const std::string& gtestFilter, const std::vector<std::string>& vars);
  ~ChildRun();
  ChildRun(const ChildRun&) = delete;
  ChildRun& operator=(const ChildRun&) = delete;

  bool started() const { return pid_ > 0; }
  // The next line; empty when the child ended or said nothing for a minute.
  std::string Next();
  void Kill();
  // The child's exit status once it ends by itself.
  int Wait();

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string buffer_;
};

}  // namespace qje2e
