#include "data_manager/download_file.h"

#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "data_manager/config_saves.h"
#include "data_manager/storage_test_util.h"
#include "task_stat/task_stat_module.h"
#include "utility/global_info.h"
#include "utility/json_helper.h"
#include "utility/python_oracle_test_util.h"
#include "utility/setting.h"
#include "utility/thread_test_util.h"

namespace {

using storage_test::Content;
using storage_test::StorageTest;

using storage_test::KiB;
using storage_test::MiB;

struct Listener : IFileEventListener {
  std::vector<std::pair<uint64_t, uint64_t>> writes;
  std::vector<std::pair<int, std::string>> finishes;
  std::vector<std::pair<int, bool>> loads;
  void OnFileWrite(PAL_FS_WRITEV_INFO*, unsigned, uint64_t pos, uint64_t len) override {
    writes.emplace_back(pos, len);
  }
  void OnFileOpFinish(int code, std::string info) override { finishes.emplace_back(code, info); }
  void OnLoadCfg(int code, bool cfgError) override { loads.emplace_back(code, cfgError); }
};

class DownloadFileTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    stats_ = SingletonEx<qjdownloadlib::TaskStatModule>::CreateInstance();
    report_ = stats_->GenerateReportId("task");
    stats_->StartEvent(report_);
    path_ = dir_.Sub("movies/film.mkv");
  }
  void TearDown() override {
    On([&] { file_.reset(); });
    SingletonEx<qjdownloadlib::TaskStatModule>::DestroyInstance();
    StorageTest::TearDown();
  }

  void Make(uint64_t taskId = 7) {
    On([&] {
      file_ =
          std::make_unique<DownloadFile>(taskId, taskId != 0 ? report_ : 0, &listener_, &index_);
      file_->SetNeedDataCalc(false);
    });
  }

  // A pool buffer holding the content of [pos, pos+len).
  char* Piece(uint64_t pos, uint64_t len) {
    char* buf = nullptr;
    EXPECT_EQ(file_->AllocMemory(&buf, static_cast<unsigned>(len), 1, __FILE__, __LINE__), 0);
    std::string c = Content(pos, len);
    memcpy(buf, c.data(), len);
    return buf;
  }

  int Write(uint64_t pos, uint64_t len, RangeQueue* accepted = nullptr) {
    RangeQueue a;
    char* buf = Piece(pos, len);
    int ret = file_->reqWrite(&buf, pos, len, a);
    if (buf != nullptr) ADD_FAILURE() << "the buffer must be taken over";
    if (accepted != nullptr) *accepted = a;
    return ret;
  }

  // A new download file for the same name that loads the config, as after a
  // restart.
  void Reload(Listener* listener, TaskIndexInfo* index) {
    On([&] {
      file_ = std::make_unique<DownloadFile>(7, report_, listener, index);
      file_->SetFileName(path_);
      file_->loadCfg(false);
    });
  }

  // Waits until every config save is in place (their syncs answered).
  void SavesPlaced() {
    WaitUntil([] { return ConfigSaves::Outstanding() == 0; });
  }

  // Names, sizes and opens the file, waiting for the open.
  void Start(uint64_t size) {
    On([&] {
      file_->SetFileName(path_);
      EXPECT_EQ(file_->SetFileSize(size), 0);
    });
    WaitUntil([&] { return file_->IsOpened(); });
  }

  qjdownloadlib::TaskStatModule* stats_ = nullptr;
  uint32_t report_ = 0;
  std::string path_;
  Listener listener_;
  TaskIndexInfo index_;
  std::unique_ptr<DownloadFile> file_;
};

TEST(DownloadFileBlockTest, BlockSizesAtEachBoundary) {
  struct Case {
    uint64_t size, block;
  };
  const Case cases[] = {{0, 262144},          {134217728, 262144},  {134217729, 524288},
                        {268435456, 524288},  {268435457, 1048576}, {536870912, 1048576},
                        {536870913, 2097152}, {~0ULL, 2097152}};
  for (const Case& c : cases) {
    EXPECT_EQ(DownloadFile::GetBlockSizeFromFileSize(c.size), c.block) << c.size;
  }
  EXPECT_EQ(DownloadFile::GetBlockCountFromFileSize(134217729), 257u);
}

TEST_F(DownloadFileTest, ReceivingTable) {
  Make();
  const uint64_t size = 100 * KiB;
  Start(size);
  On([&] {
    RangeQueue accepted;
    EXPECT_EQ(Write(0, 16 * KiB, &accepted), 0);
    EXPECT_EQ(Write(0, 16 * KiB), kDownloadFileErrNothingNew) << "duplicate";
    EXPECT_EQ(stats_->GetStatValue(report_, "WastBytesOnRecv", 0), static_cast<int64_t>(16 * KiB));
    EXPECT_EQ(Write(8 * KiB, 16 * KiB, &accepted), 0);
    EXPECT_EQ(accepted.Ranges(), RangeQueue(range(16 * KiB, 8 * KiB)).Ranges());
    EXPECT_EQ(Write(size - 10, 100, &accepted), 0);
    EXPECT_EQ(accepted.Ranges(), RangeQueue(range(size - 10, 10)).Ranges()) << "keeps 10";
    EXPECT_EQ(Write(size, 10), kDownloadFileErrPosInvalid);
  });
}

