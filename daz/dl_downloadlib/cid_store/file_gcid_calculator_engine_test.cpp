/*
 * Drives the file GCID calculator end to end: each test writes a file, starts a request on the
 * main thread and waits for the answer recorded in the shared `heard_`. Start and Await work as a
 * pair, one request at a time, because Await expects exactly one answer and then empties the
 * record for the next Start. The tests compare digests with a Python oracle, check the error for
 * unusable files, and hold threads to cancel requests at chosen moments.
 */
#include "cid_store/file_gcid_calculator_engine.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "cid_store/cid_store_test_util.h"
#include "utility/python_oracle_test_util.h"
#include "utility/singleton_ex.h"
#include "utility/string_helper.h"
#include "TestPaths.h"

namespace {

constexpr uint64_t KiB = 1024;

// Answers heard, with the thread they came on.
struct Heard : IFileGcidEvent {
  struct Answer {
    uint64_t id;
    int32_t result;
    std::string gcid;
    pthread_t thread;
  };
  std::vector<Answer> answers;
  void OnFileGcid(uint64_t id, int32_t result, const std::string& gcid) override {
    // The vector has no lock; the fixture reads and clears it on the main thread, where Await also
    // checks that the answer came.
    answers.push_back({id, result, gcid, pthread_self()});
  }
};

class FileGcidCalculatorEngineTest : public StoreThreadTest {
 protected:
  void SetUp() override {
    StoreThreadTest::SetUp();
    hash_ = SingletonEx<DataCalculatorThread>::CreateInstance();
    ASSERT_EQ(hash_->Init(), 0);
    OnMain([&] { calc_ = std::make_unique<FileGcidCalculatorEngine>(); });
  }
  void TearDown() override {
    // The calculator goes first, on main, while the hash thread it uses still runs; the hash
    // instance is destroyed last.
    OnMain([&] { calc_.reset(); });
    Settle();
    hash_->Uninit();
    StoreThreadTest::TearDown();
    SingletonEx<DataCalculatorThread>::DestroyInstance();
  }

  std::string WriteFile(const std::string& name, uint64_t size) {
    std::string path = dir_.Sub(name);
    std::string data(size, '\0');
    // The bytes depend only on their position: 0, 17 and 33 for i = 0, 1 and 2, cut to eight bits.
    for (uint64_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131 + 7) >> 3);
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, data.data(), data.size()), static_cast<ssize_t>(size));
    ::close(fd);
    return path;
  }

  // Starts a request on main; checks nothing was heard during the call.
  uint64_t Start(const std::string& path, uint64_t size) {
    uint64_t id = 0;
    OnMain([&] {
      // A failed ASSERT leaves only the lambda, so Start would still return, with `id` as it then
      // stands.
      ASSERT_EQ(calc_->CalcFileGcid(path, size, &heard_, &id), 0);
      EXPECT_TRUE(heard_.answers.empty()) << "answered from within the call";
    });
    return id;
  }

  // The single answer, once it came.
  Heard::Answer Await(uint64_t id) {
    EXPECT_TRUE(WaitOnMain([&] { return !heard_.answers.empty(); }));
    // Gives a second, wrong answer time to arrive before the count is checked.
    Settle();
    Heard::Answer a{};
    OnMain([&] {
      EXPECT_EQ(heard_.answers.size(), 1u) << "answered more than once";
      // After a timeout `a` stays zeroed, so the checks fail without reading an empty vector.
      if (!heard_.answers.empty()) a = heard_.answers.front();
      heard_.answers.clear();
      EXPECT_EQ(calc_->ActiveCount(), 0u);
    });
    EXPECT_EQ(a.id, id);
    EXPECT_TRUE(pthread_equal(a.thread, main_));
    return a;
  }

  DataCalculatorThread* hash_ = nullptr;
  std::unique_ptr<FileGcidCalculatorEngine> calc_;
  Heard heard_;
};

