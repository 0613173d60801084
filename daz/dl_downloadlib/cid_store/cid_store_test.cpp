/*
 * Runs the real store against a temporary directory and checks it from three sides: its record
 * map, the rows in its database file and the texts that the fake hub commands log. Most tests
 * start a store, change records or files, and then restart it or answer one of its commands to see
 * what it does next. Commands stay unanswered until a test calls Succeed() or Fail(), so in-flight
 * states can be held as long as needed. Calls() empties the log, and a bare call to it throws away
 * texts that the following check is not about.
 */
#include "cid_store/cid_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include "cid_store/cid_store_fixture_test_util.h"
#include "cid_store/cid_store_transfer.h"
#include "utility/python_oracle_test_util.h"
#include "utility/slog_capture.h"

namespace {

using Strings = std::vector<std::string>;

class CidStoreTest : public CidStoreFixture {
 protected:
  // Rows of the store file as "path" texts, in row order.
  Strings DbPaths() {
    Settle();
    Strings out;
    sqlite3* db = nullptr;
    // A separate connection, so it shows what has reached the database file and not what the store
    // holds in memory.
    sqlite3_open(dir_.Sub("CidStore.DB").c_str(), &db);
    // SQLite takes a plain function pointer, so the lambda captures nothing and gets the output
    // vector through the void pointer.
    sqlite3_exec(
        db, "SELECT PATH FROM CID_STORE ORDER BY ID",
        [](void* o, int, char** v, char**) {
          static_cast<Strings*>(o)->push_back(v[0]);
          return 0;
        },
        &out, nullptr);
    sqlite3_close(db);
    return out;
  }

  // Uses the same id as CID and GCID, so record 1 reads "c1/.../g1" in the log. The path is not
  // checked on adding and need not exist.
  void Add(uint64_t size, uint8_t id, const std::string& path, uint8_t hub_type = 0) {
    OnMain([&] { store_->AddRes(size, Id(id), Id(id), path, hub_type); });
  }

  std::string PathOf(uint8_t id) {
    CRcInfo info;
    bool found = false;
    OnMain([&] { found = store_->QueryByGcid(Id(id), info); });
    return found ? info.m_path : "(none)";
  }

