/*
 * Tests the ARM decision and the version parsing with tables of made-up input, and the calls that
 * ask the system against what uname reports on the running machine.
 */
#include "JVBasicService/NSProcessInfo.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <QRegularExpression>

namespace {

TEST(NSProcessInfoTest, ArmDecision) {
  struct Case {
    const char* name;
    std::optional<QString> hardware;
    std::optional<int> translated;
    bool expected;
  };
  // The last row shows that a missing hardware name outweighs a translation query that answers 1.
  const Case cases[] = {
      {"native arm64", QString("arm64"), std::nullopt, true},
      {"native arm64 as Linux names it", QString("aarch64"), std::nullopt, true},
      {"translated Intel process", QString("x86_64"), 1, true},
      {"native Intel process", QString("x86_64"), 0, false},
      {"no translation query", QString("x86_64"), std::nullopt, false},
      {"no hardware name", std::nullopt, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NSProcessInfo::isAppleSilicon(c.hardware, [&] { return c.translated; }), c.expected);
  }
}

TEST(NSProcessInfoTest, MachineAndVersion) {
  struct utsname names {};
  ASSERT_EQ(uname(&names), 0);
  EXPECT_EQ(NSProcessInfo::machineHardwareName(), QString::fromLatin1(names.machine));
  // The build machine may be of either kind, so the expected answer is worked out from its own
  // name.
  EXPECT_EQ(NSProcessInfo::isAppleSilicon(),
            QByteArray(names.machine) == "aarch64" || QByteArray(names.machine) == "arm64");
  // The version differs between machines, so only its form of three numbers is checked.
  EXPECT_TRUE(NSProcessInfo::systemVersion().contains(QRegularExpression("^\\d+\\.\\d+\\.\\d+$")));

  struct Case {
    const char* text;
    std::optional<QString> expected;
  };
  // "22.04" loses its leading zero because each part is read as a number, and the text after
  // "6.1.0" is ignored.
  const Case versions[] = {
      {"14.2", QString("14.2.0")},          {"12", QString("12.0.0")}, {"22.04", QString("22.4.0")},
      {"6.1.0-18-amd64", QString("6.1.0")}, {"unknown", std::nullopt}, {"", std::nullopt},
  };
  for (const Case& c : versions) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(NSProcessInfo::versionTriple(c.text), c.expected);
  }
}

}  // namespace
