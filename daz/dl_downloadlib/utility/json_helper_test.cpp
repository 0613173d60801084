#include "utility/json_helper.h"

#include <gtest/gtest.h>
#include <json/reader.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "utility/fs_test_util.h"
#include "utility/python_oracle_test_util.h"
#include "utility/qj_errno.h"
#include "utility/slog_capture.h"
#include "utility/json_text.h"

namespace {

Json::Value Parse(const std::string& text) {
  Json::Value v;
  std::string err;
  EXPECT_TRUE(ParseJsonText(text, v, &err)) << err;
  return v;
}

// Names in `dir` other than `keep`.
std::vector<std::string> OtherEntries(const std::string& dir, const std::string& keep) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (name != keep) names.push_back(name);
  }
  return names;
}

// An object whose compact text is exactly `length` bytes: {"k":"xxx..."}.
Json::Value ObjectOfTextLength(size_t length) {
  Json::Value v(Json::objectValue);
  v["k"] = std::string(length - 8, 'x');
  return v;
}

class JsonHelperFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.ok()); }
  std::string Path(const std::string& name = "task.cfg") const { return dir_.Sub(name); }

  fs_test::TempDir dir_;
};

TEST_F(JsonHelperFileTest, LoadResults) {
  struct Case {
    const char* name;
    std::string content;
    bool base64;
    int code;
  } cases[] = {
      {"seven bytes are too few", R"({"a":1})", false, QJ_ERR_FILE_SIZE_TOO_SMALL},
      {"empty object padded to eight bytes", "{}      ", false, QJ_SUCCESS},
      {"empty file", "", false, QJ_ERR_FILE_SIZE_TOO_SMALL},
      {"not JSON", "not json at all", false, QJ_ERR_CFG_RESOLVE},
      {"only blanks", "          ", false, QJ_ERR_CFG_RESOLVE},
      {"comments are allowed", "// saved by the engine\n{\"a\": 1 /* one */}", false, QJ_SUCCESS},
      {"nesting beyond the reader's limit fails without throwing",
       std::string(5000, '[') + std::string(5000, ']'), false, QJ_ERR_CFG_RESOLVE},
      {"688 open brackets, deeper than an engine thread stack holds", std::string(688, '['), false,
       QJ_ERR_CFG_RESOLVE},
      {"Base64 of an object", "eyJhIjoxfQ==", true, QJ_SUCCESS},
      {"Base64 without padding", "eyJhIjoxfQ", true, QJ_SUCCESS},
      {"Base64 followed by blank padding", "eyJhIjoxfQ==" + std::string(100, ' '), true,
       QJ_SUCCESS},
      // Plain text read as Base64: either nothing decodes or garbage does,
      // which is what lets callers fall back to the plain form.
      {"plain text read as Base64, no alphabet", "{}      ", true, QJ_ERR_BASE64_PARSE_FAIL},
      {"plain text read as Base64, garbage", R"({"a":1, "b":2})", true, QJ_ERR_CFG_RESOLVE},
  };
  for (const Case& c : cases) {
    fs_test::WriteFile(Path(), c.content);
    Json::Value value("untouched");
    EXPECT_EQ(JsonHelper::Load(Path(), value, c.base64), c.code) << c.name;
    if (c.code == QJ_SUCCESS) {
      EXPECT_TRUE(value.isObject()) << c.name;
    } else {
      EXPECT_EQ(value, Json::Value("untouched")) << c.name << ": failure changed the value";
    }
  }

  fs_test::WriteFile(Path(), "{}      ");
  Json::Value empty;
  ASSERT_EQ(JsonHelper::Load(Path(), empty, false), QJ_SUCCESS);
  EXPECT_EQ(empty, Json::Value(Json::objectValue));
}

TEST_F(JsonHelperFileTest, LoadOfMissingFileOrFolderIsLogged) {
  SLogCapture log;
  Json::Value value;
  EXPECT_EQ(JsonHelper::Load(Path("missing.cfg"), value, true), QJ_ERR_OPEN_FILE);
  EXPECT_EQ(log.Count("[json_helper]"), 1);
  EXPECT_EQ(log.Count("open fail: ex:-2 no such file or directory"), 1);
  // A folder opens but has no file size.
  EXPECT_EQ(JsonHelper::Load(dir_.path(), value, false), QJ_ERR_FILE_SIZE_TOO_SMALL);
}

