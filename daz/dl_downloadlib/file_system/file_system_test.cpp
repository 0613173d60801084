/*
 * Exercises the file-system worker end to end: requests are made on a requesting thread, eng_fs
 * serves them, and the tests compare the answers, the files on disk and the file calls counted in
 * between. A test posts through OnMain; eng_fs works through the FaultIo in io_; the answer runs
 * back on main_, where an On... callback copies the record into answers_, and the test thread
 * collects it with Answers::Next. Answers are taken strictly in arrival order, so one left untaken
 * is handed to the next helper that waits. Latches hold a thread at a known point, and a manual
 * clock makes pauses and row ages exact.
 */
#include "file_system/file_system_test_util.h"
#include "file_system/file_system.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "file_system/file_system_io.h"
#include "file_system/write_back_starter.h"
#include "utility/fs_test_util.h"
#include "utility/pal_time.h"
#include "utility/qj_errno.h"
#include "utility/slog_capture.h"
#include "utility/thread_test_util.h"

namespace {

// What a callback saw, copied before the record is freed.
struct Answer {
  // Starts at a value no test here expects, so an Answer that no callback filled, such as the one
  // Next returns after its timeout, fails a check for 0, 1, 2, -1, 9981 or 9983.
  int32_t code = -12345;
  // Stays -1 in answers to range and database requests, whose callbacks do not set it. The name
  // test relies on this when it closes a descriptor only if fd >= 0.
  int32_t fd = -1;         // open
  int32_t result = 0;      // read, write, ranges, database
  int32_t err_no = 0;      // truncate
  uint32_t real_size = 0;  // read, write
  std::string err_info;
  // The live connection itself, not a copy: whoever takes the answer has to hand it to CloseStore.
  sqlite3* db = nullptr;
  // Tells a record without a row list from one whose list is empty; rows.empty() would look the
  // same for both.
  bool has_rows = false;
  int32_t row_count = 0;
  // The nodes are copied with their m_next, which still holds the address of the record's own
  // node. Walk the vector, not the links.
  std::vector<CidNode> rows;  // in list order
};

// Collects answers from the requesting thread for the test thread.
class Answers {
 public:
  // Runs on the requesting thread, inside the callback. The lock pairs with the one in Next, so
  // the test thread sees a complete Answer or none.
  void Add(Answer a) {
    std::lock_guard<std::mutex> lock(m_);
    list_.push_back(std::move(a));
    cv_.notify_all();
  }
  // The next answer not yet taken; waits for it (with a generous bound).
  Answer Next() {
    std::unique_lock<std::mutex> lock(m_);
    // The condition is tested before the wait, so an answer that came before Next was called is
    // found at once. After 60 seconds the test is marked failed and goes on with a default Answer
    // instead of hanging.
    if (!cv_.wait_for(lock, std::chrono::seconds(60), [&] { return list_.size() > taken_; })) {
      ADD_FAILURE() << "no answer came";
      return Answer();
    }
    // Copies the answer out and moves the index on; the entry stays in the list. With three
    // answers in the list and taken_ at 1, this returns list_[1] and leaves taken_ at 2.
    return list_[taken_++];
  }
  // Counts the answers since the test began, including those already taken by Next. It does not
  // wait, so it shows that nothing came only where an answer could already have arrived.
  size_t Count() {
    std::lock_guard<std::mutex> lock(m_);
    return list_.size();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<Answer> list_;
  // Index of the next answer to hand out; never greater than list_.size(), because Next advances
  // it only after its wait has found list_.size() > taken_.
  size_t taken_ = 0;
};

// `user` is the Answers object given with the request. The record is deleted as soon as the
// callback returns, so its values, the error text included, are copied out here and no pointer
// into it is kept.
void OnPath(int32_t code, void* user, const void* record) {
  auto* rec = static_cast<const TAG_FS_PATH_DATA*>(record);
  Answer a;
  a.code = code;
  a.fd = rec->m_fd;
  a.err_no = rec->m_errno;
  a.err_info = rec->m_err_info;
  static_cast<Answers*>(user)->Add(std::move(a));
}

// Serves the requests that work on a descriptor: read, write, write vector, sync and close. Fields
// that a request does not use are copied as the record holds them.
void OnOperate(int32_t code, void* user, const void* record) {
  auto* rec = static_cast<const TAG_FS_OPERATE_DATA*>(record);
  Answer a;
  a.code = code;
  a.fd = rec->m_fd;
  a.result = rec->m_result;
  a.real_size = rec->m_real_op_size;
  a.err_info = rec->m_err_info;
  static_cast<Answers*>(user)->Add(std::move(a));
}

void OnRanges(int32_t code, void* user, const void* record) {
  auto* rec = static_cast<const TAG_FS_RANGES_DATA*>(record);
  Answer a;
  a.code = code;
  a.result = rec->m_result;
  a.err_info = rec->m_err_info;
  static_cast<Answers*>(user)->Add(std::move(a));
}

// Copies the row list as well as the plain fields, since the test looks at the rows long after the
// callback has returned.
void OnDb(int32_t code, void* user, const void* record) {
  auto* rec = static_cast<const TAG_FS_DB_DATA*>(record);
  Answer a;
  a.code = code;
  a.result = rec->m_result;
  a.db = rec->m_db;
  if (rec->m_rows != nullptr) {
    a.has_rows = true;
    a.row_count = rec->m_rows->m_count;
    for (const CidNode* n = rec->m_rows->m_head; n != nullptr; n = n->m_next) a.rows.push_back(*n);
  }
  static_cast<Answers*>(user)->Add(std::move(a));
}

// The real file calls with faults on request: failing or short writes, a
// read that waits until the test lets it go, and a count of every call.
class FaultIo : public FsFileIo {
 public:
  // The next `count` write attempts fail with `err` (0: they write one byte
  // short and report no error).
  void FailNextWrites(int count, int err) {
    // The error is stored before the count. A write on eng_fs looks at the count first and then at
    // the error, so once it sees the new count it also sees the new error, not the one of an
    // earlier case.
    fail_err_ = err;
    fail_writes_ = count;
  }
  // The next read (or open) opens `started` and then waits for `release`
  // before it does the real call.
  void HoldNextRead(TestLatch* started, TestLatch* release) {
    // The release latch is stored before the slot is armed, because Hold takes the slot first and
    // then loads the release. In the other order a call could find the slot armed and wait on a
    // null or old latch. The four Hold setters share this one release, so arm one at a time.
    hold_release_ = release;
    hold_read_ = started;
  }
  void HoldNextOpen(TestLatch* started, TestLatch* release) {
    hold_release_ = release;
    hold_open_ = started;
  }
  void HoldNextSync(TestLatch* started, TestLatch* release) {
    hold_release_ = release;
    hold_sync_ = started;
  }
  void HoldNextWriteBack(TestLatch* started, TestLatch* release) {
    hold_release_ = release;
    hold_write_back_ = started;
  }

  int opens() const { return opens_; }
  int closes() const { return closes_; }
  int reads() const { return reads_; }
  int writes() const { return writes_; }
  int truncates() const { return truncates_; }
  int removes() const { return removes_; }
  // Syncs, reservations and write-back starts are not in this sum. A test that compares it before
  // and after a request shows that no open, close, read, write, truncate or remove was made, and
  // needs separate counters for the rest.
  int calls() const { return opens_ + closes_ + reads_ + writes_ + truncates_ + removes_; }

  int32_t Open(const char* path, int32_t flags, uint32_t& fd) override {
    // Counted before the hold, so a test that has waited for `started` already sees this call in
    // opens().
    ++opens_;
    // The hold comes before the real call: while it lasts, the file has not been created and no
    // descriptor exists yet.
    Hold(hold_open_);
    return FsFileIo::Open(path, flags, fd);
  }
  int32_t Close(uint32_t fd) override {
    ++closes_;
    return FsFileIo::Close(fd);
  }
  int32_t Read(uint32_t fd, char* buffer, int32_t size, uint32_t* read_size) override {
    ++reads_;
    Hold(hold_read_);
    return FsFileIo::Read(fd, buffer, size, read_size);
  }
  int32_t Write(uint32_t fd, const char* buffer, uint32_t size, uint64_t pos,
                uint32_t* written) override {
    ++writes_;
    // A failing attempt uses up one of the ordered failures. With 3 ordered, attempts one to three
    // fail and the fourth reaches the file in full.
    if (fail_writes_ > 0) {
      --fail_writes_;
      // The error goes back without touching the file or *written.
      if (fail_err_ != 0) return fail_err_;
      // For "abcd" this passes on 3 bytes and returns 0 with *written = 3, so the shortfall shows
      // in the count alone. A size of 0 stays 0 rather than wrapping round to a huge unsigned
      // value.
      return FsFileIo::Write(fd, buffer, size > 0 ? size - 1 : 0, pos, written);
    }
    return FsFileIo::Write(fd, buffer, size, pos, written);
  }
  int32_t WriteV(uint32_t fd, const PAL_FS_WRITEV_INFO* items, uint32_t count, uint64_t pos,
                 uint64_t* written) override {
    ++writes_;
    // Only the error form applies to vectors. With fail_err_ at 0 the vector is written whole and
    // the ordered failure stays for a later plain write.
    if (fail_writes_ > 0 && fail_err_ != 0) {
      --fail_writes_;
      return fail_err_;
    }
    return FsFileIo::WriteV(fd, items, count, pos, written);
  }
  int32_t Sync(uint32_t fd) override {
    ++syncs_;
    // Descriptor and thread are noted before the hold, so a test may read them as soon as
    // `started` has opened, while the sync itself is still waiting.
    synced_fd_ = static_cast<int32_t>(fd);
    sync_thread_ = pthread_self();
    Hold(hold_sync_);
    return FsFileIo::Sync(fd);
  }
  void StartWriteBack(uint32_t fd, uint64_t pos, uint64_t count) override {
    {
      // The lock covers the list alone and is gone before the hold. Kept any longer, a held start
      // would block write_backs() and any other start until its release.
      std::lock_guard<std::mutex> lock(write_back_lock_);
      write_backs_.push_back({static_cast<int32_t>(fd), pos, count, pthread_self()});
    }
    Hold(hold_write_back_);
    FsFileIo::StartWriteBack(fd, pos, count);
  }
  struct WriteBack {
    int32_t fd;
    uint64_t pos, count;
    pthread_t thread;
  };
  // The write-back starts so far; waits (with a generous bound) for `n`.
  std::vector<WriteBack> write_backs(size_t n) {
    // 6000 rounds of 10 ms give a bound of about 60 seconds. `n` is a minimum: the copy returned
    // may hold more starts, so tests check its size as well. The lock is dropped between rounds,
    // or no start could be added.
    for (int i = 0; i < 6000; ++i) {
      {
        std::lock_guard<std::mutex> lock(write_back_lock_);
        if (write_backs_.size() >= n) return write_backs_;
      }
      usleep(10000);
    }
    ADD_FAILURE() << "no write-back started";
    return {};
  }
  int syncs() const { return syncs_; }
  // The descriptor and the thread of the last sync.
  int32_t synced_fd() const { return synced_fd_; }
  pthread_t sync_thread() const { return sync_thread_; }
  int32_t Truncate(const char* path, uint64_t length) override {
    ++truncates_;
    return FsFileIo::Truncate(path, length);
  }
  // The next reservation fails with `err`; or, with `cut`, reserves and then
  // cuts the file to length 0 (another program's truncate under the
  // mapping).
  void FailNextReserve(int32_t err) { reserve_err_ = err; }
  // Stays armed until a reservation succeeds; one that fails leaves it for the next.
  void CutAfterNextReserve() { reserve_cut_ = true; }
  int reserves() const { return reserves_; }
  int32_t Reserve(uint32_t fd, uint64_t pos, uint64_t length) override {
    ++reserves_;
    // Reads and clears the error in one step, so exactly one reservation fails for each order.
    // Nothing has been reserved at this return.
    if (int32_t err = reserve_err_.exchange(0); err != 0) return err;
    const int32_t r = FsFileIo::Reserve(fd, pos, length);
    if (r == 0 && reserve_cut_.exchange(false)) {
      // Takes the blocks away after the worker was told it has them. Writing into a mapped page
      // beyond the end of the file raises SIGBUS on Linux, so this drives the mapped writer into
      // that case.
      EXPECT_EQ(0, ::ftruncate(static_cast<int>(fd), 0));
    }
    return r;
  }
  int32_t RemoveFile(const char* path, int32_t line, const char* function) override {
    ++removes_;
    return FsFileIo::RemoveFile(path, line, function);
  }

