// DBOperator: the local-resource store's handle on its SQLite file
// "CidStore.DB".
//
// It never touches SQLite itself: every operation is a request of the
// file-system worker (eng_fs), posted with the calling thread's table, whose
// answer comes back on the calling thread. DBOperator keeps the ids of the
// requests in flight (answers come in posting order) and turns each answer
// into a call of its DBOperatorEvent, the store.
//
// Open() reads at once when the open succeeds, so the store hears its rows
// through OnGetAllInfo (null when there are none). Close() cancels an open or
// a read in flight (its answer then arrives as 9981 and is dropped) and
// closes the connection. Inserts and deletes already posted are not
// cancelled: they are records of files on disk, and dropping them would lose
// a completed download's row (or bring back a deleted one) at the next start.
// They run before the close, and their answers reach nobody. No answer
// touches a DBOperator that has closed, which may be gone. A failed open
// leaves the object unopened for good: nothing retries.
//
// One thread only; no locks.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "utility/rc_info.h"

struct sqlite3;
struct TAG_FILE_SYSTEM;
struct CidNodeList;
struct DBOperatorLink;

// The store's side. Lists and paths are valid during the call only.
class DBOperatorEvent {
 public:
  // The rows of the read that follows the open; null when there are none.
  virtual void OnGetAllInfo(const CidNodeList* list) = 0;
  // The rows of an insert, after it ran.
  virtual void OnInsertInfo(const CidNodeList* list) = 0;
  // The paths of a delete, after it ran.
  virtual void OnDeleteInfo(const std::vector<std::string>& paths) = 0;

 protected:
  virtual ~DBOperatorEvent() = default;
};

class DBOperator {
 public:
  // Stores the three; posts nothing. `fs` and `event` must outlive this.
  DBOperator(TAG_FILE_SYSTEM* fs, const char* path, DBOperatorEvent* event);
  // Close().
  ~DBOperator();
  DBOperator(const DBOperator&) = delete;
  DBOperator& operator=(const DBOperator&) = delete;

  // Each posting member returns the file-system request's result: 0 posted
  // (an answer will come), anything else nothing posted and nothing changed.
  int32_t Open();
  int32_t Read();
  // The records' rows; the input is copied when posted.
  int32_t Insert(const std::vector<CRcInfo>& infos);
  // Deletes every row of each path; the input is copied when posted.
  int32_t Delete(const std::vector<std::string>& paths);
  // Cancels every pending request (oldest first), then posts the close of a
  // held connection (0 without one).
  int32_t Close();

  // Whether a connection is held.
  bool IsOpened() const { return m_db != nullptr; }

  // Drops the oldest pending id (answers come in posting order).
  void PopOpMsgQueue(uint64_t id);

  // The file-system answers: (result code, this object, request record).
  static void sOnOpenCallback(int32_t result, void* user, const void* record);
  static void sOnReadCallback(int32_t result, void* user, const void* record);
  static void sOnInsertCallback(int32_t result, void* user, const void* record);
  static void sOnDeleteCallback(int32_t result, void* user, const void* record);
  static void sOnCloseCallback(int32_t result, void* user, const void* record);

  void OnOpenCallback(int32_t result, const void* record);
  void OnReadCallback(int32_t result, const void* record);
  void OnInsertCallback(int32_t result, const void* record);
  void OnDeleteCallback(int32_t result, const void* record);

  size_t PendingCount() const { return m_pending.size(); }

 private:
  enum class OpKind { kOpen, kRead, kWrite };
  struct PendingOp {
    uint64_t id;
    OpKind kind;
  };
  // The link that the next request carries as its user data.
  DBOperatorLink* Link();
  // Bookkeeping of a request that was posted (ret 0).
  void Posted(uint64_t id, OpKind kind);

  TAG_FILE_SYSTEM* m_fs;
  std::string m_path;
  DBOperatorEvent* m_event;
  sqlite3* m_db = nullptr;
  std::deque<PendingOp> m_pending;
  // Shared with the requests in flight; cut loose by Close().
  DBOperatorLink* m_link = nullptr;
};