  size_t MapSize() {
    size_t n = 0;
    OnMain([&] { n = store_->GetRcMap().size(); });
    return n;
  }
};

// Each rejected add has one bad field: a GCID of 19 bytes, no path, size 0, no CID.
TEST_F(CidStoreTest, InvalidAddsAreIgnoredAndLookupsAnswerFromTheMap) {
  Start();
  EXPECT_EQ(Calls(), Strings{"14 need-sync 0"});
  OnMain([&] {
    store_->AddRes(5, Id(1), std::string(19, 'g'), "/a", 0);
    store_->AddRes(5, Id(1), Id(1), "", 0);
    store_->AddRes(0, Id(1), Id(1), "/a", 0);
    store_->AddRes(5, "", Id(1), "/a", 0);
    EXPECT_TRUE(store_->GetRcMap().empty());

    // CID and GCID differ here so that a lookup returning them swapped would be noticed. The hub
    // type starts at 9 to show that the lookup overwrites it with 0.
    store_->AddRes(5, Id(7), Id(1), "/a", 0);
    std::string cid, gcid;
    uint8_t hub = 9;
    EXPECT_TRUE(store_->QueryByPathAndSize("/a", 5, cid, gcid, hub));
    EXPECT_EQ(cid, Id(7));
    EXPECT_EQ(gcid, Id(1));
    EXPECT_EQ(hub, 0);
    EXPECT_FALSE(store_->QueryByPathAndSize("/a", 6, cid, gcid, hub));
    EXPECT_FALSE(store_->QueryByPathAndSize("/A", 5, cid, gcid, hub));
  });
  SLogCapture log;
  OnMain([&] {
    EXPECT_FALSE(store_->DeleteFileRecordByGcid(Id(2)));
    EXPECT_TRUE(store_->DeleteFileRecordByGcid(Id(1)));
    EXPECT_TRUE(store_->GetRcMap().empty());
  });
  EXPECT_EQ(log.Count("rcMap not find res, gcid=0202020202"), 1);
  EXPECT_EQ(DbPaths(), Strings{"/a"});  // the map only: the row stays

  // Not initialised: nothing is taken.
  OnMain([&] {
    // Init() is never called on this one, so the add must leave its map empty.
    CidStoreDBManager idle;
    idle.AddRes(5, Id(1), Id(1), "/a", 0);
    EXPECT_TRUE(idle.GetRcMap().empty());
    EXPECT_FALSE(idle.IsOpened());
  });
}

// Two files share one GCID. While running, the later add replaces the map entry, yet both rows are
// written; on loading, the first row is the one that stays.
TEST_F(CidStoreTest, TheFirstInsertedRowWinsAfterARestart) {
  std::string a = MakeFile("a.bin", 10), b = MakeFile("b.bin", 10);
  Start();
  Add(10, 1, a);
  Add(10, 1, b);
  EXPECT_EQ(PathOf(1), b);
  EXPECT_EQ(DbPaths(), (Strings{a, b}));

  Restart();
  EXPECT_EQ(PathOf(1), a);
  // The question carries the number of records in the map: two rows with one GCID count as 1.
  EXPECT_EQ(Calls(), Strings{"14 need-sync 1"});
}

TEST_F(CidStoreTest, AFileThatChangedSizeIsDroppedWithItsRows) {
  std::string kept = MakeFile("kept.bin", 10), cut = MakeFile("cut.bin", 10);
  Start();
  Add(10, 1, kept);
  Add(10, 2, cut);
  Add(10, 3, cut);  // a second record of the same path
  // Leaves 5 bytes where 10 were recorded, so records 2 and 3, both on this path, must go at the
  // next load along with their rows.
  ASSERT_EQ(::truncate(cut.c_str(), 5), 0);
  // Creates a file only to get its path, then puts a directory in its place.
  std::string dir = MakeFile("dir.bin", 0);
  ::unlink(dir.c_str());
  ::mkdir(dir.c_str(), 0755);
  Add(4096, 4, dir);  // a directory is no file

  Restart();
  EXPECT_EQ(MapSize(), 1u);
  EXPECT_EQ(PathOf(1), kept);
  EXPECT_EQ(DbPaths(), Strings{kept});
}

// Three files of hub type 2: one with a 40-digit hex name and a config file beside it, one with an
// ordinary name, and one with a proper name but no config file. Only the first survives the
// restart.
TEST_F(CidStoreTest, StashFilesPassOnTheirNameAndConfigFileAlone) {
  // Mixes upper and lower case, as both must be accepted.
  const std::string hex = "0123456789abcdef0123456789ABCDEF01234567";
  std::string good = MakeFile(hex, 3);
  MakeFile("." + hex + ".js", 1);
  std::string odd = MakeFile("movie.mkv", 3);
  const std::string hex2 = "89abcdef0123456789abcdef0123456789abcdef";
  std::string no_cfg = MakeFile(hex2, 3);
  Start();
  Add(1000, 1, good, 2);  // recorded size differs: a stash file may be incomplete
  Add(1000, 2, odd, 2);
  Add(1000, 3, no_cfg, 2);

  SLogCapture log;
  Restart();
  EXPECT_EQ(PathOf(1), good);
  EXPECT_EQ(MapSize(), 1u);
  EXPECT_EQ(log.Count("Invalid Stash File, fileSize:1000, filename:" + odd + ", hubtype:2"), 1);
  EXPECT_EQ(log.Count("check cfg fail,fileSize:1000, cfgname:" + dir_.path() + "/." + hex2 + ".js"),
            1);
  EXPECT_EQ(DbPaths(), Strings{good});
}

TEST_F(CidStoreTest, DeletingAnUnknownRecordStillDeletesRowsAndTellsTheHubs) {
  std::string a = MakeFile("a.bin", 10);
  Start();
  Add(10, 1, a);
  OnMain([&] {
    store_->InitStat(stats_->GenerateReportId("upload"));
    store_->SetUploadSwitch(true);
  });
  Calls();
  OnMain([&] {
    // The path is known but the GCID is not. The row goes because it is matched without the GCID,
    // while the map, keyed by GCID, keeps record 1.
    store_->DeleteRes(a, 10, Id(9), Id(9), 0);
    store_->DeleteRes(a, 10, Id(9), "short", 0);  // ignored
  });
  EXPECT_EQ(Calls(), (Strings{"20 delete [c9/10/g9]", "27 v6-delete PEER [-/10/g9]"}));
  EXPECT_EQ(MapSize(), 1u);
  EXPECT_EQ(DbPaths(), Strings{});
  // The row is already gone by now; the map entry must still be removed.
  OnMain([&] { store_->DeleteRes(a, 10, Id(1), Id(1), 0); });
  EXPECT_EQ(MapSize(), 0u);
}

// --- Reports ---

TEST_F(CidStoreTest, WithTheSwitchOffAddsOnlyQueueThenGoOutInOrder) {
  Start();
  uint32_t report = 0;
  OnMain([&] {
    report = stats_->GenerateReportId("upload");
    stats_->StartEvent(report);
    store_->InitStat(report);
  });
  Calls();
  Add(10, 1, "/f1");
  Add(20, 2, "/f2");
  Add(30, 3, "/f3");
  EXPECT_EQ(Calls(), Strings{});

  OnMain([&] { store_->SetUploadSwitch(true); });
  // IPv4 sends the first of the three records and waits for its answer, while IPv6 takes all three
  // in one message.
  EXPECT_EQ(Calls(), (Strings{"17 is-online", "19 insert [c1/10/g1]", "26 v6-need-report PEER",
                              "25 v6-list PEER cap=105 add [-/10/g1 -/20/g2 -/30/g3]"}));
  // Moves the clock between send and answer, which is the 40 ms the time counter must show below.
  clock_.AdvanceMs(40);
  ProtocolResponse done;
  done.addReference();
  Succeed(kProtocolInsertRC, &done);
  EXPECT_EQ(Calls(), Strings{"19 insert [c2/20/g2]"});
  Fail(kProtocolInsertRC, 7);  // the failed record is not queued again
  EXPECT_EQ(Calls(), Strings{"19 insert [c3/30/g3]"});
  Succeed(kProtocolReportIPv6RCList, &done);
  Add(40, 4, "/f4");
  EXPECT_EQ(Calls(), Strings{"25 v6-list PEER cap=105 add [-/40/g4]"});

  // Three inserts were sent, but only the first was answered with success; the failed one adds
  // neither a result nor any time.
  EXPECT_EQ(stats_->GetStatValue(report, "ReportInsertRCCount", -1), 3);
  EXPECT_EQ(stats_->GetStatValue(report, "ReportInsertRCResult", -1), 1);
  EXPECT_EQ(stats_->GetStatValue(report, "ReportInsertRCSuccTime", -1), 40);
  EXPECT_EQ(stats_->GetStatValue(report, "ReportIPv6RCListCount", -1), 2);
  // The fallback is -1, so 0 proves that InitStat() created the counter although nothing was
  // deleted.
  EXPECT_EQ(stats_->GetStatValue(report, "DeleteIPv6RCCount", -1), 0);
}

TEST_F(CidStoreTest, FullListsGoWhenTheHubsAskForThem) {
  std::string a = MakeFile("a.bin", 10), b = MakeFile("b.bin", 20);
  Start();
  // Added with the higher id first, so the expected list shows the map's order and not the order
  // of adding.
  Add(10, 2, a);
  Add(20, 1, b);
  Restart();  // the start-up load makes both full reports due
  Calls();
  OnMain([&] { store_->SetUploadSwitch(true); });
  // The list is due, but neither hub has asked for it yet, and after a restart the add queues are
  // empty.
  EXPECT_EQ(Calls(), (Strings{"17 is-online", "26 v6-need-report PEER"}));

  IsRCOnlineResponse online;
  online.addReference();
  online.shouldReportRCList = 1;
  Add(30, 3, "/c");  // queued; the full list will cover it
  EXPECT_EQ(Calls(), (Strings{"19 insert [c3/30/g3]", "25 v6-list PEER cap=105 add [-/30/g3]"}));
  // The insert of record 3 is still unanswered, which does not hold the list back: inserts and
  // lists have separate in-flight flags.
  Succeed(kProtocolIsRCOnline, &online);
  EXPECT_EQ(Calls(), Strings{"18 list [c1/20/g1 c2/10/g2 c3/30/g3]"});

  NeedReportIPv6RCListResponse v6;
  v6.addReference();
  v6.isfullreport = 1;
  v6.errcode = 1;  // an error answer changes nothing
  Succeed(kProtocolNeedReportIPv6RCList, &v6);
  EXPECT_EQ(Calls(), Strings{});
  v6.errcode = 0;
  Succeed(kProtocolNeedReportIPv6RCList, &v6);
  EXPECT_EQ(Calls(), Strings{});  // a list is still in flight
  // Frees the gateway's in-flight flag. The full list, due and wanted all along, now goes and
  // includes the record whose own message failed.
  Fail(kProtocolReportIPv6RCList, 5);
  EXPECT_EQ(Calls(), Strings{"25 v6-list PEER cap=105 full [-/20/g1 -/10/g2 -/30/g3]"});
}

// after_answer is what the need-sync answer must trigger, and after_query what must follow once
// the query has ended; the latter is looked at only when bit 1 of the flag is set.
struct SyncCase {
  uint32_t control_flag;
  bool query_fails;
  Strings after_answer;
  Strings after_query;
};

TEST_F(CidStoreTest, NeedSyncControlFlagsChooseQueryAndReport) {
  const SyncCase cases[] = {
      {3,
       false,
       {"15 redirect hub.local:8001", "15 query"},
       {"16 redirect hub.local:8001", "16 report format=0 count=1"}},
      {3,
       true,
       {"15 redirect hub.local:8001", "15 query"},
       {"16 redirect hub.local:8001", "16 report format=0 count=1"}},
      {1, false, {"16 redirect hub.local:8001", "16 report format=0 count=1"}, {}},
      {0, false, {}, {}},
  };
  std::string a = MakeFile("a.bin", 10);
  for (const SyncCase& c : cases) {
    SCOPED_TRACE(c.control_flag);
    // Only the first round adds the record. Later rounds load it from the database, which needs
    // the file to keep its 10 bytes.
    if (store_ == nullptr) {
      Start();
      Add(10, 1, a);
    }
    Restart();
    NeedSyncLocalResResponse sync;
    sync.addReference();
    sync.result = 1;
    sync.m_controlFlag = c.control_flag;
    sync.m_host = "hub.local";
    sync.m_port = 8001;
    Calls();
    Succeed(kProtocolNeedSyncLocalRes, &sync);
    EXPECT_EQ(Calls(), c.after_answer);
    if (c.control_flag & 2) {
      if (c.query_fails) {
        SLogCapture log;
        // The failure is handled as an empty blob, hence the unmarshalling error in the log. The
        // report must go out regardless.
        Fail(kProtocolQueryLocalRes, 3);
        EXPECT_EQ(log.Count("UnMarshal Failed, ret=115041"), 1);
      } else {
        QueryLocalResResponse query;
        query.addReference();
        query.result = 1;
        // A properly marshalled empty list, unlike the empty blob of the failure case.
        ASSERT_EQ(CidStoreTransfer::Marshal(0, {}, query.blob), 0);
        Succeed(kProtocolQueryLocalRes, &query);
      }
      EXPECT_EQ(Calls(), c.after_query);
    }
  }
}

TEST_F(CidStoreTest, UpToAThousandRecordsAreReportedPlainAndMoreCompressed) {
  SetStatFolder(dir_.Sub("no/such/folder"));  // memory only: no database writes
  Start(/*wait=*/false);
  // Waits for an initialised store without a database, in place of the hub question that Start()
  // otherwise waits for.
  WaitOnMain([&] { return !store_->IsOpened() && store_->IsInited(); });
  for (int n = 1000; n <= 1001; ++n) {
    OnMain([&] {
      // Goes on from the current size, so the second round adds just the one record that crosses
      // the limit.
      while (store_->GetRcMap().size() < static_cast<size_t>(n)) {
        size_t i = store_->GetRcMap().size();
        std::string gcid = Id(0);
        // Spreads the index over two bytes to make each GCID unique: 1000 becomes 0xE8 and 0x03.
        // The size is i + 1 because an add of size 0 is ignored.
        gcid[0] = static_cast<char>(i & 0xFF);
        gcid[1] = static_cast<char>(i >> 8);
        store_->AddRes(i + 1, Id(1), gcid, "/f" + std::to_string(i), 0);
      }
      store_->ReportCidStore();
    });
    Strings calls = Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "16 report format=" + std::string(n == 1000 ? "0" : "2") +
                                " count=" + std::to_string(n));
    std::vector<CRcInfo> back;
    EXPECT_EQ(CidStoreTransfer::UnMarshal(n == 1000 ? 0 : 2, hub_.blobs.back(), back), 0);
    EXPECT_EQ(back.size(), static_cast<size_t>(n));
  }
}