 private:
  // Each armed hold works once: the exchange empties the slot, so the same call made again by a
  // retry or a later request goes straight through. The latches belong to the test and must
  // outlive the held call.
  void Hold(std::atomic<TestLatch*>& slot) {
    TestLatch* started = slot.exchange(nullptr);
    if (started == nullptr) return;
    // `started` opens before the wait. A test waits for it, acts while this thread is stuck inside
    // the call, and then opens the release; the other order would leave both sides waiting.
    started->Open();
    hold_release_.load()->Wait();
  }

  // Atomic because the calls come from several threads: eng_fs, the threads that sync and start
  // write-backs, and a requester that closes what a cancelled open left. The test thread reads
  // them meanwhile.
  std::atomic<int> opens_{0}, closes_{0}, reads_{0}, writes_{0}, truncates_{0}, removes_{0},
      syncs_{0};
  std::atomic<int> fail_writes_{0};
  std::atomic<int> reserves_{0};
  std::atomic<int32_t> reserve_err_{0};
  std::atomic<bool> reserve_cut_{false};
  std::atomic<int> fail_err_{0};
  std::atomic<TestLatch*> hold_read_{nullptr};
  std::atomic<TestLatch*> hold_open_{nullptr};
  std::atomic<TestLatch*> hold_sync_{nullptr};
  std::atomic<TestLatch*> hold_write_back_{nullptr};
  std::atomic<TestLatch*> hold_release_{nullptr};
  std::atomic<int32_t> synced_fd_{-1};
  std::mutex write_back_lock_;
  std::vector<WriteBack> write_backs_;
  std::atomic<pthread_t> sync_thread_{0};
};

// A manual clock that also remembers every pause asked of it.
class RecordingClock : public PalManualClock {
 public:
  // The pause is noted first, under this class's own lock, which is released before the base class
  // is called. The list grows over the whole test, so a test with several cases compares sizes
  // before and after.
  void Sleep(uint32_t ms) override {
    {
      std::lock_guard<std::mutex> lock(m_);
      sleeps_.push_back(ms);
    }
    PalManualClock::Sleep(ms);
  }
  std::vector<uint32_t> sleeps() {
    std::lock_guard<std::mutex> lock(m_);
    return sleeps_;
  }

 private:
  std::mutex m_;
  std::vector<uint32_t> sleeps_;
};

// The manual clock's wall time in seconds (its default start).
constexpr int64_t kNow = 1700000000;
constexpr int64_t kDay = 86400;

// A path of exactly `length` characters below `base`, its folders created
// (every component stays within the system's 255 characters).
std::string DeepPath(const std::string& base, size_t length) {
  // length - path.size() - 1 is the room left for the last name. Each round takes 201 characters,
  // so a base of 20 and a length of 4095 leave 4074, and 19 folders bring that down to a file name
  // of 255. The base must be at least one character shorter than `length`, because the subtraction
  // is unsigned and would wrap.
  std::string path = base;
  while (length - path.size() - 1 > 255) {
    path += "/" + std::string(200, 'd');
    ::mkdir(path.c_str(), 0755);
  }
  path += "/" + std::string(length - path.size() - 1, 'f');
  return path;
}

// A second connection to a store file: the outside view of what the worker
// wrote.
class StoreView {
 public:
  // sqlite3_open creates a missing file, so a test can also use a view to prepare a store before
  // the worker opens it.
  explicit StoreView(const std::string& path) { sqlite3_open(path.c_str(), &db_); }
  ~StoreView() { sqlite3_close(db_); }

  // Rows of a query as texts (NULL as "NULL").
  std::vector<std::vector<std::string>> Query(const std::string& sql) {
    std::vector<std::vector<std::string>> rows;
    char* err = nullptr;
    // SQLite takes a plain function pointer, so the lambda captures nothing and gets `rows`
    // through the user argument. It returns 0 because another value would end the query early.
    int rc = sqlite3_exec(
        db_, sql.c_str(),
        [](void* out, int n, char** values, char**) {
          std::vector<std::string> row;
          for (int i = 0; i < n; ++i) row.push_back(values[i] != nullptr ? values[i] : "NULL");
          static_cast<std::vector<std::vector<std::string>>*>(out)->push_back(row);
          return 0;
        },
        &rows, &err);
    EXPECT_EQ(rc, SQLITE_OK) << (err != nullptr ? err : "");
    sqlite3_free(err);
    return rows;
  }
  // For statements that give no rows; an SQL error still fails the test, through the check in
  // Query.
  void Exec(const std::string& sql) { Query(sql); }

  // Inserts one row with a chosen insertion time.
  void AddRow(const std::string& path, int64_t insert_time, const std::string& cid = "C",
              const std::string& gcid = "G") {
    // The values are bound, not pasted into the text, so a path with quotes needs no care.
    // FILESIZE is 7 for these rows, which the purge test looks for when it reads them back.
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db_,
                                 "INSERT INTO CID_STORE(FILESIZE, CID, GCID, PATH, HUB_TYPE, "
                                 "INSERT_TIME) VALUES(7, ?, ?, ?, 0, ?)",
                                 -1, &s, nullptr),
              SQLITE_OK);
    sqlite3_bind_text(s, 1, cid.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 2, gcid.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 3, path.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(s, 4, insert_time);
    EXPECT_EQ(sqlite3_step(s), SQLITE_DONE);
    sqlite3_finalize(s);
  }

 private:
  sqlite3* db_ = nullptr;
};

// The store's own table statement, as an existing store file holds it.
const char kStoreTable[] =
    "CREATE TABLE CID_STORE(ID INTEGER PRIMARY KEY       NOT NULL,FILESIZE       BIGINT       NOT "
    "NULL,CID            CHAR(40)  NOT NULL,GCID           CHAR(40)  NOT NULL,PATH           "
    "CHAR(512) NOT NULL,HUB_TYPE       SMALLINT       NOT NULL,INSERT_TIME    INTEGER   NOT "
    "NULL);";

// A thread standing in for eng_main: it starts eng_fs from its init function
// and, once its own loop has ended, stops eng_fs and runs the answers that
// arrive meanwhile as a draining thread does (stopping set).
class FileSystemTest : public EngineThreadTest {
 protected:
  void SetUp() override {
    EngineThreadTest::SetUp();
    ASSERT_TRUE(dir_.ok());
    fs_ = qj_alloc_file_system();
    ASSERT_NE(fs_, nullptr);
    // The file calls and the core count must be in the table before main_ is created, because its
    // init function starts eng_fs with this table.
    fs_->io = &io_;
    // Cores enough for the mapped writer's copiers, however many the test
    // runs on.
    fs_->cores = cores_;
    ASSERT_EQ(qj_create_thread(MainInit, fs_, MainLoop, fs_, true, 0, &main_), 0);
    workers_.push_back(main_);
    // The tests post requests and hold eng_fs by its thread id straight after SetUp, so the worker
    // must be running by now, not merely asked for.
    ASSERT_NE(fs_->thread_id, 0u);
    ASSERT_NE(fs_->open_file, nullptr);
  }

  void TearDown() override {
    // main_'s loop function still uses fs_ while it stops eng_fs, so the threads are dealt with
    // first and fs_ is freed last.
    EngineThreadTest::TearDown();
    // The starter's jobs go through io_, which ends with the test.
    WriteBackStarter::Shared().WaitIdle();
    qj_free_file_system(fs_);
  }

  static void MainInit(void* arg) {
    auto* fs = static_cast<TAG_FILE_SYSTEM*>(arg);
    // Makes the table this thread's own, which is where OnMain gets it from for the tests'
    // requests.
    qj_set_thread_file_system(fs);
    EXPECT_EQ(qj_start_file_system_thread(fs), 0);
  }

