#include "JVBasicService/MacAddress.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>

#include "platform/DefaultsStore.h"
#include "platform/MachineIdentity.h"
#include "platform/testing/TestHome.h"

namespace {

using jv::testing::TestHome;

class MacAddressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    jv::MachineIdentity::install(std::make_unique<jv::MachineIdentity>(machine()));
  }
  void TearDown() override { MacAddress::resetShared(); }

  QString machine() const { return home_.root() + "/machine"; }
  void addInterface(const QString& name, const QByteArray& address) {
    const QString folder = machine() + "/sys/class/net/" + name;
    TestHome::writeFile(folder + "/type", "1\n");
    TestHome::writeFile(folder + "/address", address + "\n");
    QDir().mkpath(folder + "/device");
  }

  TestHome home_;
};

TEST_F(MacAddressTest, AddressIsLowerCaseHexAndKeptForTheProcess) {
  addInterface("enp3s0", "3C:22:FB:0A:1B:2C");
  EXPECT_EQ(MacAddress::shared().getMacAddress(), "3c22fb0a1b2c");
  addInterface("eno0", "00:11:22:33:44:55");  // would now be first
  EXPECT_EQ(MacAddress::shared().getMacAddress(), "3c22fb0a1b2c");
  EXPECT_EQ(MacAddress::shared().peerIdAddress(), "3C22FB0A1B2C");
}

TEST_F(MacAddressTest, NoAddressIsLookedUpAgainNextTime) {
  EXPECT_FALSE(MacAddress::shared().getMacAddress());
  addInterface("eth0", "a4:5e:60:c1:d2:e3");
  EXPECT_EQ(MacAddress::shared().getMacAddress(), "a45e60c1d2e3");
}

TEST_F(MacAddressTest, AnAllZeroAddressIsNoAddress) {
  addInterface("eth0", "00:00:00:00:00:00");
  EXPECT_FALSE(MacAddress::shared().getMacAddress());
}

TEST_F(MacAddressTest, WithoutAnAddressThePeerIdDigitsAreRandomAndKept) {
  addInterface("eth0", "00:00:00:00:00:00");
  const QString first = MacAddress::shared().peerIdAddress();
  EXPECT_TRUE(QRegularExpression("^[0-9A-F]{12}$").match(first).hasMatch()) << first.toStdString();
  EXPECT_NE(first, "000000000000");
  EXPECT_EQ(jv::DefaultsStore::standard().string(MacAddress::kRandomAddressKey), first);

  // A later run (new instance, store loaded again from its file) keeps them.
  MacAddress::resetShared();
  jv::DefaultsStore::setStandard(nullptr);
  EXPECT_EQ(MacAddress::shared().peerIdAddress(), first);

  // Another account (another store) gets digits of its own.
  jv::DefaultsStore::setStandard(
      std::make_unique<jv::DefaultsStore>(home_.root() + "/other-user/defaults.json"));
  EXPECT_NE(MacAddress::shared().peerIdAddress(), first);
}

}  // namespace
