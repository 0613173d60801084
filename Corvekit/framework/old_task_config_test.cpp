#include "Corvekit/framework/old_task_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "utility/fs_test_util.h"
#include "utility/python_oracle_test_util.h"

namespace corvekit {
namespace {

// Fixtures are written by python3's struct module, not by the code under
// test: txt() is a counted text, rl() a range list of (pos, len[, extra]),
// appended() a data file with the body and trailer at its end, separate()
// a ".cfg" file with header and body.
const char kFixtureHelpers[] = R"PY(
import struct, sys
M = 0x0102030405060708
def u32(v): return struct.pack('<I', v)
def u64(v): return struct.pack('<Q', v)
def txt(b): return u32(len(b)) + b
def rl(items):
    out = u32(len(items))
    for it in items:
        extra = it[2] if len(it) > 2 else b''
        out += u32(16 + len(extra)) + u64(it[0]) + u64(it[1]) + extra
    return out
def head(version=1, has=1, size=4888, gcid=b'G' * 20, bcid=b'', calc=b'', only=0,
         url=b'http://a/b.c', separate=False):
    h = u32(version) + u32(has) + u64(size)
    if separate: h += u64(0xdeadbeef)
    return h + txt(gcid) + txt(bcid) + txt(calc) + u32(only) + txt(url)
def appended(path, data_len, body, claimed=None):
    n = len(body) if claimed is None else claimed
    with open(path, 'wb') as f:
        f.write(b'\xaa' * (data_len - len(body) - 12) + body + u32(n) + u64(M))
def separate(path, body, magic=M):
    with open(path + '.cfg', 'wb') as f:
        f.write(u64(magic) + u32(len(body)) + body)
P = sys.argv[1] if len(sys.argv) > 1 else None
)PY";

class OldTaskConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    data_ = dir_.Sub("film.mkv");
  }

  // Runs the fixture lines with P bound to the data file's path.
  void Fixture(const std::string& lines) {
    std::string script = std::string(kFixtureHelpers) + "P = '" + data_ + "'\n" + lines;
    ASSERT_TRUE(RunPythonOracle(script).has_value()) << lines;
  }

  static uint64_t SizeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  }

  fs_test::TempDir dir_;
  std::string data_;
};

TEST_F(OldTaskConfigTest, AppendedLayoutAIsReadAndCutOffAfterTheSave) {
  // 68 fixed bytes + 20 (GCID) + 12 (URL) = a body of exactly 100 bytes.
  Fixture(
      "b = head() + rl([(0, 4000)]) + rl([]) + rl([])\n"
      "assert len(b) == 100\n"
      "appended(P, 5000, b)\n");
  tagConfigEntity e;
  bool savedFirst = false;
  ASSERT_EQ(0, engCfgUpgrade20161031(data_, e, [&](const tagConfigEntity&) {
              savedFirst = SizeOf(data_) == 5000;  // nothing removed yet
              return true;
            }));
  EXPECT_TRUE(savedFirst);
  EXPECT_EQ(SizeOf(data_), 4888u);
  EXPECT_EQ(e.FileSize, 4888u);
  EXPECT_EQ(e.Gcid, std::string(20, 'G'));
  EXPECT_EQ(e.Url, "http://a/b.c");
  EXPECT_EQ(e.rqWrited.Ranges(), RangeQueue(range(0, 4000)).Ranges());
  EXPECT_EQ(e.rqCheckedBcid.RangeQueueSize(), 0u);
}

TEST_F(OldTaskConfigTest, SeparateFormEndingAfterTheUrlIsReadAndDeleted) {
  Fixture("open(P, 'wb').write(b'x' * 300)\nseparate(P, head(separate=True))\n");
  tagConfigEntity e;
  ASSERT_EQ(0, engCfgUpgrade20161031(data_, e, [](const tagConfigEntity&) { return true; }));
  EXPECT_FALSE(fs_test::Exists(data_ + ".cfg"));
  EXPECT_EQ(SizeOf(data_), 300u) << "the data file stays as it was";
  EXPECT_EQ(e.Url, "http://a/b.c");
  EXPECT_EQ(e.rqWrited.RangeQueueSize(), 0u);
  EXPECT_EQ(e.rqCheckedBcid.RangeQueueSize(), 0u);
}

