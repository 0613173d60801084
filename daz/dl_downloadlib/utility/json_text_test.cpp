#include "utility/json_text.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <string>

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
      {"ObjectsPastTheLimit", [] {
         std::string s;
         for (unsigned i = 0; i <= kJsonMaxDepth; ++i) s += "{\"a\":";
         return s + "1" + std::string(kJsonMaxDepth + 1, '}');
       }(), false},
      {"SixHundredEightyEightOpenBrackets", std::string(688, '['), false},
      {"HundredThousandOpenBrackets", std::string(100000, '['), false},
      {"DeepObjects", [] {
         std::string s;
         for (int i = 0; i < 5000; ++i) s += "{\"a\":";
         return s + "1" + std::string(5000, '}');
       }(), false},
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