// What the stored file takes on disk: 0 before there is one, then what
// the file system reports for the open data file (du's allocated bytes).
TEST_F(DownloadFileTest, DataFileDiskSizeIsTheAllocatedBytes) {
  Make();
  On([&] { EXPECT_EQ(file_->GetDataFileDiskSize(), 0u); });
  Start(256 * KiB);
  uint64_t disk = 1;
  std::string name;
  On([&] {
    ASSERT_TRUE(file_->IsOpened());
    disk = file_->GetDataFileDiskSize();
    name = file_->getDataFileName();
  });
  struct stat st {};
  ASSERT_EQ(::stat(name.c_str(), &st), 0) << name;
  EXPECT_EQ(disk, static_cast<uint64_t>(st.st_blocks) * 512);
}

TEST_F(DownloadFileTest, FinishesInSuffixMode1AndRefusesDataAfterwards) {
  Make();
  const uint64_t size = 64 * KiB;
  On([&] { file_->SetSuffixMode(1); });
  Start(size);
  EXPECT_TRUE(fs_test::Exists(path_ + ".jvtd"));
  fs_test::WriteFile(path_, "an older file under the final name");
  On([&] { EXPECT_EQ(Write(0, size), 0); });
  WaitUntil([&] { return !listener_.finishes.empty(); });
  EXPECT_EQ(listener_.finishes[0].first, 0);
  EXPECT_TRUE(fs_test::ReadFile(path_) == Content(0, size));
  EXPECT_FALSE(fs_test::Exists(path_ + ".jvtd"));
  SavesPlaced();
  EXPECT_FALSE(fs_test::Exists(DownloadFile::GetConfigName(path_)));
  On([&] {
    EXPECT_EQ(Write(0, 10), kDownloadFileErrFinished);
    file_->SetDownloadFinished();  // only logged
  });
  EXPECT_EQ(listener_.finishes.size(), 1u);
}

// The finish takes the config away before it is reported, leaving nothing
// of it waiting; with both syncers busy neither the finish nor the stop of
// the finished file waits for them, and once they are free nothing comes
// back.
TEST_F(DownloadFileTest, AStopAfterTheFinishWaitsForNoSyncer) {
  Make();
  const uint64_t size = 64 * KiB;
  Start(size);
  const std::string cfg = DownloadFile::GetConfigName(path_);
  SavesPlaced();
  ASSERT_TRUE(fs_test::Exists(cfg));
  struct Hold {
    TestLatch release;
    std::atomic<int> started{0}, answered{0};
  } hold;
  auto block = [](FsFileIo*, void* arg) {
    auto* h = static_cast<Hold*>(arg);
    ++h->started;
    h->release.Wait();
  };
  auto answered = [](int32_t, void* arg, const void*) { ++static_cast<Hold*>(arg)->answered; };
  On([&] {
    for (int i = 0; i < 2; ++i) {
      uint64_t id = 0;
      ASSERT_EQ(qj_run_on_syncer(fs_, block, &hold, false, answered, &hold, &id), 0);
    }
  });
  WaitUntil([&] { return hold.started.load() == 2; });
  On([&] { EXPECT_EQ(Write(0, size), 0); });
  WaitUntil([&] { return !listener_.finishes.empty(); });
  EXPECT_EQ(listener_.finishes[0].first, 0);
  On([&] { file_->SaveAtStop(); });
  EXPECT_FALSE(ConfigSaves::Waiting(cfg)) << "a step of the config outlived the finish";
  EXPECT_FALSE(fs_test::Exists(cfg)) << "the config outlived the finish's report";
  hold.release.Open();
  WaitUntil([&] { return hold.answered.load() == 2; });
  SavesPlaced();
  EXPECT_FALSE(fs_test::Exists(cfg));
  EXPECT_TRUE(fs_test::ReadFile(path_) == Content(0, size));
}

TEST_F(DownloadFileTest, AFailedRenameReportsAndKeepsTheConfig) {
  Make();
  const uint64_t size = 16 * KiB;
  On([&] { file_->SetSuffixMode(1); });
  Start(size);
  ::mkdir(path_.c_str(), 0755);  // a folder with something in it blocks the rename
  fs_test::WriteFile(path_ + "/x", "x");
  On([&] { EXPECT_EQ(Write(0, size), 0); });
  WaitUntil([&] { return !listener_.finishes.empty(); });
  EXPECT_EQ(listener_.finishes[0].first, kDownloadFileErrWrite);
  EXPECT_FALSE(listener_.finishes[0].second.empty()) << "the system's text";
  EXPECT_TRUE(fs_test::Exists(DownloadFile::GetConfigName(path_)));
  EXPECT_TRUE(fs_test::Exists(path_ + ".jvtd"));
}

