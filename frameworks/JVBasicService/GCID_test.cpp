/*
 * Checks the content id against an independent computation with command-line tools, then the chunk
 * rule, the failures and the asynchronous form with its cancelling. Files are written to a
 * temporary directory that belongs to the fixture. The tests steer a computation through the chunk
 * hook, which runs before each chunk is read: there they shorten the file, count chunks or hold
 * the computing thread. Promises and a serial queue fix the order of events, so the cancel tests
 * need no sleeps.
 */
#include "JVBasicService/GCID.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/DispatchQueue.h"

namespace {

constexpr qint64 kKiB = 1024;
constexpr qint64 kMiB = 1024 * kKiB;

// Deterministic, non-repeating bytes so that chunks differ from each other.
QByteArray patternBytes(qint64 size, quint32 seed) {
  QByteArray bytes(size, '\0');
  quint32 x = seed;
  for (qint64 i = 0; i < size; ++i) {
    // Unsigned arithmetic wraps at 32 bits, which makes this a linear congruential generator; the
    // same size and seed give the same bytes again.
    x = x * 1664525u + 1013904223u;
    // Takes the top byte, because the low bits of such a generator repeat after short periods: the
    // lowest byte would come round every 256 steps.
    bytes[i] = static_cast<char>(x >> 24);
  }
  return bytes;
}

// The id as coreutils compute it: split into chunk files, sha1sum each
// (in file order: the suffixes sort), then sha1sum the concatenated binary
// digests.
QString coreutilsGcid(const QString& path, qint64 chunkSize) {
  QTemporaryDir chunks;
  // `cut` keeps the 40 hex digits and drops the file name, `tr` joins the digests into one line
  // and makes them upper case as the base16 alphabet has them, and `basenc` turns them back into
  // 20 raw bytes per chunk. The last `sha1sum` thus hashes binary digests, not their text.
  const QString script = QStringLiteral(
      "split -b \"$2\" -a 6 -- \"$1\" \"$3/c\" && sha1sum \"$3\"/c* | cut -c1-40 |"
      " tr -d '\\n' | tr a-f A-F | basenc --base16 -d | sha1sum | cut -c1-40");
  QProcess process;
  // The "sh" after the script fills `$0`, so the path is `$1`, the chunk size `$2` and the
  // directory `$3`. Passed this way, names with spaces and commas such as "300 KiB, two chunks"
  // need no quoting of their own.
  process.start("sh", {"-c", script, "sh", path, QString::number(chunkSize), chunks.path()});
  EXPECT_TRUE(process.waitForFinished(600000));
  EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
  return QString::fromLatin1(process.readAllStandardOutput()).trimmed().toUpper();
}

class GCIDTest : public ::testing::Test {
 protected:
  // The hook is shared by the whole process and the tests' hooks refer to their local variables.
  // Left in place, it would be called in a later test after those variables are gone.
  void TearDown() override { GCID::setChunkHookForTesting(nullptr); }

  // Opening with `WriteOnly` empties an existing file, so writing to the same name replaces it.
  // The file is closed on return, so its bytes are written out before anyone hashes the path.
  QString writeFile(const QString& name, const QByteArray& bytes) {
    const QString path = dir_.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_EQ(file.write(bytes), bytes.size());
    return path;
  }

