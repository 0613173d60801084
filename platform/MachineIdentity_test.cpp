/*
 * Builds a small imitation of the kernel's files in a temporary folder and questions a
 * MachineIdentity rooted there. Each test has its own fixture and so starts with an empty tree.
 * Files added between two checks show up in the second, because the answers are read afresh.
 */
#include "platform/MachineIdentity.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "platform/testing/TestHome.h"

namespace jv {
namespace {

using testing::TestHome;

class MachineIdentityTest : public ::testing::Test {
 protected:
  // One interface folder as the kernel shows it; `hardware` adds the
  // "device" link that only interfaces on real hardware have.
  void addInterface(const QString& name, const QByteArray& type, const QByteArray& address,
                    bool hardware) {
    const QString folder = root_.filePath("sys/class/net/" + name);
    TestHome::writeFile(folder + "/type", type + "\n");
    TestHome::writeFile(folder + "/address", address + "\n");
    // An empty folder will do, since primaryMacAddress() asks only whether "device" exists.
    if (hardware) QDir().mkpath(folder + "/device");
  }
  MachineIdentity identity() const { return MachineIdentity(root_.path()); }

  QTemporaryDir root_;
};

// By name the folders come as docker0, enp3s0, eth0, ib0, lo, wlp2s0. docker0 has no device, so
// enp3s0 is the first to pass, although it was added last: the order of names decides, not the
// order of creation.
TEST_F(MachineIdentityTest, PrimaryAddressIsTheFirstHardwareEthernetInterface) {
  addInterface("lo", "772", "00:00:00:00:00:00", false);
  addInterface("docker0", "1", "02:42:ac:11:00:01", false);  // virtual
  addInterface("ib0", "32", "80:00:00:48:fe:80", true);      // not Ethernet
  addInterface("eth0", "1", "garbage", true);                // malformed
  addInterface("wlp2s0", "1", "a4:5e:60:c1:d2:e3", true);
  addInterface("enp3s0", "1", "3C:22:FB:0A:1B:2C", true);

  auto address = identity().primaryMacAddress();
  ASSERT_TRUE(address);
  // The file holds upper-case digits; the comparison is of bytes, so their case does not matter.
  EXPECT_EQ(*address, (MachineIdentity::MacBytes{0x3c, 0x22, 0xfb, 0x0a, 0x1b, 0x2c}));
}

TEST_F(MachineIdentityTest, NoHardwareInterfaceGivesNoAddress) {
  addInterface("lo", "772", "00:00:00:00:00:00", false);
  addInterface("veth1", "1", "02:42:ac:11:00:02", false);
  EXPECT_FALSE(identity().primaryMacAddress());
  // A root that does not exist lists no interfaces and so gives the same answer as one without
  // hardware.
  EXPECT_FALSE(MachineIdentity(root_.filePath("nowhere")).primaryMacAddress());
}

TEST_F(MachineIdentityTest, ModelComesFromTheFirmware) {
  // The file is not there yet, and model() turns the failed read into an empty string.
  EXPECT_EQ(identity().model(), "");
  TestHome::writeFile(root_.filePath("sys/class/dmi/id/product_name"), "MacBookPro16,1\n");
  EXPECT_EQ(identity().model(), "MacBookPro16,1");
}

TEST_F(MachineIdentityTest, PlatformUuidPrefersTheFirmwareThenTheMachineId) {
  EXPECT_FALSE(identity().platformUuid());

  TestHome::writeFile(root_.filePath("etc/machine-id"), "0123456789abcdef0123456789abcdef\n");
  EXPECT_EQ(identity().platformUuid(), "01234567-89AB-CDEF-0123-456789ABCDEF");

  // The machine id stays in place, so this shows the firmware's value winning over it. Its dashes
  // are kept and only the letters change case.
  TestHome::writeFile(root_.filePath("sys/class/dmi/id/product_uuid"),
                      "4c4c4544-0042-3510-8052-b4c04f4e3732\n");
  EXPECT_EQ(identity().platformUuid(), "4C4C4544-0042-3510-8052-B4C04F4E3732");
}

TEST_F(MachineIdentityTest, RenderDeviceIsARenderNode) {
  // card0 lies in the same folder but does not match renderD*. Plain files can take the place of
  // device nodes because only names are compared.
  TestHome::writeFile(root_.filePath("dev/dri/card0"), "");
  EXPECT_FALSE(identity().hasRenderDevice());
  TestHome::writeFile(root_.filePath("dev/dri/renderD128"), "");
  EXPECT_TRUE(identity().hasRenderDevice());
}

}  // namespace
}  // namespace jv
