// The file-system worker: every file and database operation of a download
// runs on one engine thread, "eng_fs", so that the requesting thread (eng_main)
// never waits for the disk.
//
// eng_main allocates a TAG_FILE_SYSTEM, makes it its thread's file-system
// table (qj_set_thread_file_system) and starts eng_fs on it. Callers fetch the
// table with qj_get_thread_file_system and call through its entries. A
// request:
//   1. runs on the requesting thread: copies its arguments into a request
//      record, enters the message id in the thread's pending table and posts
//      the message to eng_fs;
//   2. on eng_fs: does the blocking work (or skips it, see below) and posts
//      the message back;
//   3. on the requesting thread: takes the id out of the pending table, calls
//      the callback with (code, user data, record) and frees the record.
// A request operation returns 0 and the message id (used to cancel) when the
// request is on its way; then the callback comes exactly once. Any other
// return means nothing was sent and no callback will come.
//
// Callback codes: 0 success; 1 failure (2 for a write that found the device
// full); the database requests other than open always answer 0 and carry the
// outcome in the record's m_result; 9981 the request was cancelled (its id
// was no longer pending when the answer came); 9983 the requesting thread is
// stopping (the answer reached its loop while it drained). With 9981 and 9983
// a file or connection the worker opened for the request has already been
// closed again. The record is valid only during the callback.
//
// A request that reaches eng_fs already cancelled, or while eng_fs is
// stopping, does no I/O. Close file and close database are the exceptions:
// they always close.
//
// Buffers handed to read, write and write-vector requests must stay valid and
// untouched until the callback, also after a cancel: eng_fs may be using them.
//
// One thread serialises all the I/O, in arrival order per sender. A write
// goes to its position without a seek (see pal_pwrite_v). A write that keeps failing is tried five
// times with two pauses of 3000 ms (through pal_sleep) and holds up every request queued behind it;
// one on a descriptor that is not open fails at once.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <string>
#include <vector>

#include "utility/rc_info.h"
#include "utility/pal_fs.h"
#include "utility/pal_msg.h"
#include "utility/range_queue.h"

struct sqlite3;
struct TAG_FILE_SYSTEM;
class FsFileIo;
class MappedWriter;
class OffloadPool;

// Longest file or database name a request takes (a terminating zero follows).
constexpr uint32_t kFsMaxNameLength = 4095;
// Most elements of one write-vector request.
constexpr uint32_t kFsMaxWriteVCount = 128;
// Longest path a store row holds when read, and when inserted.
constexpr uint32_t kCidNodeMaxPath = 512;
constexpr uint32_t kCidNodeMaxInsertPath = 511;
// Hex characters of a CID or GCID in a store row.
constexpr uint32_t kCidNodeHexLength = 40;

// Smallest write that qj_write_v_file_mapped fills through a mapping.
constexpr uint32_t kFsMappedWriteMin = 1024 * 1024;

// Pause between the two series of retries of a failing write.
constexpr uint32_t kFsWriteRetryPauseMs = 3000;

// Age (seconds) beyond which rows are purged when the store is opened, and
// beyond which they are no longer read.
constexpr uint32_t kCidStorePurgeAge = 15552000;  // 180 days
constexpr uint32_t kCidStoreReadAge = 7776000;    // 90 days

// --- Request records (read-only for the callback) ---

// Read, write, write vector, close file.
struct TAG_FS_OPERATE_DATA {
  int32_t m_fd = -1;
  PAL_FS_WRITEV_INFO m_vector[kFsMaxWriteVCount] = {};  // first m_buffer_count used
  char* m_buffer = nullptr;                             // read destination or write source
  uint32_t m_expect_op_size = 0;
  uint32_t m_real_op_size = 0;
  uint64_t m_pos = 0;
  // 0; -1; for writes the system error number of the last failed attempt.
  int32_t m_result = 0;
  uint32_t m_buffer_count = 0;  // 0: plain write of m_buffer
  uint64_t m_msg_id = 0;
  std::string m_err_info;  // set on failure, empty otherwise
  // Write vector: the caller lets the worker fill it through a mapping (see
  // qj_write_v_file_mapped).
  int32_t m_mapped = 0;
};