TEST_F(DownloadFileTest, PartDataFileModeKeepsTheConfig) {
  Make();
  On([&] { file_->SetDataFileMode(1); });
  Start(16 * KiB);
  On([&] { EXPECT_EQ(Write(0, 16 * KiB), 0); });
  WaitUntil([&] { return !listener_.finishes.empty(); });
  EXPECT_EQ(listener_.finishes[0].first, 0);
  EXPECT_TRUE(fs_test::Exists(DownloadFile::GetConfigName(path_)));
  EXPECT_TRUE(fs_test::ReadFile(path_) == Content(0, 16 * KiB)) << "suffix mode 2: no move";
}

TEST_F(DownloadFileTest, SizeZeroIsCompleteOnceOpen) {
  Make();
  On([&] { file_->SetFileName(path_); });
  On([&] { EXPECT_EQ(file_->SetFileSize(0), 0); });
  WaitUntil([&] { return !listener_.finishes.empty(); });
  EXPECT_EQ(listener_.finishes[0].first, 0);
}

TEST_F(DownloadFileTest, ANewSizeResetsEverything) {
  Make();
  Start(64 * KiB);
  On([&] { EXPECT_EQ(Write(0, 16 * KiB), 0); });
  WaitUntil([&] { return file_->m_rqWritten.RangeQueueSize() == 1; }, 50);
  On([&] {
    EXPECT_EQ(file_->SetFileSize(64 * KiB), 0) << "the same size changes nothing";
    EXPECT_EQ(file_->SetFileSize(32 * KiB), kDownloadFileErrSizeChanged);
    EXPECT_EQ(file_->m_rqWritten.RangeQueueSize(), 0u);
    EXPECT_EQ(file_->m_recreateOnOpen, 1u);
  });
  WaitUntil([&] { return file_->IsOpened(); });
  EXPECT_EQ(fs_test::ReadFile(path_).size(), 0u) << "the data file starts anew";
}

TEST_F(DownloadFileTest, SizesAbove4TiBAreRefusedBeforeAnythingChanges) {
  Make();
  On([&] {
    file_->SetFileName(path_);
    EXPECT_EQ(file_->SetFileSize((1ULL << 42) + 1), 111026);
    EXPECT_EQ(file_->m_fileSize, ~0ULL);
    EXPECT_TRUE(file_->m_calcedBcid.empty());
    ASSERT_EQ(listener_.finishes.size(), 1u);
    EXPECT_EQ(listener_.finishes[0].first, 111026);
    EXPECT_EQ(file_->SetFileSize(9000000000000000000ULL), 111026);
    EXPECT_EQ(file_->SetFileSize(1ULL << 42), 0);
    EXPECT_EQ(file_->m_calcedBcid.size(), ((1ULL << 42) / 2097152) * 20);
  });
}

TEST_F(DownloadFileTest, AReadersInstanceCreatesNothingAndNeverCompletes) {
  Make(0);
  On([&] {
    file_->SetFileName(path_);
    EXPECT_FALSE(fs_test::Exists(DownloadFile::GetConfigName(path_)));
    EXPECT_FALSE(file_->IsDownloadComplete());
    EXPECT_FALSE(file_->saveCfgAtOnce());
  });
}

TEST_F(DownloadFileTest, AbandonedDataLeavesUnlessVerifiedAndTheMediaHeadIsTracked) {
  Make();
  Start(1024 * KiB);  // 256 KiB blocks
  On([&] {
    file_->m_rqReqWrite = RangeQueue(range(0, 1024 * KiB));
    file_->m_rqWritten = file_->m_rqReqWrite;
    file_->m_rqCalcedBcid = file_->m_rqReqWrite;
    file_->m_rqCheckedBcid = RangeQueue(range(0, 256 * KiB));
    file_->RemoveNormalRanges(RangeQueue(range(200 * KiB, 100 * KiB)));
    RangeQueue kept(range(0, 256 * KiB));
    kept += range(300 * KiB, 724 * KiB);
    EXPECT_EQ(file_->m_rqWritten.Ranges(), kept.Ranges()) << "verified data stays";
    RangeQueue calced(range(0, 256 * KiB));
    calced += range(512 * KiB, 512 * KiB);
    EXPECT_EQ(file_->m_rqCalcedBcid.Ranges(), calced.Ranges()) << "whole blocks leave";

    file_->SetMediaHeadRangeCount(1);
    file_->AddMediaHeadRange(RangeQueue(range(0, 64 * KiB)));
    EXPECT_TRUE(file_->IsFirstMediaDone());
    file_->AddMediaHeadRange(RangeQueue(range(260 * KiB, 10 * KiB)));
    EXPECT_FALSE(file_->IsFirstMediaDone());
    EXPECT_EQ(file_->m_pDataFile->IsOnReqReading(range(0, 1)), false);
  });
}

// --- The config file ---