// --- Adoption of the cid-data hub's records ---

// The GCID of a file by python3 hashlib: SHA-1 over the blocks' SHA-1s.
std::string PythonGcid(const std::string& path) {
  // Block size grows with the file. A file of 300000 bytes has blocks of 262144 and 37856 bytes,
  // whose two 20-byte digests are hashed once more; 1000 bytes make a single block.
  auto out = RunPythonOracle(
      "import hashlib, sys\n"
      "data = open(" +
      PythonBytesLiteral(path) +
      ", 'rb').read()\n"
      "s = len(data)\n"
      "b = 262144 if s <= 128 << 20 else 524288 if s <= 256 << 20 else 1 << 20 if s <= 512 << 20 "
      "else 2 << 20\n"
      "sys.stdout.write(hashlib.sha1(b''.join(hashlib.sha1(data[i:i + b]).digest() "
      "for i in range(0, s, b))).hexdigest())");
  EXPECT_TRUE(out.has_value());
  std::string bytes;
  // Turns each pair of hex digits into a byte, 40 digits into 20 bytes. Without output from Python
  // the loop does not run and the result is empty.
  for (size_t i = 0; out && i + 1 < out->size(); i += 2) {
    bytes += static_cast<char>(std::stoi(out->substr(i, 2), nullptr, 16));
  }
  return bytes;
}

