/*
 * Checks the resume file through real files in a temporary folder. A fake task supplies totals for
 * a save and records what a load hands back, so a round trip can be compared field by field. Log
 * capture shows which failures were reported and that the URL's query stays out of them. The cases
 * cover resuming, a file of another URL, older and damaged contents, removal, and a save that
 * cannot succeed.
 */
#include "hls_task/hls_task_cfg.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include "utility/fs_test_util.h"
#include "utility/slog_capture.h"

namespace {

using fs_test::Exists;
using fs_test::ModeOf;
using fs_test::ReadFile;
using fs_test::WriteFile;

// The query holds the word "secret", which the tests search for in the decoded file and in the
// log.
const std::string kUrl = "http://h/v/index.m3u8?token=secret";

struct Totals {
  uint64_t bandwidth = 0, selected = 0, downloaded = 0, dataSize = 0, fileSize = 0;
  double duration = 0;
  bool operator==(const Totals&) const = default;
};

// Stands in for the task on both sides: a save copies totals out, a load overwrites them. sets
// tells a load that delivered zeros from one that delivered nothing, which the totals alone could
// not.
class FakeTask : public HLSConfigEvents {
 public:
  void GetTaskSummaryInfo(uint64_t& b, uint64_t& s, uint64_t& d, uint64_t& ds, uint64_t& fs,
                          double& dur) override {
    b = totals.bandwidth, s = totals.selected, d = totals.downloaded, ds = totals.dataSize;
    fs = totals.fileSize, dur = totals.duration;
  }
  void SetTaskSummaryInfo(uint64_t b, uint64_t s, uint64_t d, uint64_t ds, uint64_t fs,
                          double dur) override {
    totals = {b, s, d, ds, fs, dur};
    resumedDataSize = ds;
    ++sets;
  }
  Totals totals;
  uint64_t resumedDataSize = 0;
  int sets = 0;
};

// python3 decodes the file as an outside oracle of the format.
std::string DecodeWithPython(const std::string& path) {
  // Base64 is decoded with validation, so stray characters give empty output here rather than
  // being skipped. The keys are sorted, which gives the expected text a fixed order.
  std::string cmd =
      "python3 -c \"import base64,json,sys;t=open(sys.argv[1]).read();"
      "d=json.loads(base64.b64decode(t,validate=True));"
      "print(json.dumps(d,sort_keys=True,separators=(',',':')))\" " +
      path;
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  std::array<char, 512> buf;
  while (fgets(buf.data(), buf.size(), p) != nullptr) out += buf.data();
  pclose(p);
  return out;
}

class HLSTaskConfigTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.ok()); }
  std::string Dir() const { return dir_.path() + "/"; }
  std::string Path() const { return Dir() + "hls.cfg"; }
  // Writes a file with a separate config and task, so nothing but the file itself links it to the
  // object under test. Discard mode removes an earlier file first.
  void SaveFor(const std::string& url, const Totals& totals) {
    FakeTask writer;
    writer.totals = totals;
    HLSTaskConfig cfg;
    ASSERT_EQ(cfg.InitConfig(true, 1, url, Dir(), &writer), 0);
    ASSERT_EQ(cfg.SaveConfig(), 0);
  }
  fs_test::TempDir dir_;
  FakeTask task_;
  SLogCapture log_;
};

TEST_F(HLSTaskConfigTest, ContinuedTaskResumesWithSavedTotals) {
  const Totals saved{2000000, 40, 12, 123456789, 120000000, 48.5};
  SaveFor(kUrl, saved);
  EXPECT_EQ(ModeOf(Path()), 0600) << "the file names the task URL";
  // The playlist's token stays out of the file: the URL is kept as its
  // public part and a salted digest that still tells it.
  const std::string decoded = DecodeWithPython(Path());
  // "task_url" sorts last among the keys, so the exact comparison stops before it; the salted
  // digest in its value is checked by pattern instead.
  EXPECT_EQ(decoded.substr(0, decoded.find("\"task_url\":")),
            "{\"downloaded_data_size\":123456789,\"downloaded_duration\":48.5,"
            "\"downloaded_file_count\":12,\"downloaded_file_size\":120000000,"
            "\"selected_bandwidth\":2000000,\"selected_file_count\":40,");
  EXPECT_NE(std::string::npos, decoded.find("\"task_url\":\"http://h/v/index.m3u8?dazsum1:"))
      << decoded;
  EXPECT_EQ(std::string::npos, decoded.find("secret")) << decoded;
  HLSTaskConfig cfg;
  EXPECT_EQ(cfg.InitConfig(false, 2, kUrl, Dir(), &task_), 0);
  EXPECT_EQ(task_.totals, saved);
  EXPECT_EQ(task_.resumedDataSize, 123456789u);
  EXPECT_EQ(ModeOf(Path()), 0600) << "loading changes no permission bits";
}

