/*
 * Checks the command lines as plain lists, then the running of tools with shell scripts in a
 * temporary folder, and last the installed programs on real pictures. The scripts stand in for
 * gifsicle and apngopt: they record their folder and arguments, so a test can compare what reached
 * the tool with what was asked for. The final test is skipped where the real tools are not
 * installed.
 */
#include "ScreenShot/CompressGif.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "ScreenShot/AnimatedImageWriter.h"

namespace {

using Args = QVariantMap;

// Each case pairs an argument map with the expected gifsicle list, or with nothing when no command
// can be made. The middle cases show options dropping out without failing the call: a width or
// height alone, level 0 or 4, and a colour count of 0 leave just the input and output.
TEST(CompressGifTest, CommandLines) {
  struct Case {
    Args args;
    std::optional<QStringList> gifsicle;
  } cases[] = {
      {{{"inputPathkey", "a.GIF"}, {"outputPathkey", "o.gif"}}, std::nullopt},
      {{}, std::nullopt},
      {{{"inputPathkey", "in.gif"}}, std::nullopt},  // no output
      {{{"inputPathkey", "in.gif"}, {"outputPathkey", ""}}, std::nullopt},
      {{{"inputPathkey", "in.gif"},
        {"widthkey", 480},
        {"opkey", 0},
        {"colorkey", 0},
        {"outputPathkey", "o.gif"}},
       QStringList{"-i", "in.gif", "--output", "o.gif"}},
      {{{"inputPathkey", "in.gif"}, {"heightkey", 270}, {"opkey", 4}, {"outputPathkey", "o.gif"}},
       QStringList{"-i", "in.gif", "--output", "o.gif"}},
      {{{"inputPathkey", "in.gif"},
        {"widthkey", 480},
        {"heightkey", 270},
        {"opkey", 3},
        {"colorkey", 64},
        {"outputPathkey", "out.gif"}},
       QStringList{"-i", "in.gif", "--resize", "480x270", "-O3", "--colors", "64", "--output",
                   "out.gif"}},
  };
  for (const Case& c : cases) EXPECT_EQ(CompressGif::compressArguments(c.args), c.gifsicle);
  EXPECT_EQ(CompressGif::gifToapngArguments(
                {{"inputPathkey", "in.gif"}, {"zkey", 2}, {"outputPathkey", "out.png"}}),
            (QStringList{"in.gif", "-z2", "out.png"}));
  // A zkey of 0 leaves the option out instead of producing "-z0".
  EXPECT_EQ(CompressGif::gifToapngArguments(
                {{"inputPathkey", "in.gif"}, {"zkey", 0}, {"outputPathkey", "out.png"}}),
            (QStringList{"in.gif", "out.png"}));
  EXPECT_EQ(CompressGif::gifToapngArguments({{"inputPathkey", "in.gif"}}), std::nullopt);
}

class FakeToolTest : public ::testing::Test {
 protected:
  // A fake tool in the tool folder: records its folder and arguments, then
  // runs `body` (which sees the output path as the last argument in $out).
  void fake(const QString& name, const QString& body) {
    QFile script(dir_.filePath(name));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The first redirect truncates the record, so it holds the latest run only: the folder on the
    // first line, then one argument per line. The empty loop leaves the last argument in $out.
    script.write(
        QStringLiteral(
            "#!/bin/sh\npwd > '%1'\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '%1'\n"
            "for out in \"$@\"; do :; done\n%2\n")
            .arg(record(), body)
            .toUtf8());
    script.close();
    // runTask refuses a tool that is not executable, so the script needs this before it can run.
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  QString record() const { return dir_.filePath("record"); }
  QStringList recorded() const {
    QFile file(record());
    // With no record the list is empty.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
  }

  // Must be declared before tools_, which is initialised with its path.
  QTemporaryDir dir_;
  CompressGif tools_{dir_.path()};
};

TEST_F(FakeToolTest, ToolsRunWithTheirArgumentsInTheirFolder) {
  fake("gifsicle", "printf 'x' > \"$out\"");
  fake("apngopt", "echo banner; printf 'x' > \"$out\"");
  // The space in the name shows that the path arrives as one argument, with no shell splitting it.
  const QString out = dir_.filePath("out one.gif");
  EXPECT_TRUE(tools_.compress({{"inputPathkey", "in.gif"},
                               {"widthkey", 480},
                               {"heightkey", 270},
                               {"opkey", 3},
                               {"colorkey", 64},
                               {"outputPathkey", out}}));
  EXPECT_EQ(recorded(), (QStringList{dir_.path(), "-i", "in.gif", "--resize", "480x270", "-O3",
                                     "--colors", "64", "--output", out}));
  const QString png = dir_.filePath("out.png");
  EXPECT_TRUE(tools_.gifToapng(
      {{"inputPathkey", "in.gif"}, {"zkey", 2}, {"outputPathkey", png}}));  // banner is fine
  // apngopt reads a leading "/" as an option: absolute paths reach it
  // relative to its folder.
  EXPECT_EQ(recorded(), (QStringList{dir_.path(), "in.gif", "-z2", "out.png"}));
  // Removes the trace of the earlier run, so that a record found afterwards could only come from
  // the next call.
  QFile::remove(record());
  EXPECT_FALSE(tools_.compress({{"inputPathkey", "a.GIF"}, {"outputPathkey", out}}));
  EXPECT_FALSE(QFile::exists(record()));  // nothing ran
  // The folder does not exist, so runTask finds no tool and answers false without starting
  // anything.
  EXPECT_FALSE(CompressGif(dir_.filePath("none"))
                   .compress({{"inputPathkey", "in.gif"}, {"outputPathkey", out}}));
}

// Success is exit status 0 with bytes in the output: a tool failing on
// standard error, or exiting 0 without output, answers false; one that prints
// a mebibyte does not hang.
TEST_F(FakeToolTest, ResultFollowsExitStatusAndOutput) {
  const Args args = {{"inputPathkey", "in.gif"}, {"outputPathkey", dir_.filePath("o.gif")}};
  fake("gifsicle", "echo 'gifsicle: bad input' >&2; exit 1");
  EXPECT_FALSE(tools_.compress(args));
  // Exit status 0 alone is not enough: no output file exists yet at this point.
  fake("gifsicle", "exit 0");
  EXPECT_FALSE(tools_.compress(args));
  // A mebibyte is more than a pipe holds by default on Linux, so the script reaches its last
  // command only if its output is read while it runs.
  fake("gifsicle", "head -c 1048576 /dev/zero | tr '\\0' a; printf 'x' > \"$out\"");
  EXPECT_TRUE(tools_.compress(args));
  // The file that run left does not make the next, silent, run a success.
  fake("gifsicle", "exit 0");
  // The old file still has its one byte and its old time, so runTask sees no change and answers
  // false.
  EXPECT_FALSE(tools_.compress(args));
}

// Returns the size ffprobe reads from the file, as "480x270", or an empty string when the probe
// gives no output.
QString probeSize(const QString& path) {
  QProcess probe;
  probe.start("ffprobe",
              {"-v", "error", "-show_entries", "stream=width,height", "-of", "csv=p=0:s=x", path});
  probe.waitForFinished(60000);
  return QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
}

// The installed tools on files the capture writers made.
TEST(CompressGifRealToolsTest, GifsicleResizesAndApngoptOptimises) {
  if (!QFile::exists("/usr/bin/gifsicle") || !QFile::exists("/usr/bin/apngopt"))
    GTEST_SKIP() << "gifsicle and apngopt come with scripts/install-deps.sh";
  QTemporaryDir dir;
  QList<QImage> frames;
  for (int i = 0; i < 3; ++i) {
    QImage image(640, 360, QImage::Format_RGB32);
    // Hues 0, 100 and 200 make the three frames differ, so the animation has real changes to
    // encode.
    image.fill(QColor::fromHsv(i * 100, 200, 200));
    frames << image;
  }
  const QString gif = dir.filePath("in.gif");
  const QString png = dir.filePath("in.png");
  ASSERT_TRUE(animated_image::encode(frames, 640, 360, animated_image::Kind::gif, gif));
  ASSERT_TRUE(animated_image::encode(frames, 640, 360, animated_image::Kind::apng, png));
  CompressGif& tools = CompressGif::share();
  const QString small = dir.filePath("small.gif");
  EXPECT_TRUE(tools.compress({{"inputPathkey", gif},
                              {"widthkey", 480},
                              {"heightkey", 270},
                              {"opkey", 2},
                              {"colorkey", 64},
                              {"outputPathkey", small}}));
  EXPECT_EQ(probeSize(small), "480x270");
  EXPECT_TRUE(tools.gifToapng(
      {{"inputPathkey", png}, {"zkey", 1}, {"outputPathkey", dir.filePath("opt.png")}}));
  // A GIF is not an input apngopt accepts, so this checks that the tool's own refusal comes back
  // as false.
  EXPECT_FALSE(tools.gifToapng(
      {{"inputPathkey", gif}, {"zkey", 1}, {"outputPathkey", dir.filePath("fromgif.png")}}));
}

}  // namespace
