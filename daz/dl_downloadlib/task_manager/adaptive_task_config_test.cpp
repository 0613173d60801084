#include "task_manager/adaptive_task_config.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "utility/file_list_config_test_util.h"
#include "utility/fs_test_util.h"
#include "utility/json_helper.h"

namespace {

// Stands for the adaptive task, which copies the entries it is handed; it
// wants the entry of `removeHash` deleted.
class RecordingEvents : public file_list_config_test::RecordingEvents<AdaptiveConfigEvents, false> {
 public:
  bool NeedRemoveExistFile(const std::string& hash, const std::string& path) override {
    return hash == removeHash;
  }
  std::string removeHash = "<none>";
};

using file_list_config_test::Python;

class AdaptiveTaskConfigTest : public ::testing::Test {
 protected:
  void Fill(RecordingEvents& ev) {
    ev.record.selectedFileCount = 7;
    ev.record.downloadedFileCount = 2;
    ev.record.downloadedDataSize = 5000000000ULL;
    ev.record.downloadedFileSize = 5000000123ULL;
    ev.record.mainKey = 4242;
    ev.subs.push_back(std::make_unique<AdaptiveConfigEvents::SubInfo>(
        5000000000ULL, "http://a.example/x.bin", dir.Sub("x.bin"), "H1"));
    ev.subs.push_back(std::make_unique<AdaptiveConfigEvents::SubInfo>(
        123, "http://a.example/\xe4\xb8\xad.txt", dir.Sub("\xe4\xb8\xad.txt"), "H2"));
  }
  fs_test::TempDir dir;
};

TEST_F(AdaptiveTaskConfigTest, SaveLoadRoundTripReadByPython) {
  RecordingEvents writer;
  Fill(writer);
  AdaptiveTaskConfig cfg;
  ASSERT_EQ(cfg.InitConfig(true, 1, "https://1.com/2/3", dir.path(), "batch.cfg", &writer), 0);
  EXPECT_EQ(cfg.GetConfigPath(), dir.Sub("batch.cfg"));
  ASSERT_EQ(cfg.SaveConfig(), 0);

  // python3's base64 and json read the file as one compact object.
  const std::string py = Python(
      "import base64,json,sys\n"
      "d=json.loads(base64.b64decode(open(sys.argv[1],'rb').read()))\n"
      "print(d['selected_file_count'],d['downloaded_file_count'],d['downloaded_data_size'],"
      "d['downloaded_file_size'],d['main_key'],len(d))\n"
      "for i in range(2):\n"
      "  s=d['sub_file_info%d'%i]\n"
      "  print(s['sub_file_size'],s['sub_file_hash'],s['sub_file_url'].encode().hex())\n",
      cfg.GetConfigPath());
  EXPECT_EQ(py,
            "7 2 5000000000 5000000123 4242 7\n"
            "5000000000 H1 " +
                std::string("687474703a2f2f612e6578616d706c652f782e62696e") + "\n" +
                "123 H2 687474703a2f2f612e6578616d706c652fe4b8ad2e747874\n");

  RecordingEvents reader;
  AdaptiveTaskConfig again;
  ASSERT_EQ(again.InitConfig(false, 1, "u", dir.path() + "/", "batch.cfg", &reader), 0);
  ASSERT_EQ(reader.loads, 1);
  EXPECT_EQ(reader.loaded.selectedFileCount, 7u);
  EXPECT_EQ(reader.loaded.downloadedFileCount, 2u);
  EXPECT_EQ(reader.loaded.downloadedDataSize, 5000000000ULL);
  EXPECT_EQ(reader.loaded.downloadedFileSize, 5000000123ULL);
  EXPECT_EQ(reader.loaded.mainKey, 4242u);
  ASSERT_EQ(reader.loadedSubs.size(), 2u);
  EXPECT_EQ(reader.loadedSubs[1].name, dir.Sub("\xe4\xb8\xad.txt"));
  EXPECT_EQ(reader.loadedSubs[0].size, 5000000000ULL);
  EXPECT_EQ(reader.loadedSubs[0].url, "http://a.example/x.bin");
}

TEST_F(AdaptiveTaskConfigTest, PlainJsonAndDamagedFiles) {
  struct Case {
    const char* name;
    std::string text;
    int result;
    size_t subs;
  } cases[] = {
      {"PlainJson",
       R"({"selected_file_count":3,"downloaded_file_count":1,"downloaded_data_size":9,)"
       R"("downloaded_file_size":9,"main_key":0,"sub_file_info0":{"sub_file_size":9,)"
       R"("sub_file_url":"http://h/a","sub_file_name":"/t/a","sub_file_hash":"x"}})",
       0, 1},
      {"EntryNotAnObjectIsSkipped",
       R"({"selected_file_count":3,"downloaded_file_count":1,"downloaded_data_size":9,)"
       R"("downloaded_file_size":9,"main_key":5,"sub_file_info0":7,"sub_file_info1":{}})",
       0, 1},
      {"MissingCounterStillReadsEntries",
       R"({"main_key":5,"sub_file_info0":{"sub_file_size":1},"sub_file_info1":{}})", 0, 2},
      {"NotJson", "{{{{ not a config", 111135, 0},
      {"NotAnObject", "[1,2,3,4,5,6]", 111135, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs_test::WriteFile(dir.Sub("c.cfg"), c.text);
    RecordingEvents ev;
    AdaptiveTaskConfig cfg;
    EXPECT_EQ(cfg.InitConfig(false, 0, "", dir.path(), "c.cfg", &ev), c.result);
    EXPECT_EQ(ev.loadedSubs.size(), c.subs);
    EXPECT_EQ(ev.loads, c.result == 0 ? 1 : 0);
  }
}

TEST_F(AdaptiveTaskConfigTest, NewModeDeletesAndContinueWithoutFileIsEmpty) {
  fs_test::WriteFile(dir.Sub("old.cfg"), "{}");
  RecordingEvents ev;
  AdaptiveTaskConfig cfg;
  EXPECT_EQ(cfg.InitConfig(true, 0, "", dir.path(), "old.cfg", &ev), 0);
  EXPECT_FALSE(fs_test::Exists(dir.Sub("old.cfg")));
  EXPECT_EQ(cfg.InitConfig(false, 0, "", dir.path(), "old.cfg", &ev), 0);
  EXPECT_EQ(ev.loads, 0);
}

TEST_F(AdaptiveTaskConfigTest, EntryTheTaskRejectsIsDeletedAndUncounted) {
  RecordingEvents writer;
  Fill(writer);
  fs_test::WriteFile(dir.Sub("x.bin"), "data");
  AdaptiveTaskConfig cfg;
  ASSERT_EQ(cfg.InitConfig(true, 0, "", dir.path(), "r.cfg", &writer), 0);
  ASSERT_EQ(cfg.SaveConfig(), 0);
  RecordingEvents reader;
  reader.removeHash = "H1";
  ASSERT_EQ(cfg.InitConfig(false, 0, "", dir.path(), "r.cfg", &reader), 0);
  EXPECT_FALSE(fs_test::Exists(dir.Sub("x.bin")));
  ASSERT_EQ(reader.loadedSubs.size(), 1u);
  EXPECT_EQ(reader.loaded.downloadedFileCount, 1u);
  EXPECT_EQ(reader.loaded.downloadedDataSize, 0u);
  EXPECT_EQ(reader.loaded.downloadedFileSize, 123u);
}

// A child saves with one more sub-file each time and is killed at random
// moments, once inside the save's last step: what stays loads whole.
[[noreturn]] void SaveForever(const std::string& dir, bool dieBeforeReplace) {
  RecordingEvents ev;
  AdaptiveTaskConfig cfg;
  cfg.InitConfig(true, 0, "", dir, "k.cfg", &ev);
  for (int i = 1;; ++i) {
    if (dieBeforeReplace && i == 5) {
      JsonHelper::SetBeforeReplaceHookForTest([](const char*) { ::raise(SIGKILL); });
    }
    ev.record.downloadedFileCount = static_cast<uint64_t>(i);
    ev.subs.push_back(std::make_unique<AdaptiveConfigEvents::SubInfo>(
        static_cast<uint64_t>(i), "http://h/" + std::to_string(i), dir + "/f", "h"));
    cfg.SaveConfig();
  }
}

// -1 for a broken file, 0 when none, else the saved count (entries must match).
int64_t CountOnDisk(const std::string& dir) {
  if (!fs_test::Exists(dir + "/k.cfg")) return 0;
  RecordingEvents ev;
  AdaptiveTaskConfig cfg;
  if (cfg.InitConfig(false, 0, "", dir, "k.cfg", &ev) != 0) return -1;
  if (ev.loadedSubs.size() != ev.loaded.downloadedFileCount) return -1;
  return static_cast<int64_t>(ev.loaded.downloadedFileCount);
}

TEST_F(AdaptiveTaskConfigTest, KilledSaveLeavesOldOrNewFile) {
  std::mt19937 rng(34);
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) SaveForever(dir.path(), false);
    ::usleep(std::uniform_int_distribution<int>(0, 20000)(rng));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_GE(CountOnDisk(dir.path()), 0);
  }
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) SaveForever(dir.path(), true);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(CountOnDisk(dir.path()), 4);
}

}  // namespace
