#include "Main/CrashReporter.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cstring>

#include "platform/Paths.h"
#include "platform/PrivateFiles.h"

namespace {

char gLogPath[4096];

void writeText(int fd, const char* text) { (void)!::write(fd, text, std::strlen(text)); }

void onCrash(int signal) {
  const int fd = ::open(gLogPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd >= 0) {
    char line[64];
    const char* digits = "0123456789";
    int n = 0;
    char number[16];
    int s = signal;
    do {
      number[n++] = digits[s % 10];
      s /= 10;
    } while (s > 0 && n < 15);
    int k = 0;
    for (const char* p = "signal "; *p; ++p) line[k++] = *p;
    while (n > 0) line[k++] = number[--n];
    line[k++] = '\n';
    line[k] = '\0';
    writeText(fd, line);
    void* frames[64];
    const int count = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, count, fd);
    ::close(fd);
  }
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

}  // namespace

QString CrashReporter::reportsFolder() {
  return jv::Paths::logsDirectory() + QStringLiteral("/JivPlayer/CrashReports");
}

void CrashReporter::install(const QString& folder) {
  jv::makePrivateFolder(folder);  // reports carry logs naming what was watched
  const QByteArray path =
      QFile::encodeName(folder + QStringLiteral("/crash-%1.log").arg(::getpid()));
  std::strncpy(gLogPath, path.constData(), sizeof(gLogPath) - 1);
  // backtrace() loads its unwinder on first use; do it now, not in the handler.
  void* warm[1];
  ::backtrace(warm, 1);
  struct sigaction action {};
  action.sa_handler = onCrash;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  for (int s : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) ::sigaction(s, &action, nullptr);
}

QStringList CrashReporter::pendingReports(const QString& folder) {
  QStringList pending;
  const QDir dir(folder);
  for (const QString& name :
       dir.entryList({QStringLiteral("crash-*.log")}, QDir::Files, QDir::Name)) {
    if (!QFile::exists(dir.filePath(name + QStringLiteral(".processed"))))
      pending << dir.filePath(name);
  }
  return pending;
}

int CrashReporter::processPending(const std::function<bool()>& shouldProcess,
                                  const std::function<std::vector<Attachment>()>& attachments,
                                  const QString& folder) {
  int processed = 0;
  for (const QString& log : pendingReports(folder)) {
    if (shouldProcess()) {
      for (const Attachment& a : attachments()) {
        // Attachments are logs and records: the user's alone, like the report.
        QFile file(log + QLatin1Char('.') + a.name);
        if (jv::makePrivateFile(file.fileName()) &&
            file.open(QIODevice::WriteOnly | QIODevice::Truncate))
          file.write(a.data);
      }
    }
    QFile marker(log + QStringLiteral(".processed"));
    if (marker.open(QIODevice::WriteOnly)) ++processed;
  }
  return processed;
}
