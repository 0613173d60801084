/*
 * Runs a dbus-daemon as a child process on a configuration written into the object's temporary
 * folder, and hands out Qt connections to the address the daemon prints. The constructor leaves
 * that address ready for `connect`, which also records each name so that the destructor can drop
 * the connections before it stops the daemon.
 */
#include "platform/testing/PrivateBus.h"

#include <gtest/gtest.h>

#include <QDBusMessage>
#include <QFile>

namespace jv::testing {

PrivateBus::PrivateBus() {
  const QString config = dir_.filePath("bus.conf");
  QFile file(config);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  // The policy of a desktop session bus: anyone may send and own names.
  file.write(QStringLiteral("<busconfig>\n"
                            "  <type>session</type>\n"
                            "  <listen>unix:dir=%1</listen>\n"
                            "  <auth>EXTERNAL</auth>\n"
                            "  <policy context='default'>\n"
                            "    <allow send_destination='*' eavesdrop='true'/>\n"
                            "    <allow eavesdrop='true'/>\n"
                            "    <allow own='*'/>\n"
                            "  </policy>\n"
                            "</busconfig>\n")
                 .arg(dir_.path())
                 .toUtf8());
  // Closing flushes the buffered text; the daemon started next could otherwise read an incomplete
  // configuration.
  file.close();
  daemon_.start("dbus-daemon",
                {"--config-file=" + config, "--nofork", "--nopidfile", "--print-address=1"});
  EXPECT_TRUE(daemon_.waitForStarted(30000));
  EXPECT_TRUE(daemon_.waitForReadyRead(30000));
  // The address comes as one line on standard output, as --print-address=1 asks; its line break
  // must go before Qt can use it.
  address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
}

PrivateBus::~PrivateBus() {
  // Qt keeps named connections in a table of the whole process, so they stay open until dropped by
  // name.
  for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
  daemon_.terminate();
  daemon_.waitForFinished(30000);
}

QDBusConnection PrivateBus::connect(const QString& name) {
  names_ << name;
  return QDBusConnection::connectToBus(address_, name);
}

void PrivateBus::roundTrip(const QDBusConnection& bus) {
  const QDBusMessage reply = bus.call(QDBusMessage::createMethodCall(
      "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId"));
  EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
}

}  // namespace jv::testing