TEST_F(DownloadFileTest, ASaveHoldsEveryKeyWithItsJsonType) {
  Make();
  On([&] {
    file_->SetUrl("http://h/a b&c");
    file_->SetFileName(path_);
    EXPECT_TRUE(file_->saveCfgAtOnce());
  });
  std::string cfg = DownloadFile::GetConfigName(path_);
  EXPECT_EQ(fs_test::ModeOf(cfg) & 077, 0) << "private";
  auto out = RunPythonOracle(
      "import base64,json\n"
      "d=json.loads(base64.b64decode(open('" +
      cfg +
      "','rb').read().strip()))\n"
      "for k in sorted(d): print(k, type(d[k]).__name__, d[k] if k in "
      "('FileSize','Url','Version','Magic') else '')\n");
  ASSERT_TRUE(out.has_value());
  std::vector<std::string> lines = SplitOracleLines(*out);
  std::vector<std::string> want = {"Bcid str ",
                                   "CalcBcid str ",
                                   "Cid str ",
                                   "ControlFlag int ",
                                   "ExpectFileName str ",
                                   "FileSize int 18446744073709551615",
                                   "Gcid str ",
                                   "GcidLevel int ",
                                   "Magic str 0102030405060708",
                                   "MediaCount int ",
                                   "OnlyUseOrigin bool ",
                                   "OnlyUseOrigion bool ",
                                   "Suffix int ",
                                   "Url str http%3A%2F%2Fh%2Fa+b%26c",
                                   "Version int 2"};
  EXPECT_EQ(lines, want);
}

std::string ConfigWritten(const std::string& cfg);
std::string ConfigWrittenLater(const std::string& cfg) { return ConfigWritten(cfg); }

TEST_F(DownloadFileTest, LoadTable) {
  struct Case {
    const char* name;
    std::string text;  // plain JSON (the loader accepts it)
    int code;
  };
  const std::vector<Case> cases = {
      {"version as text", R"({"Magic":"0102030405060708","Version":"2"})", 111135},
      {"bad magic", R"({"Magic":"0102030405060709","Version":2})", 111131},
  };
  Make();
  On([&] { file_->SetFileName(path_); });
  fs_test::WriteFile(path_, std::string(5000, 'd'));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    listener_.loads.clear();
    fs_test::WriteFile(DownloadFile::GetConfigName(path_), c.text);
    On([&] { file_->loadCfg(false); });
    ASSERT_EQ(listener_.loads.size(), 1u);
    EXPECT_EQ(listener_.loads[0].first, c.code);
  }
}

TEST_F(DownloadFileTest, OnlyUseOrigionAloneAndAPlainFileLoad) {
  Make();
  On([&] { file_->SetFileName(path_); });
  fs_test::WriteFile(path_, std::string(5000, 'd'));
  fs_test::WriteFile(
      DownloadFile::GetConfigName(path_),
      R"({"Magic":"0102030405060708","Version":2,"FileSize":5000,"OnlyUseOrigion":true,"rqWrited":[[0,4000]]})");
  On([&] { file_->loadCfg(false); });
  ASSERT_EQ(listener_.loads.size(), 1u);
  EXPECT_EQ(listener_.loads[0].first, 0);
  EXPECT_TRUE(index_.IsOriginOnly());
  EXPECT_EQ(file_->m_rqWritten.Ranges(), RangeQueue(range(0, 4000)).Ranges());
}

// A config beyond its bound is not read: it loads as a config that is no
// JSON at all does, without its claims (here of bytes the file has).
TEST_F(DownloadFileTest, AConfigLargerThanItsBoundIsNotRead) {
  const std::string config =
      R"({"Magic":"0102030405060708","Version":2,"FileSize":5000,"rqWrited":[[0,4000]]})";
  auto load = [&](const std::string& text) {
    Make();
    On([&] { file_->SetFileName(path_); });
    fs_test::WriteFile(path_, std::string(5000, 'd'));
    listener_.loads.clear();
    fs_test::WriteFile(DownloadFile::GetConfigName(path_), text);
    On([&] { file_->loadCfg(false); });
    EXPECT_EQ(listener_.loads.size(), 1u);
    return std::make_pair(listener_.loads.empty() ? -1 : listener_.loads[0].first,
                          file_->m_rqWritten.Ranges());
  };
  // Blanks after the document are fine in a config within its bound.
  const auto within = load(config + std::string(1000, ' '));
  EXPECT_EQ(within.first, 0);
  EXPECT_EQ(within.second, RangeQueue(range(0, 4000)).Ranges());
  const auto broken = load(std::string(1000, '#'));
  const auto beyond = load(config + std::string(DownloadFile::kMaxConfigBytes, ' '));
  EXPECT_EQ(beyond, broken);
  EXPECT_NE(beyond.second, within.second);
}

TEST_F(DownloadFileTest, FileSizeZeroWithA5000ByteFileTakesWhatIsOnDisk) {
  Make();
  On([&] { file_->SetFileName(path_); });
  fs_test::WriteFile(path_, std::string(5000, 'd'));
  fs_test::WriteFile(DownloadFile::GetConfigName(path_), "");
  On([&] { file_->loadCfg(false); });
  ASSERT_EQ(listener_.loads.size(), 1u);
  EXPECT_EQ(file_->m_rqWritten.Ranges(), RangeQueue(range(0, 5000)).Ranges());
  EXPECT_TRUE(index_.CID().empty());
}