// Open file, truncate.
struct TAG_FS_PATH_DATA {
  char m_file_name[kFsMaxNameLength + 1] = {};
  uint64_t m_new_length = 0;  // truncate
  uint64_t m_msg_id = 0;
  int32_t m_fd = -1;    // open: the descriptor, -1 on failure
  int32_t m_errno = 0;  // truncate: 0 or the system error number
  std::string m_err_info;
  int32_t m_remove_first = 0;  // open: remove the file first, so it opens empty
  int32_t m_read_only = 0;     // open: an existing file, for reading only
};

// Read ranges.
struct TAG_FS_RANGES_DATA {
  int32_t m_fd = -1;
  char* m_buffer = nullptr;  // the ranges' bytes, one after the other
  uint32_t m_buffer_len = 0;
  RangeQueue m_ranges;
  int32_t m_result = -1;  // 0 once every range was read
  uint64_t m_msg_id = 0;
  std::string m_err_info;
};

// One row of the local-resource store.
struct CidNode {
  uint64_t m_file_size = 0;
  char m_cid[kCidNodeHexLength + 1] = {};
  char m_gcid[kCidNodeHexLength + 1] = {};
  char m_path[kCidNodeMaxPath + 1] = {};
  uint8_t m_hub_type = 0;
  CidNode* m_next = nullptr;
};

// Rows; nodes are added at the front, so a list holds them in the reverse of
// the order they were produced in.
struct CidNodeList {
  int32_t m_count = 0;
  CidNode* m_head = nullptr;
};

// Frees the list and all its nodes (null is allowed).
void qj_free_cid_node_list(CidNodeList* list);

// Every database request.
struct TAG_FS_DB_DATA {
  char m_db_name[kFsMaxNameLength + 1] = {};  // open only
  uint64_t m_msg_id = 0;
  int32_t m_result = 0;  // 0, or -1 when the statement or the open failed
  sqlite3* m_db = nullptr;
  std::vector<std::string> m_paths;  // delete only
  CidNodeList* m_rows = nullptr;     // read: rows found; insert: rows inserted
};

// --- The table ---

typedef int32_t (*qj_open_file_func)(TAG_FILE_SYSTEM* fs, const char* name, uint32_t name_length,
                                     MSG_CALLBACK callback, void* user, uint64_t* msg_id,
                                     int32_t remove_first);
typedef int32_t (*qj_read_file_func)(TAG_FILE_SYSTEM* fs, int32_t fd, uint64_t pos, char* buffer,
                                     uint32_t size, MSG_CALLBACK callback, void* user,
                                     uint64_t* msg_id);
typedef int32_t (*qj_write_file_func)(TAG_FILE_SYSTEM* fs, int32_t fd, uint64_t pos,
                                      const char* buffer, uint32_t size, MSG_CALLBACK callback,
                                      void* user, uint64_t* msg_id);
typedef int32_t (*qj_write_v_file_func)(TAG_FILE_SYSTEM* fs, int32_t fd, uint64_t pos,
                                        const PAL_FS_WRITEV_INFO* items, uint32_t count,
                                        uint64_t expect_size, MSG_CALLBACK callback, void* user,
                                        uint64_t* msg_id);
typedef int32_t (*qj_sync_file_func)(TAG_FILE_SYSTEM* fs, int32_t fd, MSG_CALLBACK callback,
                                     void* user, uint64_t* msg_id);
typedef int32_t (*qj_close_file_func)(TAG_FILE_SYSTEM* fs, int32_t fd, MSG_CALLBACK callback,
                                      void* user, uint64_t* msg_id);
typedef int32_t (*qj_truncate_file_func)(TAG_FILE_SYSTEM* fs, const char* name,
                                         uint32_t name_length, uint64_t length,
                                         MSG_CALLBACK callback, void* user, uint64_t* msg_id);
