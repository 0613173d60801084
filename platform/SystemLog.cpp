#include "platform/SystemLog.h"

#include <syslog.h>

#include <mutex>
#include <utility>

namespace jv {

namespace {

struct Installed {
  std::mutex mutex;
  std::shared_ptr<SystemLog> backend;
};

// Never destroyed: threads that outlive main (the casting queue, libupnp's)
// still log while the process exits and its static objects go.
Installed& installed() {
  static Installed* const state = new Installed;
  return *state;
}

}  // namespace

std::shared_ptr<SystemLog> SystemLog::shared() {
  Installed& in = installed();
  std::lock_guard<std::mutex> guard(in.mutex);
  if (!in.backend) in.backend = std::make_shared<SyslogBackend>();
  return in.backend;
}

void SystemLog::install(std::shared_ptr<SystemLog> backend) {
  Installed& in = installed();
  std::shared_ptr<SystemLog> previous;
  {
    std::lock_guard<std::mutex> guard(in.mutex);
    previous = std::exchange(in.backend, std::move(backend));
  }
  // The one replaced ends outside the lock, so a backend that logs as it
  // ends does not wait on itself.
}

SyslogBackend::SyslogBackend() {
  // openlog keeps the ident pointer: it must outlive every syslog call.
  static std::once_flag opened;
  std::call_once(opened, [] { openlog(kIdent, LOG_PID, LOG_USER); });
}

void SyslogBackend::write(const QString&, const QString& category, Type type,
                          const QString& message) {
  QByteArray line = lineFor(category, message);
  // The message is one argument, never a format.
  syslog(priorityFor(type), "%s", line.constData());
}

QByteArray SyslogBackend::lineFor(const QString& category, const QString& message) {
  return ("[" + category + "] " + message).toUtf8();
}

int SyslogBackend::priorityFor(Type type) {
  switch (type) {
    case Type::Debug:
      return LOG_DEBUG;
    case Type::Info:
      return LOG_INFO;
    case Type::Default:
      return LOG_NOTICE;
    case Type::Error:
      return LOG_ERR;
    case Type::Fault:
      return LOG_CRIT;
  }
  return LOG_NOTICE;
}

}  // namespace jv
