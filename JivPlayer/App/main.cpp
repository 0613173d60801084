// The player's program entry: one running player per session, then the
// application delegate's launch steps around the Qt event loop.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDateTime>
#include <QDir>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QStyle>
#include <QVariantAnimation>
#include <cerrno>
#include <cstdio>
#include <optional>

#include "JVPlayerCore/OrbPlayerManager.h"
#include "Main/AllocatorTuning.h"
#include "Main/AppDelegate.h"
#include "Main/AppFonts.h"
#include "Main/CrashReporter.h"
#include "Main/LaunchArguments.h"
#include "Main/SingleInstance.h"
#include "Main/StandardIconStyle.h"
#include "Main/VipPrivilegeManager.h"
#include "App/MainWindowCasting.h"
#include "CastScreen/ZaROVUCastManager.h"
#include "platform/dlna/ZaROVU.h"
#include "platform/orbplayer/OrbPlayerMac.h"
#include "platform/reactive/Scheduler.h"
#include "Controller/LaunchOpen.h"
#include "Controller/PlaybackController.h"
#include "Controller/PlayerEngine.h"
#include "Controller/QJMainWindowController.h"
#include "Controller/WindowRendererHost.h"
#include "Setting/SettingService.h"

Q_LOGGING_CATEGORY(lcMain, "jivplayer.shell", QtInfoMsg)

namespace {

int gSignalPipe[2] = {-1, -1};

// A player started with its standard streams closed (as a host that closes
// them on exec starts it) would hand those numbers to the first files and
// sockets it opens: its own log lines would then land in them. Each of the
// three is opened on /dev/null before anything else is opened.
void ensureStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened < 0) continue;
    // The lowest free number is taken, so `opened` is `fd`; anything else
    // means the numbers below were meanwhile taken and this one is moved.
    if (opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

// --help, --version and unknown options end the program before a player
// starts: none opens a window or takes the single-instance name.
std::optional<int> answerCommandLine(const QString& program, const QStringList& given) {
  const LaunchArguments::Command command = LaunchArguments::command(given);
  switch (command.request) {
    case LaunchArguments::Request::run:
      return std::nullopt;
    case LaunchArguments::Request::help:
      std::fputs(LaunchArguments::usage(program).toLocal8Bit().constData(), stdout);
      return 0;
    case LaunchArguments::Request::version:
      std::fputs(LaunchArguments::versionText().toLocal8Bit().constData(), stdout);
      return 0;
    case LaunchArguments::Request::unknownOption:
      std::fputs(
          LaunchArguments::unknownOptionText(program, command.option).toLocal8Bit().constData(),
          stderr);
      return 2;
  }
  return std::nullopt;
}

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

// `arrivedAtMs`: when the arguments came, on the main thread scheduler's
// clock (the process start for the launch's own).
void dispatch(AppDelegate& delegate, const QStringList& arguments,
              std::optional<qint64> arrivedAtMs = std::nullopt) {
  const LaunchArguments plan = LaunchArguments::classify(arguments, QDir::currentPath());
  if (!plan.files.isEmpty()) delegate.openFiles(plan.files, arrivedAtMs);
  for (const QString& url : plan.mediaUrls) delegate.openMediaUrl(url);
  for (const QString& url : plan.urls) delegate.handleEvent(url);
}

// Makes the animation timer of this thread (the first animation does; the
// window's tool bars animate as they are laid out): a thread-local object,
// registered with the loader for its end.
void startAnimationTimer() {
  QVariantAnimation animation;
  animation.setStartValue(0);
  animation.setEndValue(1);
  animation.setDuration(1);
  animation.start();
  animation.stop();
}

// A player started for one media (a local file or a network URL) tells
// the terminal why that media could not be opened.
QString soleMedia(const QStringList& given) {
  const LaunchArguments plan = LaunchArguments::classify(given, QDir::currentPath());
  if (!plan.urls.isEmpty() || plan.files.size() + plan.mediaUrls.size() != 1) return {};
  return plan.files.isEmpty() ? plan.mediaUrls.first() : plan.files.first();
}

}  // namespace