// A task without a config file takes its state from the older form when one
// is set; the form is removed only once the config file holds the state.
TEST_F(DownloadFileTest, AnOlderFormLoadsAndGoesOnlyAfterTheConfigIsSaved) {
  std::vector<std::string> removed;
  bool savedBeforeRemove = false;
  const std::string cfg = DownloadFile::GetConfigName(path_);
  OldConfigForm form;
  form.read = [&](const std::string& dataPath, tagConfigEntity& e) {
    if (dataPath != path_) return 111143;
    e.FileSize = 5000;
    e.Url = "http://h/f";
    e.rqWrited = RangeQueue(range(0, 4000));
    return 0;
  };
  form.remove = [&](const std::string& dataPath) {
    removed.push_back(dataPath);
    savedBeforeRemove = fs_test::Exists(cfg) && ConfigWrittenLater(cfg) == "[[0, 4000]]";
  };
  DownloadFile::SetOldConfigForm(form);
  Make();
  On([&] { file_->SetFileName(path_); });
  fs_test::WriteFile(path_, std::string(5000, 'd'));
  On([&] { file_->loadCfg(false); });
  DownloadFile::SetOldConfigForm(OldConfigForm());
  ASSERT_EQ(listener_.loads.size(), 1u);
  EXPECT_EQ(listener_.loads[0], std::make_pair(0, false));
  EXPECT_EQ(file_->m_rqWritten.Ranges(), RangeQueue(range(0, 4000)).Ranges());
  EXPECT_EQ(index_.GetFileSize(), 5000u);
  EXPECT_EQ(removed, std::vector<std::string>{path_});
  EXPECT_TRUE(savedBeforeRemove);

  // A failed read is a failed load, and nothing is removed.
  removed.clear();
  std::remove(cfg.c_str());
  form.read = [](const std::string&, tagConfigEntity&) { return 111135; };
  DownloadFile::SetOldConfigForm(form);
  listener_.loads.clear();
  On([&] { file_->loadCfg(false); });
  DownloadFile::SetOldConfigForm(OldConfigForm());
  ASSERT_EQ(listener_.loads.size(), 1u);
  EXPECT_EQ(listener_.loads[0].first, 111135);
  EXPECT_TRUE(removed.empty());
}

TEST_F(DownloadFileTest, ASavedStateLoadsBack) {
  Make();
  Start(64 * KiB);
  On([&] { EXPECT_EQ(Write(0, 16 * KiB), 0); });
  WaitUntil([&] { return file_->m_rqWritten.RangeQueueSize() == 1; }, 50);
  On([&] { EXPECT_TRUE(file_->saveCfgAtOnce()); });
  WaitUntil([&] { return file_->m_rqSynced.IsInnerRange(range(0, 16 * KiB)); });
  On([&] { file_.reset(); });
  TaskIndexInfo fresh;
  Listener l2;
  Reload(&l2, &fresh);
  ASSERT_EQ(l2.loads.size(), 1u);
  EXPECT_EQ(l2.loads[0].first, 0);
  EXPECT_EQ(file_->m_rqWritten.Ranges(), RangeQueue(range(0, 16 * KiB)).Ranges());
  EXPECT_EQ(fresh.GetFileSize(), 64 * KiB);
}

// The config's written ranges, as python3 reads the file.
std::string ConfigWritten(const std::string& cfg) {
  auto out = RunPythonOracle(
      "import base64,json\n"
      "d=json.loads(base64.b64decode(open('" +
      cfg +
      "','rb').read().strip()))\n"
      "print(d.get('rqWrited'))\n");
  return out.has_value() ? SplitOracleLines(*out)[0] : "?";
}

TEST_F(DownloadFileTest, WrittenRangesReachTheConfigOnlyAfterTheDataFileIsSynced) {
  Make();
  Start(64 * KiB);
  const std::string cfg = DownloadFile::GetConfigName(path_);
  io_.fail_sync = true;
  On([&] { EXPECT_EQ(Write(0, 16 * KiB), 0); });
  // The write's config save asks for a sync, which fails.
  WaitUntil([&] { return file_->m_rqWritten.RangeQueueSize() == 1 && io_.syncs.load() >= 1; }, 50);
  On([] {});
  SavesPlaced();
  EXPECT_EQ(ConfigWritten(cfg), "None") << "a failed sync keeps them out";
  io_.fail_sync = false;
  On([&] { EXPECT_TRUE(file_->saveCfgAtOnce()); });
  WaitUntil([&] { return file_->m_rqSynced.IsInnerRange(range(0, 16 * KiB)); });
  SavesPlaced();
  EXPECT_EQ(ConfigWritten(cfg), "[[0, 16384]]");
}

