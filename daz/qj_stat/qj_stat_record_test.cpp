// The qj_stat_ record of the build this file is compiled in: the kit's
// test program checks the engine's record (milliseconds), the framework
// kit's program the framework library's record (seconds, its own order).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qj_stat/psid.h"
#include "qj_stat/qj_stat.h"
#include "qj_stat/statistic_manager.h"
#include "utility/fs_test_util.h"

namespace {

#ifdef QJ_STAT_FRAMEWORK_RECORD
// Compared with the record sizes at the end of FieldsLieInTheBuildsOrder.
constexpr bool kFrameworkRecord = true;
constexpr uint32_t kPerSecond = 1;  // the record counts seconds
#else
constexpr bool kFrameworkRecord = false;
constexpr uint32_t kPerSecond = 1000;  // the record counts milliseconds
#endif

// One prepared field: its name for the failure message, its value and the value expected. Both are
// 64 bits wide so that fields of different widths fit one table.
struct Default {
  const char* field;
  uint64_t value;
  uint64_t expected;
};

// The list differs by build because reserved3 and reserved_value exist in the framework library's
// record only.
std::vector<Default> Defaults(const tagQJStatParam& p) {
#ifdef QJ_STAT_FRAMEWORK_RECORD
  return {{"report_delay", p.report_delay, 1},
          {"report_interval", p.report_interval, 1},
          {"current_net_type", p.current_net_type, 1},
          {"net_timeout", p.net_timeout, 30},
          {"reserved3", static_cast<uint64_t>(p.reserved3), 0},
          {"reserved_value", p.reserved_value, 300},
          {"report_switch", p.report_switch ? 1u : 0u, 1}};
#else
  return {{"current_net_type", p.current_net_type, 1},
          {"net_timeout", p.net_timeout, 30000},
          {"report_delay", p.report_delay, 1000},
          {"report_interval", p.report_interval, 1000},
          {"report_switch", p.report_switch, 1}};
#endif
}

TEST(QJStatRecordTest, PrepareFillsTheBuildsDefaults) {
  tagQJStatParam p;
  // Fills the record with a pattern first, so that a field the prepare call leaves out shows up
  // instead of passing as a lucky zero.
  std::memset(&p, 0xab, sizeof(p));
  qj_stat_prepare_param(&p);
  for (const Default& d : Defaults(p)) EXPECT_EQ(d.value, d.expected) << d.field;
  // Both records use these sixteen names, so one list serves either build.
  const char* const texts[] = {
      p.product_key,  p.product_name, p.product_version, p.reserved1,    p.reserved2,
      p.peer_id,      p.guid,         p.service_key,     p.service_name, p.service_version,
      p.ext_data,     p.log_path,     p.storage_path,    p.config_path,  p.config_file_name,
      p.config_buffer};
  for (const char* t : texts) EXPECT_EQ(t, nullptr);

  // The engine's modules get the channel's own defaults in either build.
  tagQJStatEngineParam e;
  qj_stat_prepare_engine_param(&e);
  EXPECT_EQ(e.current_net_type, 1u);
  EXPECT_EQ(e.net_timeout, 30000u);
  EXPECT_EQ(e.report_delay, 1000u);
  EXPECT_EQ(e.report_interval, 1000u);
  EXPECT_EQ(e.report_switch, 1u);
}

// Puts the field's name beside its offset as an initialiser for Field, so that a failed check can
// say which field moved.
#define QJ_FIELD(record, field) \
  { #field, offsetof(record, field) }

struct Field {
  const char* name;
  size_t offset;
};

// Strict order between neighbours gives strict order of the whole list. Starting at 1 gives each
// field a predecessor and lets an empty list pass.
void ExpectInOrder(const std::vector<Field>& fields) {
  for (size_t i = 1; i < fields.size(); ++i) {
    EXPECT_LT(fields[i - 1].offset, fields[i].offset)
        << fields[i - 1].name << " before " << fields[i].name;
  }
}

// Goes through tagQJStatParam, which is whichever record the build selects, so no #ifdef is
// needed.
std::vector<Field> TextFields() {
  return {QJ_FIELD(tagQJStatParam, product_key),
          QJ_FIELD(tagQJStatParam, product_name),
          QJ_FIELD(tagQJStatParam, product_version),
          QJ_FIELD(tagQJStatParam, reserved1),
          QJ_FIELD(tagQJStatParam, reserved2),
          QJ_FIELD(tagQJStatParam, peer_id),
          QJ_FIELD(tagQJStatParam, guid),
          QJ_FIELD(tagQJStatParam, service_key),
          QJ_FIELD(tagQJStatParam, service_name),
          QJ_FIELD(tagQJStatParam, service_version),
          QJ_FIELD(tagQJStatParam, ext_data)};
}

// Pins the layout: a caller compiled with another field order than the library would have its
// values read as different fields.
TEST(QJStatRecordTest, FieldsLieInTheBuildsOrder) {
  std::vector<Field> fields = TextFields();
  // The eleven texts lead, one pointer after another.
  for (size_t i = 0; i < fields.size(); ++i)
    EXPECT_EQ(fields[i].offset, i * sizeof(void*)) << fields[i].name;
#ifdef QJ_STAT_FRAMEWORK_RECORD
  const std::vector<Field> rest = {
      QJ_FIELD(tagQJStatParam, report_delay),     QJ_FIELD(tagQJStatParam, report_interval),
      QJ_FIELD(tagQJStatParam, reserved_pointer), QJ_FIELD(tagQJStatParam, log_path),
      QJ_FIELD(tagQJStatParam, storage_path),     QJ_FIELD(tagQJStatParam, config_path),
      QJ_FIELD(tagQJStatParam, config_file_name), QJ_FIELD(tagQJStatParam, config_buffer),
      QJ_FIELD(tagQJStatParam, current_net_type), QJ_FIELD(tagQJStatParam, net_timeout),
      QJ_FIELD(tagQJStatParam, reserved3),        QJ_FIELD(tagQJStatParam, reserved_value),
      QJ_FIELD(tagQJStatParam, report_switch)};
  // The two report times sit side by side right after the texts.
  EXPECT_EQ(offsetof(tagQJStatParam, report_delay), 11 * sizeof(void*));
  // With 8-byte pointers the delay lies at 88 and the interval at 92, which leaves
  // reserved_pointer at 96 with no padding before it.
  EXPECT_EQ(offsetof(tagQJStatParam, report_interval), 11 * sizeof(void*) + 4);
  EXPECT_EQ(sizeof(tagQJStatParam::report_switch), 1u);
#else
  const std::vector<Field> rest = {
      QJ_FIELD(tagQJStatParam, log_path),        QJ_FIELD(tagQJStatParam, storage_path),
      QJ_FIELD(tagQJStatParam, config_path),     QJ_FIELD(tagQJStatParam, config_file_name),
      QJ_FIELD(tagQJStatParam, config_buffer),   QJ_FIELD(tagQJStatParam, current_net_type),
      QJ_FIELD(tagQJStatParam, net_timeout),     QJ_FIELD(tagQJStatParam, report_delay),
      QJ_FIELD(tagQJStatParam, report_interval), QJ_FIELD(tagQJStatParam, report_switch)};
  // Here tagQJStatParam is a typedef of the engine's record.
  EXPECT_EQ(sizeof(tagQJStatParam), sizeof(tagQJStatEngineParam));
#endif
  // Joined to the texts so that the order check also covers the step from ext_data to the first
  // field after it.
  fields.insert(fields.end(), rest.begin(), rest.end());
  ExpectInOrder(fields);
  // With 8-byte pointers the framework library's record takes 176 bytes and the engine's 152, so
  // the sizes differ exactly when the macro is set.
  EXPECT_EQ(kFrameworkRecord, sizeof(tagQJStatParam) != sizeof(tagQJStatEngineParam));
}

// A channel configuration with no report host.
constexpr const char* kConfig =
    "<config><server><tcp host=\"\" port=\"0\"/></server><priority><level id=\"0\" "
    "report_time=\"0\"/>"
    "</priority><stat><event index=\"100\" key=\"k\" priority=\"0\"/></stat></config>";

// A channel of the record's times (in the record's unit), with no report
// host and no timer that matters to the test.
class RecordChannel {
 public:
  RecordChannel(uint32_t delay, uint32_t interval, uint32_t net_timeout) {
    char key[128];
    // Holds the buffer's size on the way in and the key's length on the way out.
    uint32_t len = sizeof(key);
    PSID_GenerateKey("stat_record_test", 5, 1, key, &len);
    m_key.assign(key, len);
    tagQJStatParam p;
    qj_stat_prepare_param(&p);
    p.product_key = m_key.c_str();
    // Must be the name the key was generated with, or the channel is not created.
    p.product_name = "stat_record_test";
    p.storage_path = m_dir.path().c_str();
    p.config_buffer = kConfig;
    p.report_delay = delay;
    p.report_interval = interval;
    p.net_timeout = net_timeout;
    // With the switch off the report gate refuses every pass.
    p.report_switch = false;
    m_ok = qj_stat_init(&p, &m_handle);
  }
  // Runs before the members are destroyed, so m_dir's folder still exists when the uninit call
  // saves the store and the sequence id into it.
  ~RecordChannel() { qj_stat_uninit(m_handle); }
  bool ok() const { return m_ok; }
  uint64_t handle() const { return m_handle; }
  // The C face has no getters for the times, so the tests read them from the channel object.
  std::shared_ptr<Statistic> channel() const {
    return StatisticManager::instance().get_statistic(m_handle);
  }

 private:
  fs_test::TempDir m_dir;
  std::string m_key;
  uint64_t m_handle = 0;
  bool m_ok = false;
};

TEST(QJStatRecordTest, ReportTimesAreRaisedToTwoSeconds) {
  struct Case {
    uint32_t seconds;
    uint64_t expected_ms;
  };
  // 0, 1 and 2 seconds lie at or below the floor, 3 is the first value above it, and 120 shows
  // that larger ones pass unchanged. Three seconds enter as 3 in the framework build and as 3000
  // in the other; both must come out as 3000 ms.
  const Case cases[] = {{0, 2000}, {1, 2000}, {2, 2000}, {3, 3000}, {120, 120000}};
  for (const Case& c : cases) {
    RecordChannel r(c.seconds * kPerSecond, c.seconds * kPerSecond, 30 * kPerSecond);
    ASSERT_TRUE(r.ok()) << c.seconds;
    // Declared after r, so this reference is dropped before r ends the channel.
    auto channel = r.channel();
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->report_delay(), c.expected_ms) << c.seconds << " s";
    EXPECT_EQ(channel->report_interval(), c.expected_ms) << c.seconds << " s";
  }
}

TEST(QJStatRecordTest, NetworkTimeOutIsInTheRecordsUnit) {
  // An hour between passes keeps the timer out of the test, and 7 seconds differs from the default
  // of 30, so the value read back must come from the record.
  RecordChannel r(3600 * kPerSecond, 3600 * kPerSecond, 7 * kPerSecond);
  ASSERT_TRUE(r.ok());
  auto channel = r.channel();
  ASSERT_NE(channel, nullptr);
  EXPECT_EQ(channel->net_timeout(), 7000u);
  // The setter takes the record's unit too: 12 in the framework build, 12000 in the other.
  ASSERT_TRUE(qj_stat_set_net_timeout(r.handle(), 12 * kPerSecond));
  EXPECT_EQ(channel->net_timeout(), 12000u);
#ifdef QJ_STAT_FRAMEWORK_RECORD
  // Seconds beyond what 32-bit milliseconds hold keep the largest value.
  ASSERT_TRUE(qj_stat_set_net_timeout(r.handle(), 5000000u));
  // 5000000 s would be 5000000000 ms, above the limit of 4294967295; a plain 32-bit multiplication
  // would wrap to 705032704.
  EXPECT_EQ(channel->net_timeout(), UINT32_MAX);
#endif
}

// This record counts milliseconds whatever the macro says, so its times carry no kPerSecond
// factor.
TEST(QJStatRecordTest, EngineRecordOpensAChannelInEitherBuild) {
  char key[128];
  uint32_t len = sizeof(key);
  PSID_GenerateKey("stat_record_engine", 6, 1, key, &len);
  const std::string k(key, len);
  fs_test::TempDir dir;
  tagQJStatEngineParam p;
  qj_stat_prepare_engine_param(&p);
  p.product_key = k.c_str();
  p.product_name = "stat_record_engine";
  p.storage_path = dir.path().c_str();
  p.config_buffer = kConfig;
  p.report_interval = 120000;
  p.report_switch = 0;
  uint64_t handle = 0;
  ASSERT_TRUE(qj_stat_init_engine(&p, &handle));
  auto channel = StatisticManager::instance().get_statistic(handle);
  ASSERT_NE(channel, nullptr);
  EXPECT_EQ(channel->report_interval(), 120000u);
  // The delay kept its default of 1000 ms and is raised to the floor, while the interval of 120000
  // passes through.
  EXPECT_EQ(channel->report_delay(), 2000u);
  EXPECT_EQ(channel->net_timeout(), 30000u);
  // Called while dir still exists, since ending the channel writes into that folder.
  qj_stat_uninit(handle);
}

}  // namespace
