// A system-log backend for tests: keeps every message it is given.
#pragma once

#include <QString>
#include <mutex>
#include <vector>

#include "platform/SystemLog.h"

namespace jv::testing {

class FakeSystemLog : public SystemLog {
 public:
  struct Entry {
    QString subsystem;
    QString category;
    Type type;
    QString message;
  };

  void write(const QString& subsystem, const QString& category, Type type,
             const QString& message) override;
  std::vector<Entry> entries() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

}  // namespace jv::testing