TEST_F(DownloadFileTest, TheSaveAfterASyncAsksForNoFurtherSync) {
  const uint64_t size = 32 * KiB;
  Make();
  On([&] { file_->SetNeedDataCalc(true); });  // held back from finishing
  Start(size);
  const std::string cfg = DownloadFile::GetConfigName(path_);
  TestLatch started, release;
  io_.HoldNextWrite(&started, &release);
  On([&] { EXPECT_EQ(Write(0, 16 * KiB), 0); });
  WaitUntil([&] { return file_->IsIOBusy(); }, 50);
  started.Wait();
  // The second half waits in the cache; the first write's config save then
  // asks for a sync, which the worker runs after the second half's write.
  On([&] { EXPECT_EQ(Write(16 * KiB, 16 * KiB), 0); });
  release.Open();
  WaitUntil([&] { return file_->m_rqSynced.IsInnerRange(range(0, 16 * KiB)); });
  WaitUntil([&] { return file_->m_rqWritten.IsInnerRange(range(0, size)); });
  On([] {});
  EXPECT_EQ(io_.syncs.load(), 1) << "no sync chained to the sync's own save";
  SavesPlaced();
  EXPECT_EQ(ConfigWritten(cfg), "[[0, 16384]]");
  // The next save syncs the rest and records it.
  On([&] { EXPECT_TRUE(file_->saveCfgAtOnce()); });
  WaitUntil([&] { return file_->m_rqSynced.IsInnerRange(range(0, size)); });
  EXPECT_EQ(io_.syncs.load(), 2);
  SavesPlaced();
  EXPECT_EQ(ConfigWritten(cfg), "[[0, 32768]]");
}

// The inode of `path`, 0 when it is missing: a save that writes replaces it.
ino_t InodeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST_F(DownloadFileTest, ASaveThatChangesNothingLeavesTheConfigAlone) {
  Make();
  On([&] {
    file_->SetNeedDataCalc(true);  // held back from finishing
    // Recorded as a salted digest: the same one in every save.
    file_->SetUrl("http://user:secret@127.0.0.1:8080/film.mkv?token=abc");
  });
  Start(64 * KiB);
  const std::string cfg = DownloadFile::GetConfigName(path_);
  SavesPlaced();
  const ino_t first = InodeOf(cfg);
  ASSERT_NE(first, 0u);
  On([&] { EXPECT_TRUE(file_->saveCfgAtOnce()); });
  SavesPlaced();
  EXPECT_EQ(InodeOf(cfg), first) << "the same document again is not written";

  // Written but not yet synced bytes change nothing on disk either; the
  // save still asks for the sync, whose own save records them.
  io_.fail_sync = true;
  On([&] { EXPECT_EQ(Write(0, 16 * KiB), 0); });
  WaitUntil([&] { return file_->m_rqWritten.RangeQueueSize() == 1; }, 50);
  On([&] { EXPECT_TRUE(file_->saveCfgAtOnce()); });
  WaitUntil([&] { return io_.syncs.load() >= 1; }, 50);
  On([] {});
  SavesPlaced();
  EXPECT_EQ(InodeOf(cfg), first) << "unsynced bytes are not recorded, so nothing changed";
  io_.fail_sync = false;
  // Saved again until the answer of the failed sync is in and a new one ran.
  WaitUntil([&] {
    file_->saveCfgAtOnce();
    return file_->m_rqSynced.IsInnerRange(range(0, 16 * KiB));
  });
  On([] {});
  SavesPlaced();
  const ino_t synced = InodeOf(cfg);
  EXPECT_NE(synced, first);
  SavesPlaced();
  EXPECT_EQ(ConfigWritten(cfg), "[[0, 16384]]");

  // A config removed behind the object's back is written again.
  ASSERT_EQ(::unlink(cfg.c_str()), 0);
  On([&] { EXPECT_TRUE(file_->saveCfgAtOnce()); });
  SavesPlaced();
  EXPECT_EQ(ConfigWritten(cfg), "[[0, 16384]]");
  // An empty file under the name (as naming the task leaves it) is no
  // saved document either.
  ASSERT_EQ(::truncate(cfg.c_str(), 0), 0);
  On([&] { EXPECT_TRUE(file_->saveCfgAtOnce()); });
  SavesPlaced();
  EXPECT_EQ(ConfigWritten(cfg), "[[0, 16384]]");
}

// The first document (the size, nothing written yet) goes into the empty
// file that naming the task made: no temporary beside it, no new file.
TEST_F(DownloadFileTest, TheFirstDocumentFillsTheFileThatNamingMade) {
  Make();
  On([&] {
    file_->SetNeedDataCalc(true);
    file_->SetFileName(path_);
  });
  const std::string cfg = DownloadFile::GetConfigName(path_);
  const ino_t named = InodeOf(cfg);
  ASSERT_NE(named, 0u);
  ASSERT_EQ(fs_test::ReadFile(cfg), "");
  On([&] { EXPECT_EQ(file_->SetFileSize(64 * KiB), 0); });
  WaitUntil([&] { return file_->IsOpened(); });
  SavesPlaced();
  EXPECT_EQ(InodeOf(cfg), named);
  Json::Value root;
  ASSERT_EQ(JsonHelper::Load(cfg, root, true), 0);
  EXPECT_EQ(root["FileSize"].asUInt64(), 64 * KiB);
  EXPECT_FALSE(root.isMember("rqWrited"));
  EXPECT_EQ(fs_test::ModeOf(cfg), 0600);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir_.Sub("movies")))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".film.mkv.js", "film.mkv"}));
}

