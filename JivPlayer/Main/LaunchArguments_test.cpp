#include "Main/LaunchArguments.h"

#include <gtest/gtest.h>

namespace {

TEST(LaunchArgumentsTest, Classification) {
  struct Case {
    QString argument;
    QStringList urls, files;
    QString handedOver;
  };
  const Case cases[] = {
      {"/m/a.mkv", {}, {"/m/a.mkv"}, "/m/a.mkv"},
      {"clip.mkv", {}, {"/work/clip.mkv"}, "/work/clip.mkv"},
      {"httpfile.mkv", {}, {"/work/httpfile.mkv"}, "/work/httpfile.mkv"},
      {"file:///m/b%20c.mkv", {}, {"/m/b c.mkv"}, "/m/b c.mkv"},
      {"jivplayer://s?fileKind=1", {"jivplayer://s?fileKind=1"}, {}, "jivplayer://s?fileKind=1"},
      {"http://a", {}, {}, "http://a"},
      {"HTTP://a", {}, {}, "HTTP://a"},
      {"--verbose", {}, {}, "--verbose"},
  };
  for (const Case& c : cases) {
    const LaunchArguments plan = LaunchArguments::classify({c.argument}, "/work");
    EXPECT_EQ(plan.urls, c.urls) << c.argument.toStdString();
    EXPECT_EQ(plan.files, c.files) << c.argument.toStdString();
    EXPECT_EQ(LaunchArguments::absolutized({c.argument}, "/work"), QStringList{c.handedOver});
  }
}

}  // namespace
