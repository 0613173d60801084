/*
 * Drives the hash thread from a task thread and checks the digests, error codes and buffer
 * lifetimes that come back. A test posts jobs on the task thread with RunOn, the answers land in
 * an event object on that same thread, and the test thread polls until the expected ones are
 * there. Several tests first block eng_check with a latch, so that cancels and frees happen while
 * the jobs are certain to be waiting. Expected digests come from a Python script, from known
 * values, or from hashing the same bytes inline.
 */
#include "data_checker/data_calculator.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "utility/dl_crypto.h"
#include "utility/fs_test_util.h"
#include "utility/mempool.h"
#include "utility/python_oracle_test_util.h"
#include "utility/singleton_ex.h"
#include "utility/string_helper.h"
#include "utility/task_data_memory.h"
#include "utility/thread_test_util.h"
#include "utility/usable_cores.h"
#include "TestPaths.h"

namespace {

constexpr uint64_t KiB = 1024;
constexpr uint64_t MiB = 1024 * KiB;

// Digests delivered to the task thread, by message id.
struct Results : DataCalculatorEvent {
  // The digest is kept as raw bytes, not hex, so block digests can be joined and hashed again as
  // they are.
  struct Result {
    int error;
    std::string digest;
  };
  std::map<uint64_t, Result> got;
  void OnCalculatorCalcFinish(uint64_t id, int error, const char*, uint32_t, const uint8_t* digest,
                              uint32_t length) override {
    // The bytes are copied out here because the job's data is valid only during the call. A second
    // answer for an id would replace the first, so the size of the map counts distinct ids and not
    // calls.
    got[id] = {error, std::string(reinterpret_cast<const char*>(digest), length)};
  }
};

class DataCalculatorTest : public EngineThreadTest {
 protected:
  void SetUp() override {
    EngineThreadTest::SetUp();
    // The instance must exist and its thread must run before a test posts anything; a job posted
    // to a stopped hash thread is refused.
    hash_ = SingletonEx<DataCalculatorThread>::CreateInstance();
    ASSERT_EQ(hash_->Init(), 0);
    task_ = StartWorker();
  }
  void TearDown() override {
    // The hash thread and its hashers are stopped and waited for first, so nothing is being hashed
    // while the base class tears down the rest. The instance goes last.
    hash_->Uninit();
    EngineThreadTest::TearDown();
    SingletonEx<DataCalculatorThread>::DestroyInstance();
  }

  // Waits until the task thread holds `n` results.
  void WaitResults(size_t n) {
    // Up to 100000 rounds with a 200 microsecond sleep each, so a missing answer fails the test
    // after 20 seconds or more and does not hang it.
    for (int i = 0; i < 100000; ++i) {
      size_t have = 0;
      // The map has no lock. Reading it on the task thread, where the callbacks write it, keeps
      // the two from overlapping.
      RunOn(task_, [&] { have = results_.got.size(); });
      if (have >= n) return;
      usleep(200);
    }
    ADD_FAILURE() << "results missing";
  }

  // Waits until the task thread holds the result of `id`.
  void WaitFor(uint64_t id) {
    for (int i = 0; i < 100000; ++i) {
      bool have = false;
      // Uses count and not operator[], which would insert an empty result and make the next round
      // believe the answer had come.
      RunOn(task_, [&] { have = results_.got.count(id) != 0; });
      if (have) return;
      usleep(200);
    }
    ADD_FAILURE() << "result missing";
  }

  // Blocks eng_check until the returned latch opens.
  void HoldHashThread(TestLatch* started, TestLatch* release) {
    TAG_MSG* msg = pal_msg_alloc();
    struct Hold {
      TestLatch* started;
      TestLatch* release;
    };
    // The latches belong to the caller and must outlive the handler. The tests open `release` and
    // then wait for answers to jobs queued behind this message, which eng_check cannot give before
    // it has left the handler.
    msg->param = new Hold{started, release};
    msg->handler = [](TAG_MSG* m) {
      auto* h = static_cast<Hold*>(m->param);
      // The message can go at once because its parameter has been read already; the Hold itself is
      // needed until the wait ends.
      pal_msg_free(m);
      h->started->Open();
      h->release->Wait();
      delete h;
    };
    ASSERT_EQ(post_message(hash_->thread(), msg), 0);
    // From here on eng_check sits inside the handler, so jobs posted next stay unanswered until
    // the caller opens `release`.
    started->Wait();
  }

