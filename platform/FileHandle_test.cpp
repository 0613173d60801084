/*
 * Takes one file through a writing handle and then a separate reading handle, each with its own
 * position.
 */
#include "platform/FileHandle.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "platform/testing/TestHome.h"

namespace jv {
namespace {

using testing::TestHome;

TEST(FileHandleTest, WritesAtTheCurrentPositionAndReadsFromIt) {
  QTemporaryDir dir;
  const QString path = dir.filePath("f.txt");
  EXPECT_FALSE(FileHandle::openForWriting(path));  // never creates
  TestHome::writeFile(path, "hello");

  auto writer = FileHandle::openForWriting(path);
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->seekToEnd());
  ASSERT_TRUE(writer->write(" world"));
  ASSERT_TRUE(writer->synchronize());
  ASSERT_TRUE(writer->seek(0));
  // Replaces the one byte at offset 0 and leaves the rest, so "hello world" becomes "Jello world".
  ASSERT_TRUE(writer->write("J"));

  auto reader = FileHandle::openForReading(path);
  ASSERT_TRUE(reader);
  // Offset 6 is just past "Jello ", five letters and a space.
  ASSERT_TRUE(reader->seek(6));
  EXPECT_EQ(reader->readToEnd(), "world");
  EXPECT_EQ(TestHome::readFile(path), "Jello world");
}

}  // namespace
}  // namespace jv
