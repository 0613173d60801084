/*
 * Appends each message to a list under a lock; entries() returns a copy, so a test can inspect it
 * while other threads keep writing.
 */
#include "platform/testing/FakeSystemLog.h"

namespace jv::testing {

void FakeSystemLog::write(const QString& subsystem, const QString& category, Type type,
                          const QString& message) {
  std::lock_guard<std::mutex> guard(mutex_);
  entries_.push_back({subsystem, category, type, message});
}

std::vector<FakeSystemLog::Entry> FakeSystemLog::entries() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return entries_;
}

}  // namespace jv::testing
