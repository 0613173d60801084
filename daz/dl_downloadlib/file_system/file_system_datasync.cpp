#include "file_system/file_system_datasync.h"

#include <cerrno>
#include <new>

#include "file_system/file_system_internal.h"
#include "utility/qj_errno.h"
#include "utility/string_helper.h"

using namespace fs_worker;

namespace {

void ReleaseSync(TAG_MSG* msg) {
  delete static_cast<TAG_FS_OPERATE_DATA*>(msg->param);
  pal_msg_free(msg);
}

void handle_datasync_result(TAG_MSG* msg) {
  auto* rec = static_cast<TAG_FS_OPERATE_DATA*>(msg->param);
  int32_t code = TakeAnswerState(msg, true);
  if (code == 0) code = rec->m_result == 0 ? 0 : 1;
  FinishRequest(msg, code, rec);
}

void handle_datasync(TAG_MSG* msg) {
  auto* rec = static_cast<TAG_FS_OPERATE_DATA*>(msg->param);
  if (ShouldSkip(msg)) {
    rec->m_result = ECANCELED;  // nothing was synced
  } else {
    rec->m_result = ThreadIo()->DataSync(static_cast<uint32_t>(rec->m_fd));
    if (rec->m_result != 0) {
      rec->m_err_info = StringHelper::ErrInfo(__FILE__, __LINE__, rec->m_result, "%s",
                                              SysErrText(rec->m_result).c_str());
      SLOG_ERROR(g_logId, "handle_datasync fdatasync failed, MsgId=[%llu] fd=[%d] errInfo=[%s]",
                 static_cast<unsigned long long>(rec->m_msg_id), rec->m_fd,
                 rec->m_err_info.c_str());
    }
  }
  AnswerToSender(msg, handle_datasync_result, ReleaseSync);
}

}  // namespace

int32_t qj_datasync_file(TAG_FILE_SYSTEM* fs, int32_t fd, MSG_CALLBACK callback, void* user,
                         uint64_t* msg_id) {
  if (fs == nullptr) return QJ_ERR_INVALID_ARG;
  auto* rec = new (std::nothrow) TAG_FS_OPERATE_DATA;
  if (rec == nullptr) return QJ_ERR_NO_MEMORY;
  rec->m_fd = fd;
  PostResult r = PostToWorker(fs, rec, &rec->m_msg_id, handle_datasync, callback, user);
  if (r.step == PostStep::kPosted) {
    if (msg_id != nullptr) *msg_id = r.msg_id;
    return 0;
  }
  SLOG_ERROR(g_logId, "qj_datasync_file post failed, fd=[%d] ret=[%d]", fd, r.ret);
  delete rec;
  return r.ret;
}
