/*
 * Checks the sorting, hand-over and option rules of LaunchArguments with tables of cases, then the
 * printed texts. Everything runs on plain strings: no file has to exist and no player starts.
 */
#include "Main/LaunchArguments.h"

#include <gtest/gtest.h>

namespace {

TEST(LaunchArgumentsTest, Classification) {
  struct Case {
    QString argument;
    QStringList urls, files, mediaUrls;
    // What absolutized() must return for the same argument: the absolute path for a local file,
    // otherwise the argument unchanged.
    QString handedOver;
  };
  const Case cases[] = {
      {"/m/a.mkv", {}, {"/m/a.mkv"}, {}, "/m/a.mkv"},
      {"clip.mkv", {}, {"/work/clip.mkv"}, {}, "/work/clip.mkv"},
      {"httpfile.mkv", {}, {"/work/httpfile.mkv"}, {}, "/work/httpfile.mkv"},
      {"file:///m/b%20c.mkv", {}, {"/m/b c.mkv"}, {}, "/m/b c.mkv"},
      {"jivplayer://s?fileKind=1",
       {"jivplayer://s?fileKind=1"},
       {},
       {},
       "jivplayer://s?fileKind=1"},
      {"http://a", {}, {}, {"http://a"}, "http://a"},
      {"HTTP://a", {}, {}, {"HTTP://a"}, "HTTP://a"},
      {"https://127.0.0.1:8443/c%20d.mp4?t=1",
       {},
       {},
       {"https://127.0.0.1:8443/c%20d.mp4?t=1"},
       "https://127.0.0.1:8443/c%20d.mp4?t=1"},
      // Not network media the player opens.
      {"http://", {}, {}, {}, "http://"},
      {"ftp://h/a.mkv", {}, {}, {}, "ftp://h/a.mkv"},
      {"--verbose", {}, {}, {}, "--verbose"},
      // A file URL with a relative path names no file.
      {"file:clip.mkv", {}, {}, {}, "file:clip.mkv"},
      {"file:N/x://host/x", {}, {}, {}, "file:N/x://host/x"},
  };
  for (const Case& c : cases) {
    // The fixed working directory makes relative names predictable: "clip.mkv" becomes
    // "/work/clip.mkv".
    const LaunchArguments plan = LaunchArguments::classify({c.argument}, "/work");
    EXPECT_EQ(plan.urls, c.urls) << c.argument.toStdString();
    EXPECT_EQ(plan.files, c.files) << c.argument.toStdString();
    EXPECT_EQ(plan.mediaUrls, c.mediaUrls) << c.argument.toStdString();
    EXPECT_EQ(LaunchArguments::absolutized({c.argument}, "/work"), QStringList{c.handedOver});
  }
}

TEST(LaunchArgumentsTest, CommandLineRequests) {
  using R = LaunchArguments::Request;
  struct Case {
    QStringList arguments;
    R request;
    QString option;
  };
  // Pairs of arguments pin the order rules: an option is found after a media path, and the first
  // one met wins. "--help=x" is unknown because options are compared whole.
  const Case cases[] = {
      {{}, R::run, {}},
      {{"/m/a.mkv", "http://h/b.mp4"}, R::run, {}},
      {{"-platform", "xcb"}, R::run, {}},
      {{"--help"}, R::help, {}},
      {{"-h"}, R::help, {}},
      {{"/m/a.mkv", "--version"}, R::version, {}},
      {{"--bogus", "--help"}, R::unknownOption, "--bogus"},
      {{"--help=x"}, R::unknownOption, "--help=x"},
      // After "--" nothing is an option.
      {{"--", "--help"}, R::run, {}},
  };
  for (const Case& c : cases) {
    const LaunchArguments::Command command = LaunchArguments::command(c.arguments);
    EXPECT_EQ(command.request, c.request) << c.arguments.join(' ').toStdString();
    EXPECT_EQ(command.option, c.option) << c.arguments.join(' ').toStdString();
  }
  EXPECT_TRUE(
      LaunchArguments::usage("/opt/bin/JivPlayer").startsWith("Usage: JivPlayer [MEDIA...]\n"));
  // Only the two ends are compared, since the version between them comes from the build.
  EXPECT_TRUE(LaunchArguments::versionText().startsWith("JivPlayer "));
  EXPECT_TRUE(LaunchArguments::versionText().endsWith("\n"));
  EXPECT_EQ(LaunchArguments::unknownOptionText("/b/JivPlayer", "--bogus"),
            "JivPlayer: unknown option --bogus\nTry 'JivPlayer --help' for more information.\n");
}

}  // namespace
