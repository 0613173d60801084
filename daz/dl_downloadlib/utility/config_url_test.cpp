#include "utility/config_url.h"

#include <gtest/gtest.h>

namespace {

TEST(ConfigUrl, SecretsBecomeASaltedDigestThatStillTellsTheSameUrl) {
  const std::string url = "http://UserX9:PassY7@127.0.0.1:8080/v/a.bin?token=TokZ5&qjtc=0";
  const std::string recorded = config_url::Record(url);
  for (const char* secret : {"UserX9", "PassY7", "TokZ5", "token=", "qjtc"})
    EXPECT_EQ(std::string::npos, recorded.find(secret)) << recorded;
  EXPECT_EQ(0u, recorded.rfind("http://127.0.0.1:8080/v/a.bin?dazsum1:", 0)) << recorded;
  EXPECT_NE(recorded, config_url::Record(url));  // a fresh salt each time
  EXPECT_TRUE(config_url::Matches(recorded, url));

  struct Case {
    const char* what;
    std::string other;
  } changed[] = {
      {"another token", "http://UserX9:PassY7@127.0.0.1:8080/v/a.bin?token=TokZ6&qjtc=0"},
      {"another password", "http://UserX9:PassY8@127.0.0.1:8080/v/a.bin?token=TokZ5&qjtc=0"},
      {"no user information", "http://127.0.0.1:8080/v/a.bin?token=TokZ5&qjtc=0"},
      {"another path", "http://UserX9:PassY7@127.0.0.1:8080/v/b.bin?token=TokZ5&qjtc=0"},
      {"no query", "http://UserX9:PassY7@127.0.0.1:8080/v/a.bin"},
  };
  for (const Case& c : changed) EXPECT_FALSE(config_url::Matches(recorded, c.other)) << c.what;
}

TEST(ConfigUrl, PlainUrlsAndOlderConfigsCompareByText) {
  EXPECT_EQ("http://h/a.bin", config_url::Record("http://h/a.bin"));
  EXPECT_TRUE(config_url::Matches("http://h/a.bin", "http://h/a.bin"));
  // A config written before the digest form: the whole URL, compared as it is.
  EXPECT_TRUE(config_url::Matches("http://u:p@h/a?t=1", "http://u:p@h/a?t=1"));
  EXPECT_FALSE(config_url::Matches("http://u:p@h/a?t=1", "http://u:p@h/a?t=2"));
  // A damaged digest never matches anything but its own text.
  std::string cut = config_url::Record("http://h/a?t=1");
  cut.pop_back();
  EXPECT_FALSE(config_url::Matches(cut, "http://h/a?t=1"));
  EXPECT_FALSE(config_url::Matches("http://h/a?dazsum1:zz", "http://h/a?t=1"));
}

}  // namespace