  // CID, GCID and BCID of a file through the hash thread: the samples
  // copied from memory, the blocks read from disk into adopted buffers.
  std::vector<std::string> EngineIds(const std::string& path, uint64_t size) {
    // The thresholds are inclusive: 128 MiB exactly still uses 256 KiB blocks (512 of them), while
    // one byte more moves to 512 KiB blocks and gives 257, the last holding a single byte.
    uint64_t block = size <= 128 * MiB   ? 256 * KiB
                     : size <= 256 * MiB ? 512 * KiB
                     : size <= 512 * MiB ? MiB
                                         : 2 * MiB;
    int fd = ::open(path.c_str(), O_RDONLY);
    std::string samples;
    std::vector<std::pair<uint64_t, uint64_t>> cuts;
    if (size <= 61440) {
      cuts.push_back({0, size});
    } else {
      // With 61441 bytes the samples start at 0, 20480 and 40961, so byte 40960 is in none of
      // them. At 61440 bytes or fewer the whole file is hashed, so the offsets here never
      // underflow.
      for (uint64_t off : {uint64_t{0}, size / 3, size - 20480}) cuts.push_back({off, 20480});
    }
    for (auto [off, len] : cuts) {
      std::string part(len, '\0');
      EXPECT_EQ(::pread(fd, part.data(), len, static_cast<off_t>(off)), static_cast<ssize_t>(len));
      samples += part;
    }
    std::vector<uint64_t> blockIds;
    uint64_t cidId = 0;
    DataCalculator calc(&results_);
    RunOn(task_, [&] {
      // An ASSERT inside the lambda leaves only the lambda, not EngineIds; the failure is recorded
      // and the code after RunOn still runs.
      ASSERT_EQ(calc.Calc(samples.data(), static_cast<uint32_t>(samples.size()),
                          DataCalculator::kCopied, &cidId),
                0);
      for (uint64_t off = 0; off < size; off += block) {
        uint64_t len = std::min(block, size - off);
        void* buf = nullptr;
        ASSERT_EQ(pal_malloc(static_cast<uint32_t>(len), &buf), 0);
        EXPECT_EQ(::pread(fd, buf, len, static_cast<off_t>(off)), static_cast<ssize_t>(len));
        uint64_t id = 0;
        // The buffer belongs to the calculator from this call on, whatever it returns, so it is
        // never freed here.
        ASSERT_EQ(calc.Calc(static_cast<char*>(buf), static_cast<uint32_t>(len),
                            DataCalculator::kAdoptedMalloc, &id),
                  0);
        blockIds.push_back(id);
      }
    });
    ::close(fd);
    // Waiting by id matters because results_ still holds the answers of the files checked earlier
    // in the same test; a plain count would be satisfied too soon.
    WaitFor(cidId);
    for (uint64_t id : blockIds) WaitFor(id);
    std::string bcid;
    // Digests are joined in the order the blocks were posted, which is file order. Hashers may
    // finish blocks in another order, and the GCID depends on this one.
    for (uint64_t id : blockIds) bcid += results_.got[id].digest;
    uint64_t gcidId = 0;
    RunOn(task_, [&] {
      // `bcid` is borrowed, so it must stay alive and unchanged until the WaitFor below has seen
      // the answer.
      ASSERT_EQ(calc.Calc(bcid.data(), static_cast<uint32_t>(bcid.size()),
                          DataCalculator::kBorrowed, &gcidId),
                0);
    });
    WaitFor(gcidId);
    return {StringHelper::ToHex(results_.got[cidId].digest),
            StringHelper::ToHex(results_.got[gcidId].digest), StringHelper::ToHex(bcid)};
  }