TEST_F(CidStoreTest, HubRecordsAreAdoptedOnlyWhenTheFilesOwnGcidMatches) {
  // Larger than one block, so the expected GCID covers the joining of block digests.
  std::string mine = MakeFile("mine.bin", 300000, 'm');
  std::string other = MakeFile("other.bin", 1000, 'o');
  const std::string hex = "0123456789abcdef0123456789abcdef01234567";
  std::string stash = MakeFile(hex, 50);
  MakeFile("." + hex + ".js", 1);
  std::string local = MakeFile("local.bin", 10);
  const std::string mine_gcid = PythonGcid(mine);
  ASSERT_EQ(mine_gcid.size(), 20u);

  Start();
  Add(10, 9, local);
  // Prepares the peer hub: it has asked for the list and the insert of the local record is
  // answered, so a full list can go as soon as one is due.
  OnMain([&] { store_->SetUploadSwitch(true); });
  IsRCOnlineResponse online;
  online.addReference();
  online.shouldReportRCList = 1;
  Succeed(kProtocolIsRCOnline, &online);
  ProtocolResponse done;
  done.addReference();
  Succeed(kProtocolInsertRC, &done);

  NeedSyncLocalResResponse sync;
  sync.addReference();
  sync.result = 1;
  // Asks for query and report. No host is given, so no redirect appears in the log.
  sync.m_controlFlag = 3;
  Succeed(kProtocolNeedSyncLocalRes, &sync);
  Calls();

  std::vector<CRcInfo> hub_list = {
      CRcInfo(300000, Id(1), mine_gcid, mine, 0),      // adopted
      CRcInfo(1000, Id(2), Id(2), other, 0),           // the file's GCID differs
      CRcInfo(50, Id(3), Id(3), stash, 2),             // a play cache record: never
      CRcInfo(10, Id(4), Id(9), local, 0),             // known GCID: the local record stands
      CRcInfo(77, Id(5), Id(5), dir_.Sub("gone"), 0),  // no such file
      CRcInfo(999, Id(6), Id(6), other, 0),            // wrong size
  };
  QueryLocalResResponse query;
  query.addReference();
  query.result = 1;
  ASSERT_EQ(CidStoreTransfer::Marshal(0, hub_list, query.blob), 0);
  Succeed(kProtocolQueryLocalRes, &query);

  // Only the two candidate files are hashed, one at a time; the report waits.
  ASSERT_EQ(gcid_.requests.size(), 1u);
  EXPECT_EQ(gcid_.requests[0].path, mine);
  EXPECT_EQ(Calls(), Strings{});
  // The right GCID for the first file; its answer makes the store start on the second.
  OnMain([&] { gcid_.Answer(0, PythonGcid(mine)); });
  ASSERT_EQ(gcid_.requests.size(), 1u);
  EXPECT_EQ(gcid_.requests[0].path, other);
  // Also the file's true GCID, but the hub claimed Id(2) for it, so the record is turned down.
  // This ends the round and releases the report.
  OnMain([&] { gcid_.Answer(0, PythonGcid(other)); });

  EXPECT_EQ(MapSize(), 2u);
  EXPECT_EQ(PathOf(9), local);
  CRcInfo adopted;
  OnMain([&] { EXPECT_TRUE(store_->QueryByGcid(mine_gcid, adopted)); });
  EXPECT_EQ(adopted.m_path, mine);
  EXPECT_EQ(DbPaths(), (Strings{local, mine}));
  Strings calls = Calls();
  // Nothing goes to the IPv6 gateway, which has not said that it wants a list.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].rfind("18 list [", 0), 0u);  // the full list is due again
  EXPECT_EQ(calls[1], "16 report format=0 count=2");
}

