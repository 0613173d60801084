// The content ids of a whole file on disk against the hashlib oracle, across
// the CID's sample cut (61440 bytes), the overlap of its samples below three
// times that, and several blocks; a file that cannot be read is an error.
#include "data_checker/file_content_ids.h"

#include <gtest/gtest.h>

#include <cstdio>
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
  for (uint64_t size : {uint64_t{1}, uint64_t{61440}, uint64_t{61441}, uint64_t{100000},
                        uint64_t{3 * 262144 + 7}}) {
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

}  // namespace
