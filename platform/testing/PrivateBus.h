// A session bus of the test's own: a dbus-daemon with a minimal
// configuration, so nothing is activated on it, nothing of the desktop
// answers, and tests running at the same time never meet on a name.
#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace jv::testing {

class PrivateBus {
 public:
  // Starts the daemon and waits for its address; failures are test failures.
  PrivateBus();
  // Drops every connection made through `connect` and stops the daemon.
  ~PrivateBus();

  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  // A named connection to the bus; it is dropped with the bus.
  QDBusConnection connect(const QString& name);
  const QString& address() const { return address_; }

  // A round trip to the daemon on `bus`: it has handled everything sent
  // before on that connection. Qt sends a receiver's match rule without
  // waiting for it, so a signal another connection sends at once may reach
  // the daemon first and go nowhere; after this the rules are in place.
  static void roundTrip(const QDBusConnection& bus);

 private:
  QTemporaryDir dir_;
  QProcess daemon_;
  QString address_;
  QStringList names_;
};

}  // namespace jv::testing