  static void MainLoop(void* arg) {
    // Returns when main_ is to stop. eng_fs is stopped after that, from this same thread, because
    // the answers still on their way are addressed to it and have to be run here.
    qj_standard_thread_poll(nullptr);
    StopFileSystemAndDrain(static_cast<TAG_FILE_SYSTEM*>(arg));
  }

  // Runs fn on the requesting thread with its file-system table.
  void OnMain(const std::function<void(TAG_FILE_SYSTEM*)>& fn) {
    // Requests and cancels go through here because the pending table belongs to the calling
    // thread: an id entered on main_ cannot be cancelled from the test thread. The helpers read
    // variables set by `fn` straight afterwards, so RunOn has to return after `fn` has run.
    RunOn(main_, [&] { fn(qj_get_thread_file_system()); });
  }

  // The value returned tells only whether the request was accepted. Whether the file opened comes
  // later as an answer: a path in a missing folder returns 0 here and answers 1.
  int32_t OpenFile(const std::string& name, int32_t remove_first = 0, uint64_t* id = nullptr) {
    int32_t ret = -1;
    OnMain([&](TAG_FILE_SYSTEM* fs) {
      ret = fs->open_file(fs, name.c_str(), static_cast<uint32_t>(name.size()), OnPath, &answers_,
                          id, remove_first);
    });
    return ret;
  }

  // Opens the file and returns its descriptor.
  int32_t OpenFd(const std::string& name) {
    EXPECT_EQ(OpenFile(name), 0);
    // Takes the next answer, whichever request it belongs to, so no other answer may be
    // outstanding when this is called. CloseFd, OpenStore and the store helpers below have the
    // same condition.
    Answer a = answers_.Next();
    EXPECT_EQ(a.code, 0) << a.err_info;
    return a.fd;
  }

  void CloseFd(int32_t fd) {
    OnMain([&](TAG_FILE_SYSTEM* fs) {
      EXPECT_EQ(fs->close_file(fs, fd, OnOperate, &answers_, nullptr), 0);
    });
    EXPECT_EQ(answers_.Next().code, 0);
  }

  // eng_fs fills `buffer` directly, so it must stay alive until the answer has been taken, also
  // when the request is cancelled.
  int32_t ReadFile(int32_t fd, uint64_t pos, char* buffer, uint32_t size, uint64_t* id = nullptr) {
    int32_t ret = -1;
    OnMain([&](TAG_FILE_SYSTEM* fs) {
      ret = fs->read_file(fs, fd, pos, buffer, size, OnOperate, &answers_, id);
    });
    return ret;
  }

  // `data` must outlive the answer (a literal does).
  int32_t WriteFile(int32_t fd, uint64_t pos, const char* data) {
    int32_t ret = -1;
    OnMain([&](TAG_FILE_SYSTEM* fs) {
      // The length comes from strlen, so a zero byte in `data` would end the write there.
      ret = fs->write_file(fs, fd, pos, data, static_cast<uint32_t>(strlen(data)), OnOperate,
                           &answers_, nullptr);
    });
    return ret;
  }

  int32_t OpenDb(const std::string& name, uint64_t* id = nullptr) {
    int32_t ret = -1;
    OnMain([&](TAG_FILE_SYSTEM* fs) {
      ret = fs->open_db(fs, name.c_str(), static_cast<uint32_t>(name.size()), OnDb, &answers_, id);
    });
    return ret;
  }

  // Opens the store and returns the connection.
  sqlite3* OpenStore(const std::string& name) {
    EXPECT_EQ(OpenDb(name), 0);
    Answer a = answers_.Next();
    EXPECT_EQ(a.code, 0);
    EXPECT_NE(a.db, nullptr);
    return a.db;
  }

  Answer ReadStore(sqlite3* db) {
    OnMain([&](TAG_FILE_SYSTEM* fs) {
      EXPECT_EQ(fs->get_info_db(fs, db, OnDb, &answers_, nullptr), 0);
    });
    return answers_.Next();
  }

  Answer InsertRows(sqlite3* db, const std::vector<CRcInfo>& infos) {
    OnMain([&](TAG_FILE_SYSTEM* fs) {
      EXPECT_EQ(fs->insert_to_db(fs, db, infos, OnDb, &answers_, nullptr), 0);
    });
    return answers_.Next();
  }

  Answer DeleteRows(sqlite3* db, const std::vector<std::string>& paths) {
    OnMain([&](TAG_FILE_SYSTEM* fs) {
      EXPECT_EQ(fs->delete_from_db(fs, db, paths, OnDb, &answers_, nullptr), 0);
    });
    return answers_.Next();
  }

  void CloseStore(sqlite3* db) {
    OnMain(
        [&](TAG_FILE_SYSTEM* fs) { EXPECT_EQ(fs->close_db(fs, db, OnDb, &answers_, nullptr), 0); });
    EXPECT_EQ(answers_.Next().code, 0);
  }

  // Keeps eng_fs busy in a message of its own until `release` opens, so that
  // requests queue up behind it; returns once eng_fs is inside.
  void HoldWorker(TestLatch* release) { HoldThread(fs_->thread_id, release); }

