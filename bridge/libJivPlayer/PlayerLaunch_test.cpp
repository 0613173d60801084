/*
 * Checks the query text, the required keys and the streams a started player receives. The last
 * test puts a shell script in the player's place through the environment variable and reads back
 * what the script saw.
 */
#include "bridge/libJivPlayer/PlayerLaunch.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "bridge/transport/json_text.h"

namespace jv::bridge {
namespace {

TEST(PlayerLaunch, QueryValuesByKind) {
  struct Case {
    const char* json;
    std::optional<std::string> text;
  } cases[] = {
      {"[null]", std::nullopt},
      {R"([""])", std::nullopt},
      {R"(["a b"])", "a b"},
      {"[true]", "true"},
      {"[false]", "false"},
      {"[10]", "10"},
      {"[1.5]", "1.5"},
      {"[-3]", "-3"},
      {R"([{"a":[1,"x"]}])", R"({"a":[1,"x"]})"},
      {"[[]]", "[]"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(queryStringValue((*parseJson(c.json))[0]), c.text) << c.json;
}

TEST(PlayerLaunch, QueryEncodesSoTheParserGetsEverythingBack) {
  EXPECT_EQ(percentEncodeQueryComponent("/a b+c&d=é"), "/a%20b%2Bc%26d%3D%C3%A9");
  auto params = parseJson(R"({"path":"/x y","skip":null,"empty":"","flag":true})");
  // "skip" and "empty" carry no value and vanish; "flag" comes before "path" because members are
  // walked in key order.
  EXPECT_EQ(toQueryString(*params), "flag=true&path=/x%20y");
  EXPECT_FALSE(toQueryString(*parseJson(R"({"a":null})")));
}

TEST(PlayerLaunch, RequiredKeysMustBeNonEmptyText) {
  const char* invalid[][2] = {
      {"playLocalFile", R"({"path":""})"},       {"playLocalFile", R"({})"},
      {"playCloudFile", R"({"fileId":5})"},      {"playCloudFile", R"({"fileId":null})"},
      {"getPlayerAppInfo", R"({"fileId":"a"})"},
  };
  // These all return before the spawn, so no process starts. The last one fails because its action
  // is not in the registry, although its key is fine.
  for (const auto& c : invalid) {
    EXPECT_EQ(launchPlayer(c[0], *parseJson(c[1])), LaunchOutcome::paramsInvalid) << c[1];
  }
  EXPECT_EQ(launchRegistry().at("playCloudFile").fileKind, "cloud");
  EXPECT_EQ(launchRegistry().at("playLocalFile").requiredKeys, std::vector<std::string>{"path"});
}

// The host's standard streams are closed on exec: the player must find all
// three open, on /dev/null, whatever the host has on its own.
TEST(PlayerLaunch, ThePlayerGetsDevNullForItsStandardStreams) {
  std::string folder = (std::filesystem::temp_directory_path() / "jv-launch-XXXXXX").string();
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  const std::string dir = folder, script = dir + "/player", seen = dir + "/seen",
                    done = dir + "/done";
  {
    // The script asks for /proc/$$/fd because $$ stays the main shell's pid inside $(...), where
    // the substitution's own stdout is a pipe. It writes to one name and renames it at the end, so
    // the reader never sees a half-written answer.
    std::ofstream out(script);
    // Each stream is read before anything is redirected.
    out << "#!/bin/sh\na=$(readlink /proc/$$/fd/0 || echo closed)\nb=$(readlink /proc/$$/fd/1 || "
           "echo closed)\n"
        << "c=$(readlink /proc/$$/fd/2 || echo closed)\nprintf '%s\\n%s\\n%s\\n' \"$a\" \"$b\" "
           "\"$c\" >"
        << seen << "\nmv " << seen << " " << done << "\n";
  }
  ::chmod(script.c_str(), 0700);
  const char* old = std::getenv(kExecutableVariable);
  // Copied, because the setenv below may invalidate the pointer from getenv.
  const std::string saved = old ? old : "";
  ::setenv(kExecutableVariable, script.c_str(), 1);
  ASSERT_EQ(launchPlayer("playLocalFile", *parseJson(R"({"path":"/m/a.mkv"})")), LaunchOutcome::ok);
  std::string text;
  // launchPlayer() does not wait for the script, so the test polls: 500 rounds of 20 ms, about ten
  // seconds at most.
  for (int i = 0; i < 500 && text.empty(); ++i) {
    std::ifstream in(done);
    std::stringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
    if (text.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(text, "/dev/null\n/dev/null\n/dev/null\n");
  // An unset variable must become unset again, which differs from setting it to empty text.
  if (old) {
    ::setenv(kExecutableVariable, saved.c_str(), 1);
  } else {
    ::unsetenv(kExecutableVariable);
  }
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
}  // namespace jv::bridge