TEST_F(FileGcidCalculatorEngineTest, GcidEqualsTheHashlibOracle) {
  const uint64_t B = 256 * KiB;
  // Covers no data, a single byte, a part block after a full one (256 + 44 KiB), an exact
  // multiple, and tails of 7 bytes and 1 byte.
  for (uint64_t size : {uint64_t{0}, uint64_t{1}, 300 * KiB, 2 * B, 3 * B + 7, 10 * B + 1}) {
    SCOPED_TRACE(size);
    std::string path = WriteFile("f" + std::to_string(size), size);
    auto oracle = RunPythonOracle(
        "import runpy,sys\nsys.argv=['x','" + path + "']\nrunpy.run_path('" +
        jv::testing::SourcePath("daz/dl_downloadlib/data_checker/content_id_oracle.py") +
        "',run_name='__main__')\n");
    ASSERT_TRUE(oracle.has_value());
    std::vector<std::string> want = SplitOracleLines(*oracle);
    ASSERT_EQ(want.size(), 3u);
    Heard::Answer a = Await(Start(path, size));
    EXPECT_EQ(a.result, 0);
    // The calculator hands back raw bytes, so they are turned to hex before being compared with
    // the second of the oracle's three lines.
    EXPECT_EQ(StringHelper::ToHex(a.gcid), want[1]);
  }
}

TEST_F(FileGcidCalculatorEngineTest, UnusableFilesFailWithAnEmptyGcid) {
  std::string path = WriteFile("f", 3 * 256 * KiB + 7);
  struct Case {
    std::string path;
    uint64_t size;
    int32_t result;
  };
  // The file really holds 786439 bytes; the declared sizes miss that by one either way, by
  // whole-block counts, and by claiming zero.
  std::vector<Case> cases = {{dir_.Sub("missing"), 10, kFileGcidErrRead},
                             {dir_.path(), 10, kFileGcidErrSize},  // a folder reads nothing
                             {path, 3 * 256 * KiB + 6, kFileGcidErrSize},
                             {path, 3 * 256 * KiB + 8, kFileGcidErrSize},
                             {path, 2 * 256 * KiB, kFileGcidErrSize},
                             {path, 4 * 256 * KiB, kFileGcidErrSize},
                             {path, 0, kFileGcidErrSize}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + std::to_string(c.size));
    Heard::Answer a = Await(Start(c.path, c.size));
    EXPECT_EQ(a.result, c.result);
    EXPECT_TRUE(a.gcid.empty());
  }
  EXPECT_NE(::access(dir_.Sub("missing").c_str(), F_OK), 0) << "a missing file is not created";
}

TEST_F(FileGcidCalculatorEngineTest, CancelledAndAbandonedRequestsAreNeverHeard) {
  std::string path = WriteFile("f", 5 * 256 * KiB);
  // Cancelled before the open ran.
  TestLatch release;
  // Must come before Start, or the worker could open the file before the cancel.
  HoldWorker(&release);
  uint64_t early = Start(path, 5 * 256 * KiB);
  OnMain([&] { calc_->CancelFileGcid(early); });
  release.Open();
  // Cancelled with blocks read and waiting on the hash thread.
  TestLatch releaseHash;
  HoldThread(hash_->thread(), &releaseHash);
  uint64_t late = Start(path, 5 * 256 * KiB);
  Settle();
  Settle();
  OnMain([&] { calc_->CancelFileGcid(late); });
  releaseHash.Open();
  // Left running when the calculator goes: the hash thread is held, so the
  // request cannot end before the calculator does.
  TestLatch releaseLast;
  HoldThread(hash_->thread(), &releaseLast);
  // The id is dropped because nothing cancels this request; destroying the calculator has to
  // silence it.
  Start(path, 5 * 256 * KiB);
  Settle();
  OnMain([&] { calc_.reset(); });
  releaseLast.Open();
  Settle();
  Settle();
  // One check covers all three requests, since nothing clears `heard_` in between.
  OnMain([&] { EXPECT_TRUE(heard_.answers.empty()); });
  // A request after a cancel is answered as usual.
  OnMain([&] { calc_ = std::make_unique<FileGcidCalculatorEngine>(); });
  EXPECT_EQ(Await(Start(path, 5 * 256 * KiB)).result, 0);
}

}  // namespace
