#include <gtest/gtest.h>
#include <sys/stat.h>

#include "cid_store/cid_store.h"
#include "cid_store/cid_store_fixture_test_util.h"
#include "utility/python_oracle_test_util.h"
#include "utility/slog_capture.h"

namespace {

// 40 hexadecimal digits made from a letter.
std::string Hex(char c) { return std::string(39, '0') + c; }

class VodCleanupTest : public CidStoreFixture {
 protected:
  void SetUp() override {
    CidStoreFixture::SetUp();
    cache_ = dir_.Sub("cache") + "/";
    ::mkdir(cache_.c_str(), 0755);
  }

  std::string Data(const std::string& name, size_t size = 1) {
    fs_test::WriteFile(cache_ + name, std::string(size, 'v'));
    return cache_ + name;
  }
  std::string Cfg(const std::string& name) {
    fs_test::WriteFile(cache_ + "." + name + ".js", "{}");
    return cache_ + "." + name + ".js";
  }
  // A stash data file with its configuration file.
  std::string Pair(const std::string& name, size_t size = 1) {
    Cfg(name);
    return Data(name, size);
  }

  // Sets the modification times by python3 os.utime: each file `age`
  // seconds older than the store's clock.
  void Age(const std::vector<std::pair<std::string, int>>& files) {
    uint32_t now = 0;
    pal_time(&now);
    std::string script = "import os\n";
    for (const auto& [path, age] : files) {
      script += "os.utime(" + PythonBytesLiteral(path) + ", (" + std::to_string(now - age) + ", " +
                std::to_string(now - age) + "))\n";
    }
    ASSERT_TRUE(RunPythonOracle(script).has_value());
  }

  bool Exists(const std::string& path) { return fs_test::Exists(path); }