TEST_F(DownloadFileTest, AOneBlockFileAllWrittenWaitsForItsCheckWithoutASave) {
  // 256 KiB is one verification block below 128 MiB.
  struct Case {
    uint64_t size;
    bool syncs;
  };
  for (const Case& c : {Case{64 * KiB, false}, Case{256 * KiB, false}, Case{512 * KiB, true}}) {
    SCOPED_TRACE(c.size);
    Make();
    On([&] { file_->SetNeedDataCalc(true); });  // held back from finishing by its check
    Start(c.size);
    const std::string cfg = DownloadFile::GetConfigName(path_);
    const int syncsBefore = io_.syncs.load();
    On([&] { EXPECT_EQ(Write(0, c.size), 0); });
    WaitUntil([&] { return file_->m_rqWritten.IsInnerRange(range(0, c.size)); }, 50);
    if (c.syncs) {
      WaitUntil([&] { return file_->m_rqSynced.IsInnerRange(range(0, c.size)); });
      SavesPlaced();
      EXPECT_NE(ConfigWritten(cfg), "None");
    } else {
      On([] {});
      EXPECT_EQ(io_.syncs.load(), syncsBefore) << "no sync for bytes the finish makes whole";
      SavesPlaced();
      EXPECT_EQ(ConfigWritten(cfg), "None");
      // A stop still records them.
      On([&] { EXPECT_TRUE(file_->saveCfgAtOnce()); });
      WaitUntil([&] { return file_->m_rqSynced.IsInnerRange(range(0, c.size)); });
      SavesPlaced();
      EXPECT_NE(ConfigWritten(cfg), "None");
    }
    On([&] { file_.reset(); });
    std::remove(cfg.c_str());
    std::remove(path_.c_str());
  }
}

TEST_F(DownloadFileTest, AfterAFinishRenameTheNextLoadMovesTheFileBackAndFinishesAgain) {
  const uint64_t size = 16 * KiB;
  Make();
  On([&] {
    file_->SetSuffixMode(1);
    file_->SetNeedDataCalc(true);  // held back from finishing
  });
  Start(size);
  On([&] { EXPECT_EQ(Write(0, size), 0); });
  // All written, one block: only a save from outside (a stop, say) records
  // it before the check comes.
  WaitUntil([&] { return file_->m_rqWritten.IsInnerRange(range(0, size)); }, 50);
  WaitUntil([&] {
    file_->saveCfgAtOnce();
    return file_->m_rqSynced.IsInnerRange(range(0, size));
  });
  // What a process killed right after the finish's rename leaves behind.
  On([&] { file_.reset(); });
  ASSERT_EQ(::rename((path_ + ".jvtd").c_str(), path_.c_str()), 0);
  ASSERT_TRUE(fs_test::Exists(DownloadFile::GetConfigName(path_)));

  Listener again;
  On([&] {
    file_ = std::make_unique<DownloadFile>(7, report_, &again, &index_);
    file_->SetNeedDataCalc(false);
    file_->SetFileName(path_);
    file_->loadCfg(false);
    ASSERT_EQ(again.loads.size(), 1u);
    EXPECT_EQ(again.loads[0].first, 0);
    EXPECT_TRUE(fs_test::Exists(path_ + ".jvtd")) << "moved back to continue";
    EXPECT_EQ(file_->m_rqWritten.Ranges(), RangeQueue(range(0, size)).Ranges());
    EXPECT_EQ(file_->SetFileSize(size), 0);
    file_->onCheckResult();  // the data manager's next completion test
  });
  WaitUntil([&] { return !again.finishes.empty(); });
  EXPECT_EQ(again.finishes[0].first, 0);
  EXPECT_TRUE(fs_test::ReadFile(path_) == Content(0, size));
  SavesPlaced();
  EXPECT_FALSE(fs_test::Exists(DownloadFile::GetConfigName(path_)));
}

TEST_F(DownloadFileTest, TailDataGoesToTheSideFileAndItsStateThroughTheConfig) {
  Setting* setting = SingletonEx<Setting>::CreateInstance();
  Json::Value doc;
  doc["content"]["download_play"]["tail_file_enable"] = true;
  doc["content"]["download_play"]["min_strategy_size"] = 1048576;
  setting->SetDocument(doc);
  const uint64_t size = 8 * MiB, piece = 64 * KiB;
  const std::string side = DataFileOwner::GetTailFileName(path_);
  Make();
  Start(size);
  On([&] { EXPECT_EQ(Write(size - piece, piece), 0); });
  WaitUntil([&] { return file_->m_pDataFile->GetTailFileWritedRangeList().RangeQueueSize() == 1; });
  EXPECT_TRUE(fs_test::Exists(side));
  EXPECT_TRUE(file_->m_rqWritten.RangeQueueSize() == 0) << "not in the data file";
  On([&] {
    EXPECT_TRUE(file_->saveCfgAtOnce());
    file_.reset();
  });
  SavesPlaced();
  Json::Value root;
  ASSERT_EQ(JsonHelper::Load(DownloadFile::GetConfigName(path_), root, true), 0);
  EXPECT_EQ(root["TailFile"]["TailPos"].asInt64(), static_cast<int64_t>(size - 167772));

  TaskIndexInfo fresh;
  Listener l2;
  Reload(&l2, &fresh);
  On([&] {
    ASSERT_EQ(l2.loads.size(), 1u);
    EXPECT_EQ(file_->m_rqReqWrite.Ranges(), RangeQueue(range(size - piece, piece)).Ranges())
        << "the tail file's ranges count as accepted";
    file_.reset();
  });
  SingletonEx<Setting>::DestroyInstance();
}

