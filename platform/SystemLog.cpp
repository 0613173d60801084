#include "platform/SystemLog.h"

#include <syslog.h>

#include <mutex>

namespace jv {

namespace {

std::mutex installedMutex;
std::shared_ptr<SystemLog> installed;

}  // namespace

std::shared_ptr<SystemLog> SystemLog::shared() {
  std::lock_guard<std::mutex> guard(installedMutex);
  if (!installed) installed = std::make_shared<SyslogBackend>();
  return installed;
}

void SystemLog::install(std::shared_ptr<SystemLog> backend) {
  std::lock_guard<std::mutex> guard(installedMutex);
  installed = std::move(backend);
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
    case Type::Debug: return LOG_DEBUG;
    case Type::Info: return LOG_INFO;
    case Type::Default: return LOG_NOTICE;
    case Type::Error: return LOG_ERR;
    case Type::Fault: return LOG_CRIT;
  }
  return LOG_NOTICE;
}

}  // namespace jv
