/*
 * Feeds LogFilter small configuration texts and checks what comes out: the level each module name
 * resolves to, the log size limit, and how the parsing helpers cut values. The file-based tests go
 * through Init with a temporary file, while others pass the text straight to ApplyConfig. Levels
 * are read through SLogId objects, which keep the level once it is resolved, so a fresh id is
 * needed for each lookup. The last test uses the process-wide table and must give back every
 * reference it takes, because it starts by expecting that no table exists.
 */
#include "utility/log_filter.h"

#include <gtest/gtest.h>

#include <string>

#include "utility/fs_test_util.h"
#include "utility/slog_capture.h"

namespace {

// The level the filter gives a module that has not looked itself up yet.
int32_t LevelOf(const LogFilter& filter, const char* module) {
  SLogId id(module);
  filter.UpdateLogLevel(id);
  return id.level.load();
}

class LogFilterFileTest : public ::testing::Test {
 protected:
  // Initialises `filter` from a file holding `text`.
  void InitWith(LogFilter& filter, const std::string& text) {
    std::string path = dir_.Sub("log.conf");
    fs_test::WriteFile(path, text);
    // A fatal failure here leaves only this helper; the calling test carries on with its own
    // checks.
    ASSERT_EQ(filter.Init(path.c_str()), 0);
  }
  fs_test::TempDir dir_;
};

TEST(LogFilterTest, WithoutAConfigurationFileEveryModuleIsDebug) {
  LogFilter none;
  EXPECT_EQ(none.Init(nullptr), 0);
  EXPECT_EQ(LevelOf(none, "task_manager"), SLOG_LEVEL_DEBUG);
  EXPECT_EQ(LevelOf(none, "anything"), SLOG_LEVEL_DEBUG);
  // 268435456 bytes is 256 MiB, the limit in force when no file sets one.
  EXPECT_EQ(none.LogMaxFileSize(), 268435456u);

  LogFilter missing;
  EXPECT_EQ(missing.Init("/nonexistent/folder/log.conf"), 0);
  EXPECT_EQ(LevelOf(missing, "task_manager"), SLOG_LEVEL_DEBUG);
}

// An empty file is not the same as one without a default line: here an unlisted module gets DEBUG,
// while in the next test it gets NOLOG.
TEST_F(LogFilterFileTest, EmptyFileFallsBackToTheBuiltInText) {
  LogFilter filter;
  InitWith(filter, "");
  EXPECT_EQ(LevelOf(filter, "dns_pool_parser"), SLOG_LEVEL_DEBUG);
}

TEST_F(LogFilterFileTest, FileWithoutDefaultSilencesModulesItDoesNotList) {
  LogFilter filter;
  InitWith(filter, "logger.warn.level=task\n");
  EXPECT_EQ(LevelOf(filter, "task"), SLOG_LEVEL_WARN);
  EXPECT_EQ(LevelOf(filter, "upload"), SLOG_LEVEL_NOLOG);
}

// Each text is loaded into a new filter and a single module is looked up. Three results are easy
// to misread. A default line placed after a list does not override the list. In "later list wins"
// the debug list comes second in the text, yet dup stays at ERROR. A leading '#' does not hide a
// key from the search.
TEST_F(LogFilterFileTest, ConfigurationTextSetsLevels) {
  struct Case {
    const char* name;
    const char* text;
    const char* module;
    int32_t level;
  } cases[] = {
      {"default with blanks and mixed case", "logger.default.level=  Warn \r\n", "x",
       SLOG_LEVEL_WARN},
      {"default off", "logger.default.level=off\n", "x", SLOG_LEVEL_NOLOG},
      {"default trace", "logger.default.level=TRACE", "x", SLOG_LEVEL_TRACE},
      {"unknown default keeps NOLOG", "logger.default.level=loud\n", "x", SLOG_LEVEL_NOLOG},
      {"list item a", "logger.info.level= a, b ,, c \nlogger.default.level=error\n", "a",
       SLOG_LEVEL_INFO},
      {"list item b", "logger.info.level= a, b ,, c \nlogger.default.level=error\n", "b",
       SLOG_LEVEL_INFO},
      {"list item c", "logger.info.level= a, b ,, c \nlogger.default.level=error\n", "c",
       SLOG_LEVEL_INFO},
      {"not listed", "logger.info.level= a, b ,, c \nlogger.default.level=error\n", "d",
       SLOG_LEVEL_ERROR},
      {"later list wins", "logger.error.level=dup\nlogger.debug.level=dup\n", "dup",
       SLOG_LEVEL_ERROR},
      {"off list", "logger.default.level=debug\nlogger.off.level=noisy\n", "noisy",
       SLOG_LEVEL_NOLOG},
      {"trace list", "logger.trace.level=deep\n", "deep", SLOG_LEVEL_TRACE},
      {"key inside a comment", "# logger.default.level=info\n", "x", SLOG_LEVEL_INFO},
      {"names are case-sensitive", "logger.warn.level=Task\n", "task", SLOG_LEVEL_NOLOG},
      {"value ends at the line end", "logger.warn.level=one\ntwo\n", "two", SLOG_LEVEL_NOLOG},
      {"no '=' on the key's line", "logger.warn.level one\n", "one", SLOG_LEVEL_NOLOG},
  };
  for (const Case& c : cases) {
    LogFilter filter;
    InitWith(filter, c.text);
    EXPECT_EQ(LevelOf(filter, c.module), c.level) << c.name;
  }
}

// The first run of digits counts, in units of 1048576 bytes: 16 gives 16777216, and " x 1023z"
// gives 1023 MiB. A value of 0, 2048, eleven digits or nothing at all leaves the 256 MiB default.
TEST_F(LogFilterFileTest, FileSizeIsTakenInMiBWithinItsRange) {
  struct Case {
    const char* text;
    uint32_t bytes;
  } cases[] = {
      {"logger.filesize=16\n", 16777216u},    {"logger.filesize = x 1023z\n", 1023u * 1048576u},
      {"logger.filesize=2048\n", 268435456u}, {"logger.filesize=0\n", 268435456u},
      {"logger.filesize=\n", 268435456u},     {"logger.filesize=12345678901\n", 268435456u},
  };
  for (const Case& c : cases) {
    LogFilter filter;
    InitWith(filter, c.text);
    EXPECT_EQ(filter.LogMaxFileSize(), c.bytes) << c.text;
  }
}

TEST_F(LogFilterFileTest, OnlyTheFirst32767BytesAreRead) {
  // The 26 bytes of the "inside" line go into a gap of 30, so the resize below adds 4 more '#' and
  // the "beyond" text starts exactly at the first byte that is not read.
  std::string text(LogFilter::kMaxConfigBytes - 1 - 30, '#');
  text += "\nlogger.warn.level=inside\n";  // ends before byte 32767
  text.resize(LogFilter::kMaxConfigBytes - 1, '#');
  text += "\nlogger.error.level=beyond\n";
  LogFilter filter;
  InitWith(filter, text);
  EXPECT_EQ(LevelOf(filter, "inside"), SLOG_LEVEL_WARN);
  EXPECT_EQ(LevelOf(filter, "beyond"), SLOG_LEVEL_NOLOG);
}

TEST(LogFilterTest, CachedLevelsAreNotLookedUpAgain) {
  LogFilter filter;
  filter.ApplyConfig("logger.default.level=error\n");
  SLogId id("cached");
  // The level set by hand differs from the configured default, so a repeated lookup would show up
  // as ERROR.
  id.level = SLOG_LEVEL_DEBUG;
  filter.UpdateLogLevel(id);
  EXPECT_EQ(id.level.load(), SLOG_LEVEL_DEBUG);
}

TEST(LogFilterTest, ValueHelpers) {
  EXPECT_STREQ(LogFilter::FindValue("key = v\nnext=w"), " v\nnext=w");
  // Without an '=' the search stops at the line end, so the value of the next line is not taken
  // for this key.
  EXPECT_STREQ(LogFilter::FindValue("key\nnext=w"), "\nnext=w");
  // One byte more than the limit of 7 passed below, for the terminating null.
  char out[8];
  EXPECT_EQ(LogFilter::ExtractString(" \t value \t\r\nrest", out, 7), 5u);
  EXPECT_STREQ(out, "value");
  EXPECT_EQ(LogFilter::ExtractString("0123456789", out, 7), 7u);
  EXPECT_STREQ(out, "0123456");
  // The -1 shows that a failed extraction leaves the output untouched.
  int64_t v = -1;
  EXPECT_FALSE(LogFilter::ExtractInt("none", &v));
  EXPECT_EQ(v, -1);
  // Only the first run of digits is taken: 12, not 123.
  EXPECT_TRUE(LogFilter::ExtractInt("ab12c3", &v));
  EXPECT_EQ(v, 12);
}

TEST(LogFilterSingletonTest, ProcessWideTableLivesWhileReferenced) {
  ASSERT_EQ(SingletonEx<LogFilter>::GetInstance(), nullptr);
  LogFilter* first = SingletonEx<LogFilter>::CreateInstance();
  ASSERT_NE(first, nullptr);
  // A second create returns the same object and counts another reference, so two destroys are
  // needed below.
  EXPECT_EQ(SingletonEx<LogFilter>::CreateInstance(), first);
  first->ApplyConfig("logger.default.level=warn\nlogger.error.level=loud_module\n");

  SLogId quiet("singleton_quiet");
  SLogCapture capture;
  // The first log call on an id resolves its level from the table, which is why quiet reads WARN
  // below without an explicit update.
  SLOG_INFO(quiet, "suppressed by the table");
  SLOG_WARN(quiet, "passes");
  EXPECT_EQ(quiet.level.load(), SLOG_LEVEL_WARN);
  SLogId loud("loud_module");
  log_filter_update_level(loud);
  EXPECT_EQ(loud.level.load(), SLOG_LEVEL_ERROR);
  EXPECT_EQ(capture.Count("suppressed by the table"), 0);
  EXPECT_EQ(capture.Count("passes"), 1);

  SingletonEx<LogFilter>::DestroyInstance();
  EXPECT_EQ(SingletonEx<LogFilter>::GetInstance(), first) << "one reference is left";
  SingletonEx<LogFilter>::DestroyInstance();
  EXPECT_EQ(SingletonEx<LogFilter>::GetInstance(), nullptr);
  SingletonEx<LogFilter>::DestroyInstance();  // without a reference: nothing
  EXPECT_EQ(SingletonEx<LogFilter>::RefCount(), 0);

  SLogId later("singleton_later");
  log_filter_update_level(later);
  EXPECT_EQ(later.level.load(), -1) << "without a table the id stays unresolved";
  EXPECT_EQ(quiet.level.load(), SLOG_LEVEL_WARN) << "ids keep their level after the table goes";
}

}  // namespace