  QTemporaryDir dir_;
};

// 300 KiB gives chunks of 256 and 44 KiB; 3 MiB + 12345 gives twelve full chunks and one of 12345
// bytes. The short last chunks would show any padding as a different id.
TEST_F(GCIDTest, IdEqualsCoreutilsComputation) {
  struct Case {
    const char* name;
    qint64 size;
  };
  const Case cases[] = {
      {"one byte", 1},
      {"300 KiB, two chunks", 300 * kKiB},
      {"about 3 MiB, last chunk short", 3 * kMiB + 12345},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = writeFile(c.name, patternBytes(c.size, static_cast<quint32>(c.size)));
    GCID::Result result = GCID::gcid(path);
    ASSERT_TRUE(result.ok());
    ASSERT_TRUE(result.value().hex());
    EXPECT_EQ(*result.value().hex(), coreutilsGcid(path, GCID::chunkSizeAndCount(c.size).size));
  }
}

// One byte above 128 MiB doubles the chunk size: 256 full chunks of 512 KiB and a last one that
// holds a single byte, 257 in all.
TEST_F(GCIDTest, SparseFileAboveFirstBoundaryUsesHalfMebibyteChunks) {
  const qint64 size = 128 * kMiB + 1;
  const QString path = dir_.filePath("sparse");
  {
    // The inner scope closes the file, and so writes out its buffer, before it is hashed. `resize`
    // sets the length without writing the zeros, and the holes read back as zero bytes.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(size));
    // Some data among the holes, the very last byte included.
    for (qint64 offset : {qint64{0}, 40 * kMiB + 3, 128 * kMiB - 100}) {
      ASSERT_TRUE(file.seek(offset));
      file.write(patternBytes(100, static_cast<quint32>(offset)));
    }
    ASSERT_TRUE(file.seek(size - 1));
    file.write("\x7f", 1);
  }
  ASSERT_EQ(GCID::chunkSizeAndCount(size), (GCID::ChunkLayout{512 * kKiB, 257}));
  GCID::Result result = GCID::gcid(path);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(*result.value().hex(), coreutilsGcid(path, 512 * kKiB));
}

// Sizes come in pairs, at a limit and one byte above it. 128 MiB is exactly 512 chunks of 256 KiB;
// one more byte moves to 512 KiB and 257 chunks. From 2 MiB on the size stays and the count grows,
// as in 4 GiB with 2048 chunks. The largest size would overflow if the count were rounded up by
// adding to it first.
TEST(GCIDChunkRuleTest, EachBoundary) {
  struct Case {
    const char* name;
    qint64 fileSize;
    GCID::ChunkLayout expected;
  };
  const Case cases[] = {
      {"one byte", 1, {256 * kKiB, 1}},
      {"one chunk exactly", 256 * kKiB, {256 * kKiB, 1}},
      {"one chunk and a byte", 256 * kKiB + 1, {256 * kKiB, 2}},
      {"128 MiB", 128 * kMiB, {256 * kKiB, 512}},
      {"128 MiB + 1", 128 * kMiB + 1, {512 * kKiB, 257}},
      {"256 MiB", 256 * kMiB, {512 * kKiB, 512}},
      {"256 MiB + 1", 256 * kMiB + 1, {kMiB, 257}},
      {"512 MiB", 512 * kMiB, {kMiB, 512}},
      {"512 MiB + 1", 512 * kMiB + 1, {2 * kMiB, 257}},
      {"4 GiB", 4096 * kMiB, {2 * kMiB, 2048}},
      {"largest size",
       std::numeric_limits<qint64>::max(),
       {2 * kMiB, std::numeric_limits<qint64>::max() / (2 * kMiB) + 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GCID::chunkSizeAndCount(c.fileSize), c.expected);
  }
}

// Covers the failures that need no interference with a running computation. A failed result still
// holds a `GCID`, but one without data, so its `hex()` is empty.
TEST_F(GCIDTest, FailuresAndHex) {
  EXPECT_FALSE(GCID().hex());

  GCID::Result missing = GCID::gcid(dir_.filePath("missing"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), GCID::Error::fileDoesNotExits);
  EXPECT_FALSE(missing.value().hex());

  GCID::Result folder = GCID::gcid(dir_.path());
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(), GCID::Error::fileDoesNotExits);

  GCID::Result empty = GCID::gcid(writeFile("empty", {}));
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(), GCID::Error::emptyFile);

  GCID::Result one = GCID::gcid(writeFile("one", "a"));
  ASSERT_TRUE(one.ok());
  ASSERT_EQ(one.value().data->size(), 20);
  // SHA-1 of the SHA-1 of "a", never the plain SHA-1 of "a" (86F7E437...).
  EXPECT_NE(*one.value().hex(), "86F7E437FAA5A7FCE15D1DDCB9EAEAEA377667B8");
  EXPECT_TRUE(one.value().hex()->contains(QRegularExpression("^[0-9A-F]{40}$")));
}

// 700 KiB is cut into 256, 256 and 188 KiB. The file drops to 300 KiB just before the second chunk
// is read, so 44 KiB are left where 256 are expected, and the short read ends the computation.
TEST_F(GCIDTest, FileThatShrinksWhileHashedIsAFailure) {
  const QByteArray bytes = patternBytes(700 * kKiB, 7);
  const QString path = writeFile("shrinking", bytes);
  GCID::setChunkHookForTesting([&](qint64 index) {
    if (index == 1) {
      ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), 300 * kKiB), 0);
    }
  });
  GCID::Result shrunk = GCID::gcid(path);
  ASSERT_FALSE(shrunk.ok());
  EXPECT_EQ(shrunk.error(), GCID::Error::readFailed);

  // Once intact again, the same bytes give the same id as before.
  GCID::setChunkHookForTesting(nullptr);
  writeFile("shrinking", bytes);
  GCID::Result intact = GCID::gcid(path);
  ASSERT_TRUE(intact.ok());
  EXPECT_EQ(*intact.value().hex(), coreutilsGcid(path, 256 * kKiB));
}

// Collects deliveries with the thread each arrived on.
struct Deliveries {
  // Needed because the handler may run on the queue's thread or on the thread that cancels.
  std::mutex mutex;
  std::vector<std::pair<GCID::Result, std::thread::id>> results;

  // The handler keeps a pointer to this object, so a test must let the queue finish before its
  // `Deliveries` goes out of scope.
  GCID::CompletionHandler handler() {
    return [this](const GCID::Result& result) {
      std::lock_guard<std::mutex> guard(mutex);
      results.emplace_back(result, std::this_thread::get_id());
    };
  }
};

