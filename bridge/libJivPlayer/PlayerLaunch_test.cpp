#include "bridge/libJivPlayer/PlayerLaunch.h"

#include <gtest/gtest.h>

#include "bridge/transport/json_text.h"

namespace jv::bridge {
namespace {

TEST(PlayerLaunch, QueryValuesByKind) {
  struct Case {
    const char* json;
    std::optional<std::string> text;
  } cases[] = {
      {"[null]", std::nullopt},   {R"([""])", std::nullopt},   {R"(["a b"])", "a b"},
      {"[true]", "true"},         {"[false]", "false"},        {"[10]", "10"},
      {"[1.5]", "1.5"},           {"[-3]", "-3"},              {R"([{"a":[1,"x"]}])", R"({"a":[1,"x"]})"},
      {"[[]]", "[]"},
  };
  for (const auto& c : cases) EXPECT_EQ(queryStringValue((*parseJson(c.json))[0]), c.text) << c.json;
}

TEST(PlayerLaunch, QueryEncodesSoTheParserGetsEverythingBack) {
  EXPECT_EQ(percentEncodeQueryComponent("/a b+c&d=é"), "/a%20b%2Bc%26d%3D%C3%A9");
  auto params = parseJson(R"({"path":"/x y","skip":null,"empty":"","flag":true})");
  EXPECT_EQ(toQueryString(*params), "flag=true&path=/x%20y");
  EXPECT_FALSE(toQueryString(*parseJson(R"({"a":null})")));
}

TEST(PlayerLaunch, RequiredKeysMustBeNonEmptyText) {
  const char* invalid[][2] = {
      {"playLocalFile", R"({"path":""})"},
      {"playLocalFile", R"({})"},
      {"playCloudFile", R"({"fileId":5})"},
      {"playCloudFile", R"({"fileId":null})"},
      {"getPlayerAppInfo", R"({"fileId":"a"})"},
  };
  for (const auto& c : invalid) {
    EXPECT_EQ(launchPlayer(c[0], *parseJson(c[1])), LaunchOutcome::paramsInvalid) << c[1];
  }
  EXPECT_EQ(launchRegistry().at("playCloudFile").fileKind, "cloud");
  EXPECT_EQ(launchRegistry().at("playLocalFile").requiredKeys, std::vector<std::string>{"path"});
}

}  // namespace
}  // namespace jv::bridge