TEST_F(OldTaskConfigTest, ReadingTable) {
  struct Case {
    const char* name;
    std::string fixture;
    int code;
  };
  const Case cases[] = {
      {"layout B, level 25, A not fitting",
       "appended(P, 9000, head() + u32(25) + rl([(0, 10)]) + rl([]) + rl([]))", 111135},
      {"layout B, level 20",
       "appended(P, 9000, head() + u32(20) + rl([(0, 10)]) + rl([]) + rl([]))", 0},
      {"layout B with bytes after it",
       "appended(P, 9000, head() + u32(20) + rl([]) + rl([]) + rl([]) + b'zz')", 111135},
      {"layout A, whole tail and more",
       "appended(P, 9000, head() + rl([]) + rl([]) + rl([]) + u32(30) + txt(b'C' * 20) + u32(7) + "
       "b'rest')",
       0},
      {"layout A, 2 bytes where the level goes",
       "appended(P, 9000, head() + rl([]) + rl([]) + rl([]) + b'zz')", 111135},
      {"appended version 0", "appended(P, 9000, head(version=0) + rl([]) + rl([]) + rl([]))",
       111135},
      {"separate version 0",
       "open(P, 'wb').write(b'x')\nseparate(P, head(version=0, separate=True))", 111135},
      {"appended URL cut short", "appended(P, 9000, head()[:-3])", 111135},
      {"empty appended body", "appended(P, 9000, b'')", 111135},
      {"wrong magic", "separate(P, head(separate=True), magic=M + 1)", 111131},
      {"length past the file", "appended(P, 200, head() + rl([]) * 3, claimed=1000)", 111131},
      {"trailer claiming 4 GiB", "appended(P, 200, head() + rl([]) * 3, claimed=0xffffffff)",
       111131},
      {"file of 11 bytes", "open(P, 'wb').write(b'x' * 11)", 111142},
      {"no file", "pass", 111143},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(data_.c_str());
    ::unlink((data_ + ".cfg").c_str());
    Fixture(c.fixture + "\n");
    uint64_t before = SizeOf(data_);
    tagConfigEntity e;
    EXPECT_EQ(c.code, ReadOldTaskConfig(data_, e));
    EXPECT_EQ(before, SizeOf(data_)) << "reading changes nothing on disk";
  }
}

TEST_F(OldTaskConfigTest, ValuesOfTheOptionalFields) {
  Fixture(
      "appended(P, 9000, head(has=0) + rl([(2**64 - 16, 100, b'pad')]) + rl([(0, 10)]) + rl([]) + "
      "u32(30) + txt(b'C' * 20) + u32(7))\n");
  tagConfigEntity e;
  ASSERT_EQ(0, ReadOldTaskConfig(data_, e));
  EXPECT_EQ(e.FileSize, ~0ULL) << "no file size";
  ASSERT_EQ(e.rqWrited.RangeQueueSize(), 1u);
  EXPECT_EQ(e.rqWrited.Ranges(0).pos, ~0ULL - 15);
  EXPECT_EQ(e.rqWrited.Ranges(0).len, 15u);
  EXPECT_EQ(e.rqCheckedBcid.Ranges(), RangeQueue(range(0, 10)).Ranges());
  EXPECT_EQ(e.GcidLevel, 30u);
  EXPECT_EQ(e.Cid, std::string(20, 'C'));
  EXPECT_EQ(e.ControlFlag, 7u);
}