  DataCalculatorThread* hash_ = nullptr;
  pthread_t task_ = 0;
  // Outlives every DataCalculator in the tests, which matters because each job carries a pointer
  // to its event and can be answered after the calculator is gone.
  Results results_;
};

std::string OraclePath() {
  return jv::testing::SourcePath("daz/dl_downloadlib/data_checker/content_id_oracle.py");
}

TEST_F(DataCalculatorTest, ContentIdsEqualTheHashlibOracle) {
  fs_test::TempDir dir;
  struct Case {
    uint64_t size;
    bool sparse;
  };
  const uint64_t B = 256 * KiB;
  // The sizes sit on both sides of each boundary: the whole-file CID limit at 61440, one full
  // block at 262144, and the block size steps at 128, 256 and 512 MiB. 3 * B + 7 ends in a 7-byte
  // block.
  std::vector<Case> cases = {{1, false},
                             {100, false},
                             {61439, false},
                             {61440, false},
                             {61441, false},
                             {262143, false},
                             {262144, false},
                             {262145, false},
                             {3 * B + 7, false},
                             {128 * MiB, true},
                             {128 * MiB + 1, true},
                             {256 * MiB - 1, true},
                             {256 * MiB + 1, true},
                             {512 * MiB - 1, true},
                             {512 * MiB + 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::string path = dir.Sub("f" + std::to_string(c.size));
    int fd = ::open(path.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    if (c.sparse) {
      // The large files are holes that read as zeros, so they take little disk space; the marks
      // give the samples and the last block content of their own.
      ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(c.size)), 0);
      // Marks at the CID sample offsets and in the last block.
      for (uint64_t off : {uint64_t{0}, c.size / 3, c.size - 20480, c.size - 1}) {
        std::string mark = "mark@" + std::to_string(off);
        // Cuts the mark at the end of the file, so writing it cannot enlarge the file. At size - 1
        // only the letter m is left.
        mark.resize(std::min<uint64_t>(mark.size(), c.size - off));
        ASSERT_EQ(::pwrite(fd, mark.data(), mark.size(), static_cast<off_t>(off)),
                  static_cast<ssize_t>(mark.size()));
      }
    } else {
      std::string data(c.size, '\0');
      for (uint64_t i = 0; i < c.size; ++i) data[i] = static_cast<char>((i * 131 + 7) >> 3);
      ASSERT_EQ(::write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    }
    ::close(fd);
    auto oracle =
        RunPythonOracle("import runpy,sys\nsys.argv=['x','" + path + "']\nrunpy.run_path('" +
                        OraclePath() + "',run_name='__main__')\n");
    ASSERT_TRUE(oracle.has_value());
    std::vector<std::string> want = SplitOracleLines(*oracle);
    ASSERT_EQ(want.size(), 3u);
    std::vector<std::string> got = EngineIds(path, c.size);
    EXPECT_EQ(got[0], want[0]) << "CID";
    EXPECT_EQ(got[1], want[1]) << "GCID";
    // EXPECT_TRUE keeps the strings out of a failure message: at 128 MiB the BCID is 512 digests,
    // or 20480 hex digits.
    EXPECT_TRUE(got[2] == want[2]) << "BCID";
    ::unlink(path.c_str());
  }
}

TEST_F(DataCalculatorTest, CancelledJobsReport9981OnlyForBorrowedBuffers) {
  TestLatch started, release;
  HoldHashThread(&started, &release);
  DataCalculator calc(&results_);
  // Static storage keeps the bytes valid for the borrowed job, which reads them in place.
  static const char kData[] = "abc";
  uint64_t borrowed = 0, copied = 0;
  RunOn(task_, [&] {
    ASSERT_EQ(calc.Calc(kData, 3, DataCalculator::kBorrowed, &borrowed), 0);
    ASSERT_EQ(calc.Calc(kData, 3, DataCalculator::kCopied, &copied), 0);
    EXPECT_TRUE(calc.Cancel(borrowed));
    EXPECT_FALSE(calc.Cancel(copied));
    EXPECT_FALSE(calc.Cancel(borrowed)) << "already taken";
  });
  release.Open();
  WaitResults(1);
  uint64_t plain = 0;
  // Posted after the cancelled copy, this job gives a stray answer to that copy time to show up
  // before the map is checked.
  RunOn(task_, [&] { ASSERT_EQ(calc.Calc(kData, 3, DataCalculator::kCopied, &plain), 0); });
  WaitResults(2);
  RunOn(task_, [&] {
    EXPECT_EQ(results_.got.count(copied), 0u) << "a cancelled copy never reports";
    EXPECT_EQ(results_.got[borrowed].error, 9981);
    EXPECT_EQ(results_.got[plain].error, 0);
    EXPECT_EQ(StringHelper::ToHex(results_.got[plain].digest),
              "A9993E364706816ABA3E25717850C26C9CD0D89D");
  });
}

TEST_F(DataCalculatorTest, JobsArrivingTogetherAreHashedSideBySideEachWithItsOwnDigest) {
  if (UsableCores() >= 2) {
    EXPECT_GE(hash_->helpers(), 2u);
  }
  // Held, eng_check finds all the jobs queued at once and hands them out
  // together.
  TestLatch started, release;
  HoldHashThread(&started, &release);
  DataCalculator calc(&results_);
  constexpr int kJobs = 48;
  std::vector<std::string> data;
  // Lengths run from 65537 bytes for job 0 to 258097 for job 47. Letters repeat after 26 jobs, but
  // length and suffix still differ, so an answer handed to the wrong job shows up as a wrong
  // digest.
  for (int i = 0; i < kJobs; ++i)
    data.push_back(std::string(64 * KiB + i * 4097, static_cast<char>('a' + i % 26)) +
                   std::to_string(i));
  std::vector<uint64_t> ids(kJobs);
  TaskDataMemroy* pool = nullptr;
  std::vector<char*> pinned;
  RunOn(task_, [&] {
    // The pool belongs to the thread that sets it up, so allocation, pinning, freeing and the
    // final counts all run on the task thread.
    ASSERT_EQ(qj_init_thread_task_memory_manager(), 0);
    pool = qj_get_thread_task_memory_manager();
    for (int i = 0; i < kJobs; ++i) {
      const std::string& d = data[static_cast<size_t>(i)];
      // The modes alternate, 16 jobs each, so borrowed, copied and pinned jobs are in flight
      // together.
      switch (i % 3) {
        case 0:
          ASSERT_EQ(calc.Calc(d.data(), static_cast<uint32_t>(d.size()), DataCalculator::kBorrowed,
                              &ids[i]),
                    0);
          break;
        case 1:
          ASSERT_EQ(calc.Calc(d.data(), static_cast<uint32_t>(d.size()), DataCalculator::kCopied,
                              &ids[i]),
                    0);
          break;
        default: {
          // Two pool buffers holding the bytes, hashed in place.
          const uint32_t half = static_cast<uint32_t>(d.size() / 2);
          char* a = nullptr;
          char* b = nullptr;
          ASSERT_EQ(pool->AllocMemory(1, &a, half, 1, __FILE__, __LINE__), 0);
          ASSERT_EQ(pool->AllocMemory(1, &b, static_cast<uint32_t>(d.size()) - half, 1, __FILE__,
                                      __LINE__),
                    0);
          std::memcpy(a, d.data(), half);
          std::memcpy(b, d.data() + half, d.size() - half);
          ASSERT_EQ(calc.CalcParts({{a, 0, half}, {b, 0, static_cast<uint32_t>(d.size()) - half}},
                                   &ids[i]),
                    0);
          pinned.push_back(a);
          pinned.push_back(b);
        }
      }
    }
    // Freed while the jobs hold them: the last unpin frees them.
    for (char* p : pinned) pool->FreeMemory(p);
    // Cancelled while they wait: a copied job never answers,
    // a borrowed one answers 9981.
    EXPECT_FALSE(calc.Cancel(ids[4]));
    // Job 4 is a copied one (4 % 3 is 1) and job 6 a borrowed one (6 % 3 is 0), so exactly one of
    // the 48 answers stays away and 47 are awaited below.
    EXPECT_TRUE(calc.Cancel(ids[6]));
  });
  release.Open();
  WaitResults(kJobs - 1);
  RunOn(task_, [&] {
    EXPECT_EQ(results_.got.size(), static_cast<size_t>(kJobs - 1));
    EXPECT_EQ(results_.got.count(ids[4]), 0u);
    EXPECT_EQ(results_.got[ids[6]].error, 9981);
    for (int i = 0; i < kJobs; ++i) {
      if (i == 4 || i == 6) continue;
      DlCrypto::SHA1 sha;
      sha.update(data[static_cast<size_t>(i)].data(), data[static_cast<size_t>(i)].size());
      uint8_t want[kDigestLength];
      sha.finish(want);
      EXPECT_EQ(results_.got[ids[i]].error, 0) << i;
      EXPECT_EQ(results_.got[ids[i]].digest,
                std::string(reinterpret_cast<char*>(want), kDigestLength))
          << i;
    }
    EXPECT_EQ(pool->PinnedCount(), 0u);
    EXPECT_EQ(pool->TaskCount(), 0u) << "the pinned buffers went with their answers";
    qj_uninit_thread_task_memory_manager();
  });
}

// Jobs still hashing when the hash thread stops are answered with their
// digests, those queued behind the stop with 9981: none is lost, none is
// answered twice, and the stop returns.
TEST_F(DataCalculatorTest, AStopWhileJobsHashAnswersEveryJobOnce) {
  struct Counting : DataCalculatorEvent {
    std::map<uint64_t, int> calls;
    std::map<uint64_t, int> errors;
    std::map<uint64_t, std::string> digests;
    void OnCalculatorCalcFinish(uint64_t id, int error, const char*, uint32_t,
                                const uint8_t* digest, uint32_t length) override {
      // Counting calls per id reveals a job answered twice, which a map of results alone would
      // hide.
      ++calls[id];
      errors[id] = error;
      digests[id].assign(reinterpret_cast<const char*>(digest), length);
    }
  } counting;
  DataCalculator calc(&counting);
  constexpr int kJobs = 64;
  const std::string data(2 * MiB, 'q');
  DlCrypto::SHA1 sha;
  sha.update(data.data(), data.size());
  uint8_t want[kDigestLength];
  sha.finish(want);
  std::vector<uint64_t> ids(kJobs);
  RunOn(task_, [&] {
    for (int i = 0; i < kJobs; ++i) {
      // All 64 jobs borrow the same 2 MiB, so one expected digest serves them all, and `data` must
      // last until the final answer.
      ASSERT_EQ(calc.Calc(data.data(), static_cast<uint32_t>(data.size()),
                          DataCalculator::kBorrowed, &ids[i]),
                0);
    }
  });
  // Some are hashing, most still queued, when the stop comes.
  hash_->Uninit();
  // The answers are messages queued for the task thread by then.
  for (int i = 0; i < 100000; ++i) {
    size_t have = 0;
    RunOn(task_, [&] { have = counting.calls.size(); });
    // Running out of rounds is not reported here; the size check that follows catches it.
    if (have >= static_cast<size_t>(kJobs)) break;
    usleep(200);
  }
  RunOn(task_, [&] {
    ASSERT_EQ(counting.calls.size(), static_cast<size_t>(kJobs));
    for (uint64_t id : ids) {
      EXPECT_EQ(counting.calls[id], 1) << id;
      // How many jobs finish before the stop depends on timing, so both outcomes pass, but a job
      // reported without error must carry the right digest.
      if (counting.errors[id] == 0) {
        EXPECT_EQ(counting.digests[id], std::string(reinterpret_cast<char*>(want), kDigestLength));
      } else {
        EXPECT_EQ(counting.errors[id], 9981);
      }
    }
  });
  ASSERT_EQ(hash_->Init(), 0) << "starts again";
}

TEST_F(DataCalculatorTest, AStoppedHashThreadRefusesAndFreesAnAdoptedBuffer) {
  EXPECT_EQ(hash_->Init(), 120007);
  hash_->Uninit();
  DataCalculator calc(&results_);
  RunOn(task_, [&] {
    void* buf = nullptr;
    ASSERT_EQ(pal_malloc(64, &buf), 0);
    // The value 1 is a marker: it must still be there after the refused call, which shows that a
    // failed Calc leaves the id alone.
    uint64_t id = 1;
    // The sanitizer build reports the buffer if it were leaked.
    EXPECT_EQ(calc.Calc(static_cast<char*>(buf), 64, DataCalculator::kAdoptedMalloc, &id), 111025);
    EXPECT_EQ(id, 1u);
  });
  EXPECT_EQ(hash_->Init(), 0) << "can start again";
}

TEST(DlCryptoTest, DigestsMatchKnownValues) {
  uint8_t out[20];
  DlCrypto::SHA1 sha;
  // Feeding "ab" and then "c" must give the digest of "abc", so this also covers state carried
  // from one update to the next.
  sha.update("ab", 2);
  sha.update("c", 1);
  sha.finish(out);
  EXPECT_EQ(StringHelper::ToHex(out, 20), "A9993E364706816ABA3E25717850C26C9CD0D89D");
  uint8_t md[16];
  DlCrypto::MD5 md5;
  md5.update("abc", 3);
  md5.finish(md);
  EXPECT_EQ(StringHelper::ToHex(md, 16), "900150983CD24FB0D6963F7D28E17F72");
}

// Parts of data buffers are hashed in place, in their order, as one job;
// a buffer freed while its job runs stays until the job's answer is back,
// then goes, counted to its task until then.
TEST_F(DataCalculatorTest, PinnedPartsHashInPlaceAndOutliveAFreeDuringTheJob) {
  const std::string whole = [] {
    std::string d(300 * KiB, '\0');
    // The shift adds one for every 2048 bytes: byte 0 is 0 and byte 2048 is 1. Without it the data
    // would repeat every 256 bytes, and parts hashed in the wrong order could go unnoticed.
    for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<char>(i * 7 + (i >> 11));
    return d;
  }();
  std::string want(20, '\0');
  {
    DlCrypto::SHA1 sha;
    sha.update(whole.data(), whole.size());
    sha.finish(reinterpret_cast<uint8_t*>(want.data()));
  }
  DataCalculator calc(&results_);
  TestLatch started, release;
  uint64_t id = 0;
  char* a = nullptr;
  char* b = nullptr;
  RunOn(task_, [&] { ASSERT_EQ(qj_init_thread_task_memory_manager(), 0); });
  // Holding eng_check keeps the job unanswered while the buffers are freed and the pool is
  // inspected.
  HoldHashThread(&started, &release);
  RunOn(task_, [&] {
    TaskDataMemroy* pool = qj_get_thread_task_memory_manager();
    // Two buffers holding the data at offsets 100 and 0.
    ASSERT_EQ(pool->AllocMemory(3, &a, 100 + 200 * KiB, 1, __FILE__, __LINE__), 0);
    ASSERT_EQ(pool->AllocMemory(3, &b, 100 * KiB, 1, __FILE__, __LINE__), 0);
    std::memcpy(a + 100, whole.data(), 200 * KiB);
    std::memcpy(b, whole.data() + 200 * KiB, 100 * KiB);
    // The first two parts lie back to back in `a`, after its 100 unused bytes, and the third is
    // all of `b`: 150, 50 and 100 KiB make up the 300 KiB of `whole`.
    std::vector<DataBufferPart> parts = {{a, 100, static_cast<uint32_t>(150 * KiB)},
                                         {a, 100 + 150 * KiB, static_cast<uint32_t>(50 * KiB)},
                                         {b, 0, static_cast<uint32_t>(100 * KiB)}};
    ASSERT_EQ(calc.CalcParts(parts, &id), 0);
    EXPECT_EQ(calc.CalcParts({}, nullptr), 111041);
    // Freed while the job waits: nothing goes yet.
    EXPECT_EQ(pool->FreeMemory(a), 0u);
    EXPECT_EQ(pool->FreeMemory(b), 0u);
    // Two, although there are three parts: the count is of buffers, and `a` is used by two parts.
    EXPECT_EQ(pool->PinnedCount(), 2u);
    int64_t use = 0;
    pool->GetTaskTheoryMaxBufferCapacity(3, &use);
    // The task is still charged for both buffers after the frees, with the 100 unused bytes
    // included: 307300 in all.
    EXPECT_EQ(use, static_cast<int64_t>(300 * KiB + 100));
  });
  release.Open();
  WaitFor(id);
  EXPECT_EQ(results_.got[id].error, 0);
  EXPECT_TRUE(results_.got[id].digest == want);
  RunOn(task_, [&] {
    TaskDataMemroy* pool = qj_get_thread_task_memory_manager();
    EXPECT_EQ(pool->PinnedCount(), 0u);
    EXPECT_EQ(pool->TaskCount(), 0u) << "the deferred frees went with the answer";
    qj_uninit_thread_task_memory_manager();
  });
}

}  // namespace
