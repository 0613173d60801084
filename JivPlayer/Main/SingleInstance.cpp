#include "Main/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>

#include "Main/LocalFrameChannel.h"
#include "platform/Paths.h"

QString SingleInstance::lockPath() {
  return jv::Paths::runtimeDirectory() + QLatin1Char('/') + QLatin1String(kName) + QStringLiteral(".lock");
}

QString SingleInstance::socketPath() {
  return jv::Paths::runtimeDirectory() + QLatin1Char('/') + QLatin1String(kName) + QStringLiteral(".sock");
}

SingleInstance::SingleInstance() = default;

SingleInstance::~SingleInstance() {
  listener_.reset();
  if (lockFd_ >= 0) ::close(lockFd_);
}

bool SingleInstance::acquire() {
  QDir().mkpath(jv::Paths::runtimeDirectory());
  const int fd = ::open(QFile::encodeName(lockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  lockFd_ = fd;
  const QByteArray pid = QByteArray::number(::getpid()) + '\n';
  if (::ftruncate(fd, 0) == 0) (void)::pwrite(fd, pid.constData(), pid.size(), 0);
  return true;
}

bool SingleInstance::listen(std::function<void(const QStringList&)> handler) {
  listener_ = std::make_unique<LocalFrameListener>([handler = std::move(handler)](const QJsonObject& frame) {
    QStringList arguments;
    for (const QJsonValue& v : frame.value(QStringLiteral("arguments")).toArray()) {
      if (v.isString()) arguments << v.toString();
    }
    handler(arguments);
  });
  return listener_->listen(socketPath());
}

bool SingleInstance::handOver(const QStringList& arguments, int timeoutMs) {
  return LocalFrame::send(socketPath(), QJsonObject{{"arguments", QJsonArray::fromStringList(arguments)}},
                          timeoutMs);
}