TEST_F(JsonHelperFileTest, SaveAndReloadBothForms) {
  Json::Value v = Parse(R"({
    "Url": "http://h/a b?x=%41",
    "Name": "\u4e2d\u6587.mkv",
    "Size": 18446744073709551615,
    "Offset": -9223372036854775808,
    "Ratio": 0.25,
    "Done": true,
    "Blocks": [1, 2, {"x": null}]
  })");
  for (bool base64 : {false, true}) {
    ASSERT_EQ(JsonHelper::Save(Path(), v, base64, false), QJ_SUCCESS);
    std::string file = fs_test::ReadFile(Path());
    EXPECT_EQ(file.find('\n'), std::string::npos) << "compact text is one line";
    Json::Value back;
    ASSERT_EQ(JsonHelper::Load(Path(), back, base64), QJ_SUCCESS);
    EXPECT_EQ(back, v);

    // An outside reader agrees on what the file holds.
    std::string decode = base64 ? "base64.b64decode(raw)" : "raw";
    auto out = RunPythonOracle(
        "import base64, json\nraw = open('" + Path() +
        "', 'rb').read()\n"
        "d = json.loads(" +
        decode +
        ")\n"
        "print(d['Size'], d['Offset'], d['Name'] == '\\u4e2d\\u6587.mkv', d['Done'], "
        "d['Blocks'][2])");
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(*out, "18446744073709551615 -9223372036854775808 True True {'x': None}\n")
        << (base64 ? "Base64" : "plain");
  }
}

TEST_F(JsonHelperFileTest, PaddingKeepsOrResetsTheFileSize) {
  const Json::Value v = ObjectOfTextLength(1000);
  struct Case {
    const char* name;
    int64_t old_size;  // -1: no file yet
    bool pad;
    uint64_t size_after;
  } cases[] = {
      {"pad over 30000 bytes keeps the size", 30000, true, 30000},
      {"pad over 100000 bytes", 100000, true, 1000 + 16384},
      {"no pad cuts to the text", 30000, false, 1000},
      {"no pad over a shorter file", 10, false, 1000},
      {"pad with no old file", -1, true, 1000 + 16384},
      {"pad, slack of exactly 4096 kept", 1000 + 4096, true, 1000 + 4096},
      {"pad, slack of 4095 reset", 1000 + 4095, true, 1000 + 16384},
      {"pad, slack of exactly 32768 kept", 1000 + 32768, true, 1000 + 32768},
      {"pad, slack of 32769 reset", 1000 + 32769, true, 1000 + 16384},
      {"pad over a shorter file", 500, true, 1000 + 16384},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(Path());
    if (c.old_size >= 0) fs_test::WriteFile(Path(), std::string(c.old_size, 'o'));
    ASSERT_EQ(JsonHelper::Save(Path(), v, false, c.pad), QJ_SUCCESS) << c.name;
    std::string file = fs_test::ReadFile(Path());
    EXPECT_EQ(file.size(), c.size_after) << c.name;
    EXPECT_EQ(file.substr(0, 1000), R"({"k":")" + std::string(992, 'x') + R"("})") << c.name;
    EXPECT_EQ(file.find_first_not_of(' ', 1000), std::string::npos) << c.name << ": not blanks";
    Json::Value back;
    ASSERT_EQ(JsonHelper::Load(Path(), back, false), QJ_SUCCESS) << c.name;
    EXPECT_EQ(back, v) << c.name;
  }
}

TEST_F(JsonHelperFileTest, CrashBeforeTheReplaceLeavesTheOldFile) {
  Json::Value old_value = Parse(R"({"Version": 2, "Ranges": [[0, 100]]})");
  ASSERT_EQ(JsonHelper::Save(Path(), old_value, true, false), QJ_SUCCESS);
  const std::string old_bytes = fs_test::ReadFile(Path());

  Json::Value new_value = ObjectOfTextLength(5000);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The process dies the moment the new text is complete on disk and
    // before it takes the old file's place.
    JsonHelper::SetBeforeReplaceHookForTest([](const char*) { ::raise(SIGKILL); });
    JsonHelper::Save(Path(), new_value, true, true);
    ::_exit(0);  // not reached when the hook runs
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
      << "the save never reached the hook";

  EXPECT_EQ(fs_test::ReadFile(Path()), old_bytes);
  Json::Value loaded;
  ASSERT_EQ(JsonHelper::Load(Path(), loaded, true), QJ_SUCCESS);
  EXPECT_EQ(loaded, old_value);

  // The new text had been written completely: the crash struck at the
  // replacement, not during the write.
  std::vector<std::string> leftovers = OtherEntries(dir_.path(), "task.cfg");
  ASSERT_EQ(leftovers.size(), 1u);
  Json::Value in_temp;
  ASSERT_EQ(JsonHelper::Load(dir_.Sub(leftovers[0]), in_temp, true), QJ_SUCCESS);
  EXPECT_EQ(in_temp, new_value);

  // A leftover does not get in the way of the next save.
  ASSERT_EQ(JsonHelper::Save(Path(), new_value, true, false), QJ_SUCCESS);
  ASSERT_EQ(JsonHelper::Load(Path(), loaded, true), QJ_SUCCESS);
  EXPECT_EQ(loaded, new_value);
}

