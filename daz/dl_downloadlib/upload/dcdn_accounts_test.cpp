// DCDN accounting: "dcdncost.info" against python3's base64 and json, the
// batches of the report, a report that fails at once, and the file after a
// crash at every step of its replacement.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "hub_client/fake_hub_client.h"
#include "hub_client/hub_engine_test_util.h"
#include "query/hub_codec_test_util.h"
#include "upload/dcdn_accounts_manager.h"
#include "utility/global_info.h"
#include "utility/python_oracle_test_util.h"
#include "utility/singleton_ex.h"

namespace dcdn_accounts_test {

// The length is given because the second byte is 0, where a plain C string would end.
const std::string kGcid(
    "\xab\x00\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd\xee\xff\x01\x02\x03\x04\x05", 20);
const std::string kOther(20, '\x7e');

class TempDir {
 public:
  // When no folder can be made, path_ stays empty and the destructor removes nothing.
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "dcdn_accounts_XXXXXX").string();
    if (mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
  }
  ~TempDir() {
    if (!path_.empty()) std::filesystem::remove_all(path_);
  }
  std::string File() const { return path_ + "/dcdncost.info"; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// python3 writes a file: the Base64 of the given JSON text.
void PythonWrites(const std::string& path, const std::string& json) {
  // The JSON goes in as a Python bytes literal, so its quotes and line breaks need no escaping
  // here.
  auto out = RunPythonOracle("import base64\nopen('" + path + "', 'wb').write(base64.b64encode(" +
                             PythonBytesLiteral(json) + "))\nprint('ok')\n");
  // A failed ASSERT leaves only this helper; the calling test goes on.
  ASSERT_TRUE(out.has_value());
}

// Checks the encoder against an independent reader: Python decodes strictly and prints one line
// per record, so neither side can hide a mistake the C++ codec makes both ways.
TEST(DcdnAccountsStorageTest, SavedFileReadsBackInPython) {
  TempDir dir;
  DcdnAccountsStorage storage;
  storage.SetPath(dir.File());
  storage.AddBytesRecord("PEER-B", DownBytesRecord{100, 7, kGcid});
  storage.AddBytesRecord("PEER-A", DownBytesRecord{5, 8, kOther});
  // A known peer only adds its bytes: the first content id stays.
  storage.AddBytesRecord("PEER-B", DownBytesRecord{23, 9, kOther});
  ASSERT_TRUE(storage.Save());
  // A successful Save hands the counts over to the file and keeps none in memory.
  EXPECT_TRUE(storage.empty());
  auto out = RunPythonOracle(
      "import base64, json\nrows = json.loads(base64.b64decode(open('" + dir.File() +
      "', 'rb').read(), validate=True))\nfor r in rows: print(' '.join(r))\n");
  ASSERT_TRUE(out.has_value());
  const std::vector<std::string> lines = SplitOracleLines(*out);
  ASSERT_EQ(lines.size(), 2u);
  // PEER-A was added second but comes first, because the map is written in key order.
  EXPECT_EQ(lines[0], "PEER-A 5 8 7E7E7E7E7E7E7E7E7E7E7E7E7E7E7E7E7E7E7E7E");
  // 100 + 23 gives 123, while p2p id 7 and the first GCID stay although the second call passed 9
  // and kOther.
  EXPECT_EQ(lines[1],
            "PEER-B 123 7 AB00334455667788"
            "99AABBCCDDEEFF0102030405");

  // Loads back; an empty storage removes the file.
  DcdnAccountsStorage again;
  again.SetPath(dir.File());
  ASSERT_TRUE(again.Load());
  ASSERT_EQ(again.records().size(), 2u);
  EXPECT_EQ(again.records().at("PEER-B").bytes, 123u);
  EXPECT_EQ(again.records().at("PEER-B").gcid, kGcid);
  DcdnAccountsStorage empty;
  empty.SetPath(dir.File());
  ASSERT_TRUE(empty.Save());
  EXPECT_FALSE(std::filesystem::exists(dir.File()));
}

TEST(DcdnAccountsStorageTest, FilesMadeInPythonLoad) {
  // One file content and what Load should make of it; the last two fields matter only when peer
  // "P" was loaded.
  struct Case {
    const char* name;
    std::string json;
    bool loaded;
    size_t records;
    uint64_t bytes;  // of peer "P"
    uint64_t p2pId;
  };
  // Mixes upper and lower case digits, as IsHex40 accepts both.
  const std::string id40 =
      "AB00334455667788"
      "99aabbccddeeff0102030405";
  // The numbers follow strtoull with base 0: "0x10" is 16, "010" is octal and gives 8, and "77abc"
  // stops after 77. A skipped record does not fail the load, so the 39-digit case still returns
  // true with the one good record.
  const Case cases[] = {
      {"hexadecimal and octal", R"([["P", "0x10", "010", ")" + id40 + R"("]])", true, 1, 16, 8},
      {"decimal, stopping at the first stray character",
       R"([["P", "77abc", "12", ")" + id40 + R"("]])", true, 1, 77, 12},
      {"a 39-digit content id is skipped",
       R"([["Q", "5", "1", ")" + id40.substr(1) + R"("], ["P", "9", "2", ")" + id40 + R"("]])",
       true, 1, 9, 2},
      {"a missing entry reads as 0", R"([["P", "3", 4, ")" + id40 + R"("]])", true, 1, 3, 0},
      {"comments are allowed", "// note\n[[\"P\", \"1\", \"1\", \"" + id40 + "\"]]", true, 1, 1, 1},
      {"the later of a peer twice wins",
       R"([["P", "1", "1", ")" + id40 + R"("], ["P", "2", "2", ")" + id40 + R"("]])", true, 1, 2,
       2},
      {"an object loads nothing", R"({"P": 1})", false, 0, 0, 0},
      {"not JSON", "[[", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    PythonWrites(dir.File(), c.json);
    DcdnAccountsStorage storage;
    storage.SetPath(dir.File());
    EXPECT_EQ(storage.Load(), c.loaded);
    EXPECT_EQ(storage.records().size(), c.records);
    // Cases that load nothing have no "P" to look at, and at() would throw.
    if (c.records != 0 && storage.records().count("P") != 0) {
      EXPECT_EQ(storage.records().at("P").bytes, c.bytes);
      EXPECT_EQ(storage.records().at("P").p2pId, c.p2pId);
      EXPECT_EQ(HexOf(storage.records().at("P").gcid),
                "ab00334455667788"
                "99aabbccddeeff0102030405");
    }
  }
}

// The file holds either the old or the new counts whatever step of the
// replacement a crash hits.
TEST(DcdnAccountsStorageTest, CrashDuringSaveLeavesOldOrNewCounts) {
  // Four steps in three rounds make twelve children, each with its own folder, so that no case
  // sees the files of another.
  for (int step = 1; step <= 4; ++step) {
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE("step " + std::to_string(step) + " round " + std::to_string(round));
      TempDir dir;
      {
        // The old counts: 1000 bytes are in place before the child starts, and this storage is
        // gone by the fork.
        DcdnAccountsStorage first;
        first.SetPath(dir.File());
        first.AddBytesRecord("PEER", DownBytesRecord{1000, 1, kGcid});
        ASSERT_TRUE(first.Save());
      }
      // The kill has to end a whole process without any cleanup, so the saving runs in a child
      // while the parent inspects the file.
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        // Saves new counts again and again; dies at the seeded step of the
        // seeded save.
        int saves = 0;
        DcdnAccountsStorage s;
        s.SetPath(dir.File());
        // Captures saves by reference, so it holds the number of saves already finished: round 2
        // with step 3 dies in the third save, just before its rename.
        s.SetStepHook([&](int at) {
          if (at == step && saves == round) raise(SIGKILL);
        });
        for (saves = 0; saves < 10; ++saves) {
          // Each successful Save empties the storage, so every file holds 2000 and the bytes do
          // not add up to 4000.
          s.AddBytesRecord("PEER", DownBytesRecord{2000, 1, kGcid});
          s.Save();
        }
        // Reached only when the hook never fired, which the parent then sees as a normal exit.
        // _exit skips the destructors and exit handlers copied from the parent.
        _exit(0);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(WTERMSIG(status), SIGKILL);
      DcdnAccountsStorage after;
      after.SetPath(dir.File());
      ASSERT_TRUE(after.Load());
      ASSERT_EQ(after.records().size(), 1u);
      const uint64_t bytes = after.records().at("PEER").bytes;
      EXPECT_TRUE(bytes == 1000 || bytes == 2000) << bytes;
      // In round 0 the steps 1 to 3 come before the first rename, so the old 1000 must remain;
      // step 4 comes after it and gives 2000. In later rounds an earlier save has already put 2000
      // in place, whatever the step.
      EXPECT_EQ(bytes, step == 4 || round > 0 ? 2000u : 1000u);
    }
  }
}

// Runs a manager of its own, not the shared one, against a fake hub client and a file in a
// temporary folder.
class DcdnAccountsManagerTest : public HubEngineTest {
 protected:
  void SetUp() override {
    HubEngineTest::SetUp();
    On([&] {
      GlobalInfo* info = SingletonEx<GlobalInfo>::CreateInstance();
      // One of the two network types CheckCanReport accepts; without it no report would go.
      info->SetNetWorkType(9);
      manager_ = std::make_unique<DcdnAccountsManager>();
      manager_->storage().SetPath(dir_.File());
    });
  }
  void BeforeTearDown() override {
    On([&] {
      // The manager goes first, while GlobalInfo still exists, and its destructor cancels a report
      // timer still running.
      manager_.reset();
      SingletonEx<GlobalInfo>::DestroyInstance();
    });
  }
  size_t Reports() {
    size_t n = 0;
    On([&] { n = client_.Count(kProtocolDcdnUploadStat); });
    return n;
  }
  size_t LastBatch() {
    size_t n = 0;
    On([&] {
      const auto* p = client_.LastParam<DcdnUploadStatParam>(kProtocolDcdnUploadStat);
      // Before any report was sent there is no parameter, and the batch counts as 0.
      n = p != nullptr ? p->records.size() : 0;
    });
    return n;
  }
  // Results arrive on a later loop turn: until no report is out.
  void Settle() {
    // Fits success and failure alike: OnReportCallback empties m_sending in both cases, by
    // clearing it or by moving it back to the storage.
    EXPECT_TRUE(WaitUntil([&] { return manager_->sending().empty(); }));
  }

  TempDir dir_;
  FakeHubCommandClient client_;
  std::unique_ptr<DcdnAccountsManager> manager_;
};

// Follows 600 peers through one accepted and one failed batch, then checks that the failed one
// reaches the file.
TEST_F(DcdnAccountsManagerTest, SixHundredPeersGoAs512Then88) {
  ScopedHubCommandClient scoped(&client_);
  On([&] {
    manager_->Init();
    char key[16];
    for (int i = 0; i < 600; ++i) {
      // Four padded digits make text order equal number order, so PEER0000 to PEER0511 form the
      // first batch and PEER0599 falls into the second.
      snprintf(key, sizeof(key), "PEER%04d", i);
      manager_->AddPeerBytes(key, 10, i, kGcid);
    }
    // Neither call books anything: the first has 0 bytes, the second a GCID of 5 bytes.
    manager_->AddPeerBytes("IGNORED", 0, 1, kGcid);
    manager_->AddPeerBytes("IGNORED", 5, 1, "short");
  });
  // The report timer sends the first batch.
  Advance(60000);
  EXPECT_EQ(Reports(), 1u);
  EXPECT_EQ(LastBatch(), 512u);
  // While it is out no other goes.
  On([&] { manager_->Report(); });
  EXPECT_EQ(Reports(), 1u);
  On([&] { EXPECT_TRUE(client_.Answer(kProtocolDcdnUploadStat, nullptr)); });
  Settle();
  On([&] {
    EXPECT_TRUE(manager_->sending().empty());
    // 600 - 512 = 88 are left, and the accepted batch did not come back.
    EXPECT_EQ(manager_->storage().records().size(), 88u);
    EXPECT_EQ(manager_->PeerBytes("IGNORED"), 0u);
  });
  Advance(60000);
  EXPECT_EQ(Reports(), 2u);
  EXPECT_EQ(LastBatch(), 88u);
  // A failed batch returns; new bytes of one of its peers add up.
  On([&] { EXPECT_TRUE(client_.Fail(kProtocolDcdnUploadStat, 115010)); });
  Settle();
  On([&] {
    manager_->AddPeerBytes("PEER0599", 5, 0, kOther);
    // Still 88, because the returned record and the new bytes share one entry.
    EXPECT_EQ(manager_->storage().records().size(), 88u);
    // 10 from the failed batch plus the 5 just booked.
    EXPECT_EQ(manager_->PeerBytes("PEER0599"), 15u);
    manager_->Uninit();
  });
  // Uninit saved what is left.
  DcdnAccountsStorage saved;
  saved.SetPath(dir_.File());
  ASSERT_TRUE(saved.Load());
  EXPECT_EQ(saved.records().size(), 88u);
  // The later booking passed kOther, but a known peer keeps its first GCID, through the file as
  // well.
  EXPECT_EQ(saved.records().at("PEER0599").gcid, kGcid);
}

TEST_F(DcdnAccountsManagerTest, AnImmediateFailureDoesNotBlockTheNextReport) {
  On([&] {
    manager_->Init();
    manager_->AddPeerBytes("PEER", 100, 1, kGcid);
    // No command client and no DCDN hub: the report fails at once.
    manager_->Report();
    // The failed batch went back whole, so the peer still counts 100 and m_sending is free for the
    // next try.
    EXPECT_EQ(manager_->PeerBytes("PEER"), 100u);
    EXPECT_TRUE(manager_->sending().empty());
  });
  ScopedHubCommandClient scoped(&client_);
  On([&] { manager_->Report(); });
  // The first attempt ran before this client was installed, so only the second is counted.
  EXPECT_EQ(Reports(), 1u);
  EXPECT_EQ(LastBatch(), 1u);
  // Another network type waits.
  On([&] { EXPECT_TRUE(client_.Answer(kProtocolDcdnUploadStat, nullptr)); });
  Settle();
  On([&] {
    // Type 1 is neither 9 nor 10, so Report returns before it touches the storage.
    SingletonEx<GlobalInfo>::GetInstance()->SetNetWorkType(1);
    manager_->AddPeerBytes("PEER", 1, 1, kGcid);
    manager_->Report();
  });
  EXPECT_EQ(Reports(), 1u);
  // The first 100 bytes were accepted and cleared; only the 1 byte booked since then waits in the
  // storage.
  On([&] { EXPECT_EQ(manager_->PeerBytes("PEER"), 1u); });
}

// Three Base64 characters carry at most two bytes, too few for a record, so Init loads nothing and
// the empty storage makes Save remove the file.
TEST_F(DcdnAccountsManagerTest, UninitWithNothingLeftRemovesTheFile) {
  { std::ofstream(dir_.File()) << "old"; }
  On([&] {
    manager_->Init();
    manager_->Uninit();
  });
  EXPECT_FALSE(std::filesystem::exists(dir_.File()));
}

}  // namespace dcdn_accounts_test
