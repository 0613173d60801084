#include "utility/json_text.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "TestPaths.h"

namespace {

std::string Nested(unsigned depth, char open = '[', char close = ']') {
  return std::string(depth, open) + std::string(depth, close);
}

struct DepthCase {
  const char* name;
  std::string text;
  bool ok;
};

// Run on a thread with the engine's smallest stack (256 KiB): the limit has to
// hold there, not just on the 8 MiB main thread.
void* ParseCases(void* arg) {
  auto* failures = static_cast<std::string*>(arg);
  const DepthCase cases[] = {
      {"AtTheLimit", Nested(kJsonMaxDepth), true},
      {"OnePastTheLimit", Nested(kJsonMaxDepth + 1), false},
      {"ObjectsPastTheLimit",
       [] {
         std::string s;
         for (unsigned i = 0; i <= kJsonMaxDepth; ++i) s += "{\"a\":";
         return s + "1" + std::string(kJsonMaxDepth + 1, '}');
       }(),
       false},
      {"SixHundredEightyEightOpenBrackets", std::string(688, '['), false},
      {"HundredThousandOpenBrackets", std::string(100000, '['), false},
      {"DeepObjects",
       [] {
         std::string s;
         for (int i = 0; i < 5000; ++i) s += "{\"a\":";
         return s + "1" + std::string(5000, '}');
       }(),
       false},
  };
  for (const DepthCase& c : cases) {
    Json::Value v(7);
    std::string why;
    const bool ok = ParseJsonText(c.text, v, &why);
    if (ok != c.ok) *failures += std::string(c.name) + " ";
    if (!ok && v != Json::Value(7)) *failures += std::string(c.name) + "(changed) ";
    if (!ok && why.empty()) *failures += std::string(c.name) + "(no reason) ";
  }
  return nullptr;
}

TEST(JsonTextTest, NestingIsCappedWellInsideAnEngineThreadStack) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 262144);
  std::string failures;
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, ParseCases, &failures), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(failures, "");
}

TEST(JsonTextTest, ParsesExactlyTheGivenLength) {
  const char text[] = {'[', '1', ',', '2', ']'};  // no NUL after it
  Json::Value v;
  EXPECT_FALSE(ParseJsonText(text, 3, v));  // "[1," is cut short
  ASSERT_TRUE(ParseJsonText(text, sizeof text, v));
  EXPECT_EQ(v.size(), 2u);
}

TEST(JsonTextTest, PermissiveReader) {
  Json::Value v;
  ASSERT_TRUE(ParseJsonText(std::string("// note\n{\"a\": 1}   \n\n"), v));
  EXPECT_EQ(v["a"].asInt(), 1);
  EXPECT_FALSE(ParseJsonText(std::string("{\"a\": }"), v));
  EXPECT_FALSE(ParseJsonText(nullptr, 4, v));
  EXPECT_FALSE(ParseJsonText(nullptr, 0, v));  // empty text is no document
}

}  // namespace

namespace {

// Every JSON text from outside is read through ParseJsonText (or, in the
// bridge, its own depth-limited parseJson; in the task store, cJSON behind
// daz_parseStoredJson's nesting guard; the backup import walks its file
// with RapidJSON's iterative event reader, refusing nesting past
// kJsonMaxDepth). A bare reader anywhere else would
// bring back the crash a few hundred nested brackets cause: this test walks
// the engine, add-on, bridge, fuzz, bench and cross-deliverable sources and
// names any file that holds one.
TEST(JsonTextTest, NoBareJsonReaderOutsideTheSharedOnes) {
  namespace fs = std::filesystem;
  const fs::path root = jv::testing::SourcePath();
  ASSERT_TRUE(fs::exists(root / "daz" / "dl_downloadlib" / "utility" / "json_text.cpp")) << root;
  const std::set<std::string> allowed = {
      "daz/dl_downloadlib/utility/json_text.cpp",
      "bridge/transport/json_text.cpp",
      "daz/task/daz_store_json.cpp",
      "daz/task/daz_backup_reader.cpp",
  };
  // JsonCpp, RapidJSON and cJSON readers.
  const char* const readers[] = {"CharReaderBuilder",
                                 "newCharReader",
                                 "Json::"
                                 "Reader",
                                 "parseFromStream",
                                 "rapidjson/document.h",
                                 "rapidjson/reader.h",
                                 "GenericDocument",
                                 "ParseInsitu",
                                 "cJSON_Parse"};
  std::vector<std::string> found;
  size_t scanned = 0;
  for (const char* top : {"daz", "corve-node", "Corvekit", "bridge", "fuzz", "bench", "tests"}) {
    if (!fs::exists(root / top)) continue;
    for (auto it = fs::recursive_directory_iterator(root / top);
         it != fs::recursive_directory_iterator(); ++it) {
      const std::string name = it->path().filename().string();
      if (it->is_directory() && (name == "node_modules" || name.rfind("build", 0) == 0)) {
        it.disable_recursion_pending();
        continue;
      }
      const std::string ext = it->path().extension().string();
      if (!it->is_regular_file() ||
          (ext != ".cpp" && ext != ".cc" && ext != ".c" && ext != ".h" && ext != ".hpp"))
        continue;
      const std::string relative = fs::relative(it->path(), root).generic_string();
      if (allowed.count(relative) != 0) continue;
      std::ifstream in(it->path(), std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      ++scanned;
      // This file names the readers it looks for.
      if (relative == "daz/dl_downloadlib/utility/json_text_test.cpp") continue;
      for (const char* reader : readers) {
        if (text.str().find(reader) != std::string::npos) found.push_back(relative + ": " + reader);
      }
    }
  }
  EXPECT_GT(scanned, 500u);
  EXPECT_EQ(found, std::vector<std::string>{});
}

}  // namespace

namespace {

TEST(JsonTextTest, NestingGuard) {
  struct Case {
    std::string text;
    unsigned max;
    bool within;
  } cases[] = {
      {"", 0, true},
      {"[]", 0, false},
      {"[]", 1, true},
      {"[{\"a\":[1]}]", 3, true},
      {"[{\"a\":[1]}]", 2, false},
      {"[\"[[[[\"]", 1, true},      // brackets in strings do not count
      {"[\"\\\"[[[[\"]", 1, true},  // nor after an escaped quotation mark
      {"]]]]{}", 1, true},          // stray closers do not lend depth
      {std::string(100000, '['), kJsonMaxDepth, false},
      {std::string(kJsonMaxDepth, '{'), kJsonMaxDepth, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JsonNestingWithin(c.text.data(), c.text.size(), c.max), c.within)
        << c.text.substr(0, 20) << " " << c.max;
  }
}

}  // namespace
