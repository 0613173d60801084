#include "Corvekit/framework/small_file_task_config.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "utility/file_list_config_test_util.h"
#include "utility/fs_test_util.h"
#include "utility/json_helper.h"

namespace corvekit {
namespace {

// Stands for the task, which takes over the entries it is handed.
using RecordingEvents = file_list_config_test::RecordingEvents<SmallFileConfigEvents, true>;
using file_list_config_test::Python;

void WriteText(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

const char kTaskUrl[] = "https://1234.com/56/2";

class SmallFileTaskConfigTest : public ::testing::Test {
 protected:
  void Fill(RecordingEvents& ev) {
    ev.record.selectedFileCount = 2;
    ev.record.downloadedFileCount = 2;
    ev.record.downloadedDataSize = 5000000000ULL;
    ev.record.downloadedFileSize = 5000000123ULL;
    ev.record.mainKey = 4242;
    ev.subs.push_back(std::make_unique<SmallFileConfigEvents::SubInfo>(
        5000000000ULL, "http://a.example/x.bin", dir.Sub("x.bin")));
    ev.subs.push_back(std::make_unique<SmallFileConfigEvents::SubInfo>(
        123, "http://a.example/\xe4\xb8\xad.txt", dir.Sub("\xe4\xb8\xad.txt")));
  }
  fs_test::TempDir dir;
};

TEST_F(SmallFileTaskConfigTest, SavedFileIsBase64JsonThatPythonReadsAndThatLoadsBack) {
  RecordingEvents writer;
  Fill(writer);
  SmallFileTaskConfig cfg;
  ASSERT_EQ(cfg.InitConfig(true, 7, kTaskUrl, dir.path(), &writer), 0);
  EXPECT_EQ(cfg.GetConfigPath(), dir.Sub(".sf.cfg"));
  ASSERT_EQ(cfg.SaveConfig(), 0);

  const std::string seen = Python(
      "import base64,json,sys\n"
      "d=json.loads(base64.b64decode(open(sys.argv[1],'rb').read()))\n"
      "print(d['task_url'],d['selected_file_count'],d['downloaded_file_count'],"
      "d['downloaded_data_size'],d['downloaded_file_size'],d['main_key'],len(d))\n"
      "for i in range(2):\n"
      "  s=d['sub_file_info%d'%i]\n"
      "  "
      "print(s['sub_file_size'],s['sub_file_url'].encode().hex(),s['sub_file_name'].encode().hex(),"
      "len(s))\n",
      cfg.GetConfigPath());
  auto hex = [](const std::string& t) {
    std::string out;
    char b[3];
    for (unsigned char c : t) {
      std::snprintf(b, sizeof b, "%02x", c);
      out += b;
    }
    return out;
  };
  EXPECT_EQ(seen, std::string(kTaskUrl) + " 2 2 5000000000 5000000123 4242 8\n5000000000 " +
                      hex("http://a.example/x.bin") + " " + hex(dir.Sub("x.bin")) + " 3\n123 " +
                      hex("http://a.example/\xe4\xb8\xad.txt") + " " +
                      hex(dir.Sub("\xe4\xb8\xad.txt")) + " 3\n");

  RecordingEvents reader;
  ASSERT_EQ(cfg.InitConfig(false, 7, kTaskUrl, dir.path(), &reader), 0);
  ASSERT_EQ(reader.loads, 1);
  EXPECT_EQ(reader.loaded.downloadedFileSize, 5000000123ULL);
  EXPECT_EQ(reader.loaded.mainKey, 4242u);
  ASSERT_EQ(reader.loadedSubs.size(), 2u);
  EXPECT_EQ(reader.loadedSubs[1].url, "http://a.example/\xe4\xb8\xad.txt");
  EXPECT_EQ(reader.loadedSubs[0].size, 5000000000ULL);
}

TEST_F(SmallFileTaskConfigTest, LoadRules) {
  struct Case {
    const char* name;
    std::string text;
    int32_t result;
    size_t subs;
  };
  const std::string base = std::string("\"task_url\":\"") + kTaskUrl +
                           "\",\"selected_file_count\":3,\"downloaded_file_count\":1,"
                           "\"downloaded_data_size\":10,\"downloaded_file_size\":10,\"main_key\":9";
  const std::vector<Case> cases = {
      // Exactly the six fixed members: index 0 is looked for, none found.
      {"six members", "{" + base + "}", 0, 0},
      // Plain JSON is read as well as Base64.
      {"plain json",
       "{" + base + ",\"sub_file_info0\":{\"sub_file_url\":\"http://h/a\",\"sub_file_size\":10}}",
       0, 1},
      // Entries beyond member count - 6 are not looked at.
      {"gap", "{" + base + ",\"sub_file_info1\":{\"sub_file_url\":\"http://h/a\"}}", 0, 1},
      {"beyond", "{" + base + ",\"x\":1,\"sub_file_info5\":{}}", 0, 0},
      {"not an object", "{" + base + ",\"sub_file_info0\":[1]}", 0, 0},
      {"other task", "{\"task_url\":\"https://1.com/1/1\",\"main_key\":1}",
       SmallFileTaskConfig::kMagicError, 0},
      {"no magic", "{\"main_key\":1,\"selected_file_count\":1}", SmallFileTaskConfig::kMagicError,
       0},
      {"short", "{}", 111142, 0},
      {"garbage", "!!!!!!!!!!!!", 111135, 0},
      {"array", "[1,2,3,4,5,6]", 111135, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteText(dir.Sub(".sf.cfg"), c.text);
    RecordingEvents ev;
    SmallFileTaskConfig cfg;
    EXPECT_EQ(cfg.InitConfig(false, 0, kTaskUrl, dir.path(), &ev), c.result);
    EXPECT_EQ(ev.loads, c.result == 0 ? 1 : 0);
    EXPECT_EQ(ev.loadedSubs.size(), c.subs);
  }
}

TEST_F(SmallFileTaskConfigTest, NewModeRemovesTheOldFileAndMissingFileIsNoError) {
  WriteText(dir.Sub(".sf.cfg"), "{\"task_url\":\"x\"}");
  RecordingEvents ev;
  SmallFileTaskConfig cfg;
  ASSERT_EQ(cfg.InitConfig(true, 0, kTaskUrl, dir.path(), &ev), 0);
  EXPECT_FALSE(fs_test::Exists(dir.Sub(".sf.cfg")));
  EXPECT_EQ(cfg.InitConfig(false, 0, kTaskUrl, dir.path() + "/", &ev), 0);
  EXPECT_EQ(ev.loads, 0);
  // No folder, no file (not one in the root).
  ASSERT_EQ(cfg.InitConfig(false, 0, kTaskUrl, "", &ev), 0);
  EXPECT_EQ(cfg.GetConfigPath(), "");
  EXPECT_EQ(cfg.SaveConfig(), 0);
  EXPECT_FALSE(fs_test::Exists("/.sf.cfg"));
}

// A child saves with one more file each time; the fifth save is killed
// just before it replaces the file: the fourth stays, whole.
TEST_F(SmallFileTaskConfigTest, SaveKilledBeforeReplaceLeavesTheOldFile) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    RecordingEvents ev;
    SmallFileTaskConfig cfg;
    cfg.InitConfig(true, 0, kTaskUrl, dir.path(), &ev);
    for (int i = 1;; ++i) {
      if (i == 5) JsonHelper::SetBeforeReplaceHookForTest([](const char*) { ::raise(SIGKILL); });
      ev.record.downloadedFileCount = static_cast<uint64_t>(i);
      ev.subs.push_back(std::make_unique<SmallFileConfigEvents::SubInfo>(
          static_cast<uint64_t>(i), "http://h/" + std::to_string(i), dir.Sub("f")));
      cfg.SaveConfig();
    }
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  RecordingEvents ev;
  SmallFileTaskConfig cfg;
  ASSERT_EQ(cfg.InitConfig(false, 0, kTaskUrl, dir.path(), &ev), 0);
  EXPECT_EQ(ev.loaded.downloadedFileCount, 4u);
  EXPECT_EQ(ev.loadedSubs.size(), 4u);
}

}  // namespace
}  // namespace corvekit