TEST_F(JsonHelperFileTest, TemporariesOfAKilledSaveAreRemovedAndNothingElse) {
  ASSERT_EQ(JsonHelper::Save(Path(), Parse(R"({"a": 1})"), true, false), QJ_SUCCESS);
  for (int i = 0; i < 2; ++i) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      JsonHelper::SetBeforeReplaceHookForTest([](const char*) { ::raise(SIGKILL); });
      JsonHelper::Save(Path(), Parse(R"({"a": 2})"), true, false);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
  }
  ASSERT_EQ(OtherEntries(dir_.path(), "task.cfg").size(), 2u);
  // What is not a temporary of this file stays.
  const std::vector<std::string> kept = {"other.cfg.Ab12Cd", "task.cfg.Ab12C",  "task.cfg.Ab12Cd7",
                                         "task.cfg.Ab-2Cd",  "task.cfgXAb12Cd", "task.cfg.bak"};
  for (const std::string& k : kept) fs_test::WriteFile(Path(k), "keep");
  std::filesystem::create_directory(Path("task.cfg.Qw12Er"));

  EXPECT_EQ(JsonHelper::RemoveLeftTemporaries(Path()), 2);
  std::vector<std::string> left = OtherEntries(dir_.path(), "task.cfg");
  std::vector<std::string> expected = kept;
  expected.push_back("task.cfg.Qw12Er");
  std::sort(left.begin(), left.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
  Json::Value loaded;
  ASSERT_EQ(JsonHelper::Load(Path(), loaded, true), QJ_SUCCESS);
  EXPECT_EQ(loaded, Parse(R"({"a": 1})"));
  EXPECT_EQ(JsonHelper::RemoveLeftTemporaries(Path()), 0);
}

TEST_F(JsonHelperFileTest, FailedSaveLeavesNothingBehind) {
  Json::Value v = Parse(R"({"a": 1})");
  EXPECT_EQ(JsonHelper::Save(dir_.Sub("no/such/folder/x.cfg"), v, false, false), QJ_ERR_OPEN_FILE);

  // The target is a folder: the new file cannot take its place.
  std::filesystem::create_directory(Path("occupied"));
  fs_test::WriteFile(Path("occupied") + "/inside", "keep");
  EXPECT_EQ(JsonHelper::Save(Path("occupied"), v, false, true), QJ_ERR_FILE_CFG_WRITE);
  EXPECT_EQ(OtherEntries(dir_.path(), "occupied"), std::vector<std::string>{});
  EXPECT_EQ(fs_test::ReadFile(Path("occupied") + "/inside"), "keep");
}

TEST_F(JsonHelperFileTest, PermissionBits) {
  fs_test::ScopedUmask umask(022);
  Json::Value v = Parse(R"({"a": 1})");

  // Saved files are private state, whether new or replacing an older one.
  ASSERT_EQ(JsonHelper::Save(Path("new.cfg"), v, false, false), QJ_SUCCESS);
  EXPECT_EQ(fs_test::ModeOf(Path("new.cfg")), 0600);
  fs_test::WriteFile(Path("old.cfg"), "{}      ");
  ASSERT_EQ(::chmod(Path("old.cfg").c_str(), 0666), 0);
  ASSERT_EQ(JsonHelper::Save(Path("old.cfg"), v, true, true), QJ_SUCCESS);
  EXPECT_EQ(fs_test::ModeOf(Path("old.cfg")), 0600);

  // Loading changes nothing.
  fs_test::WriteFile(Path("read.cfg"), "{}      ");
  ASSERT_EQ(::chmod(Path("read.cfg").c_str(), 0640), 0);
  Json::Value loaded;
  ASSERT_EQ(JsonHelper::Load(Path("read.cfg"), loaded, false), QJ_SUCCESS);
  EXPECT_EQ(fs_test::ModeOf(Path("read.cfg")), 0640);
}