TEST_F(OldTaskConfigTest, HugeClaimedBodyIsRefusedBeforeItIsRead) {
  // A sparse file of 5 GiB whose trailer claims a body of nearly 4 GiB:
  // the sizes agree, the limit refuses it without allocating or reading.
  Fixture(
      "with open(P, 'wb') as f:\n"
      "    f.truncate(5 * 2**30 - 12)\n"
      "    f.seek(5 * 2**30 - 12)\n"
      "    f.write(u32(0xffffffff) + u64(M))\n");
  tagConfigEntity e;
  EXPECT_EQ(111135, ReadOldTaskConfig(data_, e));
  EXPECT_EQ(SizeOf(data_), 5ULL << 30);
}

TEST_F(OldTaskConfigTest, BodyOverTheLimitIsRefused) {
  Fixture("appended(P, 4194304 + 13 + 12, head() + rl([]) * 3 + b'\\0' * (4194305 - 80))\n");
  tagConfigEntity e;
  EXPECT_EQ(111135, ReadOldTaskConfig(data_, e));
}

TEST_F(OldTaskConfigTest, SeparateFormIsLenientAboutShortFields) {
  // The GCID claims more bytes than are left: it stays empty, and the
  // numbers after it read from what is there.
  Fixture(
      "b = u32(1) + u32(1) + u64(77) + u64(0) + u32(50) + b'abc'\n"
      "open(P, 'wb').write(b'')\nseparate(P, b)\n");
  tagConfigEntity e;
  ASSERT_EQ(0, ReadOldTaskConfig(data_, e));
  EXPECT_EQ(e.FileSize, 77u);
  EXPECT_TRUE(e.Gcid.empty());
  EXPECT_TRUE(e.Url.empty());
}

TEST(ConfigDeserializationTest, RangeListResults) {
  struct Case {
    std::string bytes;
    int result;
    bool cleared;
  };
  auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  const std::string item16 = u32(16) + std::string(16, '\0');
  const Case cases[] = {
      {"", 0, true},
      {"ab", -1, true},
      {u32(1), -1, false},                                   // the item is missing
      {u32(1) + u32(15) + std::string(15, 'x'), -1, false},  // shorter than 16
      {u32(1) + u32(40) + std::string(16, 'x'), -1, false},  // past the end
      {u32(1) + item16, 1, true},                            // one empty range: an empty set
      {u32(0x7fffffff) + item16, -1, false},                 // a huge count fails on the bytes
  };
  for (const Case& c : cases) {
    RangeQueue out(range(5, 5));
    ConfigDeserialization in(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
    EXPECT_EQ(c.result, in.Get(out)) << c.bytes.size();
    EXPECT_EQ(c.cleared, out.RangeQueueSize() == 0) << c.bytes.size();
  }
  EXPECT_EQ(engGetOldConfigName20161031(""), "");
  EXPECT_EQ(engGetOldConfigName20161031("/d/f"), "/d/f.cfg");
}

// A process killed between reading the old form and saving the new one, or
// between the save and the removal, still has one of the two on disk.
TEST_F(OldTaskConfigTest, KillAroundTheSaveLeavesOneForm) {
  Fixture("appended(P, 5000, head() + rl([(0, 4000)]) + rl([]) + rl([]))\n");
  const std::string json = dir_.Sub("saved.js");
  for (bool killAfterSave : {false, true}) {
    SCOPED_TRACE(killAfterSave ? "killed after the save" : "killed before the save");
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      tagConfigEntity e;
      engCfgUpgrade20161031(data_, e, [&](const tagConfigEntity&) {
        if (killAfterSave) fs_test::WriteFile(json, "{}");
        ::raise(SIGKILL);
        return true;
      });
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(SizeOf(data_), 5000u) << "the old form is still there";
    EXPECT_EQ(fs_test::Exists(json), killAfterSave);
  }
  // A failed save keeps the old form too.
  tagConfigEntity e;
  ASSERT_EQ(0, engCfgUpgrade20161031(data_, e, [](const tagConfigEntity&) { return false; }));
  EXPECT_EQ(SizeOf(data_), 5000u);
}

}  // namespace
}  // namespace corvekit
