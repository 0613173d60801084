// Runs a step as an ordinary user would, as far as file permissions go: on
// a thread of its own that has given up the capabilities that let root read,
// write and search any file (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH), from its
// permitted set as well, since access(2) checks a root caller against that
// set. Capabilities belong to each thread on Linux, so the test's own thread
// keeps its rights. Without root the step runs the same way, with nothing to
// give up. Tests of refused reads and writes use it so that they check the
// refusal under root (CI) too, instead of skipping.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>
#include <utility>

namespace jv::testing {

// False when the thread could not drop the rights (the step did not run).
template <class Step>
bool runWithoutFileRights(Step&& step) {
  bool ran = false;
  std::thread worker([&] {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0) return;
    const unsigned mask = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
    data[0].effective &= ~mask;
    data[0].permitted &= ~mask;
    data[0].inheritable &= ~mask;
    if (::syscall(SYS_capset, &header, data) != 0) return;
    step();
    ran = true;
  });
  worker.join();
  return ran;
}

}  // namespace jv::testing
