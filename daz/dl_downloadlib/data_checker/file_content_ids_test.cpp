// The content ids of a whole file on disk against the hashlib oracle, across
// the CID's sample cut (61440 bytes), the overlap of its samples below three
// times that, and several blocks (up to more blocks than the hashing threads,
// which take them out of order); a file that cannot be read is an error, and
// a calculation asked to stop ends with ECANCELED, the question asked on the
// calling thread only.
#include "data_checker/file_content_ids.h"

#include <gtest/gtest.h>

#include <errno.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <string>

#include "utility/fs_test_util.h"
#include "utility/string_helper.h"
#include "TestPaths.h"

namespace {

std::string Oracle(const std::string& path) {
  std::string out;
  const std::string oracle =
      jv::testing::SourcePath("daz/dl_downloadlib/data_checker/content_id_oracle.py");
  FILE* p = popen(("python3 " + oracle + " " + path).c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

TEST(FileContentIdsTest, EqualTheHashlibOracle) {
  fs_test::TempDir dir;
  for (uint64_t size : {uint64_t{0}, uint64_t{1}, uint64_t{61440}, uint64_t{61441},
                        uint64_t{100000}, uint64_t{3 * 262144 + 7}, uint64_t{37 * 262144 + 4097}}) {
    SCOPED_TRACE(size);
    const std::string path = dir.Sub("f" + std::to_string(size));
    std::string data(size, '\0');
    for (uint64_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    ASSERT_EQ(size, fwrite(data.data(), 1, size, f));
    fclose(f);
    FileContentIds ids;
    ASSERT_EQ(0, ids.Calc(path));
    EXPECT_EQ(size, ids.size);
    const std::string oracle = Oracle(path);
    ASSERT_GE(oracle.size(), 82u) << oracle;
    EXPECT_EQ(oracle.substr(0, 40), StringHelper::ToHex(ids.cid, 20)) << "CID";
    EXPECT_EQ(oracle.substr(41, 40), StringHelper::ToHex(ids.gcid, 20)) << "GCID";
  }
  FileContentIds missing;
  EXPECT_NE(0, missing.Calc(dir.Sub("none")));
}

// Asked to stop at its first question, it stops; never asked to, it ends
// with the ids. Either way only the calling thread is asked.
TEST(FileContentIdsTest, AsksWhetherToStopOnTheCallingThreadOnly) {
  fs_test::TempDir dir;
  const std::string path = dir.Sub("big");
  const std::string data(64 * 262144, 'x');
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(nullptr, f);
  ASSERT_EQ(data.size(), fwrite(data.data(), 1, data.size(), f));
  fclose(f);
  struct Asked {
    bool stop = false;
    std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> times{0};
    std::atomic<bool> elsewhere{false};
  };
  for (bool stop : {true, false}) {
    SCOPED_TRACE(stop);
    Asked asked;
    asked.stop = stop;
    FileContentIds ids;
    EXPECT_EQ(stop ? ECANCELED : 0, ids.Calc(
                                        path,
                                        [](void* user) {
                                          auto* a = static_cast<Asked*>(user);
                                          if (std::this_thread::get_id() != a->caller)
                                            a->elsewhere = true;
                                          ++a->times;
                                          return a->stop;
                                        },
                                        &asked));
    EXPECT_FALSE(asked.elsewhere.load());
    if (stop) {
      EXPECT_EQ(1, asked.times.load());
    } else {
      EXPECT_GE(asked.times.load(), 1);
    }
  }
}

}  // namespace