typedef int32_t (*qj_cancel_func)(TAG_FILE_SYSTEM* fs, uint64_t msg_id);
typedef int32_t (*qj_read_cid_ranges_func)(TAG_FILE_SYSTEM* fs, int32_t fd, char* buffer,
                                           uint32_t buffer_len, const RangeQueue& ranges,
                                           MSG_CALLBACK callback, void* user, uint64_t* msg_id);
typedef int32_t (*qj_db_func)(TAG_FILE_SYSTEM* fs, sqlite3* db, MSG_CALLBACK callback, void* user,
                              uint64_t* msg_id);
typedef int32_t (*qj_open_db_func)(TAG_FILE_SYSTEM* fs, const char* name, uint32_t name_length,
                                   MSG_CALLBACK callback, void* user, uint64_t* msg_id);
typedef int32_t (*qj_insert_to_db_func)(TAG_FILE_SYSTEM* fs, sqlite3* db,
                                        const std::vector<CRcInfo>& infos, MSG_CALLBACK callback,
                                        void* user, uint64_t* msg_id);
typedef int32_t (*qj_delete_from_db_func)(TAG_FILE_SYSTEM* fs, sqlite3* db,
                                          const std::vector<std::string>& paths,
                                          MSG_CALLBACK callback, void* user, uint64_t* msg_id);

struct TAG_FILE_SYSTEM {
  qj_open_file_func open_file;
  qj_read_file_func read_file;
  qj_write_file_func write_file;
  qj_write_v_file_func write_v_file;
  qj_close_file_func close_file;
  qj_truncate_file_func truncate_file;
  qj_cancel_func file_cancel;
  qj_read_cid_ranges_func read_cid_ranges;
  qj_cancel_func db_cancel;
  qj_db_func close_db;
  qj_open_db_func open_db;
  qj_db_func get_info_db;
  qj_insert_to_db_func insert_to_db;
  qj_delete_from_db_func delete_from_db;
  qj_sync_file_func sync_file;
  qj_write_v_file_func write_v_file_mapped;
  pthread_t thread_id;  // eng_fs, the destination of every request; 0 when not running
  uint64_t idle_time;   // nanoseconds eng_fs has spent waiting in its loop
  // The file calls eng_fs makes; null means the real ones. Set before the
  // thread starts (tests wrap the real calls here).
  FsFileIo* io;
  // eng_fs's syncers, which wait for the disk on a descriptor of their own
  // while eng_fs goes on writing; made and joined by eng_fs itself.
  OffloadPool* syncer;
  // eng_fs's writer through mappings (its copiers start on its first use);
  // made and deleted by eng_fs itself, null where it could not be had.
  MappedWriter* mapper;
  // The cores the mapper's copiers are counted by: 0 for those eng_fs may
  // run on (UsableCores); set before the thread starts (tests set a count).
  uint32_t cores;
};

// --- Thread lifecycle ---

// A zeroed table, or null without memory.
TAG_FILE_SYSTEM* qj_alloc_file_system();
// Frees the table (eng_fs must have been stopped). Returns 0.
int32_t qj_free_file_system(TAG_FILE_SYSTEM* fs);

// Starts eng_fs with its own loop; returns once qj_init_file_system has run
// on it. 0, or the qj_create_thread error (111041 for a null table).
int32_t qj_start_file_system_thread(TAG_FILE_SYSTEM* fs);
// When eng_fs runs: stops it (it answers every request still queued, with no
// I/O but for closes) and clears the thread id. Not called on eng_fs.
void qj_stop_file_system_thread(TAG_FILE_SYSTEM* fs);

// eng_fs's init function: names the thread, clears the idle time, stores the
// thread id, fills the sixteen entries and starts the syncers.
void qj_init_file_system(TAG_FILE_SYSTEM* fs);
// eng_fs's main function: the standard worker loop, counting its waiting time
// into fs->idle_time, with the syncers' finished syncs answered as they come;
// at the stop the syncs handed out are awaited and answered, then the syncers
// are joined.
void qj_file_system_poll(TAG_FILE_SYSTEM* fs);