TEST_F(JsonHelperFileTest, FillEmptyWritesOnlyIntoAnEmptyFileOfOneName) {
  fs_test::ScopedUmask umask(022);
  const Json::Value v = Parse(R"({"key": 12})");
  const std::string text = R"({"key":12})";
  struct Case {
    const char* name;
    void (*make)(const std::string& path);  // what is at the path before
    int result;
    const char* after;  // the file's bytes after, null when there is none
  };
  const Case cases[] = {
      {"empty file", [](const std::string& p) { fs_test::WriteFile(p, ""); }, QJ_SUCCESS,
       R"({"key":12})"},
      {"no file", [](const std::string&) {}, QJ_ERR_OPEN_FILE, nullptr},
      {"file with a document", [](const std::string& p) { fs_test::WriteFile(p, "{}      "); },
       QJ_ERR_OPEN_FILE, "{}      "},
      {"link to an empty file",
       [](const std::string& p) {
         fs_test::WriteFile(p + ".target", "");
         ASSERT_EQ(::symlink((p + ".target").c_str(), p.c_str()), 0);
       },
       QJ_ERR_OPEN_FILE, ""},
      {"empty file of two names",
       [](const std::string& p) {
         fs_test::WriteFile(p, "");
         ASSERT_EQ(::link(p.c_str(), (p + ".other").c_str()), 0);
       },
       QJ_ERR_OPEN_FILE, ""},
      {"folder", [](const std::string& p) { std::filesystem::create_directory(p); },
       QJ_ERR_OPEN_FILE, nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string path = Path("c" + std::to_string(n++) + ".cfg");
    c.make(path);
    struct stat before {};
    const bool existed = ::stat(path.c_str(), &before) == 0;
    EXPECT_EQ(JsonHelper::FillEmpty(path, text, false, false), c.result) << c.name;
    if (c.after == nullptr) {
      EXPECT_FALSE(std::filesystem::is_regular_file(path)) << c.name;
      continue;
    }
    EXPECT_EQ(fs_test::ReadFile(path), c.after) << c.name;
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0) << c.name;
    EXPECT_TRUE(existed && after.st_ino == before.st_ino)
        << c.name << ": the same file, no replace";
  }
  EXPECT_EQ(fs_test::ModeOf(Path("c0.cfg")), 0600);
  Json::Value loaded;
  ASSERT_EQ(JsonHelper::Load(Path("c0.cfg"), loaded, false), QJ_SUCCESS);
  EXPECT_EQ(loaded, v);

  // Encoded and padded as a save does, private whatever the empty file was.
  fs_test::WriteFile(Path("padded.cfg"), "");
  ASSERT_EQ(::chmod(Path("padded.cfg").c_str(), 0666), 0);
  ASSERT_EQ(JsonHelper::FillEmpty(Path("padded.cfg"), text, true, true), QJ_SUCCESS);
  EXPECT_EQ(fs_test::ModeOf(Path("padded.cfg")), 0600);
  const std::string bytes = fs_test::ReadFile(Path("padded.cfg"));
  const size_t end = bytes.find(' ');
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(bytes.size(), end + 16384);
  EXPECT_EQ(bytes.find_first_not_of(' ', end), std::string::npos);
  ASSERT_EQ(JsonHelper::Load(Path("padded.cfg"), loaded, true), QJ_SUCCESS);
  EXPECT_EQ(loaded, v);
  EXPECT_EQ(OtherEntries(dir_.path(), "").size(), 8u) << "no temporaries left";
}

