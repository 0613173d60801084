// The system log: where the player's loggers send what they keep.
//
// The backend in force is syslog(3) under the ident "com.jivcloud.jivplayer",
// each line prefixed with its category ("[general] text"). Tests install a
// backend of their own (see platform/testing/FakeSystemLog.h) to see what
// would have been written.
#pragma once

#include <QString>
#include <memory>

namespace jv {

class SystemLog {
 public:
  // The message types of the system log, from least to most severe.
  enum class Type { Debug, Info, Default, Error, Fault };

  static constexpr const char* kIdent = "com.jivcloud.jivplayer";

  virtual ~SystemLog() = default;
  // Records one message. Must be safe to call from any thread.
  virtual void write(const QString& subsystem, const QString& category, Type type,
                     const QString& message) = 0;

  // The backend in force.
  static std::shared_ptr<SystemLog> shared();
  // Tests: installs `backend`; nullptr restores the syslog backend.
  static void install(std::shared_ptr<SystemLog> backend);
};

// A handle on one subsystem and category of the system log, the stand-in of
// an os_log object. Cheap to copy; resolves the backend at every write, so a
// handle made before a test installs its backend still writes to that one.
class SystemLogHandle {
 public:
  SystemLogHandle(QString subsystem, QString category)
      : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

  const QString& subsystem() const { return subsystem_; }
  const QString& category() const { return category_; }

  void write(SystemLog::Type type, const QString& message) const {
    SystemLog::shared()->write(subsystem_, category_, type, message);
  }

 private:
  QString subsystem_;
  QString category_;
};

// The syslog(3) backend. The subsystem is not written: the ident carries it.
class SyslogBackend : public SystemLog {
 public:
  SyslogBackend();
  void write(const QString& subsystem, const QString& category, Type type,
             const QString& message) override;

  // The text handed to syslog for one message.
  static QByteArray lineFor(const QString& category, const QString& message);
  static int priorityFor(Type type);
};

}  // namespace jv