int main(int argc, char** argv) {
  // The files on the command line arrived now: their gathering time runs
  // while the interface is built.
  const qint64 launchedAtMs = jv::rx::MainThreadScheduler::instance().nowMs();
  allocator_tuning::apply();
  ensureStandardStreams();
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  const QStringList given = arguments.mid(1);
  if (const std::optional<int> status = answerCommandLine(arguments.value(0), given))
    return *status;

  catchTerminationSignals();
  SingleInstance instance;
  if (!instance.acquire()) {
    if (SingleInstance::handOver(LaunchArguments::absolutized(given, QDir::currentPath())))
      return 0;
    std::fprintf(stderr, "JivPlayer: another player is running but did not answer\n");
    return 1;
  }

  // A media given at launch starts opening as soon as the engine can take
  // it; libmpv's core is made on a thread of its own beside the interface's
  // build. Only while the engine draws in software: the OpenGL renderers
  // need the window's view before libmpv sets its output up.
  const QDateTime launchOpenAt = QDateTime::currentDateTime();
  std::optional<QString> launchMedia =
      launch_open::mediaFor(LaunchArguments::classify(given, QDir::currentPath()));
  if (launchMedia && WindowRendererHost::machineHasGpu() && SettingService::rendererConfig() != 1) {
    launchMedia.reset();
  }

  // The application (and with it the platform plug-in) first: loading
  // libmpv and the libraries below it holds the dynamic loader for about a
  // tenth of a second, and a plug-in opened meanwhile would wait for it.
  QApplication app(argc, argv);
  // Before any widget, over the style the application would have (the
  // desktop's, or the one -style or QT_STYLE_OVERRIDE names): the standard
  // icons the window asks for no longer load the image plug-ins while it
  // is built.
  QApplication::setStyle(new StandardIconStyle(QApplication::style()->name()));
  if (launchMedia) {
    // While a library loads, the loader holds its locks, and every thread
    // started and every library opened meanwhile waits for the load to
    // end: the session bus's thread (the window's theme starts it) and the
    // animation timer come before libmpv and the libraries below it load
    // (about a tenth of a second). The window's build opens no image
    // plug-in: its standard icons and bundled pictures are read as PNG.
    QDBusConnection::sessionBus();
    startAnimationTimer();
    OrbPlayerMac::prepareCore();
  }
  QApplication::setApplicationName(QStringLiteral("JivPlayer"));
  // Closing the last window never quits the player.
  QApplication::setQuitOnLastWindowClosed(false);
  quitOnTerminationSignals(app);

  AppFonts::installFallbacks();

  // The main interface: the delegate and the main window controller.
  auto delegate = std::make_shared<AppDelegate>();
  QJMainWindowController window;
  window.awakeFromNib();
  // The launch media opens once the window is built, so that the build
  // runs while the core is made instead of waiting for it; the window's
  // open chain takes it over once the launch files' gathering is up.
  if (launchMedia) {
    OrbPlayerEngine engine;
    if (!launch_open::start(engine, *launchMedia, AppDelegate::engineLogFolder(),
                            PlaybackController::hostPlaySDKLogPreference())) {
      launchMedia.reset();
    }
  }
  if (launchMedia) window.playbackController().takeOverLaunchOpen(*launchMedia, launchOpenAt);
  window.playbackController().reportOpenFailureOnStderr = soleMedia(given);
  // Play, pause, volume and seek go to the renderer while a cast runs.
  window.playbackController().castManager = &ZaROVUCastManager::shared();
  // The network interface casting uses; tests name one of their own.
  if (const QByteArray name = qgetenv("JV_CAST_INTERFACE"); !name.isEmpty()) {
    ZaROVU::sharedManager().setNetworkInterface(QString::fromLocal8Bit(name));
  }
  MainWindowCasting casting(window.castingHost());
  QObject::connect(&app, &QGuiApplication::lastWindowClosed, &app,
                   [delegate] { delegate->applicationShouldTerminateAfterLastWindowClosed(); });
  QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [delegate] {
    delegate->applicationWillTerminate();
    // libupnp's threads end with the process's own, not after them.
    ZaROVU::sharedManager().closeStack();
  });

  delegate->applicationWillFinishLaunching();
  dispatch(*delegate, given, launchedAtMs);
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
                                  for (const auto& a : delegate->attachmentsForCrashReport())
                                    out.push_back({a.name, a.data});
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
