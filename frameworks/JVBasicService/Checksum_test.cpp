/*
 * Compares the digests with those of md5sum and sha256sum, run as child processes, so no expected
 * values are written down here. The texts include an empty one, multi-byte characters and line
 * breaks.
 */
#include "JVBasicService/Checksum.h"

#include <gtest/gtest.h>

#include <QProcess>

namespace {

// The digest the coreutils tool prints for `bytes`.
QString toolDigest(const QString& tool, const QByteArray& bytes) {
  QProcess process;
  process.start(tool, {});
  EXPECT_TRUE(process.waitForStarted(30000));
  process.write(bytes);
  // The tool reads its input to the end before it prints, so without this it would keep waiting.
  process.closeWriteChannel();
  EXPECT_TRUE(process.waitForFinished(30000));
  // The tool prints the digest, then spaces and a file name; the first field is the digest.
  return QString::fromLatin1(process.readAllStandardOutput()).section(' ', 0, 0);
}

TEST(ChecksumTest, DigestsAgreeWithCoreutils) {
  const QString texts[] = {
      "",
      "The quick brown fox jumps over the lazy dog",
      QString::fromUtf8("3C22FB0A1B2C095V"),
      QString::fromUtf8("日本語のファイル名 ✓ \xF0\x9F\x8E\xAC"),
      "line one\nline two\n",
  };
  for (const QString& text : texts) {
    SCOPED_TRACE(text.toStdString());
    QString expectedMd5 = toolDigest("md5sum", text.toUtf8());
    QString expectedSha = toolDigest("sha256sum", text.toUtf8());
    ASSERT_EQ(expectedMd5.size(), 32);
    ASSERT_EQ(expectedSha.size(), 64);
    EXPECT_EQ(md5(text), expectedMd5);
    EXPECT_EQ(sha256(text), expectedSha);
  }
}

TEST(ChecksumTest, BytesDigestIsLowerCaseHex) {
  // The length is given because the second byte is zero and would otherwise end the text.
  EXPECT_EQ(Checksum::hash(QByteArray("\xff\x00", 2), HashAlgorithm::MD5),
            toolDigest("md5sum", QByteArray("\xff\x00", 2)));
}

}  // namespace
