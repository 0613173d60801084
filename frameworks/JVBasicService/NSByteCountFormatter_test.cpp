#include "JVBasicService/NSByteCountFormatter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Size = NSByteCountFormatter::Size;

TEST(NSByteCountFormatterTest, NumericForm) {
  const qint64 mib = qint64{1} << 20;
  const qint64 gib = qint64{1} << 30;
  struct Case {
    const char* name;
    std::optional<qint64> count;
    int precision;
    bool trim;
    Size expected;
  };
  const Case cases[] = {
      {"none", std::nullopt, 1, true, {"0", "KB"}},
      {"zero", 0, 1, true, {"0", "B"}},
      {"negative", -5, 1, true, {"-5", "B"}},
      {"1024 stays bytes", 1024, 1, true, {"1024", "B"}},
      {"1025", 1025, 1, true, {"1", "KB"}},
      {"1536 truncates", 1536, 1, true, {"1", "KB"}},
      {"1 MiB stays KB", mib, 1, true, {"1024", "KB"}},
      {"just over 1 MiB", mib + 1, 1, true, {"1", "MB"}},
      {"just over 1 MiB untrimmed", mib + 1, 1, false, {"1.0", "MB"}},
      {"1.5 MiB", mib * 3 / 2, 1, true, {"1.5", "MB"}},
      {"3.05 MiB", qint64(std::ceil(3.05 * mib)), 2, false, {"3.05", "MB"}},
      {"3.05 MiB trimmed", qint64(std::ceil(3.05 * mib)), 2, true, {"3", "MB"}},
      {"1.1 GiB cut not rounded", qint64(std::floor(1.1 * gib)), 1, true, {"1", "GB"}},
      {"5 GiB", 5 * gib, 1, false, {"5.0", "GB"}},
      {"1.5 GiB precision 0", gib * 3 / 2, 0, false, {"1.0", "GB"}},
      {"1.5 GiB precision 0 trimmed", gib * 3 / 2, 0, true, {"1", "GB"}},
      {"2^50", qint64{1} << 50, 1, true, {"1024", "TB"}},
      {"2^52", qint64{1} << 52, 1, false, {"4096.0", "TB"}},
      {"1.25 MiB keeps both decimals", mib * 5 / 4, 2, true, {"1.25", "MB"}},
      {"a million TiB in fixed notation", qint64{1000000} << 40, 1, false, {"1000000.0", "TB"}},
      {"largest count", std::numeric_limits<qint64>::max(), 12, false, {"8388608.0", "TB"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Size got = NSByteCountFormatter::convertToBytesUnit(c.count, c.precision, c.trim);
    EXPECT_EQ(got.value, c.expected.value);
    EXPECT_EQ(got.unit, c.expected.unit);
  }
}

TEST(NSByteCountFormatterTest, TextForm) {
  struct Case {
    const char* name;
    std::optional<QString> text;
    Size expected;
  };
  const Case cases[] = {
      {"absent counts as zero", std::nullopt, {"0", "B"}},
      {"empty is no count", QString(""), {"0", "KB"}},
      {"leading blank is malformed", QString(" 12"), {"0", "KB"}},
      {"plus sign", QString("+2048"), {"2", "KB"}},
      {"minus one", QString("-1"), {"-1", "B"}},
      {"sign alone", QString("-"), {"0", "KB"}},
      {"out of range", QString("9223372036854775808"), {"0", "KB"}},
      {"smallest", QString("-9223372036854775808"), {"-9223372036854775808", "B"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NSByteCountFormatter::convertToBytesUnit(c.text, 1, true), c.expected);
  }
}

TEST(NSByteCountFormatterTest, SizeText) { EXPECT_EQ((Size{"1.5", "MB"}).sizeStr(), "1.5 MB"); }

}  // namespace
