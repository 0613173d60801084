/*
 * Talks to the desktop over D-Bus without blocking on replies: it posts a notice, remembers the id
 * the service returns, and reacts when an action on that id is invoked. The table of ids links the
 * two halves, since the signal carries an id and a key but no path. Showing a new notice empties
 * that table, so clicks on earlier notices are then ignored.
 */
#include "ScreenShot/CaptureNotice.h"

#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>
#include <QVariantMap>

#include "JVBasicService/LocalizedString.h"

namespace {
constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
}  // namespace

CaptureNotice::CaptureNotice(QDBusConnection bus, QString opener)
    : bus_(std::move(bus)), opener_(std::move(opener)) {
  // The empty service name accepts the signal from any sender; the id lookup in the slot picks out
  // this object's notices.
  bus_.connect(QString(), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
               QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(uint, QString)));
}

CaptureNotice::~CaptureNotice() {
  bus_.disconnect(QString(), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                  QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(uint, QString)));
}

void CaptureNotice::show(const QString& path) {
  for (auto it = shown_.cbegin(); it != shown_.cend(); ++it) close(it.key());
  shown_.clear();
  // The id arrives later, so the reply carries the number of its request. If a second show() runs
  // before the first reply, that reply holds 1 against a current 2 and its notice is closed
  // instead of stored.
  const quint64 generation = ++generation_;
  QDBusMessage call =
      QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                     QString::fromLatin1(kInterface), QStringLiteral("Notify"));
  // A click on the notice itself ("default") does what its button does.
  const QStringList actions = {QStringLiteral("default"), QString(),
                               QString::fromLatin1(kActionKey),
                               LocalizedString::screenshot_notice_show_folder()};
  // The 0 replaces no existing notice, and the -1 leaves the display time to the service.
  call << QStringLiteral("JivPlayer") << uint(0) << QString()
       << LocalizedString::screenshot_notice_title() << path << actions << QVariantMap() << int(-1);
  // Being a child of this object, the watcher dies with it, so the reply handler cannot run on a
  // destroyed notice.
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, path, generation](QDBusPendingCallWatcher* w) {
            QDBusPendingReply<uint> reply = *w;
            // A notice whose id comes back after a newer one was asked for is
            // already an earlier one: close it at once.
            if (!reply.isError()) {
              if (generation == generation_) {
                shown_.insert(reply.value(), path);
              } else {
                close(reply.value());
              }
            }
            w->deleteLater();
          });
}

void CaptureNotice::reveal(const QString& path, std::function<void(bool)> done) {
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"),
      QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  // The interface takes URIs, not paths: a space in a file name is sent as %20.
  call << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  const QString folder = QFileInfo(path).absolutePath();
  const QString opener = opener_;
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [folder, opener, done](QDBusPendingCallWatcher* w) {
            // No file manager on the bus: open the folder. The folder is handed
            // over as one argument, never through a shell.
            const bool shown = !w->isError() || QProcess::startDetached(opener, {folder});
            if (done) done(shown);
            w->deleteLater();
          });
}

void CaptureNotice::onActionInvoked(uint id, const QString& actionKey) {
  const auto it = shown_.constFind(id);
  if (it == shown_.cend()) return;
  if (actionKey != QLatin1String(kActionKey) && actionKey != QLatin1String("default")) return;
  // The path is copied before the removal, which invalidates the iterator. With the entry gone, a
  // repeated signal for this id does nothing.
  const QString path = it.value();
  shown_.remove(id);
  reveal(path);
  close(id);
}

// Sends the request and drops the reply, so a failure to close goes unreported.
void CaptureNotice::close(uint id) {
  QDBusMessage call = QDBusMessage::createMethodCall(
      QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
      QStringLiteral("CloseNotification"));
  call << id;
  bus_.asyncCall(call);
}