TEST_F(DownloadFileTest, TaskFolderNamesAreMd5OfTheCanonicalPath) {
  GlobalInfo* info = SingletonEx<GlobalInfo>::CreateInstance();
  info->SetTaskCfgPath(dir_.Sub("cfg/"));
  ::mkdir(dir_.Sub("a").c_str(), 0755);
  ::symlink(dir_.Sub("a").c_str(), dir_.Sub("link").c_str());
  std::string viaLink = DownloadFile::GetConfigName(dir_.Sub("link/x.mkv"));
  std::string direct = DownloadFile::GetConfigName(dir_.Sub("a/x.mkv"));
  std::string other = DownloadFile::GetConfigName(dir_.Sub("cfg/x.mkv"));
  auto out = RunPythonOracle("import hashlib,os\nprint(hashlib.md5((os.path.realpath('" +
                             dir_.Sub("a") + "')+'.x.mkv.js').encode()).hexdigest().upper())\n");
  SingletonEx<GlobalInfo>::DestroyInstance();
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(direct, dir_.Sub("cfg/") + SplitOracleLines(*out)[0] + ".js");
  EXPECT_EQ(viaLink, direct);
  EXPECT_NE(other, direct);
  EXPECT_EQ(DownloadFile::GetConfigName("noseparator"), "");
}

}  // namespace

namespace {

// The memory cache as the checkers see it: ranges held, and a copy that
// succeeds only when one cached piece covers the whole range.
TEST_F(DownloadFileTest, MemoryCacheViews) {
  Make();
  On([&] {
    EXPECT_EQ(file_->RangeOnMemory(range(0, range::nlength)).RangeQueueSize(), 0u)
        << "no stored file";
    EXPECT_EQ(file_->tryDropCacheOverweight(RangeQueue(), 1024).RangeQueueSize(), 0u);
    file_->SetFileName(path_);
    EXPECT_EQ(file_->SetFileSize(MiB), 0);
    // The open is still under way: the pieces wait in the cache.
    EXPECT_EQ(Write(0, 100 * KiB), 0);
    EXPECT_EQ(Write(200 * KiB, 100 * KiB), 0);
    RangeQueue all;
    all += range(0, 100 * KiB);
    all += range(200 * KiB, 100 * KiB);
    EXPECT_EQ(file_->RangeOnMemory(range(0, range::nlength)).Ranges(), all.Ranges());
    RangeQueue part;
    part += range(50 * KiB, 50 * KiB);
    part += range(200 * KiB, 50 * KiB);
    EXPECT_EQ(file_->RangeOnMemory(range(50 * KiB, 200 * KiB)).Ranges(), part.Ranges());
    EXPECT_EQ(file_->RangeOnMemory(range(10, 0)).RangeQueueSize(), 0u);

    struct Case {
      uint64_t pos, len;
      int want;
    };
    const Case cases[] = {
        {0, 100 * KiB, 0},          {10 * KiB, 50 * KiB, 0},   {0, 150 * KiB, -3},
        {150 * KiB, 100 * KiB, -2}, {50 * KiB, 200 * KiB, -1}, {100 * KiB, 50 * KiB, -1},
    };
    for (const Case& c : cases) {
      std::string buf(c.len, '\0');
      EXPECT_EQ(file_->GetFromDataMemory(c.pos, c.len, buf.data()), c.want)
          << c.pos << "+" << c.len;
      if (c.want == 0) {
        EXPECT_TRUE(buf == Content(c.pos, c.len));
      }
    }
    EXPECT_EQ(file_->tryDropCacheOverweight(RangeQueue(range(0, 10)), 1024).RangeQueueSize(), 0u)
        << "well within the task's share";
  });
}

// The sparse mode applies once the data file is open, then clears.
TEST_F(DownloadFileTest, AllocModeAppliesOnceOpen) {
  Make();
  On([&] {
    file_->SetDataFileAllocMode(1);
    EXPECT_EQ(file_->m_allocMode, 1u) << "nothing open yet";
    file_->SetFileName(path_);
    EXPECT_EQ(file_->SetFileSize(MiB), 0);
  });
  WaitUntil([&] { return file_->IsOpened() && file_->m_allocMode == 0; });
  On([&] {
    file_->SetDataFileAllocMode(1);
    EXPECT_EQ(file_->m_allocMode, 0u) << "applied at once to an open file";
  });
}

}  // namespace
