#include "cid_store/db_operator.h"

#include "file_system/file_system.h"
#include "utility/qj_errno.h"
#include "utility/slog.h"

namespace {

SLogId s_logId("CidStore");

// Codes of answers that must not touch the DBOperator: the request was
// cancelled (the object may be gone) or its thread is stopping.
constexpr int32_t kAnswerCancelled = 9981;
constexpr int32_t kAnswerStopping = 9983;

bool IsDropped(int32_t result) { return result == kAnswerCancelled || result == kAnswerStopping; }

const TAG_FS_DB_DATA* Record(const void* record) {
  return static_cast<const TAG_FS_DB_DATA*>(record);
}

}  // namespace

// What a request carries as its user data: the DBOperator while it is open,
// null once it has closed. Freed by the last answer after the close.
struct DBOperatorLink {
  DBOperator* op = nullptr;
  uint32_t in_flight = 0;
};

namespace {

// Takes one answer off the link; the DBOperator to deliver it to, or null.
DBOperator* Arrive(void* user, int32_t result) {
  auto* link = static_cast<DBOperatorLink*>(user);
  --link->in_flight;
  DBOperator* op = link->op;
  if (op == nullptr && link->in_flight == 0) delete link;
  return IsDropped(result) ? nullptr : op;
}

}  // namespace

DBOperatorLink* DBOperator::Link() {
  if (m_link == nullptr) {
    m_link = new DBOperatorLink;
    m_link->op = this;
  }
  return m_link;
}

void DBOperator::Posted(uint64_t id, OpKind kind) {
  m_pending.push_back({id, kind});
  ++m_link->in_flight;
}

DBOperator::DBOperator(TAG_FILE_SYSTEM* fs, const char* path, DBOperatorEvent* event)
    : m_fs(fs), m_path(path != nullptr ? path : ""), m_event(event) {}

DBOperator::~DBOperator() { Close(); }

int32_t DBOperator::Open() {
  uint64_t id = 0;
  int32_t ret = m_fs != nullptr
                    ? qj_open_db(m_fs, m_path.c_str(), static_cast<uint32_t>(m_path.size()),
                                 sOnOpenCallback, Link(), &id)
                    : QJ_ERR_INVALID_ARG;
  if (ret != 0) {
    SLOG_ERROR(s_logId, "qj_open_db failed, result:%d", ret);
    return ret;
  }
  Posted(id, OpKind::kOpen);
  SLOG_INFO(s_logId, "qj_open_db msgID:%llu, m_Path:%s", static_cast<unsigned long long>(id),
            m_path.c_str());
  return 0;
}

int32_t DBOperator::Read() {
  uint64_t id = 0;
  int32_t ret = m_fs != nullptr ? qj_get_info_db(m_fs, m_db, sOnReadCallback, Link(), &id)
                                : QJ_ERR_INVALID_ARG;
  if (ret != 0) {
    SLOG_ERROR(s_logId, "qj_get_info_db failed, result:%d", ret);
    return ret;
  }
  Posted(id, OpKind::kRead);
  SLOG_INFO(s_logId, "qj_get_info_db msgID:%llu", static_cast<unsigned long long>(id));
  return 0;
}

int32_t DBOperator::Insert(const std::vector<CRcInfo>& infos) {
  uint64_t id = 0;
  int32_t ret = m_fs != nullptr ? qj_insert_to_db(m_fs, m_db, infos, sOnInsertCallback, Link(), &id)
                                : QJ_ERR_INVALID_ARG;
  if (ret != 0) {
    SLOG_ERROR(s_logId, "qj_insert_to_db failed, result:%d", ret);
    return ret;
  }
  Posted(id, OpKind::kWrite);
  return 0;
}

int32_t DBOperator::Delete(const std::vector<std::string>& paths) {
  uint64_t id = 0;
  int32_t ret = m_fs != nullptr
                    ? qj_delete_from_db(m_fs, m_db, paths, sOnDeleteCallback, Link(), &id)
                    : QJ_ERR_INVALID_ARG;
  if (ret != 0) {
    SLOG_ERROR(s_logId, "qj_delete_from_db failed, result:%d", ret);
    return ret;
  }
  Posted(id, OpKind::kWrite);
  return 0;
}

int32_t DBOperator::Close() {
  for (const PendingOp& op : m_pending) {
    if (op.kind != OpKind::kWrite) qj_db_cancel(m_fs, op.id);
  }
  m_pending.clear();
  if (m_link != nullptr) {
    m_link->op = nullptr;
    if (m_link->in_flight == 0) delete m_link;
    m_link = nullptr;
  }
  if (m_db == nullptr) return 0;
  uint64_t id = 0;
  int32_t ret = qj_close_db(m_fs, m_db, sOnCloseCallback, nullptr, &id);
  if (ret != 0) {
    SLOG_ERROR(s_logId, "qj_close_db failed, result:%d", ret);
    return ret;
  }
  m_db = nullptr;
  SLOG_INFO(s_logId, "qj_close_db msgID:%llu", static_cast<unsigned long long>(id));
  return 0;
}

void DBOperator::PopOpMsgQueue(uint64_t /*id*/) {
  if (!m_pending.empty()) m_pending.pop_front();
}

void DBOperator::sOnOpenCallback(int32_t result, void* user, const void* record) {
  if (DBOperator* op = Arrive(user, result)) op->OnOpenCallback(result, record);
}

void DBOperator::sOnReadCallback(int32_t result, void* user, const void* record) {
  if (DBOperator* op = Arrive(user, result)) op->OnReadCallback(result, record);
}

void DBOperator::sOnInsertCallback(int32_t result, void* user, const void* record) {
  if (DBOperator* op = Arrive(user, result)) op->OnInsertCallback(result, record);
}

void DBOperator::sOnDeleteCallback(int32_t result, void* user, const void* record) {
  if (DBOperator* op = Arrive(user, result)) op->OnDeleteCallback(result, record);
}

void DBOperator::sOnCloseCallback(int32_t /*result*/, void* /*user*/, const void* /*record*/) {}

void DBOperator::OnOpenCallback(int32_t result, const void* record) {
  PopOpMsgQueue(Record(record)->m_msg_id);
  if (result != 0) {
    SLOG_ERROR(s_logId, "open db failed, errorCode:%d", result);
    return;
  }
  m_db = Record(record)->m_db;
  Read();
}

void DBOperator::OnReadCallback(int32_t /*result*/, const void* record) {
  PopOpMsgQueue(Record(record)->m_msg_id);
  if (m_event != nullptr) m_event->OnGetAllInfo(Record(record)->m_rows);
}

void DBOperator::OnInsertCallback(int32_t /*result*/, const void* record) {
  PopOpMsgQueue(Record(record)->m_msg_id);
  if (m_event != nullptr) m_event->OnInsertInfo(Record(record)->m_rows);
}

void DBOperator::OnDeleteCallback(int32_t /*result*/, const void* record) {
  PopOpMsgQueue(Record(record)->m_msg_id);
  if (m_event != nullptr) m_event->OnDeleteInfo(Record(record)->m_paths);
}