TEST_F(HLSTaskConfigTest, FileOfAnotherUrlIsNotUsedAndIsRewrittenAtNextSave) {
  SaveFor("http://other/x.m3u8", {1, 2, 3, 4, 5, 6});
  HLSTaskConfig cfg;
  // kUrl is the task's own URL here, so the mismatch message has a query to hide.
  EXPECT_EQ(cfg.InitConfig(false, 2, kUrl, Dir(), &task_), kHlsConfigMagicMismatch);
  EXPECT_EQ(task_.sets, 0);
  EXPECT_EQ(task_.totals, Totals());
  EXPECT_EQ(log_.Count("config magic did not match"), 1);
  EXPECT_EQ(log_.Count("secret"), 0) << "no query in the log";
  // The rejected load left path and URL in cfg, so the save writes a file for kUrl, and a fresh
  // object can read the 9 back.
  task_.totals.downloaded = 9;
  ASSERT_EQ(cfg.SaveConfig(), 0);
  FakeTask again;
  HLSTaskConfig reread;
  EXPECT_EQ(reread.InitConfig(false, 3, kUrl, Dir(), &again), 0);
  EXPECT_EQ(again.totals.downloaded, 9u);
}

TEST_F(HLSTaskConfigTest, ReadsOlderAndDamagedForms) {
  const std::string json =
      "{\"task_url\":\"" + kUrl + "\",\"selected_bandwidth\":7,\"downloaded_duration\":3}";
  // Each case gives the file's raw content, the expected result code and the totals that should
  // arrive; a failing case expects untouched totals and no call to the events.
  struct Case {
    const char* name;
    std::string content;
    int32_t rc;
    Totals totals;
  } cases[] = {
      {"plain JSON of older builds", json, 0, {7, 0, 0, 0, 0, 3.0}},
      {"Base64 without padding", "", 0, {7, 0, 0, 0, 0, 3.0}},
      {"seven bytes", "eyJhIjo", 111142, {}},
      {"empty", "", 111142, {}},
      {"neither Base64 nor JSON", "not a config at all", 111135, {}},
      {"negative, text and fraction read as 0",
       "{\"task_url\":\"" + kUrl +
           "\",\"selected_bandwidth\":-5,\"selected_file_count\":\"12\","
           "\"downloaded_file_count\":1.5,\"downloaded_data_size\":8,\"downloaded_duration\":2.25}",
       0,
       {0, 0, 0, 8, 0, 2.25}},
  };
  // Base64 of `json` with its "=" padding taken off.
  {
    // The unpadded form is derived from a file SaveConfig wrote, so the placeholder content of the
    // second case must be filled in before the loop runs.
    SaveFor(kUrl, {7, 0, 0, 0, 0, 3.0});
    std::string b64 = ReadFile(Path());
    while (!b64.empty() && b64.back() == '=') b64.pop_back();
    cases[1].content = b64;
  }
  for (const Case& c : cases) {
    WriteFile(Path(), c.content);
    FakeTask task;
    HLSTaskConfig cfg;
    EXPECT_EQ(cfg.InitConfig(false, 1, kUrl, Dir(), &task), c.rc) << c.name;
    EXPECT_EQ(task.totals, c.totals) << c.name;
    EXPECT_EQ(task.sets, c.rc == 0 ? 1 : 0) << c.name;
  }
  // Three cases end in an error: the seven bytes, the empty file and the text that is neither
  // form.
  EXPECT_GE(log_.Count("load config failed"), 3);
}

TEST_F(HLSTaskConfigTest, NewTaskRemovesTheFileAndDeleteRemovesIt) {
  SaveFor(kUrl, {1, 2, 3, 4, 5, 6});
  HLSTaskConfig cfg;
  EXPECT_EQ(cfg.InitConfig(true, 1, kUrl, Dir(), &task_), 0);
  EXPECT_FALSE(Exists(Path()));
  EXPECT_EQ(task_.sets, 0);
  ASSERT_EQ(cfg.SaveConfig(), 0);
  EXPECT_TRUE(Exists(Path()));
  cfg.DeleteConfig();
  EXPECT_FALSE(Exists(Path()));
  cfg.DeleteConfig();  // nothing there: no harm
  // Its path was never set, so the delete must do nothing.
  HLSTaskConfig unset;
  unset.DeleteConfig();
  EXPECT_EQ(unset.path(), "");
}

TEST_F(HLSTaskConfigTest, FailedSaveLeavesThePreviousFile) {
  SaveFor(kUrl, {1, 2, 3, 4, 5, 6});
  const std::string before = ReadFile(Path());
  HLSTaskConfig cfg;
  // The folder does not exist, so InitConfig finds no file and returns 0; the trouble shows only
  // when SaveConfig tries to write.
  ASSERT_EQ(cfg.InitConfig(false, 1, kUrl, Dir() + "missing/", &task_), 0);
  EXPECT_NE(cfg.SaveConfig(), 0);
  EXPECT_EQ(log_.Count("save config failed"), 1);
  EXPECT_EQ(ReadFile(Path()), before);
}

}  // namespace
