/*
 * Checks the model rules through two adopters: one takes its model from a table of cases and lets
 * that model decide the suggestion, the other keeps the defaults and reads a machine directory
 * built under a temporary home. A last test covers the conversion from raw values to families.
 */
#include "JVPublic/DeviceInfo.h"

#include <gtest/gtest.h>

#include "platform/testing/TestHome.h"

namespace {

using jv::testing::TestHome;

// An adopter with a model of the test's choosing, on a system that lets the
// model decide.
struct ModelDevice : DeviceInfo<ModelDevice> {
  // Static because the members under test are static; it keeps its last value, so set it before
  // each query.
  static inline QString model;
  static QString deviceModel() { return model; }
  // With the default true, isMetalSuggest() would return before looking at the family, and the
  // rows expecting false would fail.
  static bool systemAlwaysSuggestsMetal() { return false; }
};

// An adopter with every default.
struct Machine : DeviceInfo<Machine> {};

TEST(DeviceInfoTest, ModelTable) {
  struct Case {
    const char* model;
    DeviceFamily family;
    std::optional<QString> version;
    int major;
    int minor;
    bool suggested;
  };
  // Neighbouring rows straddle the strict limits: a MacBookPro needs a major version above 12, so
  // 12,1 is refused and 13,1 accepted.
  const Case cases[] = {
      {"MacBookPro16,1", DeviceFamily::macBookPro, "16,1", 16, 1, true},
      {"MacBookPro12,1", DeviceFamily::macBookPro, "12,1", 12, 1, false},
      {"MacBookPro13,1", DeviceFamily::macBookPro, "13,1", 13, 1, true},
      {"iMac17,1", DeviceFamily::iMac, "17,1", 17, 1, false},
      {"iMac18,3", DeviceFamily::iMac, "18,3", 18, 3, true},
      {"iMacPro1,1", DeviceFamily::iMacPro, "1,1", 1, 1, true},
      {"MacPro6,1", DeviceFamily::macPro, "6,1", 6, 1, true},
      {"MacBook8,1", DeviceFamily::macBook, "8,1", 8, 1, false},
      {"MacBookAir10,1", DeviceFamily::macBookAir, "10,1", 10, 1, false},
      {"Macmini8,1", DeviceFamily::other, "8,1", 8, 1, false},  // not "MacMini"
      {"Mac14,2", DeviceFamily::other, "14,2", 14, 2, false},
      {"MacPro5", DeviceFamily::macPro, "5", 5, 5, false},  // no comma: major = minor
      {"Standard PC", DeviceFamily::other, std::nullopt, 0, 0, false},
      {"", DeviceFamily::other, std::nullopt, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    ModelDevice::model = c.model;
    EXPECT_EQ(ModelDevice::deviceFamily(), c.family);
    EXPECT_EQ(ModelDevice::deviceModeVersion(), c.version);
    EXPECT_EQ(ModelDevice::majorVersion(), c.major);
    EXPECT_EQ(ModelDevice::minorVersion(), c.minor);
    EXPECT_EQ(ModelDevice::isMetalSuggest(), c.suggested);
    ModelDevice instance;
    EXPECT_EQ(instance.deviceFamily(), c.family);  // the instance form is the type form
  }
}

TEST(DeviceInfoTest, DefaultsReadTheMachine) {
  TestHome home;
  const QString root = home.root() + "/machine";
  // The identity is installed before the product file exists, so the model must be read after
  // construction, and without the trailing newline.
  jv::MachineIdentity::install(std::make_unique<jv::MachineIdentity>(root));
  TestHome::writeFile(root + "/sys/class/dmi/id/product_name", "MacBookPro12,1\n");

  EXPECT_EQ(Machine::deviceModel(), "MacBookPro12,1");
  EXPECT_EQ(Machine::deviceFamily(), DeviceFamily::macBookPro);
  EXPECT_TRUE(Machine::isMetalSuggest());  // a current system always suggests it
  EXPECT_FALSE(Machine::isMetalEnable());
  // Creating this file must flip the answer within the same process, so the earlier false may not
  // be remembered.
  TestHome::writeFile(root + "/dev/dri/renderD128", "");
  EXPECT_TRUE(Machine::isMetalEnable());
}

TEST(DeviceInfoTest, FamilyRawValues) {
  EXPECT_EQ(deviceFamilyFromRawValue(0), DeviceFamily::other);
  // 7 is the last accepted value, and 8 the first one past it.
  EXPECT_EQ(deviceFamilyFromRawValue(7), DeviceFamily::macBook);
  EXPECT_FALSE(deviceFamilyFromRawValue(8));
  EXPECT_FALSE(deviceFamilyFromRawValue(-1));
}

}  // namespace