  std::string cache_;
};

TEST_F(VodCleanupTest, UnrecordedPairsGoAfterHalfAnHourAndOrphansAtOnce) {
  Start();
  std::string recorded = Pair(Hex('1'));
  std::string old_pair = Pair(Hex('a'));
  std::string half_young = Pair(Hex('b'));
  std::string orphan_data = Data(Hex('c'));
  std::string orphan_cfg = Cfg(Hex('d'));
  std::string with_ext = Data(Hex('e') + ".mp4");
  Cfg(Hex('e'));  // a configuration file whose data file carries an extension
  std::string protected_pair = Pair(Hex('f'));
  Age({{old_pair, 1801},
       {cache_ + "." + Hex('a') + ".js", 1801},
       {half_young, 1801},
       {cache_ + "." + Hex('b') + ".js", 1799},
       {with_ext, 86400},
       {protected_pair, 86400},
       {cache_ + "." + Hex('f') + ".js", 86400}});
  // A stash record puts the folder into the scan; a completed download's
  // record protects its own file there.
  OnMain([&] {
    store_->AddRes(1, Id(1), Id(1), recorded, 2);
    store_->AddRes(1, Id(2), Id(2), protected_pair, 0);
  });

  SLogCapture log;
  OnMain([&] { store_->RemoveOutOfControlVODCacheFile(""); });
  EXPECT_FALSE(Exists(old_pair));
  EXPECT_FALSE(Exists(cache_ + "." + Hex('a') + ".js"));
  EXPECT_TRUE(Exists(half_young));
  EXPECT_TRUE(Exists(cache_ + "." + Hex('b') + ".js"));
  EXPECT_FALSE(Exists(orphan_data));
  EXPECT_FALSE(Exists(orphan_cfg));
  EXPECT_TRUE(Exists(with_ext));
  EXPECT_FALSE(Exists(cache_ + "." + Hex('e') + ".js"));  // its own data file is missing
  EXPECT_TRUE(Exists(protected_pair));
  EXPECT_TRUE(Exists(recorded));
  EXPECT_EQ(log.Count("Delete file.  Path:" + old_pair + " "), 1);

  // A folder given by name is scanned too.
  std::string other = dir_.Sub("other") + "/";
  ::mkdir(other.c_str(), 0755);
  fs_test::WriteFile(other + Hex('9'), "d");
  fs_test::WriteFile(other + "." + Hex('9') + ".js", "c");
  Age({{other + Hex('9'), 3600}, {other + "." + Hex('9') + ".js", 3600}});
  OnMain([&] { store_->RemoveOutOfControlVODCacheFile(other); });
  EXPECT_FALSE(Exists(other + Hex('9')));
  EXPECT_EQ(log.Count("folder:" + other), 1);
}

struct TrimCase {
  uint32_t limit_mib;
  int ages[3];            // seconds, files 0..2, each 600 KiB
  std::vector<int> kept;  // files left
  const char* log;
};

TEST_F(VodCleanupTest, TheTrimDeletesOldestFirstWhileOverTheLimit) {
  const TrimCase cases[] = {
      {1, {10800, 7200, 3600}, {2}, "Before cleaning. CacheFileCount:3,OccupiedSpaceSize:1 MB"},
      {1, {10800, 600, 300}, {1, 2}, "Files haven't expired."},
      {0, {10, 20, 30}, {}, "Delete file. LastModificationTime:"},
      {4096, {10800, 7200, 3600}, {0, 1, 2}, "Before cleaning. CacheFileCount:3"},
  };
  for (const TrimCase& c : cases) {
    SCOPED_TRACE(c.limit_mib);
    OnMain([&] { store_.reset(); });
    SetVodSetting("uint32_vod_cache_max_size", c.limit_mib);
    Start();
    std::vector<std::string> files;
    for (int i = 0; i < 3; ++i) {
      files.push_back(Pair(Hex(static_cast<char>('a' + i)), 600 * 1024));
      Age({{files[i], c.ages[i]}});
      OnMain([&] { store_->AddRes(1, Id(i + 1), Id(i + 1), files[i], 2); });
    }
    EXPECT_EQ(store_->GetVodCacheMaxSize(), c.limit_mib * 1048576ull);
    SLogCapture log;
    OnMain([&] { store_->DeleteVodCacheLocalRes(); });
    EXPECT_GE(log.Count(c.log), 1);
    for (int i = 0; i < 3; ++i) {
      bool kept = std::find(c.kept.begin(), c.kept.end(), i) != c.kept.end();
      EXPECT_EQ(Exists(files[i]), kept) << i;
      EXPECT_EQ(Exists(cache_ + "." + Hex(static_cast<char>('a' + i)) + ".js"), kept) << i;
      CRcInfo info;
      OnMain([&] { EXPECT_EQ(store_->QueryByGcid(Id(i + 1), info), kept) << i; });
    }
    Settle();
  }
}

TEST_F(VodCleanupTest, AMissingRecordedFileIsSkippedWithItsError) {
  Start();
  OnMain([&] { store_->AddRes(1, Id(1), Id(1), cache_ + Hex('7'), 2); });
  SLogCapture log;
  OnMain([&] { store_->DeleteVodCacheLocalRes(); });
  EXPECT_EQ(log.Count("fstat Error! Path: " + cache_ + Hex('7') +
                      ",systemError:No such file or directory "),
            1);
}

TEST_F(VodCleanupTest, TheCleanUpRunsEveryPeriodAndAPeriodOfZeroMeansTwoHours) {
  for (uint32_t period : {7200u, 0u}) {
    SCOPED_TRACE(period);
    OnMain([&] { store_.reset(); });
    SetVodSetting("uint32_vod_cache_check_delete_time", period);
    Start();
    SLogCapture log;
    OnMain([&] { timers_.Advance(7199999); });
    EXPECT_EQ(log.Count("folder:"), 0);
    OnMain([&] { timers_.Advance(1); });
    EXPECT_EQ(log.Count("folder:"), 1);
    OnMain([&] { timers_.Advance(7200000); });
    EXPECT_EQ(log.Count("folder:"), 2);
  }
  // UnInit stops it.
  OnMain([&] { store_->UnInit(); });
  SLogCapture log;
  OnMain([&] { timers_.Advance(7200000); });
  EXPECT_EQ(log.Count("folder:"), 0);
}

}  // namespace
