#include "cid_store/db_operator.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <map>
#include <string>
#include <vector>

#include "cid_store/cid_store_test_util.h"
#include "utility/python_oracle_test_util.h"
#include "utility/qj_errno.h"
#include "utility/slog_capture.h"

namespace {

// The store's table, as sqlite_master keeps it (without the final ";").
const char kTableText[] =
    "CREATE TABLE CID_STORE(ID INTEGER PRIMARY KEY       NOT NULL,FILESIZE       BIGINT       NOT "
    "NULL,CID            CHAR(40)  NOT NULL,GCID           CHAR(40)  NOT NULL,PATH           "
    "CHAR(512) NOT NULL,HUB_TYPE       SMALLINT       NOT NULL,INSERT_TIME    INTEGER   NOT "
    "NULL)";

struct Row {
  uint64_t size = 0;
  std::string cid, gcid, path;
  int hub_type = 0;
};

// What the store would hear; touched on main only.
class RecordingEvent : public DBOperatorEvent {
 public:
  void OnGetAllInfo(const CidNodeList* list) override {
    ++reads;
    read_had_list = list != nullptr;
    rows.clear();
    for (const CidNode* n = list != nullptr ? list->m_head : nullptr; n != nullptr; n = n->m_next) {
      rows.push_back({n->m_file_size, n->m_cid, n->m_gcid, n->m_path, n->m_hub_type});
    }
  }
  void OnInsertInfo(const CidNodeList* list) override {
    ++inserts;
    inserted = list != nullptr ? list->m_count : -1;
  }
  void OnDeleteInfo(const std::vector<std::string>& paths) override {
    ++deletes;
    deleted = paths;
  }

  int reads = 0, inserts = 0, deletes = 0;
  bool read_had_list = false;
  std::vector<Row> rows;  // list order
  int inserted = 0;
  std::vector<std::string> deleted;
};

CRcInfo Info(uint8_t seed, const std::string& path, uint64_t size, uint8_t hub_type) {
  CRcInfo info;
  info.m_file_size = size;
  for (uint32_t i = 0; i < kRcInfoHashLength; ++i) {
    info.m_cid[i] = static_cast<uint8_t>(seed + i);
    info.m_gcid[i] = static_cast<uint8_t>(0x80 + seed + i);
  }
  info.m_path = path;
  info.m_hub_type = hub_type;
  return info;
}

class DBOperatorTest : public StoreThreadTest {
 protected:
  void TearDown() override {
    OnMain([&] { op_.reset(); });
    StoreThreadTest::TearDown();
  }

  // A new DBOperator on `path`, opened; waits for its read.
  void OpenAndRead(const std::string& path) {
    int before = event_.reads;
    OnMain([&] {
      op_ = std::make_unique<DBOperator>(fs_, path.c_str(), &event_);
      EXPECT_EQ(op_->Open(), 0);
    });
    WaitOnMain([&] { return event_.reads > before; });
  }

  std::string Db() const { return dir_.Sub("CidStore.DB"); }

  // Runs python3 with `db` bound to a connection on the store file.
  std::string Python(const std::string& body) {
    std::string script = "import sqlite3, sys\ndb = sqlite3.connect(" + PythonBytesLiteral(Db()) +
                         ".decode())\ndb.text_factory = bytes\n" + body + "\ndb.commit()\n";
    auto out = RunPythonOracle(script);
    EXPECT_TRUE(out.has_value()) << script;
    return out.value_or("");
  }

  int64_t Now() const { return RealNowMs() / 1000; }