// --- Requests (run on the requesting thread, which must have a loop) ---
//
// Every request returns 0 with *msg_id set, or: 111120 for a name longer
// than 4095 characters; 111041 for a null table or other unusable argument;
// 111026 without memory for the record, the message or the pending entry;
// 111025 when eng_fs has quit (or was never started).

// Opens (creating when missing, read-write) `name`; with remove_first the
// file is removed first, so it opens empty. Callback: 0 with the record's
// m_fd open (the caller owns it), else 1.
int32_t qj_open_file(TAG_FILE_SYSTEM* fs, const char* name, uint32_t name_length,
                     MSG_CALLBACK callback, void* user, uint64_t* msg_id, int32_t remove_first);
// Opens the existing file `name` for reading only (a missing file is not
// created). Callback: 0 with the record's m_fd open (the caller owns it),
// else 1.
int32_t qj_open_file_read_only(TAG_FILE_SYSTEM* fs, const char* name, uint32_t name_length,
                               MSG_CALLBACK callback, void* user, uint64_t* msg_id);
// Closes fd. Callback: 0 (the close's own result is not reported), or 9981.
int32_t qj_close_file(TAG_FILE_SYSTEM* fs, int32_t fd, MSG_CALLBACK callback, void* user,
                      uint64_t* msg_id);
// Reads exactly `size` bytes at `pos`; fewer (end of file) is a failure (1)
// with m_real_op_size telling how many arrived.
int32_t qj_read_file(TAG_FILE_SYSTEM* fs, int32_t fd, uint64_t pos, char* buffer, uint32_t size,
                     MSG_CALLBACK callback, void* user, uint64_t* msg_id);
// Writes `size` bytes at `pos`. A failing write is retried (see above);
// callback 2 when the last attempt found the device full, 1 for other
// failures.
int32_t qj_write_file(TAG_FILE_SYSTEM* fs, int32_t fd, uint64_t pos, const char* buffer,
                      uint32_t size, MSG_CALLBACK callback, void* user, uint64_t* msg_id);
// As qj_write_file for `count` (1..128) elements written one after the other;
// `expect_size` must be their total length (and fit 32 bits), else 111041.
int32_t qj_write_v_file(TAG_FILE_SYSTEM* fs, int32_t fd, uint64_t pos,
                        const PAL_FS_WRITEV_INFO* items, uint32_t count, uint64_t expect_size,
                        MSG_CALLBACK callback, void* user, uint64_t* msg_id);
// As qj_write_v_file, for a caller that knows the file will hold at least
// the written range (its length is known and large). A write of at least
// kFsMappedWriteMin bytes is then filled through a shared mapping of the
// file, several threads copying at once, after its blocks were reserved (so
// the file grows to the range's end at once); where that is not possible (no
// room to reserve, a file system that cannot reserve, the file cut short
// meanwhile) it is written as qj_write_v_file writes, with the same retries
// and the same callback codes. The data is then in the page cache as after a
// plain write: qj_sync_file covers it alike.
int32_t qj_write_v_file_mapped(TAG_FILE_SYSTEM* fs, int32_t fd, uint64_t pos,
                               const PAL_FS_WRITEV_INFO* items, uint32_t count,
                               uint64_t expect_size, MSG_CALLBACK callback, void* user,
                               uint64_t* msg_id);
// Waits until the data written to fd so far is on disk (fdatasync). Writes
// only start write-back; a caller about to record bytes as written (a task
// config saying which ranges the file holds) syncs first, so a power cut
// never leaves a record claiming bytes the disk does not have. Queued behind
// the sender's earlier writes, so it covers them. eng_fs hands the wait to a
// syncer with a duplicate of fd (the caller may close fd meanwhile) and goes
// on with the requests behind it, so writes queued after a sync do not wait
// for the device; the answer may therefore come after theirs. Callback 0; 1
// (2 when the device is full) with m_result the system error number and
// m_err_info set.
int32_t qj_sync_file(TAG_FILE_SYSTEM* fs, int32_t fd, MSG_CALLBACK callback, void* user,
                     uint64_t* msg_id);
