/*
 * Logs through FileLogHandler into a file in a temporary folder and reads it back to check the
 * layout, file names, line order and write position. Handlers and lines() share one serial queue,
 * and lines() waits on it before reading, so a test must log all it expects before calling
 * lines().
 */
#include "JVLogger/FileLogHandler.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>

#include "platform/testing/TestHome.h"

namespace {

using jv::testing::TestHome;

class FileLogHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.filePath("log.txt");
    TestHome::writeFile(path_, "");
    handle_ = jv::FileHandle::openForWriting(path_);
    ASSERT_TRUE(handle_);
  }
  QStringList lines() {
    // The queue is serial, so this empty task ends only after the writes queued before it.
    queue_->sync([] {});
    QString text = QString::fromUtf8(TestHome::readFile(path_));
    EXPECT_TRUE(text.endsWith('\n'));
    QStringList result = text.split('\n');
    // The text ends in a newline, so split() leaves an empty last piece that is not a line.
    result.removeLast();
    return result;
  }

  QTemporaryDir dir_;
  QString path_;
  std::shared_ptr<jv::FileHandle> handle_;
  std::shared_ptr<jv::SerialQueue> queue_ = std::make_shared<jv::SerialQueue>("com.jivcloud.log");
};

TEST_F(FileLogHandlerTest, LineLayout) {
  // Metadata is given both to the handler and to the call; neither may reach the file, nor may the
  // source name.
  FileLogHandler handler(handle_, queue_, {{"secret", "never-written"}}, Logger::Level::trace);
  const Logger::Metadata perCall{{"password", "hunter2"}};
  handler.log(Logger::Level::warning, "disk almost full", &perCall, "JVPublic",
              "/src/frameworks/JVPublic/Common.swift", "error(_:)", 42);

  QStringList written = lines();
  ASSERT_EQ(written.size(), 1);
  // "<date> <time> <file>|<function>|line:<n>: [<level>] <message>"
  static const QRegularExpression layout(
      "^\\S.*\\d \\S.*\\d( [AP]M)? Common\\.swift\\|error\\(_:\\)\\|line:42: \\[warning\\] "
      "disk almost full$");
  // The date and time are matched loosely, with an optional AM or PM; from the file name on, the
  // text must match exactly.
  EXPECT_TRUE(layout.match(written[0]).hasMatch()) << written[0].toStdString();
  EXPECT_FALSE(written[0].contains("never-written"));
  EXPECT_FALSE(written[0].contains("hunter2"));
  EXPECT_FALSE(written[0].contains("JVPublic"));
}

TEST_F(FileLogHandlerTest, FileNameReductions) {
  struct Case {
    const char* file;
    const char* shown;
  };
  const Case cases[] = {
      {"folder/sub/File.swift", "File.swift"},
      {"File.swift", "File.swift"},
      {"folder/sub/", "sub"},
      {"//a//b", "b"},
      {"", ""},
      {"/", ""},
  };
  FileLogHandler handler(handle_, queue_);
  for (const Case& c : cases) handler.log(Logger::Level::error, "m", nullptr, c.file, "f", 1);
  QStringList written = lines();
  ASSERT_EQ(written.size(), static_cast<qsizetype>(std::size(cases)));
  // Line i belongs to case i, since the queue keeps call order. For an empty name the text
  // searched for is " |f|line:1: [error] m": the blank after the time stays.
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].file);
    // The file name stands between the time's last blank and the bar.
    EXPECT_TRUE(written[i].contains(QString(" %1|f|line:1: [error] m").arg(cases[i].shown)))
        << written[i].toStdString();
    EXPECT_EQ(FileLogHandler::lastPathComponent(cases[i].file), cases[i].shown);
  }
}

TEST_F(FileLogHandlerTest, LinesKeepCallOrderAcrossCopies) {
  FileLogHandler handler(handle_, queue_);
  FileLogHandler copy = handler;  // shares the file and the queue
  // Odd numbers go through the copy and even ones through the original, so an unbroken count shows
  // that both feed the same queue.
  for (int i = 0; i < 50; ++i) {
    (i % 2 ? copy : handler).log(Logger::Level::info, QString::number(i), nullptr, "x", "f", 1);
  }
  QStringList written = lines();
  ASSERT_EQ(written.size(), 50);
  for (int i = 0; i < 50; ++i) EXPECT_TRUE(written[i].endsWith("] " + QString::number(i)));
}

TEST_F(FileLogHandlerTest, WritesAtTheHandlesPositionWithoutTruncating) {
  TestHome::writeFile(path_, "earlier\n");
  // The handle was opened on an empty file and still stands at 0; without this step the new line
  // would overwrite "earlier".
  handle_->seekToEnd();
  FileLogHandler handler(handle_, queue_);
  handler.log(Logger::Level::info, "next", nullptr, "x", "f", 1);
  QStringList written = lines();
  ASSERT_EQ(written.size(), 2);
  EXPECT_EQ(written[0], "earlier");
}

}  // namespace
