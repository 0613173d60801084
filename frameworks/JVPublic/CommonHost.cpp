// The host drive client, link checks and running other programs.
//
// Programs are started with posix_spawn from a fixed path and an argument
// vector: no shell ever sees an argument, so blanks, quotes or ";" in a
// file name stay part of that one argument.
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QStringDecoder>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "JVPublic/Common.h"
#include "bridge/transport/endpoint.h"
#include "platform/Paths.h"

extern char** environ;

namespace {

std::mutex& hostFolderMutex() {
  static std::mutex mutex;
  return mutex;
}
std::optional<QString>& hostFolderOverride() {
  static std::optional<QString> folder;
  return folder;
}

bool somethingExistsAt(const QString& path) {
  struct stat st;
  return ::stat(QFile::encodeName(path).constData(), &st) == 0;
}

// The arguments as a NULL-ended vector for posix_spawn; `storage` keeps the
// bytes alive.
std::vector<char*> argumentVector(const QString& path, const QStringList& arguments,
                                  std::vector<QByteArray>& storage) {
  storage.clear();
  storage.push_back(QFile::encodeName(path));
  for (const QString& argument : arguments) storage.push_back(argument.toUtf8());
  std::vector<char*> argv;
  for (QByteArray& bytes : storage) argv.push_back(bytes.data());
  argv.push_back(nullptr);
  return argv;
}

}  // namespace

void Common::setHostInstallFolder(std::optional<QString> folder) {
  std::lock_guard<std::mutex> guard(hostFolderMutex());
  hostFolderOverride() = std::move(folder);
}

QString Common::hostInstallFolder() {
  std::lock_guard<std::mutex> guard(hostFolderMutex());
  return hostFolderOverride().value_or(QString::fromLatin1(kDefaultHostInstallFolder));
}

QString Common::hostExecutablePath() { return hostInstallFolder() + QStringLiteral("/zubrek"); }

QString Common::hostInfoPath() { return hostInstallFolder() + QStringLiteral("/Info.plist"); }

bool Common::skarvelisInstall() const {
  const bool executable = somethingExistsAt(hostExecutablePath());
  const bool info = somethingExistsAt(hostInfoPath());
  return executable && info;
}

bool Common::openSkarvelApp() const {
  if (!skarvelisInstall()) return false;
  if (isProcessesRunning(MainAppBundleId)) return false;
  std::vector<QByteArray> storage;
  std::vector<char*> argv = argumentVector(hostExecutablePath(), {}, storage);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Its own session: the client outlives the player and its terminal.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t child = -1;
  const int started = ::posix_spawn(&child, argv[0], nullptr, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (started == 0) {
    // The launch is not waited for; a detached reaper keeps the child from
    // lingering as a zombie once it ends.
    std::thread([child] {
      int status = 0;
      while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  }
  return true;
}

bool Common::isProcessesRunning(const QString& bundleId) const {
  // A running application holds an exclusive lock on
  // <runtime folder>/<bundle id>.lock; the lock goes with the process, so a
  // stale file left by a crash does not count.
  return jv::bridge::isNameHeld(bundleId.toStdString());
}

bool Common::isSupportVorlURL(const QString& link) const {
  const QString t = link.toLower().trimmed();
  if (!t.startsWith(QLatin1Char('/')) && t.endsWith(QLatin1String(".m3u8"))) return true;
  for (const QString& prefix : supportProtocolPlayOnline() + needToDownloadExtension()) {
    if (t.startsWith(prefix)) return true;
  }
  return false;
}

bool Common::isNeedDownloadURL(const QString& link) const {
  for (const QString& prefix : needToDownloadExtension()) {
    if (link.startsWith(prefix, Qt::CaseSensitive)) return true;
  }
  return false;
}

void Common::runCommand(const QString& path, const QStringList& arguments) const {
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  std::vector<QByteArray> storage;
  std::vector<char*> argv = argumentVector(path, arguments, storage);
  pid_t child = -1;
  const int started = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  if (started != 0) {
    ::close(pipeEnds[0]);
    return;
  }
  // Read while the program runs, so a large output cannot fill the pipe
  // and stall it.
  QByteArray output;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(pipeEnds[0], buffer, sizeof buffer);
    if (got > 0) {
      output.append(buffer, got);
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(pipeEnds[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decoder.decode(output);
  if (decoder.hasError()) return;
  const QByteArray line = text.toUtf8() + '\n';
  std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
  std::fflush(stdout);
}