// Runs `work(io, arg)` on one of eng_fs's syncers (io: the table's file
// calls), straight from the caller rather than through eng_fs's queue, for
// a blocking step on a file of the caller's own that no request to eng_fs
// writes (a config's temporary). With `urgent` the step goes ahead of what
// the syncers have queued, to the syncer kept for such steps when the
// others are busy; otherwise it waits its turn behind the write-back starts
// and data syncs. Returns 0 when queued: the step then runs exactly once,
// and the callback (code 0, or 9983 when the caller is stopping; the record
// null) comes after it on the caller. Any other return means nothing was
// queued (no syncers, eng_fs stopped): the caller does the step itself.
typedef void (*qj_syncer_step)(FsFileIo* io, void* arg);
int32_t qj_run_on_syncer(TAG_FILE_SYSTEM* fs, qj_syncer_step work, void* arg, bool urgent,
                         MSG_CALLBACK callback, void* user, uint64_t* msg_id);
// Sets the length of the file `name`. Callback 0, or 1 with m_errno set.
int32_t qj_truncate_file(TAG_FILE_SYSTEM* fs, const char* name, uint32_t name_length,
                         uint64_t length, MSG_CALLBACK callback, void* user, uint64_t* msg_id);
// Reads the ranges (ascending) into `buffer`, one after the other. An empty
// set succeeds without reading; ranges longer in total than buffer_len read
// nothing and fail (1).
int32_t qj_read_cid_ranges(TAG_FILE_SYSTEM* fs, int32_t fd, char* buffer, uint32_t buffer_len,
                           const RangeQueue& ranges, MSG_CALLBACK callback, void* user,
                           uint64_t* msg_id);

// Opens (creating when missing, mode 0600) the store database `name`, creates
// its table when absent and purges rows older than 180 days. Callback 0 with
// the record's m_db (the caller owns it until qj_close_db), else -1.
int32_t qj_open_db(TAG_FILE_SYSTEM* fs, const char* name, uint32_t name_length,
                   MSG_CALLBACK callback, void* user, uint64_t* msg_id);
// Reads the rows inserted in the last 90 days into m_rows (null when none),
// newest row first.
int32_t qj_get_info_db(TAG_FILE_SYSTEM* fs, sqlite3* db, MSG_CALLBACK callback, void* user,
                       uint64_t* msg_id);
// Inserts one row per record, all with the same insertion time (now); m_rows
// holds the rows in the reverse of the records' order, which is also the
// order they are inserted in. All rows or none are written.
int32_t qj_insert_to_db(TAG_FILE_SYSTEM* fs, sqlite3* db, const std::vector<CRcInfo>& infos,
                        MSG_CALLBACK callback, void* user, uint64_t* msg_id);
// Deletes every row whose path equals one of `paths` (compared byte for
// byte). All or none are deleted.
int32_t qj_delete_from_db(TAG_FILE_SYSTEM* fs, sqlite3* db, const std::vector<std::string>& paths,
                          MSG_CALLBACK callback, void* user, uint64_t* msg_id);
// Closes the connection (always, also when cancelled or stopping).
int32_t qj_close_db(TAG_FILE_SYSTEM* fs, sqlite3* db, MSG_CALLBACK callback, void* user,
                    uint64_t* msg_id);

// Takes the request out of the calling thread's pending table and marks it
// cancelled: its callback still comes, with 9981, once eng_fs has answered;
// if eng_fs had not started it, it did no I/O. An id no longer pending is
// logged and changes nothing. Always 0.
int32_t qj_file_cancel(TAG_FILE_SYSTEM* fs, uint64_t msg_id);
int32_t qj_db_cancel(TAG_FILE_SYSTEM* fs, uint64_t msg_id);
