#include "JVTheme/SystemAppearance.h"

#include <gtest/gtest.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>

namespace {

// A bus of the test's own: a dbus-daemon with a minimal configuration, so
// that nothing is activated on it and nothing of the desktop answers.
class PrivateBus {
 public:
  PrivateBus() {
    const QString config = dir_.filePath("bus.conf");
    QFile file(config);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    // No service activation and no limits beyond the daemon's defaults.
    const QString text = QStringLiteral(
                             "<busconfig>\n"
                             "  <type>session</type>\n"
                             "  <listen>unix:dir=%1</listen>\n"
                             "  <auth>EXTERNAL</auth>\n"
                             "  <policy context='default'>\n"
                             "    <allow send_destination='*' eavesdrop='true'/>\n"
                             "    <allow eavesdrop='true'/>\n"
                             "    <allow own='*'/>\n"
                             "  </policy>\n"
                             "</busconfig>\n")
                             .arg(dir_.path());
    file.write(text.toUtf8());
    file.close();
    daemon_.start("dbus-daemon",
                  {"--config-file=" + config, "--nofork", "--nopidfile", "--print-address=1"});
    EXPECT_TRUE(daemon_.waitForStarted(30000));
    EXPECT_TRUE(daemon_.waitForReadyRead(30000));
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
  }

  ~PrivateBus() {
    for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
    daemon_.terminate();
    daemon_.waitForFinished(30000);
  }

  QDBusConnection connect(const QString& name) {
    names_ << name;
    return QDBusConnection::connectToBus(address_, name);
  }

 private:
  QTemporaryDir dir_;
  QProcess daemon_;
  QString address_;
  QStringList names_;
};

// The portal's settings interface, answering Read for the colour scheme.
class FakeSettings : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

 public:
  std::atomic<uint> scheme{0};
  // The portal wraps Read's value in a second variant; its newer ReadOne
  // does not.
  std::atomic<bool> doubleWrapped{true};

 public slots:
  QDBusVariant Read(const QString& settingNamespace, const QString& key) {
    if (settingNamespace != PortalAppearance::kNamespace || key != PortalAppearance::kKey) {
      return QDBusVariant(QVariant());
    }
    const QDBusVariant value(QVariant::fromValue(scheme.load()));
    return doubleWrapped ? QDBusVariant(QVariant::fromValue(value)) : value;
  }
};

// Counts every change signal of that path and interface, whoever sends it.
class SignalProbe : public QObject {
  Q_OBJECT

 public:
  explicit SignalProbe(QDBusConnection bus) {
    EXPECT_TRUE(bus.connect(QString(), PortalAppearance::kPath, PortalAppearance::kInterface,
                            "SettingChanged", this, SLOT(changed(QString, QString, QDBusVariant))));
  }
  int count = 0;

 public slots:
  void changed(const QString&, const QString&, const QDBusVariant&) { ++count; }
};

// Serves FakeSettings on a thread of its own, so that the appearance's
// blocking call from the test thread is answered.
class FakePortal {
 public:
  explicit FakePortal(QDBusConnection bus) : bus_(bus) {
    thread_.start();
    settings_.moveToThread(&thread_);
    EXPECT_TRUE(
        bus_.registerObject(PortalAppearance::kPath, &settings_, QDBusConnection::ExportAllSlots));
    EXPECT_TRUE(bus_.registerService(PortalAppearance::kService));
  }

  ~FakePortal() {
    bus_.unregisterService(PortalAppearance::kService);
    bus_.unregisterObject(PortalAppearance::kPath);
    thread_.quit();
    thread_.wait();
  }

  FakeSettings& settings() { return settings_; }

  void announce(const QString& settingNamespace, const QString& key, uint value) {
    emitFrom(bus_, settingNamespace, key, value);
  }

  // Emits the portal's change signal from `sender` and waits until the bus
  // has taken it (a round trip on the same connection comes after it).
  static void emitFrom(QDBusConnection sender, const QString& settingNamespace, const QString& key,
                       uint value) {
    QDBusMessage signal = QDBusMessage::createSignal(
        PortalAppearance::kPath, PortalAppearance::kInterface, "SettingChanged");
    signal << settingNamespace << key << QVariant::fromValue(QDBusVariant(value));
    EXPECT_TRUE(sender.send(signal));
    EXPECT_TRUE(sender.interface()->registeredServiceNames().isValid());
  }

 private:
  QDBusConnection bus_;
  QThread thread_;
  FakeSettings settings_;
};

struct SchemeCase {
  const char* name;
  uint scheme;
  bool doubleWrapped;
  bool dark;
};

class PortalAppearanceRead : public ::testing::TestWithParam<SchemeCase> {};

TEST_P(PortalAppearanceRead, OnlyPreferDarkIsDark) {
  const SchemeCase& c = GetParam();
  PrivateBus bus;
  FakePortal portal(bus.connect("portal"));
  portal.settings().scheme = c.scheme;
  portal.settings().doubleWrapped = c.doubleWrapped;
  PortalAppearance appearance(bus.connect("player"));
  EXPECT_EQ(appearance.isDarkMode(), c.dark);
}

INSTANTIATE_TEST_SUITE_P(Schemes, PortalAppearanceRead,
                         ::testing::Values(SchemeCase{"NoPreference", 0, true, false},
                                           SchemeCase{"PreferDark", 1, true, true},
                                           SchemeCase{"PreferLight", 2, true, false},
                                           SchemeCase{"Unknown", 7, true, false},
                                           SchemeCase{"PreferDarkSingleWrapped", 1, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PortalAppearanceTest, LightWithoutPortalOrBus) {
  PrivateBus bus;
  PortalAppearance withoutPortal(bus.connect("player"));
  EXPECT_FALSE(withoutPortal.isDarkMode());

  PortalAppearance withoutBus(QDBusConnection::connectToBus("unix:path=/nonexistent", "none"));
  EXPECT_FALSE(withoutBus.isDarkMode());
  QDBusConnection::disconnectFromBus("none");
}

TEST(PortalAppearanceTest, ChangeSignalOfTheColourSchemeFromThePortalOnly) {
  PrivateBus bus;
  FakePortal portal(bus.connect("portal"));
  QDBusConnection player = bus.connect("player");
  PortalAppearance appearance(player);
  SignalProbe probe(player);
  // The subscription goes out on the player's connection ahead of this call,
  // so the bus has it once the call returns.
  EXPECT_TRUE(player.interface()->isServiceRegistered(PortalAppearance::kService));
  int changes = 0;
  appearance.setChangeHandler([&] { ++changes; });

  // Neither another client posing as the portal nor another setting counts;
  // both are sent before the genuine change, so they would have arrived.
  FakePortal::emitFrom(bus.connect("impostor"), PortalAppearance::kNamespace,
                       PortalAppearance::kKey, 1);
  portal.announce("org.freedesktop.appearance", "accent-color", 1);
  portal.settings().scheme = 1;
  portal.announce(PortalAppearance::kNamespace, PortalAppearance::kKey, 1);

  // All three reached the player once the probe has seen them; the
  // appearance's deliveries were queued beside the probe's.
  EXPECT_TRUE(QTest::qWaitFor([&] { return probe.count == 3; }, 10000));
  QCoreApplication::processEvents();
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(appearance.isDarkMode());
}

}  // namespace

#include "SystemAppearance_test.moc"
