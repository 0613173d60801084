// The player's program entry: one running player per session, then the
// application delegate's launch steps around the Qt event loop.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <cstdio>

#include "JVPlayerCore/OrbPlayerManager.h"
#include "Main/AppDelegate.h"
#include "Main/CrashReporter.h"
#include "Main/LaunchArguments.h"
#include "Main/SingleInstance.h"
#include "Main/VipPrivilegeManager.h"
#include "Controller/QJMainWindowController.h"

Q_LOGGING_CATEGORY(lcMain, "jivplayer.shell", QtInfoMsg)

namespace {

int gSignalPipe[2] = {-1, -1};

void onTerminate(int) {
  const char byte = 1;
  (void)!::write(gSignalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT quit through the event loop, so the exit steps run.
// The handlers go in first thing: the player's name (and so its socket) is
// taken before the application exists, and a signal that comes meanwhile is
// kept in the pipe until the event loop reads it.
void catchTerminationSignals() {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalPipe) != 0) return;
  struct sigaction action {};
  action.sa_handler = onTerminate;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
}

void quitOnTerminationSignals(QApplication& app) {
  if (gSignalPipe[0] < 0) return;
  auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
    char byte;
    (void)!::read(gSignalPipe[0], &byte, 1);
    QCoreApplication::quit();
  });
}

void dispatch(AppDelegate& delegate, const QStringList& arguments) {
  const LaunchArguments plan = LaunchArguments::classify(arguments, QDir::currentPath());
  if (!plan.files.isEmpty()) delegate.openFiles(plan.files);
  for (const QString& url : plan.urls) delegate.handleEvent(url);
}

}  // namespace

int main(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  const QStringList given = arguments.mid(1);

  catchTerminationSignals();
  SingleInstance instance;
  if (!instance.acquire()) {
    if (SingleInstance::handOver(LaunchArguments::absolutized(given, QDir::currentPath()))) return 0;
    std::fprintf(stderr, "JivPlayer: another player is running but did not answer\n");
    return 1;
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("JivPlayer"));
  // Closing the last window never quits the player.
  QApplication::setQuitOnLastWindowClosed(false);
  quitOnTerminationSignals(app);

  // The main interface: the delegate and the main window controller.
  auto delegate = std::make_shared<AppDelegate>();
  QJMainWindowController window;
  window.awakeFromNib();
  QObject::connect(&app, &QGuiApplication::lastWindowClosed, &app,
                   [delegate] { delegate->applicationShouldTerminateAfterLastWindowClosed(); });
  QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [delegate] { delegate->applicationWillTerminate(); });

  delegate->applicationWillFinishLaunching();
  dispatch(*delegate, given);
  window.show();
  delegate->applicationDidFinishLaunching(arguments);

  instance.listen([delegate](const QStringList& handed) {
    qCDebug(lcMain).noquote() << "handed over:" << handed.join(QLatin1Char(' '));
    if (handed.isEmpty()) {
      delegate->applicationShouldHandleReopen();
    } else {
      dispatch(*delegate, handed);
    }
  });
  CrashReporter::processPending([delegate] { return delegate->shouldProcessCrashReport(); },
                                [delegate] {
                                  std::vector<CrashReporter::Attachment> out;
                                  for (const auto& a : delegate->attachmentsForCrashReport()) out.push_back({a.name, a.data});
                                  return out;
                                });
  const int status = app.exec();
  // The exit notice to the host is on its way: let it arrive.
  VipPrivilegeManager::shared().drivespan()->finishPendingEvents(std::chrono::seconds(2));
  // The player core's engines are Qt objects: they end while the
  // application object still exists.
  OrbPlayerManager::resetShared(nullptr);
  return status;
}
