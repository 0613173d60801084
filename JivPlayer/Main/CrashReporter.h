// Crash logs on Linux: a signal handler writes the signal and a backtrace
// into "<logs>/JivPlayer/CrashReports/crash-<pid>.log". Nothing is uploaded.
// At the next start the pending logs are processed: the delegate decides
// whether each is kept and gives its attachments, which are written beside
// it as "<log>.<attachment name>"; a processed log is marked
// "<log>.processed" so it is not processed twice.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class CrashReporter {
 public:
  struct Attachment {
    QString name;
    QByteArray data;
  };
  static QString reportsFolder();

  // Installs the handler for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT.
  // The log path is prepared here: the handler only writes.
  static void install(const QString& folder = reportsFolder());

  static QStringList pendingReports(const QString& folder = reportsFolder());
  // Returns how many reports were processed.
  static int processPending(const std::function<bool()>& shouldProcess,
                            const std::function<std::vector<Attachment>()>& attachments,
                            const QString& folder = reportsFolder());
};
