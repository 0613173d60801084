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

#include "platform/testing/PrivateBus.h"

namespace {

using jv::testing::PrivateBus;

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

  // All three reached the player once the probe has seen them. Qt queues a
  // signal for its receivers one after another in no fixed order, so a
  // round trip on the player's connection follows: its reply is read after
  // every delivery of the signals before it was queued.
  EXPECT_TRUE(QTest::qWaitFor([&] { return probe.count == 3; }, 10000));
  jv::testing::PrivateBus::roundTrip(player);
  QCoreApplication::processEvents();
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(appearance.isDarkMode());
}

}  // namespace

#include "SystemAppearance_test.moc"
