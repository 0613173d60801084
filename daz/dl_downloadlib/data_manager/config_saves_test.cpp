#include "data_manager/config_saves.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "data_manager/storage_test_util.h"
#include "utility/fs_test_util.h"
#include "utility/json_helper.h"

namespace {

using storage_test::StorageTest;

class ConfigSavesTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    path_ = dir_.Sub("abc.js");
  }
  void TearDown() override {
    ConfigSaves::CloseAll();
    StorageTest::TearDown();
  }

  // The document in place ("" when there is no file).
  std::string Held() const {
    if (!fs_test::Exists(path_)) return std::string();
    std::string text;
    EXPECT_EQ(JsonHelper::LoadText(path_, text, true), 0);
    return text;
  }
  // The files beside the config other than the config itself (temporaries;
  // a test's own data file aside).
  std::vector<std::string> Others() const {
    std::vector<std::string> out;
    DIR* d = ::opendir(dir_.path().c_str());
    while (dirent* e = d != nullptr ? ::readdir(d) : nullptr) {
      const std::string name = e->d_name;
      if (name != "." && name != ".." && name != "abc.js" && name != "data.bin") {
        out.push_back(name);
      }
    }
    if (d != nullptr) ::closedir(d);
    return out;
  }
  void Save(const std::string& text, bool sync = true) {
    On([&] { EXPECT_EQ(ConfigSaves::Save(path_, text, true, false, sync), 0); });
  }
  void AllAnswered() {
    WaitUntil([] { return ConfigSaves::Outstanding() == 0; });
  }

  std::string path_;
};

TEST_F(ConfigSavesTest, ASyncedSaveIsInPlaceOnceItsSyncIsAnswered) {
  Save("{\"a\":0}", false);
  EXPECT_EQ(Held(), "{\"a\":0}") << "a save without a sync is in place at once";
  TestLatch started, release;
  io_.HoldNextSync(&started, &release);
  Save("{\"a\":1}");
  started.Wait();
  EXPECT_TRUE(ConfigSaves::Waiting(path_));
  EXPECT_EQ(Held(), "{\"a\":0}") << "not before its sync";
  release.Open();
  AllAnswered();
  EXPECT_EQ(Held(), "{\"a\":1}");
  EXPECT_EQ(io_.config_syncs.load(), 1) << "synced by the syncer, not again";
  EXPECT_TRUE(Others().empty());
  EXPECT_FALSE(ConfigSaves::Failed(path_));
}