  RecordingEvent event_;
  std::unique_ptr<DBOperator> op_;
};

TEST_F(DBOperatorTest, FirstStartCreatesTheExactTableAndReadsNothing) {
  OpenAndRead(Db());
  EXPECT_FALSE(event_.read_had_list);
  OnMain([&] { EXPECT_TRUE(op_->IsOpened()); });
  EXPECT_EQ(Python("sys.stdout.write(db.execute(\"SELECT sql FROM sqlite_master WHERE "
                   "name='CID_STORE'\").fetchone()[0].decode())"),
            kTableText);

  // A second start reuses the table ("already exists" is no failure).
  OnMain([&] { op_.reset(); });
  OpenAndRead(Db());
  OnMain([&] { EXPECT_TRUE(op_->IsOpened()); });
}

TEST_F(DBOperatorTest, RowsOlderThan180DaysArePurgedAndThoseOlderThan90AreNotRead) {
  OpenAndRead(Db());
  OnMain([&] { op_.reset(); });
  const int64_t day = 86400;
  Python("now = " + std::to_string(Now()) +
         "\n"
         "for path, age in [('/200d', 200), ('/181d', 181), ('/179d', 179), ('/91d', 91),\n"
         "                  ('/89d', 89), ('/today', 0)]:\n"
         "    db.execute('INSERT INTO CID_STORE(FILESIZE, CID, GCID, PATH, HUB_TYPE, "
         "INSERT_TIME) VALUES(?,?,?,?,?,?)', (9, 'C'*40, 'D'*40, path, 2, now - age*" +
         std::to_string(day) + "))");

  OpenAndRead(Db());
  ASSERT_EQ(event_.rows.size(), 2u);
  EXPECT_EQ(event_.rows[0].path, "/today");  // newest row first
  EXPECT_EQ(event_.rows[1].path, "/89d");
  EXPECT_EQ(event_.rows[1].size, 9u);
  EXPECT_EQ(event_.rows[1].cid, std::string(40, 'C'));
  EXPECT_EQ(event_.rows[1].hub_type, 2);
  EXPECT_EQ(Python("for (p,) in db.execute('SELECT PATH FROM CID_STORE ORDER BY ID'):\n"
                   "    sys.stdout.write(p.decode() + ' ')"),
            "/179d /91d /89d /today ");
}

TEST_F(DBOperatorTest, AwkwardPathsRoundTripAndLongOnesAreCut) {
  const std::vector<std::string> paths = {
      "/m/it's \"q\", (1) [2] {3}; x'); DROP TABLE CID_STORE; --",
      "/m/\xe4\xb8\xad\xe6\x96\x87 \xff\xfe.mkv",
      "/m/plain",
  };
  const std::string long_path = "/" + std::string(599, 'p');
  OpenAndRead(Db());
  std::vector<CRcInfo> infos;
  for (size_t i = 0; i < paths.size(); ++i) infos.push_back(Info(i, paths[i], 100 + i, 0));
  infos.push_back(Info(9, long_path, 5, 2));
  OnMain([&] { EXPECT_EQ(op_->Insert(infos), 0); });
  WaitOnMain([&] { return event_.inserts == 1; });
  EXPECT_EQ(event_.inserted, 4);

  // What another reader of the file finds: the bytes as given, the long path cut.
  std::string seen = Python(
      "for (p, c, t) in db.execute('SELECT PATH, CID, INSERT_TIME FROM CID_STORE ORDER BY ID'):\n"
      "    print(p.hex(), c.decode(), t)");
  std::vector<std::string> lines = SplitOracleLines(seen);
  ASSERT_EQ(lines.size(), 4u);
  auto hex = [](const std::string& s) {
    static const char kDigits[] = "0123456789abcdef";
    std::string h;
    for (unsigned char c : s) {
      h += kDigits[c >> 4];
      h += kDigits[c & 0x0F];
    }
    return h;
  };
  EXPECT_EQ(lines[0].substr(0, lines[0].find(' ')), hex(std::string(long_path, 0, 511)));
  EXPECT_EQ(lines[3].substr(0, lines[3].find(' ')), hex(paths[0]));
  EXPECT_NE(lines[3].find("000102030405060708090A0B0C0D0E0F10111213"), std::string::npos);
  // One insertion time for all rows of one insert.
  auto time_of = [](const std::string& l) { return l.substr(l.rfind(' ')); };
  for (const auto& l : lines) EXPECT_EQ(time_of(l), time_of(lines[0]));

  // A fresh start reads them back unchanged.
  OnMain([&] { op_.reset(); });
  OpenAndRead(Db());
  ASSERT_EQ(event_.rows.size(), 4u);
  EXPECT_EQ(event_.rows[0].path, paths[0]);
  EXPECT_EQ(event_.rows[1].path, paths[1]);
  EXPECT_EQ(event_.rows[3].path, std::string(long_path, 0, 511));

  // Deletes by the same bytes find them; by the full long path, nothing.
  OnMain([&] { EXPECT_EQ(op_->Delete({paths[0], paths[1], long_path}), 0); });
  WaitOnMain([&] { return event_.deletes == 1; });
  EXPECT_EQ(event_.deleted.size(), 3u);
  EXPECT_EQ(Python("for (p,) in db.execute('SELECT PATH FROM CID_STORE ORDER BY ID'):\n"
                   "    print(len(p))"),
            "511\n8\n");
}

TEST_F(DBOperatorTest, CloseWithAReadInFlightCallsNothingAndKeepsPostedWrites) {
  SLogCapture log;
  OpenAndRead(Db());
  TestLatch release;
  HoldWorker(&release);
  OnMain([&] {
    EXPECT_EQ(op_->Read(), 0);
    EXPECT_EQ(op_->Insert({Info(1, "/x", 5, 0)}), 0);
    EXPECT_EQ(op_->PendingCount(), 2u);
    EXPECT_EQ(op_->Close(), 0);
    EXPECT_EQ(op_->PendingCount(), 0u);
    EXPECT_FALSE(op_->IsOpened());
    // Gone before its answers come back: they must not reach it.
    op_.reset();
  });
  release.Open();
  Settle();
  EXPECT_EQ(event_.reads, 1);
  EXPECT_EQ(event_.inserts, 0);
  // The read was cancelled; the row of a file on disk was still written.
  EXPECT_EQ(log.Count("qj_db_cancel end success"), 1);
  EXPECT_EQ(Python("print(db.execute('SELECT PATH FROM CID_STORE').fetchone()[0].decode())"),
            "/x\n");
}

// Closing leaves the write-ahead log beside the store file, as a killed
// process does; the next open reads every row from it.
TEST_F(DBOperatorTest, CloseKeepsTheLogAndTheNextOpenReadsItsRows) {
  OpenAndRead(Db());
  OnMain([&] { EXPECT_EQ(op_->Insert({Info(1, "/kept", 7, 0), Info(2, "/also", 9, 1)}), 0); });
  WaitOnMain([&] { return event_.inserts == 1; });
  struct stat st {};
  ASSERT_EQ(stat((Db() + "-wal").c_str(), &st), 0) << "the store keeps a log while open";
  OnMain([&] { EXPECT_EQ(op_->Close(), 0); });
  Settle();
  EXPECT_EQ(stat((Db() + "-wal").c_str(), &st), 0);
  EXPECT_GT(st.st_size, 0);
  OnMain([&] { op_.reset(); });
  OpenAndRead(Db());
  ASSERT_EQ(event_.rows.size(), 2u);
  std::map<std::string, uint64_t> sizes;
  for (const auto& row : event_.rows) sizes[row.path] = row.size;
  EXPECT_EQ(sizes, (std::map<std::string, uint64_t>{{"/also", 9}, {"/kept", 7}}));
}

TEST_F(DBOperatorTest, AFailedOpenPostsNothingAndNeverCallsTheStore) {
  SLogCapture log;
  const std::string missing = dir_.Sub("no/such/folder/CidStore.DB");
  OnMain([&] {
    op_ = std::make_unique<DBOperator>(fs_, missing.c_str(), &event_);
    EXPECT_EQ(op_->Open(), 0);
  });
  WaitOnMain([&] { return op_->PendingCount() == 0; });
  Settle();
  EXPECT_EQ(log.Count("open db failed, errorCode:-1"), 1);
  OnMain([&] {
    EXPECT_FALSE(op_->IsOpened());
    EXPECT_EQ(op_->Close(), 0);
    EXPECT_EQ(op_->PendingCount(), 0u);
  });
  EXPECT_EQ(event_.reads, 0);
  EXPECT_EQ(log.Count("qj_close_db msgID"), 0);

  // A name the worker cannot take is refused before anything is posted.
  const std::string too_long = "/" + std::string(4095, 'n');
  OnMain([&] {
    DBOperator op(fs_, too_long.c_str(), &event_);
    EXPECT_EQ(op.Open(), QJ_ERR_FILE_NAME_TOO_LONG);
    EXPECT_EQ(op.PendingCount(), 0u);
  });
  EXPECT_EQ(log.Count("qj_open_db failed, result:111120"), 1);
}

}  // namespace