  fs_test::TempDir dir_;
  // Declared before use_clock_, which is built with its address and, as the later member, is
  // destroyed first.
  RecordingClock clock_;
  ScopedPalClock use_clock_{&clock_};
  FaultIo io_;
  Answers answers_;
  TAG_FILE_SYSTEM* fs_ = nullptr;
  pthread_t main_ = 0;
  // Copied into fs_->cores by SetUp; a derived fixture changes it in its constructor, which runs
  // earlier.
  uint32_t cores_ = 8;  // what eng_fs counts its mapped writer's copiers by
};

// --- Names ---

TEST_F(FileSystemTest, NameOfLongestLengthIsAcceptedAndOneMoreIsRefusedUnsent) {
  // 4095 characters and the terminating zero fill Linux's PATH_MAX of 4096, so this is the longest
  // name the system itself takes.
  std::string longest = DeepPath(dir_.path(), kFsMaxNameLength);
  ASSERT_EQ(longest.size(), 4095u);
  std::string too_long = longest + "x";

  // The open database request is only sent: SQLite itself takes shorter
  // names than the system does, so its answer may be a failure.
  constexpr int32_t kAnyCode = INT32_MIN;
  struct Case {
    const char* name;
    std::function<int32_t(TAG_FILE_SYSTEM*, const std::string&)> request;
    const char* refusal_line;
    int32_t accepted_code;
  };
  // The order matters, as the cases share one path: the open creates the file and the truncate
  // then sizes it to 3 bytes. Alone, the truncate would fail, since it does not create a missing
  // file.
  const std::vector<Case> cases = {
      {"open file",
       [&](TAG_FILE_SYSTEM* fs, const std::string& n) {
         return fs->open_file(fs, n.c_str(), static_cast<uint32_t>(n.size()), OnPath, &answers_,
                              nullptr, 0);
       },
       "qj_open_file filename is too longer", 0},
      {"truncate",
       [&](TAG_FILE_SYSTEM* fs, const std::string& n) {
         return fs->truncate_file(fs, n.c_str(), static_cast<uint32_t>(n.size()), 3, OnPath,
                                  &answers_, nullptr);
       },
       "qj_truncate_file filename too long", 0},
      {"open database",
       [&](TAG_FILE_SYSTEM* fs, const std::string& n) {
         return fs->open_db(fs, n.c_str(), static_cast<uint32_t>(n.size()), OnDb, &answers_,
                            nullptr);
       },
       "qj_open_db filename is too longer", kAnyCode},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SLogCapture log;
    int calls_before = io_.calls();
    size_t answers_before = answers_.Count();
    int32_t ret = -1;
    OnMain([&](TAG_FILE_SYSTEM* fs) { ret = c.request(fs, too_long); });
    EXPECT_EQ(ret, QJ_ERR_FILE_NAME_TOO_LONG);
    EXPECT_EQ(log.Count(c.refusal_line), 1);
    // The refusal comes as the return value on the requesting thread; eng_fs has made no file call
    // for it.
    EXPECT_EQ(io_.calls(), calls_before);

    OnMain([&](TAG_FILE_SYSTEM* fs) { ret = c.request(fs, longest); });
    EXPECT_EQ(ret, 0);
    Answer a = answers_.Next();
    // Nothing came for the refused request: this is the accepted one's.
    EXPECT_EQ(answers_.Count(), answers_before + 1);
    if (c.accepted_code != kAnyCode) {
      EXPECT_EQ(a.code, c.accepted_code) << a.err_info;
    }
    if (a.fd >= 0) CloseFd(a.fd);
    if (a.db != nullptr) CloseStore(a.db);
  }
  // The open created the file at the full name, and the truncate sized it.
  EXPECT_EQ(fs_test::ReadFile(longest), std::string(3, '\0'));
}

// --- Open ---

TEST_F(FileSystemTest, OpenCreatesAMissingFileKeepsAnExistingOneAndEmptiesItOnRequest) {
  // The mode of a new file depends on the process's umask, so it is fixed here; otherwise the
  // check for 0644 would hang on the environment the test runs in.
  fs_test::ScopedUmask umask(022);
  std::string fresh = dir_.Sub("fresh.dat");
  CloseFd(OpenFd(fresh));
  EXPECT_EQ(fs_test::ModeOf(fresh), 0644);

  std::string kept = dir_.Sub("kept.dat");
  fs_test::WriteFile(kept, "old data");
  CloseFd(OpenFd(kept));
  EXPECT_EQ(fs_test::ReadFile(kept), "old data");
  EXPECT_EQ(io_.removes(), 0);

  // With remove_first set, the same path gives an empty file, where the plain open above kept "old
  // data".
  ASSERT_EQ(OpenFile(kept, 1), 0);
  Answer a = answers_.Next();
  ASSERT_EQ(a.code, 0);
  CloseFd(a.fd);
  EXPECT_TRUE(fs_test::Exists(kept));
  EXPECT_EQ(fs_test::ReadFile(kept), "");
}

TEST_F(FileSystemTest, OpenFailureAnswersOneWithTheErrorText) {
  ASSERT_EQ(OpenFile(dir_.Sub("no/such/folder/x.dat")), 0);
  Answer a = answers_.Next();
  EXPECT_EQ(a.code, 1);
  EXPECT_EQ(a.fd, -1);
  EXPECT_NE(a.err_info.find("-2"), std::string::npos) << a.err_info;  // ENOENT
}

// --- Read ---

TEST_F(FileSystemTest, ReadGivesExactlyTheAskedBytesAndFailsPastTheEnd) {
  std::string path = dir_.Sub("data.bin");
  fs_test::WriteFile(path, "0123456789");
  int32_t fd = OpenFd(path);

  char inside[4] = {};
  ASSERT_EQ(ReadFile(fd, 3, inside, sizeof(inside)), 0);
  Answer a = answers_.Next();
  EXPECT_EQ(a.code, 0);
  EXPECT_EQ(a.real_size, 4u);
  EXPECT_EQ(std::string(inside, 4), "3456");
  EXPECT_TRUE(a.err_info.empty());

  char past[10] = {};
  // Ten bytes asked at position 5 of a ten-byte file: five are there. The short read counts as
  // failed, yet the five bytes are in the buffer and real_size tells how many are valid.
  ASSERT_EQ(ReadFile(fd, 5, past, sizeof(past)), 0);
  a = answers_.Next();
  EXPECT_EQ(a.code, 1);
  EXPECT_EQ(a.real_size, 5u);
  EXPECT_EQ(std::string(past, 5), "56789");
  EXPECT_FALSE(a.err_info.empty());

  ASSERT_EQ(ReadFile(fd, 100, past, sizeof(past)), 0);
  a = answers_.Next();
  EXPECT_EQ(a.code, 1);
  EXPECT_EQ(a.real_size, 0u);
  CloseFd(fd);
}

TEST_F(FileSystemTest, ABadDescriptorFailsAtOnceWithoutReadingOrRetrying) {
  char buffer[4];
  // The request is accepted, as the descriptor is not checked when posting. eng_fs finds it bad
  // before the read call, so reads() stays 0; the result is -1 and the system's number is in the
  // text alone.
  ASSERT_EQ(ReadFile(-1, 0, buffer, sizeof(buffer)), 0);
  Answer read = answers_.Next();
  EXPECT_EQ(read.code, 1);
  EXPECT_EQ(read.result, -1);
  EXPECT_NE(read.err_info.find("-9"), std::string::npos) << read.err_info;  // EBADF

  // Writes go to their position without a seek: the write itself finds the
  // descriptor bad, once, with no retry and no pause.
  ASSERT_EQ(WriteFile(-1, 0, "data"), 0);
  Answer write = answers_.Next();
  EXPECT_EQ(write.code, 1);
  // A write puts the system's number itself in the result, unlike the read above with its -1.
  EXPECT_EQ(write.result, EBADF);
  EXPECT_EQ(io_.reads(), 0);
  EXPECT_EQ(io_.writes(), 1);
  EXPECT_TRUE(clock_.sleeps().empty());
}

// --- Write ---

TEST_F(FileSystemTest, FailingWritesAreRetriedFiveTimesWithTwoPauses) {
  struct Case {
    const char* name;
    int failures;
    int err;  // 0: short writes without an error
    int32_t code;
    int32_t result;
    int attempts;
    size_t pauses;
  };
  // The expected pauses follow from the attempts: one after the third failure and one after the
  // fifth. Two failures give 3 attempts and no pause, four give 5 attempts and 1 pause, and a
  // fault that stays gives 5 attempts and 2 pauses. Short writes without an error are reported as
  // EIO, and a full device has the code 2 where other errors have 1.
  const Case cases[] = {
      {"succeeds at once", 0, EIO, 0, 0, 1, 0},
      {"recovers on the first retry", 1, EIO, 0, 0, 2, 0},
      {"recovers after one pause", 3, EIO, 0, 0, 4, 1},
      {"recovers on the last attempt", 4, EIO, 0, 0, 5, 1},
      {"short writes then success", 2, 0, 0, 0, 3, 0},
      {"io error never clears", 99, EIO, 1, EIO, 5, 2},
      {"short writes never clear", 99, 0, 1, EIO, 5, 2},
      {"device stays full", 99, ENOSPC, 2, ENOSPC, 5, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir_.Sub("w.bin");
    fs_test::WriteFile(path, "..........");
    int32_t fd = OpenFd(path);
    // The counters and the clock run on through all the cases, so each case compares with the
    // values from before its own write.
    int writes_before = io_.writes();
    size_t pauses_before = clock_.sleeps().size();

    io_.FailNextWrites(c.failures, c.err);
    ASSERT_EQ(WriteFile(fd, 2, "abcd"), 0);
    Answer a = answers_.Next();
    // Of 99 ordered failures five were used; the other 94 would spoil the next case's write if
    // they were left.
    io_.FailNextWrites(0, 0);

    EXPECT_EQ(a.code, c.code);
    EXPECT_EQ(a.result, c.result);
    EXPECT_EQ(io_.writes() - writes_before, c.attempts);
    std::vector<uint32_t> sleeps = clock_.sleeps();
    ASSERT_EQ(sleeps.size() - pauses_before, c.pauses);
    for (size_t i = pauses_before; i < sleeps.size(); ++i) EXPECT_EQ(sleeps[i], 3000u);
    if (c.code == 0) {
      EXPECT_EQ(a.err_info, "");
      EXPECT_EQ(a.real_size, 4u);
      // Four bytes at position 2 of ten dots: the bytes on both sides have to survive, also after
      // attempts that wrote just three of the four.
      EXPECT_EQ(fs_test::ReadFile(path), "..abcd....");
    } else {
      EXPECT_NE(a.err_info, "");
    }
    CloseFd(fd);
  }
}

TEST_F(FileSystemTest, WritesToAFullDeviceAnswerTwoAfterFiveAttempts) {
  if (!fs_test::Exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // Here the system fails the write itself, with ENOSPC, so the path from the real call to the
  // answer is covered without an injected fault.
  int32_t fd = OpenFd("/dev/full");
  SLogCapture log;

  ASSERT_EQ(WriteFile(fd, 0, "data"), 0);
  Answer a = answers_.Next();
  EXPECT_EQ(a.code, 2);
  EXPECT_EQ(a.result, ENOSPC);
  EXPECT_EQ(io_.writes(), 5);
  EXPECT_EQ(clock_.sleeps(), (std::vector<uint32_t>{3000, 3000}));
  // Five attempts leave four lines for those tried again and one for the end. Neither text
  // contains the other, so the two counts do not mix.
  EXPECT_EQ(log.Count("handle_write_file pal_write failed"), 1);
  EXPECT_EQ(log.Count("handle_write_file try pal_write failed"), 4);

  char part1[] = "ab";
  char part2[] = "cde";
  PAL_FS_WRITEV_INFO items[] = {{part1, 2}, {part2, 3}};
  OnMain([&](TAG_FILE_SYSTEM* fs) {
    EXPECT_EQ(fs->write_v_file(fs, fd, 0, items, 2, 5, OnOperate, &answers_, nullptr), 0);
  });
  a = answers_.Next();
  EXPECT_EQ(a.code, 2);
  // Five from the plain write and five more from the vector, which FaultIo counts in the same
  // counter.
  EXPECT_EQ(io_.writes(), 10);
  CloseFd(fd);
}

TEST_F(FileSystemTest, WriteVectorWritesItsElementsInOrderAndRefusesBadVectors) {
  std::string path = dir_.Sub("v.bin");
  int32_t fd = OpenFd(path);
  char a1[] = "Hello, ";
  char a2[] = "";
  char a3[] = "world";
  // The total given with the request is 7 + 0 + 5 = 12; an empty element is allowed. Written at
  // position 3 of an empty file, the data leaves three zero bytes in front.
  PAL_FS_WRITEV_INFO items[] = {{a1, 7}, {a2, 0}, {a3, 5}};
  OnMain([&](TAG_FILE_SYSTEM* fs) {
    EXPECT_EQ(fs->write_v_file(fs, fd, 3, items, 3, 12, OnOperate, &answers_, nullptr), 0);
  });
  Answer a = answers_.Next();
  EXPECT_EQ(a.code, 0);
  EXPECT_EQ(a.real_size, 12u);
  EXPECT_EQ(fs_test::ReadFile(path), std::string(3, '\0') + "Hello, world");

  // One-byte elements make the expected size equal to the count, so the number of elements is the
  // only thing wrong with this vector.
  std::vector<PAL_FS_WRITEV_INFO> many(kFsMaxWriteVCount + 1, PAL_FS_WRITEV_INFO{a1, 1});
  struct Bad {
    const char* name;
    const PAL_FS_WRITEV_INFO* items;
    uint32_t count;
    uint64_t expect;
  };
  const Bad bad[] = {
      {"no elements", items, 0, 0},
      {"more elements than a request holds", many.data(), kFsMaxWriteVCount + 1,
       kFsMaxWriteVCount + 1},
      {"expected size not the elements' total", items, 3, 11},
      {"null elements", nullptr, 3, 12},
  };
  // A refused vector gives neither a file call nor an answer. If an answer did come, the CloseFd
  // at the end would take it in place of its own.
  int calls = io_.calls();
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    OnMain([&](TAG_FILE_SYSTEM* fs) {
      EXPECT_EQ(
          fs->write_v_file(fs, fd, 0, b.items, b.count, b.expect, OnOperate, &answers_, nullptr),
          QJ_ERR_INVALID_ARG);
    });
  }
  EXPECT_EQ(io_.calls(), calls);
  CloseFd(fd);
}

// --- Writes through a mapping ---

// Pieces of a write vector with a pattern that differs per byte and piece.
struct WritePieces {
  // 13 is odd, so the pattern runs through 256 different bytes before it repeats, and pieces
  // differ by 101: the first bytes of pieces 0 and 1 are 5 and 106. Neighbouring pieces in the
  // wrong order or shifted data therefore show in a comparison.
  WritePieces(size_t count, size_t length) {
    for (size_t p = 0; p < count; ++p) {
      std::string s(length, '\0');
      for (size_t i = 0; i < length; ++i) s[i] = static_cast<char>(i * 13 + p * 101 + 5);
      bytes += s;
      store.push_back(std::move(s));
    }
    // The items are taken once `store` has stopped growing: a push_back can move the strings, and
    // a short string keeps its characters inside the object. For the same reason a copy of this
    // struct would have items that point into the original.
    for (std::string& s : store)
      items.push_back(PAL_FS_WRITEV_INFO{s.data(), static_cast<uint32_t>(s.size())});
  }
  uint32_t count() const { return static_cast<uint32_t>(items.size()); }
  std::vector<std::string> store;
  std::vector<PAL_FS_WRITEV_INFO> items;
  std::string bytes;
};

// What a mapped write request leads to: how it was written (through the
// mapping: a reservation and no plain write call; plainly: write calls) and
// what the file holds. A write below the mapped minimum, a failed
// reservation (full device, a file system that cannot reserve) and a file
// cut short under the mapping all end written plainly and intact, with the
// answer of a plain write.
TEST_F(FileSystemTest, MappedWritesFillLargeWritesAndFallBackToPlainWrites) {
  struct Case {
    const char* name;
    size_t pieces, length;
    int32_t reserve_err;
    bool cut;
    int reserves, plain_writes;
  };
  // 24 pieces of 65536 bytes are 1,572,864 bytes, enough for the mapping; 3 pieces are 196,608,
  // too few. The 7 extra bytes per piece put the piece borders off the page borders. One
  // reservation together with one plain write means the mapping was tried and given up.
  const Case cases[] = {
      {"large: through the mapping", 24, 65536 + 7, 0, false, 1, 0},
      {"below the minimum: plain", 3, 65536, 0, false, 0, 1},
      {"no room to reserve: plain", 24, 65536, ENOSPC, false, 1, 1},
      {"cannot reserve: plain", 24, 65536, EOPNOTSUPP, false, 1, 1},
      {"cut short under the mapping: plain", 24, 65536, 0, true, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.Sub("m.bin");
    fs_test::WriteFile(path, "old");
    const int32_t fd = OpenFd(path);
    WritePieces w(c.pieces, c.length);
    const int reserves = io_.reserves(), writes = io_.writes();
    if (c.reserve_err != 0) io_.FailNextReserve(c.reserve_err);
    if (c.cut) io_.CutAfterNextReserve();
    SLogCapture log;
    OnMain([&](TAG_FILE_SYSTEM* fs) {
      // The write starts at 4099 in a file of 3 bytes, so 4096 zero bytes must lie between "old"
      // and the new data, and the start is not on a page border.
      EXPECT_EQ(0, fs->write_v_file_mapped(fs, fd, 4096 + 3, w.items.data(), w.count(),
                                           w.bytes.size(), OnOperate, &answers_, nullptr));
    });
    const Answer a = answers_.Next();
    EXPECT_EQ(0, a.code) << a.err_info;
    EXPECT_EQ(w.bytes.size(), a.real_size);
    EXPECT_EQ(c.reserves, io_.reserves() - reserves);
    EXPECT_EQ(c.plain_writes, io_.writes() - writes);
    // The log has a line only when the mapping was tried and failed; a write too small for it goes
    // the plain way silently.
    EXPECT_EQ(c.reserves == 1 && c.plain_writes == 1 ? 1 : 0,
              log.Count("handle_write_file mapped write failed"));
    CloseFd(fd);
    // The cut took the old bytes too.
    std::string want =
        (c.cut ? std::string(3, '\0') : std::string("old")) + std::string(4096, '\0') + w.bytes;
    const std::string got = fs_test::ReadFile(path);
    ASSERT_EQ(want.size(), got.size());
    // Compared as one truth value, so a difference does not print two strings of more than a
    // megabyte.
    EXPECT_TRUE(want == got) << "the file differs from what was written";
  }
}

// A file system that cannot reserve is asked once per open file: the file's
// later writes go the plain way at once, without a word in the log; the next
// file opened (perhaps under the same descriptor number) is asked again.
TEST_F(FileSystemTest, AFileSystemThatCannotReserveIsAskedOncePerOpenFile) {
  const std::string path = dir_.Sub("n.bin");
  WritePieces w(24, 65536);
  auto write = [&](int32_t fd) {
    OnMain([&](TAG_FILE_SYSTEM* fs) {
      EXPECT_EQ(0, fs->write_v_file_mapped(fs, fd, 0, w.items.data(), w.count(), w.bytes.size(),
                                           OnOperate, &answers_, nullptr));
    });
    EXPECT_EQ(0, answers_.Next().code);
  };
  int32_t fd = OpenFd(path);
  // Just the first reservation is made to fail. A second one would succeed and be counted, so
  // reserves() still at 1 after three writes shows that the worker did not ask again.
  io_.FailNextReserve(EOPNOTSUPP);
  SLogCapture log;
  write(fd);
  write(fd);
  write(fd);
  EXPECT_EQ(1, io_.reserves());
  EXPECT_EQ(3, io_.writes());
  EXPECT_EQ(1, log.Count("handle_write_file mapped write failed"));
  CloseFd(fd);

  fd = OpenFd(path);
  write(fd);
  // The reopened file is asked afresh and the reservation now works: reserves() goes from 1 to 2
  // while the plain writes stay at 3.
  EXPECT_EQ(2, io_.reserves());
  EXPECT_EQ(3, io_.writes()) << "through the mapping again";
  CloseFd(fd);
  EXPECT_TRUE(w.bytes == fs_test::ReadFile(path));
}

// On fewer than four cores the mapped writer has no copiers: eng_fs would
// copy alone, at a mapped page's higher cost, so a mapped write request is
// written plainly, without a reservation.
class FileSystemOnTwoCoresTest : public FileSystemTest {
 protected:
  // Set in the constructor because SetUp, which hands the number to the worker, runs after it.
  FileSystemOnTwoCoresTest() { cores_ = 2; }
};

TEST_F(FileSystemOnTwoCoresTest, AMappedWriteRequestIsWrittenPlainly) {
  const std::string path = dir_.Sub("p.bin");
  const int32_t fd = OpenFd(path);
  // The same amount of data goes through the mapping when the worker has eight cores.
  WritePieces w(24, 65536 + 7);
  SLogCapture log;
  OnMain([&](TAG_FILE_SYSTEM* fs) {
    EXPECT_EQ(0, fs->write_v_file_mapped(fs, fd, 5, w.items.data(), w.count(), w.bytes.size(),
                                         OnOperate, &answers_, nullptr));
  });
  const Answer a = answers_.Next();
  EXPECT_EQ(0, a.code) << a.err_info;
  EXPECT_EQ(w.bytes.size(), a.real_size);
  // No reservation and no failure line: the plain way is chosen beforehand here, not fallen back
  // to.
  EXPECT_EQ(0, io_.reserves());
  EXPECT_EQ(1, io_.writes());
  EXPECT_EQ(0, log.Count("handle_write_file mapped write failed"));
  CloseFd(fd);
  EXPECT_TRUE(std::string(5, '\0') + w.bytes == fs_test::ReadFile(path));
}

// A full device under a mapped write: the reservation fails and the plain
// write reports it as ever (five attempts, answer 2); never a bus error.
TEST_F(FileSystemTest, AMappedWriteToAFullDeviceAnswersAsAPlainWrite) {
  if (!fs_test::Exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const int32_t fd = OpenFd("/dev/full");
  // Two pieces of the minimum each, so the size alone cannot be what sends this write the plain
  // way.
  WritePieces w(2, kFsMappedWriteMin);
  OnMain([&](TAG_FILE_SYSTEM* fs) {
    EXPECT_EQ(0, fs->write_v_file_mapped(fs, fd, 0, w.items.data(), w.count(), w.bytes.size(),
                                         OnOperate, &answers_, nullptr));
  });
  const Answer a = answers_.Next();
  EXPECT_EQ(2, a.code);
  EXPECT_EQ(ENOSPC, a.result);
  EXPECT_EQ(5, io_.writes());
  CloseFd(fd);
}

// --- Sync ---

TEST_F(FileSystemTest, SyncWaitsForTheWrittenDataOrReportsTheErrorNumber) {
  std::string path = dir_.Sub("s.bin");
  int32_t fd = OpenFd(path);
  ASSERT_EQ(WriteFile(fd, 0, "range data"), 0);
  ASSERT_EQ(answers_.Next().code, 0);
  OnMain([&](TAG_FILE_SYSTEM* fs) {
    EXPECT_EQ(fs->sync_file(fs, fd, OnOperate, &answers_, nullptr), 0);
  });
  Answer a = answers_.Next();
  EXPECT_EQ(a.code, 0);
  EXPECT_EQ(a.result, 0);
  EXPECT_EQ(io_.syncs(), 1);
  EXPECT_EQ(io_.writes(), 1) << "a sync writes nothing";
  EXPECT_EQ(fs_test::ReadFile(path), "range data");
  CloseFd(fd);

  // A descriptor that is not open: failure with the error number, no retry.
  OnMain([&](TAG_FILE_SYSTEM* fs) {
    // The request is accepted and the sync call is still made, which is why syncs() goes to 2; the
    // error comes back from there as a positive number, without a pause.
    EXPECT_EQ(fs->sync_file(fs, 100000, OnOperate, &answers_, nullptr), 0);
  });
  a = answers_.Next();
  EXPECT_EQ(a.code, 1);
  EXPECT_EQ(a.result, EBADF);
  EXPECT_FALSE(a.err_info.empty());
  EXPECT_EQ(io_.syncs(), 2);
  EXPECT_TRUE(clock_.sleeps().empty());
  OnMain([&](TAG_FILE_SYSTEM* fs) {
    EXPECT_EQ(qj_sync_file(nullptr, 1, OnOperate, &answers_, nullptr), QJ_ERR_INVALID_ARG);
  });
}

// A sync waits for the device off eng_fs, on a descriptor of its own: the
// requests behind it are served meanwhile, and the caller may close its
// descriptor before the sync is done.
TEST_F(FileSystemTest, ASyncHoldsUpNoRequestBehindItAndOutlivesTheCallersDescriptor) {
  std::string path = dir_.Sub("held.bin");
  int32_t fd = OpenFd(path);
  ASSERT_EQ(WriteFile(fd, 0, "first part"), 0);
  ASSERT_EQ(answers_.Next().code, 0);
  TestLatch started, release;
  io_.HoldNextSync(&started, &release);
  OnMain([&](TAG_FILE_SYSTEM* fs) {
    EXPECT_EQ(fs->sync_file(fs, fd, OnOperate, &answers_, nullptr), 0);
  });
  // From here on the sync is inside FaultIo and its thread and descriptor are noted; without this
  // wait the next checks could read the initial values.
  started.Wait();
  EXPECT_NE(io_.sync_thread(), fs_->thread_id) << "the device is waited for off eng_fs";
  EXPECT_NE(io_.synced_fd(), fd) << "a duplicate, which a close of fd leaves open";
  // Position 10 is the end of "first part", so the two writes join without a gap.
  ASSERT_EQ(WriteFile(fd, 10, " and more"), 0);
  Answer write = answers_.Next();
  EXPECT_EQ(write.code, 0);
  EXPECT_EQ(write.real_size, 9u);
  // Its answer can be the next one because the sync's is held back; the close does not wait for
  // the sync.
  CloseFd(fd);
  EXPECT_EQ(answers_.Count(), 4u) << "the open, two writes and the close; the sync still waits";
  release.Open();
  Answer a = answers_.Next();
  EXPECT_EQ(a.code, 0);
  EXPECT_EQ(a.fd, fd) << "the caller's descriptor in the record";
  EXPECT_EQ(a.result, 0);
  EXPECT_EQ(fs_test::ReadFile(path), "first part and more");
}

// Starting a write's write-back may wait for room in a busy device's queue:
// it starts on a syncer, for just the bytes written, on a descriptor of its own.
TEST_F(FileSystemTest, AWritesWriteBackStartsOffTheWorkerForItsBytes) {
  std::string path = dir_.Sub("wb.bin");
  int32_t fd = OpenFd(path);
  ASSERT_EQ(WriteFile(fd, 4096, "written bytes"), 0);
  ASSERT_EQ(answers_.Next().code, 0);
  // The write answers without waiting for its write-back to start, so the start may come after the
  // answer and has to be waited for.
  std::vector<FaultIo::WriteBack> starts = io_.write_backs(1);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].pos, 4096u);
  EXPECT_EQ(starts[0].count, 13u);
  EXPECT_NE(starts[0].fd, fd);
  EXPECT_NE(starts[0].thread, fs_->thread_id);
  CloseFd(fd);
}

// A large write's write-back starts in pieces of at most 2 MiB, in order,
// covering its bytes once.
TEST_F(FileSystemTest, ALargeWritesWriteBackStartsInPiecesOfTwoMiB) {
  constexpr uint64_t kMiB = 1024 * 1024;
  std::string path = dir_.Sub("wb-large.bin");
  int32_t fd = OpenFd(path);
  // 5 MiB and 13 bytes in pieces of at most 2 MiB need three starts: 2 MiB, 2 MiB and 1 MiB + 13.
  // The text holds no zero byte, so the strlen in WriteFile gives its full length.
  const std::string data(5 * kMiB + 13, 'x');
  ASSERT_EQ(WriteFile(fd, 4096, data.c_str()), 0);
  ASSERT_EQ(answers_.Next().code, 0);
  std::vector<FaultIo::WriteBack> starts = io_.write_backs(3);
  ASSERT_EQ(starts.size(), 3u);
  // Follows the end of the previous piece. A gap, an overlap or a wrong order fails the check of
  // w.pos, and the final value, 4096 + 5,242,893 = 5,246,989, shows that the last byte is covered.
  uint64_t at = 4096;
  for (const FaultIo::WriteBack& w : starts) {
    EXPECT_EQ(w.pos, at);
    EXPECT_LE(w.count, 2 * kMiB);
    at += w.count;
  }
  EXPECT_EQ(at, 4096 + data.size());
  CloseFd(fd);
}

// A shut-down does not wait for a write-back start still in the system (one
// waits for room in a busy device's queue): eng_fs stops while a start is
// held, and the rest of that write's range is never started (the system
// writes those pages back on its own).
TEST_F(FileSystemTest, AStopDoesNotWaitForAWriteBackStartAndDropsTheRest) {
  constexpr uint64_t kMiB = 1024 * 1024;
  std::string path = dir_.Sub("wb-stop.bin");
  int32_t fd = OpenFd(path);
  TestLatch started, release;
  io_.HoldNextWriteBack(&started, &release);
  // 8 MiB would be four pieces of 2 MiB; the first is held, which leaves three to be dropped by
  // the stop.
  const std::string data(8 * kMiB, 'y');
  ASSERT_EQ(WriteFile(fd, 0, data.c_str()), 0);
  ASSERT_EQ(answers_.Next().code, 0);
  started.Wait();
  CloseFd(fd);
  std::atomic<bool> stopped{false};
  // The stop runs on a thread of its own so that the test can watch it with a time limit; called
  // directly, a stop that waits for the held start would hang the test.
  std::thread stopper([&] {
    qj_stop_thread(main_);
    stopped = true;
  });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!stopped.load() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Must stay an EXPECT: a return at this point would skip the release and the join, and
  // destroying a std::thread that was not joined ends the program.
  EXPECT_TRUE(stopped.load()) << "the stop waited for the held write-back start";
  release.Open();
  stopper.join();
  // Waits until the starter has nothing left to do, so a further piece would already be in the
  // list when it is counted.
  WriteBackStarter::Shared().WaitIdle();
  std::vector<FaultIo::WriteBack> starts = io_.write_backs(1);
  ASSERT_EQ(starts.size(), 1u) << "only the piece that was running when the stop came";
  EXPECT_EQ(starts[0].pos, 0u);
  EXPECT_EQ(starts[0].count, 2 * kMiB);
  EXPECT_EQ(fs_test::ReadFile(path), data) << "the bytes are written, only not started to disk";
}

TEST_F(FileSystemTest, ASyncCancelledWhileItWaitsForTheDeviceAnswers9981) {
  std::string path = dir_.Sub("cancel.bin");
  int32_t fd = OpenFd(path);
  TestLatch started, release;
  io_.HoldNextSync(&started, &release);
  uint64_t id = 0;
  OnMain(
      [&](TAG_FILE_SYSTEM* fs) { EXPECT_EQ(fs->sync_file(fs, fd, OnOperate, &answers_, &id), 0); });
  started.Wait();
  OnMain([&](TAG_FILE_SYSTEM* fs) { fs->file_cancel(fs, id); });
  release.Open();
  // A cancel does not silence the request: its callback still runs once the sync is let go, with
  // 9981 in place of the sync's own outcome.
  EXPECT_EQ(answers_.Next().code, 9981);
  CloseFd(fd);
}

// --- Truncate ---

TEST_F(FileSystemTest, TruncateSetsTheLengthOrReportsTheErrorNumber) {
  std::string path = dir_.Sub("t.bin");
  fs_test::WriteFile(path, "0123456789");
  OnMain([&](TAG_FILE_SYSTEM* fs) {
    EXPECT_EQ(fs->truncate_file(fs, path.c_str(), static_cast<uint32_t>(path.size()), 4, OnPath,
                                &answers_, nullptr),
              0);
  });
  Answer a = answers_.Next();
  EXPECT_EQ(a.code, 0);
  EXPECT_EQ(a.err_no, 0);
  EXPECT_EQ(fs_test::ReadFile(path), "0123");

  std::string missing = dir_.Sub("missing.bin");
  OnMain([&](TAG_FILE_SYSTEM* fs) {
    EXPECT_EQ(fs->truncate_file(fs, missing.c_str(), static_cast<uint32_t>(missing.size()), 4,
                                OnPath, &answers_, nullptr),
              0);
  });
  a = answers_.Next();
  EXPECT_EQ(a.code, 1);
  // The system's own number, positive, in the truncate's separate error field; the code is just 1.
  EXPECT_EQ(a.err_no, ENOENT);
  EXPECT_FALSE(fs_test::Exists(missing));
}

// --- Read ranges ---

TEST_F(FileSystemTest, ReadRangesFillTheBufferInOrderOrFailWithoutOverrunningIt) {
  std::string path = dir_.Sub("r.bin");
  fs_test::WriteFile(path, "abcdefghijklmnopqrstuvwxyz");
  int32_t fd = OpenFd(path);

  struct Case {
    const char* name;
    std::vector<range> ranges;
    uint32_t buffer_len;
    int32_t code;
    std::string filled;  // the buffer's first bytes afterwards
    int reads;
  };
  // Ranges are a position and a length, and their bytes are packed one after another: {1, 3} and
  // {20, 2} give "bcd" and "uv". Together 5 + 4 = 9 bytes do not fit into 8, which is found before
  // the first read, so the buffer is untouched. {24, 4} finds two bytes before the end: they are
  // stored, but the request fails.
  const std::vector<Case> cases = {
      {"empty set", {}, 8, 0, "########", 0},
      {"two ranges", {{1, 3}, {20, 2}}, 8, 0, "bcduv###", 2},
      {"exactly the buffer", {{0, 4}, {10, 4}}, 8, 0, "abcdklmn", 2},
      {"more than the buffer", {{0, 5}, {10, 4}}, 8, 1, "########", 0},
      {"past the end of the file", {{24, 4}}, 8, 1, "yz######", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The worker is told of 8 bytes; the other 8 keep their '#' unless something is written past
    // the end.
    char buffer[16];
    memset(buffer, '#', sizeof(buffer));
    RangeQueue ranges(c.ranges);
    int reads_before = io_.reads();
    OnMain([&](TAG_FILE_SYSTEM* fs) {
      EXPECT_EQ(
          fs->read_cid_ranges(fs, fd, buffer, c.buffer_len, ranges, OnRanges, &answers_, nullptr),
          0);
    });
    Answer a = answers_.Next();
    EXPECT_EQ(a.code, c.code);
    EXPECT_EQ(a.result, c.code == 0 ? 0 : -1);
    EXPECT_EQ(std::string(buffer, 8), c.filled);
    EXPECT_EQ(std::string(buffer + 8, 8), "########");
    EXPECT_EQ(io_.reads() - reads_before, c.reads);
  }
  CloseFd(fd);
}

// --- Cancelling ---

TEST_F(FileSystemTest, CancelBeforeTheWorkerStartedAnswers9981WithoutIo) {
  std::string path = dir_.Sub("c.bin");
  fs_test::WriteFile(path, "0123456789");
  int32_t fd = OpenFd(path);
  std::string never = dir_.Sub("never.bin");
  std::string never_db = dir_.Sub("never.db");
  SLogCapture log;
  int calls = io_.calls();

  TestLatch release;
  // With eng_fs held, the three requests queue up and the cancels are sure to come before it looks
  // at them.
  HoldWorker(&release);
  char buffer[4];
  memset(buffer, '#', sizeof(buffer));
  uint64_t read_id = 0, open_id = 0, db_id = 0;
  ASSERT_EQ(ReadFile(fd, 0, buffer, sizeof(buffer), &read_id), 0);
  ASSERT_EQ(OpenFile(never, 0, &open_id), 0);
  ASSERT_EQ(OpenDb(never_db, &db_id), 0);
  OnMain([&](TAG_FILE_SYSTEM* fs) {
    EXPECT_EQ(fs->file_cancel(fs, read_id), 0);
    EXPECT_EQ(fs->file_cancel(fs, open_id), 0);
    EXPECT_EQ(fs->db_cancel(fs, db_id), 0);
  });
  release.Open();

  // The answers come in the order of the requests, although all three were cancelled before the
  // first was looked at.
  EXPECT_EQ(answers_.Next().code, QJ_ERR_CANCELLED);
  Answer open = answers_.Next();
  EXPECT_EQ(open.code, QJ_ERR_CANCELLED);
  EXPECT_EQ(open.fd, -1);
  Answer db = answers_.Next();
  EXPECT_EQ(db.code, QJ_ERR_CANCELLED);
  EXPECT_EQ(db.db, nullptr);

  EXPECT_EQ(std::string(buffer, 4), "####");
  EXPECT_EQ(io_.calls(), calls);
  EXPECT_FALSE(fs_test::Exists(never));
  EXPECT_FALSE(fs_test::Exists(never_db));
  EXPECT_EQ(log.Count("handle_read_file msg is canceled"), 1);
  EXPECT_EQ(log.Count("handle_open_file msg is canceled"), 1);
  EXPECT_EQ(log.Count("handle_open_db msg is canceled"), 1);
  EXPECT_EQ(log.Count("qj_db_cancel end success"), 1);
  CloseFd(fd);
}

TEST_F(FileSystemTest, CancelWhileTheWorkerReadsStillAnswers9981AfterTheIo) {
  std::string path = dir_.Sub("c.bin");
  fs_test::WriteFile(path, "0123456789");
  int32_t fd = OpenFd(path);

  TestLatch started, release;
  io_.HoldNextRead(&started, &release);
  char buffer[4] = {};
  uint64_t id = 0;
  ASSERT_EQ(ReadFile(fd, 2, buffer, sizeof(buffer), &id), 0);
  // The worker is now past its check for cancelled requests and inside the read, which is what
  // sets this case apart from a cancel in the queue.
  started.Wait();
  OnMain([&](TAG_FILE_SYSTEM* fs) { EXPECT_EQ(fs->file_cancel(fs, id), 0); });
  release.Open();

  Answer a = answers_.Next();
  EXPECT_EQ(a.code, QJ_ERR_CANCELLED);
  EXPECT_EQ(std::string(buffer, 4), "2345");  // the read was done all the same

  // A cancel of an id that has answered already changes nothing.
  SLogCapture log;
  OnMain([&](TAG_FILE_SYSTEM* fs) { EXPECT_EQ(fs->file_cancel(fs, id), 0); });
  // file_cancel returns 0 whether or not the id was still pending; just the log tells the two
  // apart.
  EXPECT_EQ(log.Count("qj_file_cancel end failed msg is found"), 1);
  CloseFd(fd);
}

TEST_F(FileSystemTest, AnOpenCancelledWhileItRunsLeavesNoDescriptorOpen) {
  std::string path = dir_.Sub("o.bin");
  TestLatch started, release;
  io_.HoldNextOpen(&started, &release);
  uint64_t id = 0;
  ASSERT_EQ(OpenFile(path, 0, &id), 0);
  started.Wait();
  OnMain([&](TAG_FILE_SYSTEM* fs) { EXPECT_EQ(fs->file_cancel(fs, id), 0); });
  release.Open();

  Answer a = answers_.Next();
  EXPECT_EQ(a.code, QJ_ERR_CANCELLED);
  EXPECT_EQ(a.fd, -1);
  EXPECT_EQ(io_.opens(), 1);
  // Checked straight after Next, without a wait, so the close has to come before the callback that
  // delivers the answer.
  EXPECT_EQ(io_.closes(), 1);  // closed by the answer, not left to leak
  EXPECT_TRUE(fs_test::Exists(path));
}

// --- Stopping ---

TEST_F(FileSystemTest, RequestsQueuedAtShutdownAnswer9983AndOnlyClosesRun) {
  std::string path = dir_.Sub("s.bin");
  fs_test::WriteFile(path, "0123456789");
  int32_t open_fd = OpenFd(path);
  // Two descriptors on one file: one is given to the queued close, the other to a read that will
  // not run and is closed by the test itself.
  int32_t read_fd = OpenFd(path);
  std::string never = dir_.Sub("never.bin");
  std::string never_db = dir_.Sub("never.db");
  int opens = io_.opens(), closes = io_.closes(), reads = io_.reads();
  // Looked up while the worker runs, because its id in fs_ is 0 once it has been stopped.
  TAG_THREAD* worker = qj_find_thread(fs_->thread_id);
  ASSERT_NE(worker, nullptr);

  TestLatch release;
  HoldWorker(&release);
  char buffer[4];
  memset(buffer, '#', sizeof(buffer));
  ASSERT_EQ(ReadFile(read_fd, 0, buffer, sizeof(buffer)), 0);
  ASSERT_EQ(OpenFile(never), 0);
  OnMain([&](TAG_FILE_SYSTEM* fs) {
    EXPECT_EQ(fs->close_file(fs, open_fd, OnOperate, &answers_, nullptr), 0);
  });
  ASSERT_EQ(OpenDb(never_db), 0);

  // Stop the requesting thread; at its end it stops eng_fs, which is still
  // held. Let eng_fs go only once its stop has been asked.
  std::thread stopper([&] { qj_stop_thread(main_); });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!worker->stop_requested.load() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  ASSERT_TRUE(worker->stop_requested.load());
  release.Open();
  stopper.join();

  // Answers keep the order of the requests, and they are still delivered because main_ drains its
  // messages while it stops eng_fs.
  Answer read = answers_.Next();
  EXPECT_EQ(read.code, QJ_ERR_THREAD_STOPPING);
  Answer open = answers_.Next();
  EXPECT_EQ(open.code, QJ_ERR_THREAD_STOPPING);
  EXPECT_EQ(open.fd, -1);
  Answer close = answers_.Next();
  EXPECT_EQ(close.code, 0);  // a close answers without looking at the stop
  Answer db = answers_.Next();
  EXPECT_EQ(db.code, QJ_ERR_THREAD_STOPPING);
  EXPECT_EQ(db.db, nullptr);

  EXPECT_EQ(std::string(buffer, 4), "####");
  EXPECT_EQ(io_.reads(), reads);
  EXPECT_EQ(io_.opens(), opens);
  // One more than before: the queued close was carried out, since skipping it would leave the
  // descriptor open.
  EXPECT_EQ(io_.closes(), closes + 1);
  EXPECT_FALSE(fs_test::Exists(never));
  EXPECT_FALSE(fs_test::Exists(never_db));
  EXPECT_EQ(fs_->thread_id, 0u);
  ::close(read_fd);

  // With eng_fs gone, a request is refused at once.
  char more[1];
  // Called directly from the test thread, because main_, on which OnMain would run it, has ended.
  EXPECT_EQ(qj_read_file(fs_, 0, 0, more, 1, OnOperate, &answers_, nullptr), QJ_ERR_THREAD_QUIT);
}

TEST_F(FileSystemTest, AnAnswerForARequesterThatHasQuitIsReleasedWithWhatItOpened) {
  std::string path = dir_.Sub("orphan.bin");
  TestLatch release;
  HoldWorker(&release);
  pthread_t other = StartWorker();
  RunOn(other, [&] {
    EXPECT_EQ(qj_open_file(fs_, path.c_str(), static_cast<uint32_t>(path.size()), OnPath, &answers_,
                           nullptr, 0),
              0);
  });
  // The requester is gone before eng_fs is let go, so the answer is sure to find no thread to take
  // it.
  qj_stop_thread(other);

  SLogCapture log;
  release.Open();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // No answer will come to wait for, so the test watches for the close, up to a limit of 60
  // seconds.
  while (io_.closes() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  EXPECT_EQ(io_.opens(), 1);
  EXPECT_EQ(io_.closes(), 1);  // the descriptor nobody will receive
  EXPECT_EQ(log.Count("answer not delivered, requester gone"), 1);
  EXPECT_EQ(answers_.Count(), 0u);
}

// --- The store ---

TEST_F(FileSystemTest, OpeningANewStoreCreatesAPrivateFileWithTheTableAndNoRows) {
  fs_test::ScopedUmask umask(022);
  std::string path = dir_.Sub("CidStore.DB");
  sqlite3* db = OpenStore(path);
  // A umask of 022 takes away only the write bits of group and others; that they cannot read the
  // file either is the worker's doing.
  EXPECT_EQ(fs_test::ModeOf(path), 0600);

  Answer read = ReadStore(db);
  EXPECT_EQ(read.code, 0);
  EXPECT_EQ(read.result, 0);
  // An empty store is a success without a row list, not a failure: code and result are both 0.
  EXPECT_FALSE(read.has_rows);
  CloseStore(db);

  StoreView view(path);
  auto schema = view.Query("SELECT sql FROM sqlite_master WHERE name = 'CID_STORE'");
  ASSERT_EQ(schema.size(), 1u);
  // SQLite keeps the statement's text without its final semicolon, so one is added for the
  // comparison.
  EXPECT_EQ(schema[0][0] + ";", kStoreTable);
}

TEST_F(FileSystemTest, OpeningPurgesRowsOlderThan180DaysAndReadingSkipsThoseOlderThan90) {
  std::string path = dir_.Sub("CidStore.DB");
  {
    // The block closes this connection before the worker opens the store.
    StoreView view(path);
    view.Exec(kStoreTable);
    // The manual clock stands at kNow, so the ages are exact. The rows of 200 and 181 days go when
    // the store is opened; those of 179 and 100 days stay in the file but are not read; those of
    // 89 days and today are read.
    view.AddRow("/old/200-days", kNow - 200 * kDay);
    view.AddRow("/old/181-days", kNow - 181 * kDay);
    view.AddRow("/kept/179-days", kNow - 179 * kDay);
    view.AddRow("/kept/100-days", kNow - 100 * kDay);
    view.AddRow("/read/89-days", kNow - 89 * kDay);
    view.AddRow("/read/today", kNow);
  }
  sqlite3* db = OpenStore(path);

  StoreView view(path);
  EXPECT_EQ(view.Query("SELECT PATH FROM CID_STORE ORDER BY ID"),
            (std::vector<std::vector<std::string>>{
                {"/kept/179-days"}, {"/kept/100-days"}, {"/read/89-days"}, {"/read/today"}}));

  Answer read = ReadStore(db);
  EXPECT_EQ(read.code, 0);
  ASSERT_TRUE(read.has_rows);
  ASSERT_EQ(read.row_count, 2);
  ASSERT_EQ(read.rows.size(), 2u);
  EXPECT_STREQ(read.rows[0].m_path, "/read/today");  // newest row first
  EXPECT_STREQ(read.rows[1].m_path, "/read/89-days");
  EXPECT_EQ(read.rows[0].m_file_size, 7u);
  CloseStore(db);
}

TEST_F(FileSystemTest, AnUnreadableClockNeitherPurgesNorStampsRows) {
  std::string path = dir_.Sub("CidStore.DB");
  {
    StoreView view(path);
    view.Exec(kStoreTable);
    view.AddRow("/old/200-days", kNow - 200 * kDay);
  }
  // Set before the store is opened, since the purge on opening already needs the time. The open
  // succeeds all the same.
  clock_.SetWallError(EIO);
  sqlite3* db = OpenStore(path);
  Answer read = ReadStore(db);
  EXPECT_EQ(read.code, 0);
  ASSERT_EQ(read.rows.size(), 1u);  // without a time, no row counts as old

  CRcInfo info;
  info.m_path = "/new";
  Answer ins = InsertRows(db, {info});
  EXPECT_EQ(ins.code, 0);
  // Without a time the row is not stored. The code is still 0, so the failure shows in the result
  // alone.
  EXPECT_EQ(ins.result, -1);
  CloseStore(db);

  StoreView view(path);
  EXPECT_EQ(view.Query("SELECT PATH FROM CID_STORE"),
            (std::vector<std::vector<std::string>>{{"/old/200-days"}}));
}

CRcInfo MakeInfo(uint8_t seed, const std::string& path, uint64_t size, uint8_t hub_type) {
  CRcInfo info;
  info.m_file_size = size;
  for (uint32_t i = 0; i < kRcInfoHashLength; ++i) {
    // The casts let the bytes wrap past 0xFF: with seed 0, m_gcid runs from F0 to FF and goes on
    // with 00 to 03, while m_cid counts from 00 to 13 in hexadecimal.
    info.m_cid[i] = static_cast<uint8_t>(seed + i);
    info.m_gcid[i] = static_cast<uint8_t>(0xF0 + seed + i);
  }
  info.m_path = path;
  info.m_hub_type = hub_type;
  return info;
}

TEST_F(FileSystemTest, PathsWithQuotesAreInsertedFoundAndDeletedLikeAnyOther) {
  std::string path = dir_.Sub("CidStore.DB");
  sqlite3* db = OpenStore(path);
  const std::string quoted = "/media/it's \"here\", [1].mkv";
  // Pasted into an INSERT, this text would close the string and drop the table. That the row is
  // found under exactly this path later shows it was handled as data.
  const std::string hostile = "/media/x'); DROP TABLE CID_STORE; --";
  const std::string plain = "/media/plain.mkv";
  clock_.AdvanceMs(5000);  // the insertion time is the clock's, not the system's

  // The size 0xFFFFFFFFFF is 1,099,511,627,775, which does not fit into 32 bits, so a narrowed
  // size would show in the query below.
  Answer ins = InsertRows(db, {MakeInfo(0x00, quoted, 1000, 0), MakeInfo(0x10, hostile, 2000, 2),
                               MakeInfo(0x20, plain, 0xFFFFFFFFFFull, 0)});
  EXPECT_EQ(ins.code, 0);
  EXPECT_EQ(ins.result, 0);
  ASSERT_EQ(ins.rows.size(), 3u);  // reverse of the records' order
  EXPECT_EQ(ins.rows[0].m_path, plain);
  EXPECT_EQ(ins.rows[2].m_path, quoted);

  StoreView view(path);
  // Inserted in node order, all with the same time.
  EXPECT_EQ(view.Query("SELECT PATH, FILESIZE, HUB_TYPE, INSERT_TIME FROM CID_STORE ORDER BY ID"),
            (std::vector<std::vector<std::string>>{
                {plain, "1099511627775", "0", std::to_string(kNow + 5)},
                {hostile, "2000", "2", std::to_string(kNow + 5)},
                {quoted, "1000", "0", std::to_string(kNow + 5)}}));
  EXPECT_EQ(
      view.Query("SELECT CID, GCID FROM CID_STORE WHERE PATH = '/media/it''s \"here\", [1].mkv'"),
      (std::vector<std::vector<std::string>>{{"000102030405060708090A0B0C0D0E0F10111213",
                                              "F0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF00010203"}}));

  Answer read = ReadStore(db);
  ASSERT_EQ(read.rows.size(), 3u);
  // Nodes are inserted in the reverse of the records' order, so the first record has the highest
  // ID, and reading gives the newest row first: the original order is back.
  EXPECT_EQ(read.rows[0].m_path, quoted);
  EXPECT_EQ(read.rows[1].m_path, hostile);
  EXPECT_EQ(read.rows[1].m_hub_type, 2);
  EXPECT_STREQ(read.rows[1].m_cid, "101112131415161718191A1B1C1D1E1F20212223");

  // A path that is not in the store does not make the delete fail; the other two rows are still
  // removed.
  Answer del = DeleteRows(db, {quoted, hostile, "/not/stored"});
  EXPECT_EQ(del.code, 0);
  EXPECT_EQ(del.result, 0);
  EXPECT_EQ(view.Query("SELECT PATH FROM CID_STORE"),
            (std::vector<std::vector<std::string>>{{plain}}));
  CloseStore(db);
}

TEST_F(FileSystemTest, LongPathsAreStoredCutAndADeleteByTheFullPathMissesThem) {
  std::string path = dir_.Sub("CidStore.DB");
  sqlite3* db = OpenStore(path);
  // 600 characters, of which the store keeps 511. The delete compares with all 600, matches
  // nothing and still reports 0, so a result of 0 does not prove that a row was removed.
  std::string long_path = "/" + std::string(599, 'p');
  EXPECT_EQ(InsertRows(db, {MakeInfo(1, long_path, 5, 0)}).result, 0);
  EXPECT_EQ(DeleteRows(db, {long_path}).result, 0);

  StoreView view(path);
  EXPECT_EQ(view.Query("SELECT length(PATH) FROM CID_STORE"),
            (std::vector<std::vector<std::string>>{{"511"}}));

  // An empty list is a success that changes nothing: the count stays at 1.
  Answer empty_insert = InsertRows(db, {});
  EXPECT_EQ(empty_insert.result, 0);
  EXPECT_EQ(DeleteRows(db, {}).result, 0);
  EXPECT_EQ(view.Query("SELECT COUNT(*) FROM CID_STORE"),
            (std::vector<std::vector<std::string>>{{"1"}}));
  CloseStore(db);
}

TEST_F(FileSystemTest, StoreStatementFailuresAnswerZeroWithResultMinusOne) {
  std::string path = dir_.Sub("CidStore.DB");
  sqlite3* db = OpenStore(path);
  {
    StoreView view(path);
    // Dropped through a second connection while the worker's own stays open, so each of its
    // following statements fails. The code remains 0 in these answers, and a caller has to look at
    // the result too.
    view.Exec("DROP TABLE CID_STORE");
  }
  Answer read = ReadStore(db);
  EXPECT_EQ(read.code, 0);
  EXPECT_EQ(read.result, -1);
  EXPECT_FALSE(read.has_rows);
  Answer ins = InsertRows(db, {MakeInfo(1, "/x", 5, 0)});
  EXPECT_EQ(ins.code, 0);
  EXPECT_EQ(ins.result, -1);
  EXPECT_EQ(DeleteRows(db, {"/x"}).result, -1);
  CloseStore(db);

  // A file that is not a database does not open.
  std::string junk = dir_.Sub("junk.db");
  // 4096 bytes without SQLite's file header. Here the failure is in the code itself, -1, and there
  // is no connection to close.
  fs_test::WriteFile(junk, std::string(4096, 'j'));
  ASSERT_EQ(OpenDb(junk), 0);
  Answer open = answers_.Next();
  EXPECT_EQ(open.code, -1);
  EXPECT_EQ(open.db, nullptr);
}

TEST_F(FileSystemTest, DatabaseRequestsRefuseANullConnection) {
  OnMain([&](TAG_FILE_SYSTEM* fs) {
    EXPECT_EQ(fs->get_info_db(fs, nullptr, OnDb, &answers_, nullptr), QJ_ERR_INVALID_ARG);
    EXPECT_EQ(fs->insert_to_db(fs, nullptr, {}, OnDb, &answers_, nullptr), QJ_ERR_INVALID_ARG);
    EXPECT_EQ(fs->delete_from_db(fs, nullptr, {}, OnDb, &answers_, nullptr), QJ_ERR_INVALID_ARG);
    EXPECT_EQ(fs->close_db(fs, nullptr, OnDb, &answers_, nullptr), QJ_ERR_INVALID_ARG);
  });
  // The refusals are return values on the requesting thread; no callback has been called for them.
  EXPECT_EQ(answers_.Count(), 0u);
}

}  // namespace