// A save without a sync into the empty file a task makes with its name
// writes that very file (no temporary, no rename); an older save still
// syncing never replaces it afterwards.
TEST_F(ConfigSavesTest, AnUnsyncedSaveFillsTheEmptyFileItself) {
  for (bool olderSyncing : {false, true}) {
    SCOPED_TRACE(olderSyncing ? "an older save syncing" : "alone");
    ::unlink(path_.c_str());
    fs_test::WriteFile(path_, "");
    struct stat before {};
    ASSERT_EQ(::stat(path_.c_str(), &before), 0);
    TestLatch started, release;
    if (olderSyncing) {
      io_.HoldNextSync(&started, &release);
      Save("{\"a\":1}");
      started.Wait();
    }
    Save("{\"a\":2}", false);
    EXPECT_EQ(Held(), "{\"a\":2}");
    EXPECT_FALSE(ConfigSaves::Waiting(path_));
    release.Open();
    AllAnswered();
    EXPECT_EQ(Held(), "{\"a\":2}");
    struct stat after {};
    ASSERT_EQ(::stat(path_.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "written in place";
    EXPECT_TRUE(Others().empty());
    EXPECT_FALSE(ConfigSaves::Failed(path_));
  }
  // A file that holds a document is replaced as before.
  struct stat held {};
  ASSERT_EQ(::stat(path_.c_str(), &held), 0);
  Save("{\"a\":3}", false);
  EXPECT_EQ(Held(), "{\"a\":3}");
  struct stat replaced {};
  ASSERT_EQ(::stat(path_.c_str(), &replaced), 0);
  EXPECT_NE(replaced.st_ino, held.st_ino);
  EXPECT_TRUE(Others().empty());
}

// A newer save while an older one's sync runs: whichever answer comes
// first, the newer document is what stays, and no temporary is left.
TEST_F(ConfigSavesTest, ANewerSaveSupersedesOneWhoseSyncRuns) {
  struct Case {
    const char* what;
    bool newerSynced;  // the newer save asks for a sync
    bool olderDone;    // the older sync is over (its answer still to come)
  };
  for (const Case& c : {Case{"the newer answered while the older syncs", true, false},
                        Case{"the older answered after the newer save", true, true},
                        Case{"the newer without a sync", false, false}}) {
    SCOPED_TRACE(c.what);
    ::unlink(path_.c_str());
    io_.config_syncs_done = 0;
    TestLatch started, release;
    io_.HoldNextSync(&started, &release);
    Save("{\"old\":1}");
    started.Wait();
    if (c.olderDone) {
      // The answer comes on eng_main, which is busy with the newer save
      // meanwhile: it is run after it.
      On([&] {
        release.Open();
        while (io_.config_syncs_done.load() < 1) std::this_thread::yield();
        EXPECT_EQ(ConfigSaves::Save(path_, "{\"new\":2}", true, false, c.newerSynced), 0);
      });
    } else {
      Save("{\"new\":2}", c.newerSynced);
      WaitUntil([&] { return !ConfigSaves::Waiting(path_); });
      EXPECT_EQ(Held(), "{\"new\":2}") << "the newer one does not wait for the older";
      release.Open();
    }
    AllAnswered();
    EXPECT_EQ(Held(), "{\"new\":2}");
    EXPECT_TRUE(Others().empty());
  }
}

// The temporary's sync goes straight to a syncer: with eng_fs held inside a
// data write and more writes queued behind it, the save is in place while
// eng_fs is still held, before the queued writes are answered (through
// eng_fs's queue it would follow them).
TEST_F(ConfigSavesTest, ASaveDoesNotWaitBehindTheQueuedDataWrites) {
  const std::string data = dir_.Sub("data.bin");
  const int fd = ::open(data.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  static const char kBytes[] = "0123456789";
  constexpr int kWrites = 3;
  std::atomic<int> answered{0};
  TestLatch started, release;
  io_.HoldNextWrite(&started, &release);
  auto write = [&](uint64_t pos) {
    uint64_t id = 0;
    EXPECT_EQ(fs_->write_file(
                  fs_, fd, pos, kBytes, 10,
                  [](int32_t, void* user, const void*) { ++*static_cast<std::atomic<int>*>(user); },
                  &answered, &id),
              0);
  };
  On([&] { write(0); });
  started.Wait();
  On([&] {
    for (int i = 1; i < kWrites; ++i) write(10 * static_cast<uint64_t>(i));
  });
  Save("{\"a\":1}");
  EXPECT_TRUE(WaitUntil([&] { return !ConfigSaves::Waiting(path_); }))
      << "placed while eng_fs is held inside a data write";
  EXPECT_EQ(answered.load(), 0) << "the data writes still wait";
  release.Open();
  WaitUntil([&] { return answered.load() == kWrites; });
  EXPECT_EQ(answered.load(), kWrites);
  AllAnswered();
  EXPECT_EQ(Held(), "{\"a\":1}");
  ::close(fd);
}

TEST_F(ConfigSavesTest, ARemoveWhileASyncRunsLeavesNoFile) {
  Save("{\"a\":0}", false);
  TestLatch started, release;
  io_.HoldNextSync(&started, &release);
  Save("{\"a\":1}");
  started.Wait();
  On([&] { EXPECT_EQ(ConfigSaves::Remove(path_), 0); });
  EXPECT_FALSE(ConfigSaves::Waiting(path_));
  release.Open();
  AllAnswered();
  EXPECT_FALSE(fs_test::Exists(path_)) << "no late rename brings it back";
  EXPECT_TRUE(Others().empty());
  On([&] { EXPECT_EQ(ConfigSaves::Remove(path_), ENOENT); });
}

// A finished task's config goes on a syncer; a save of the same file made
// after it (a new task under the name) is never deleted by it, and a save
// still syncing when it is asked is never put back.
TEST_F(ConfigSavesTest, ARemovalOnASyncerKeepsItsPlaceInTheOrder) {
  struct Case {
    const char* what;
    bool savingBefore;  // a save's sync is held when the removal is asked
    bool saveAfter;     // a new save follows the removal at once
    const char* held;   // what the file holds in the end ("" none)
  };
  for (const Case& c : {Case{"a removal alone", false, false, ""},
                        Case{"a removal while a save syncs", true, false, ""},
                        Case{"a save right after a removal", false, true, "{\"b\":2}"},
                        Case{"both", true, true, "{\"b\":2}"}}) {
    SCOPED_TRACE(c.what);
    Save("{\"a\":0}", false);
    TestLatch started, release;
    if (c.savingBefore) {
      io_.HoldNextSync(&started, &release);
      Save("{\"a\":1}");
      started.Wait();
    }
    On([&] {
      ConfigSaves::RemoveLater(path_);
      if (c.saveAfter) {
        EXPECT_EQ(ConfigSaves::Save(path_, "{\"b\":2}", true, false, true), 0);
      }
    });
    release.Open();
    AllAnswered();
    EXPECT_EQ(Held(), c.held);
    EXPECT_TRUE(Others().empty());
    ::unlink(path_.c_str());
  }
}

// Settle (a stop, a load, the engine's stop) puts the newest waiting save in
// place at once; the late answer changes nothing.
TEST_F(ConfigSavesTest, SettlingPutsTheNewestInPlaceAtOnce) {
  for (bool all : {false, true}) {
    SCOPED_TRACE(all ? "SettleAll" : "Settle");
    ::unlink(path_.c_str());
    TestLatch started, release;
    io_.HoldNextSync(&started, &release);
    Save("{\"a\":1}");
    started.Wait();
    Save("{\"a\":2}");
    On([&] { all ? ConfigSaves::SettleAll() : ConfigSaves::Settle(path_); });
    EXPECT_EQ(Held(), "{\"a\":2}");
    EXPECT_FALSE(ConfigSaves::Waiting(path_));
    release.Open();
    AllAnswered();
    EXPECT_EQ(Held(), "{\"a\":2}");
    EXPECT_TRUE(Others().empty());
  }
}

TEST_F(ConfigSavesTest, AFailedSyncIsDoneOnTheSavingThreadInstead) {
  io_.fail_config_sync = true;
  Save("{\"a\":1}");
  AllAnswered();
  EXPECT_EQ(Held(), "{\"a\":1}");
  EXPECT_FALSE(ConfigSaves::Failed(path_));
  EXPECT_TRUE(Others().empty());
}

// The engine's stop: the worker goes with a save waiting; CloseAll puts it
// in place and forgets what no answer will come for.
TEST_F(ConfigSavesTest, SavesLeftAtTheStopArePutInPlace) {
  TestLatch started, release;
  io_.HoldNextSync(&started, &release);
  Save("{\"a\":1}");
  started.Wait();
  Save("{\"a\":2}");
  release.Open();
  On([&] {
    StopFileSystemAndDrain(fs_);
    ConfigSaves::CloseAll();
  });
  EXPECT_EQ(Held(), "{\"a\":2}");
  EXPECT_EQ(ConfigSaves::Outstanding(), 0u);
  EXPECT_TRUE(Others().empty());
  // Without the worker a save syncs and renames at once.
  On([&] {
    qj_set_thread_file_system(nullptr);
    EXPECT_EQ(ConfigSaves::Save(path_, "{\"a\":3}", true, false, true), 0);
    qj_set_thread_file_system(fs_);
  });
  EXPECT_EQ(Held(), "{\"a\":3}");
  EXPECT_EQ(ConfigSaves::Outstanding(), 0u);
}

}  // namespace