TEST_F(JsonHelperFileTest, RangeQueueTravelsThroughAFile) {
  RangeQueue written;
  written += range(0, 1048576);
  written += range(2097152, 524288);
  Json::Value root(Json::objectValue);
  ASSERT_TRUE(JsonHelper::PutRangeQueue(root, "rqWrited", written));
  ASSERT_EQ(JsonHelper::Save(Path(), root, true, false), QJ_SUCCESS);

  Json::Value loaded;
  ASSERT_EQ(JsonHelper::Load(Path(), loaded, true), QJ_SUCCESS);
  RangeQueue read;
  ASSERT_TRUE(JsonHelper::GetRangeQueue(loaded, "rqWrited", read));
  EXPECT_EQ(RangeQueue::ToString(read), RangeQueue::ToString(written));
  EXPECT_FALSE(JsonHelper::GetRangeQueue(loaded, "missing", read));
  EXPECT_FALSE(JsonHelper::GetRangeQueue(Json::Value("text"), "rqWrited", read));
}

// Values as a remote server might send them: every getter gives its default
// for a member of another type, and nothing throws.
TEST(JsonHelperGetterTest, WrongTypesGiveDefaults) {
  const Json::Value doc = Parse(R"({
    "half": 1.5, "two": 2.0, "text": "12", "yes": true, "one": 1, "neg": -1,
    "big": 18446744073709551615, "huge": 1e300, "nul": null, "arr": [1], "obj": {"a": 1},
    "empty": ""
  })");
  struct Case {
    const char* key;
    int64_t i64;
    uint64_t u64;
    double dbl;
    bool b;
    std::string str;
  } cases[] = {
      // key       GetInt64               GetUInt64                GetDouble  GetBool  GetString
      {"half", -7, 7, 1.5, false, "def"},
      {"two", 2, 2, 2.0, false, "def"},
      {"text", -7, 7, -7.5, false, "12"},
      {"yes", -7, 7, -7.5, true, "def"},
      {"one", 1, 1, 1.0, false, "def"},
      {"neg", -1, 7, -1.0, false, "def"},
      {"big", -7, std::numeric_limits<uint64_t>::max(), 18446744073709551615.0, false, "def"},
      {"huge", -7, 7, 1e300, false, "def"},
      {"nul", -7, 7, -7.5, false, "def"},
      {"arr", -7, 7, -7.5, false, "def"},
      {"obj", -7, 7, -7.5, false, "def"},
      {"empty", -7, 7, -7.5, false, ""},
      {"missing", -7, 7, -7.5, false, "def"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JsonHelper::GetInt64(doc, c.key, -7), c.i64) << c.key;
    EXPECT_EQ(JsonHelper::GetUInt64(doc, c.key, 7), c.u64) << c.key;
    EXPECT_EQ(JsonHelper::GetDouble(doc, c.key, -7.5), c.dbl) << c.key;
    EXPECT_EQ(JsonHelper::GetBool(doc, c.key, false), c.b) << c.key;
    EXPECT_EQ(JsonHelper::GetString(doc, c.key, "def"), c.str) << c.key;
  }

  // A document that is not an object at all.
  for (const Json::Value& not_object :
       {Json::Value(), Json::Value(Json::arrayValue), Json::Value("x"), Json::Value(3)}) {
    EXPECT_EQ(JsonHelper::GetInt64(not_object, "a", -7), -7);
    EXPECT_EQ(JsonHelper::GetUInt64(not_object, "a", 7u), 7u);
    EXPECT_EQ(JsonHelper::GetDouble(not_object, "a", 0.5), 0.5);
    EXPECT_TRUE(JsonHelper::GetBool(not_object, "a", true));
    EXPECT_EQ(JsonHelper::GetString(not_object, "a", "def"), "def");
    EXPECT_EQ(JsonHelper::GetHexString(not_object, "a", "41"), "A");
  }
}

TEST(JsonHelperGetterTest, DecodedStrings) {
  const Json::Value doc = Parse(R"({"hex": "4a4b", "url": "a+b%41%4", "n": 5, "empty": ""})");
  EXPECT_EQ(JsonHelper::GetHexString(doc, "hex", ""), "JK");
  EXPECT_EQ(JsonHelper::GetHexString(doc, "missing", "4142"), "AB");  // the default is hex too
  EXPECT_EQ(JsonHelper::GetHexString(doc, "n", "43"), "C");
  EXPECT_EQ(JsonHelper::GetHexString(doc, "empty", "4142"), "");
  EXPECT_EQ(JsonHelper::GetUrlDecodeString(doc, "url", ""), "a bA%4");
  EXPECT_EQ(JsonHelper::GetUrlDecodeString(doc, "missing", "x%20y"), "x y");
  EXPECT_EQ(JsonHelper::GetUrlDecodeString(doc, "empty", "x%20y"), "");
}

}  // namespace