TEST_F(CidStoreTest, WithoutAGcidCalculatorNothingIsAdopted) {
  std::string mine = MakeFile("mine.bin", 100);
  Start();
  OnMain([&] {
    store_->SetGcidCalculator(nullptr);
    // The file exists with the right size, so the missing calculator is the only reason to turn
    // the record down.
    store_->CheckLocalFileByServerInfo({CRcInfo(100, Id(1), Id(1), mine, 0)});
    EXPECT_EQ(store_->PendingAdoptionCount(), 0u);
  });
  EXPECT_EQ(MapSize(), 0u);
}

TEST_F(CidStoreTest, UnInitCancelsAHashInFlight) {
  std::string mine = MakeFile("mine.bin", 100);
  Start();
  OnMain([&] { store_->CheckLocalFileByServerInfo({CRcInfo(100, Id(1), Id(1), mine, 0)}); });
  ASSERT_EQ(gcid_.requests.size(), 1u);
  OnMain([&] { store_->UnInit(); });
  EXPECT_EQ(gcid_.cancelled, std::vector<uint64_t>{gcid_.requests[0].id});
  // The fake keeps cancelled requests, so this delivers the very GCID the hub claimed; it must
  // still be ignored because the request is no longer current.
  OnMain([&] { gcid_.Answer(0, Id(1)); });  // a late answer changes nothing
  EXPECT_EQ(MapSize(), 0u);
}

}  // namespace