std::thread::id threadOf(jv::SerialQueue& queue) {
  std::thread::id id;
  // The block may write to the local variable by reference because `sync` returns after the block
  // has run.
  queue.sync([&] { id = std::this_thread::get_id(); });
  return id;
}

TEST_F(GCIDTest, AsynchronousResultArrivesOnceOnTheQueue) {
  jv::SerialQueue queue("gcid-test");
  const std::thread::id queueThread = threadOf(queue);
  Deliveries deliveries;
  const QString path = writeFile("file", patternBytes(300 * kKiB, 3));
  auto cancelFound = GCID::calculateGCID(path, queue, deliveries.handler());
  auto cancelMissing = GCID::calculateGCID(dir_.filePath("missing"), queue, deliveries.handler());
  // An empty block waits its turn behind both computations on the serial queue. Once it has run,
  // the results are in and can be read without the lock.
  queue.sync([] {});
  ASSERT_EQ(deliveries.results.size(), 2u);
  EXPECT_TRUE(deliveries.results[0].first.ok());
  // The asynchronous and the direct computation must agree on the same file.
  EXPECT_EQ(deliveries.results[0].first.value().hex(), GCID::gcid(path).value().hex());
  EXPECT_EQ(deliveries.results[1].first.error(), GCID::Error::fileDoesNotExits);
  for (const auto& delivery : deliveries.results) EXPECT_EQ(delivery.second, queueThread);

  // Cancelling after delivery changes nothing.
  cancelFound();
  cancelMissing();
  EXPECT_EQ(deliveries.results.size(), 2u);
}

// The queue is kept busy first, so the computation is certain not to have begun when it is
// cancelled. The handler then runs inside `cancel()` on this thread, and the queued block later
// finds the flag set and returns.
TEST_F(GCIDTest, CancelBeforeStartDeliversAbortedOnceOnTheCancellingThread) {
  jv::SerialQueue queue("gcid-test");
  std::promise<void> release;
  // A shared future can be copied, so the block that holds it can be copied too; a plain future
  // can only be moved.
  std::shared_future<void> released = release.get_future().share();
  queue.async([released] { released.wait(); });

  std::atomic<int> chunksRead{0};
  GCID::setChunkHookForTesting([&](qint64) { ++chunksRead; });
  Deliveries deliveries;
  auto cancel =
      GCID::calculateGCID(writeFile("file", patternBytes(10, 1)), queue, deliveries.handler());
  cancel();
  // Must come before the `sync` below, which would otherwise wait forever behind the blocked task.
  release.set_value();
  queue.sync([] {});

  ASSERT_EQ(deliveries.results.size(), 1u);
  EXPECT_EQ(deliveries.results[0].first.error(), GCID::Error::aborted);
  EXPECT_EQ(deliveries.results[0].second, std::this_thread::get_id());
  // The hook runs before each read, so a count of zero shows that no chunk was reached, even after
  // the queue was released.
  EXPECT_EQ(chunksRead.load(), 0);
  cancel();
  EXPECT_EQ(deliveries.results.size(), 1u);
}

// The file has five chunks. The hook stops the computation at chunk 1 until this thread has
// cancelled. The flag is checked before the hook is called, so chunk 1 is still read and the check
// before chunk 2 ends the work. The computation's own `aborted` result is then dropped, because
// `cancel()` has already delivered one.
TEST_F(GCIDTest, CancelWhileRunningStopsBeforeTheNextChunkAndDeliversOnce) {
  jv::SerialQueue queue("gcid-test");
  std::promise<void> reachedSecondChunk;
  std::promise<void> cancelled;
  std::shared_future<void> cancelDone = cancelled.get_future().share();
  std::atomic<qint64> lastChunk{-1};
  GCID::setChunkHookForTesting([&](qint64 index) {
    lastChunk = index;
    if (index == 1) {
      // A promise can be set once; a second call would throw. The index is 1 just once in a
      // computation, and this test runs a single one.
      reachedSecondChunk.set_value();
      cancelDone.wait();
    }
  });
  Deliveries deliveries;
  auto cancel = GCID::calculateGCID(writeFile("file", patternBytes(5 * 256 * kKiB, 2)), queue,
                                    deliveries.handler());
  reachedSecondChunk.get_future().wait();
  cancel();
  // Set after `cancel()` has returned, so the flag is certain to be up when the computing thread
  // goes on to its next check.
  cancelled.set_value();
  // Waits until the computation has ended, so the hook no longer uses the promises and counters of
  // this test when they are destroyed.
  queue.sync([] {});

  ASSERT_EQ(deliveries.results.size(), 1u);
  EXPECT_EQ(deliveries.results[0].first.error(), GCID::Error::aborted);
  EXPECT_EQ(deliveries.results[0].second, std::this_thread::get_id());
  EXPECT_EQ(lastChunk.load(), 1);  // chunks 2 to 4 were never read
}

}  // namespace
