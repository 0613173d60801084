/*
 * Carries out file requests on one worker thread, eng_fs, so that requesters do not wait for the
 * disk. A request function fills a record and posts it in a message; the handler on eng_fs does
 * the I/O, writes the outcome into the record and sends the same message back; a result handler on
 * the requester's thread turns that into a code for the callback. Syncs and caller-supplied steps
 * run on a small pool of syncer threads, and large writes may go through a mapped writer. Record
 * and message travel together and belong to whichever thread is handling them, so a sender must
 * not touch them after a successful post.
 */
#include "file_system/file_system.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <thread>

#include "file_system/file_system_internal.h"
#include "file_system/mapped_writer.h"
#include "file_system/write_back_starter.h"
#include "utility/pal_time.h"
#include "utility/qj_errno.h"
#include "utility/offload_pool.h"
#include "utility/string_helper.h"
#include "utility/thread_manager.h"
#include "utility/usable_cores.h"

namespace fs_worker {

SLogId g_logId("file_system");

// Wraps a filled record in a message and sends it to eng_fs. On every failure the message is
// already freed or was not obtained, while the record stays with the caller, which logs from it
// and then deletes it. After success the record belongs to the message.
PostResult PostToWorker(TAG_FILE_SYSTEM* fs, void* record, uint64_t* record_id, MSG_HANDLER handler,
                        MSG_CALLBACK callback, void* user) {
  PostResult r;
  // A table whose thread was stopped (or never started) has no destination:
  // that is eng_fs having quit.
  if (fs->thread_id == 0) {
    // No message was made on this path, so the result carries no message id although the step
    // reads kPostFailed.
    r.ret = QJ_ERR_THREAD_QUIT;
    r.step = PostStep::kPostFailed;
    return r;
  }
  TAG_MSG* msg = pal_msg_alloc();
  if (msg == nullptr) {
    r.ret = QJ_ERR_NO_MEMORY;
    r.step = PostStep::kNoMessage;
    return r;
  }
  msg->callback = callback;
  msg->user_data = user;
  msg->param = record;
  msg->handler = handler;
  msg->sender = pal_get_self_taskid();
  msg->id = alloc_msg_id();
  *record_id = msg->id;
  // The id is copied out before the post, because afterwards the message and its record may no
  // longer be touched here. Callers take the id from this result for the same reason.
  r.msg_id = msg->id;

  // The pending entry has to exist before the answer is handled, since TakeAnswerState reads a
  // missing entry as a cancelled request.
  if (push_msg_info_to_thread(msg->id, msg) != 0) {
    pal_msg_free(msg);
    r.ret = QJ_ERR_NO_MEMORY;
    r.step = PostStep::kNoPending;
    return r;
  }
  int32_t ret = post_message(fs->thread_id, msg);
  if (ret != 0) {
    void* info = nullptr;
    // Takes the entry back before the message is freed; otherwise a later cancel of this id would
    // find a dangling pointer and write to it.
    pop_msg_info_from_thread(msg->id, &info);
    pal_msg_free(msg);
    r.ret = ret;
    r.step = PostStep::kPostFailed;
  }
  return r;
}

// Asked by handlers before they start any I/O. A handler that skips still sends its answer, so the
// requester's result handler runs and the record is disposed of in the usual way.
bool ShouldSkip(const TAG_MSG* msg) {
  // The requester may set the flag while eng_fs reads it; a late flag only
  // means the I/O is done and the answer reported as cancelled.
  return msg->stopping != 0 || __atomic_load_n(&msg->cancelled, __ATOMIC_ACQUIRE) != 0;
}

// Sends the request's own message back with the result handler in place of the work handler, so
// answering needs no allocation that could fail. The release function must match the type of the
// record.
void AnswerToSender(TAG_MSG* msg, MSG_HANDLER result_handler, void (*release)(TAG_MSG* msg)) {
  msg->handler = result_handler;
  // Kept for the log line, so that the message need not be read after it has been posted.
  uint64_t id = msg->id;
  int32_t ret = post_message(msg->sender, msg);
  if (ret != 0) {
    SLOG_ERROR(g_logId, "answer not delivered, requester gone, MsgId=[%llu] ret=[%d]",
               static_cast<unsigned long long>(id), ret);
    // The result handler will not run, so this thread disposes of message and record, and the
    // requester's callback is not called.
    release(msg);
  }
}

// Gives the state of an answered request: cancelled if its pending entry is gone, stopping if the
// message is marked so and the caller cares, otherwise 0. The entry is taken out first, so it does
// not linger when the answer arrives during a stop.
int32_t TakeAnswerState(const TAG_MSG* msg, bool look_at_stopping) {
  void* info = nullptr;
  if (pop_msg_info_from_thread(msg->id, &info) != 0) return QJ_ERR_CANCELLED;
  if (look_at_stopping && msg->stopping != 0) return QJ_ERR_THREAD_STOPPING;
  return 0;
}

void CallBack(const TAG_MSG* msg, int32_t code, const void* record) {
  if (msg->callback != nullptr) msg->callback(code, msg->user_data, record);
}

// Cancelling has two halves. Removing the entry makes TakeAnswerState report the request as
// cancelled whatever the I/O did, and setting the flag lets eng_fs skip work it has not begun. The
// message is not freed here, since it is still on its way. An id that was answered or cancelled
// before gives null.
TAG_MSG* CancelPending(uint64_t msg_id) {
  void* info = nullptr;
  if (pop_msg_info_from_thread(msg_id, &info) != 0 || info == nullptr) return nullptr;
  TAG_MSG* msg = static_cast<TAG_MSG*>(info);
  // Release order pairs with the acquire load in ShouldSkip and in the syncer's step.
  __atomic_store_n(&msg->cancelled, 1u, __ATOMIC_RELEASE);
  return msg;
}

// Picks the file calls by the calling thread, so the same helper serves handlers on eng_fs and
// result handlers on the requester's thread. A thread without a table, or a table without its own
// calls, gets the default ones.
FsFileIo* ThreadIo() {
  TAG_FILE_SYSTEM* fs = qj_get_thread_file_system();
  return fs != nullptr && fs->io != nullptr ? fs->io : FsFileIo::Default();
}

// Stops at the first NUL or after the given length, whichever comes first, and adds the
// terminator. The target therefore needs room for length + 1 bytes, and callers check the length
// against kFsMaxNameLength beforehand. With a length of 5 and the bytes "ab", NUL, "cd", two bytes
// are copied.
void CopyName(char* out, const char* name, uint32_t length) {
  size_t n = strnlen(name, length);
  memcpy(out, name, n);
  out[n] = '\0';
}

std::string SysErrText(int err) {
  char buf[128];
  // This is the GNU form of strerror_r, which may return a pointer to a constant text and leave
  // the buffer unused, so the returned pointer must be read and not the buffer.
  const char* text = strerror_r(err, buf, sizeof(buf));
  return text != nullptr ? std::string(text) : std::string();
}

}  // namespace fs_worker

using namespace fs_worker;

namespace {

constexpr unsigned kFsSyncers = 2;

// Copiers of the mapped writer beside eng_fs: half of `cores` less eng_fs
// itself, at most three (more copies into one file add little: the page
// cache's own locks hold them up); none below four cores, where the mapping
// is not used.
unsigned MapCopiers(unsigned cores) { return cores / 2 > 1 ? std::min(cores / 2 - 1, 3u) : 0u; }

// Moves to `pos`: 0, or the error number of the failed seek (the seek call
// itself reports only that it failed).
int32_t SeekTo(FsFileIo* io, uint32_t fd, uint64_t pos) {
  // Cleared first so that an old value cannot pass for this seek's error. A seek that fails
  // without setting errno yields EIO, so a failure cannot come out as 0.
  errno = 0;
  if (io->SetFilePos(fd, pos) == 0) return 0;
  return errno != 0 ? errno : EIO;
}

// Printable form of a name argument that may not be terminated within its
// length.
std::string NameForLog(const char* name, uint32_t length) {
  // Needed because the length checks of open and truncate log the name before null names are
  // refused.
  if (name == nullptr) return "(null)";
  return std::string(name, strnlen(name, length));
}

// --- Open file ---

void handle_open_file_result(TAG_MSG* msg);

// Runs when the answer cannot be delivered. An open that succeeded has left a descriptor that no
// requester will learn of, so it is closed here.
void ReleaseOpen(TAG_MSG* msg) {
  auto* rec = static_cast<TAG_FS_PATH_DATA*>(msg->param);
  if (rec->m_fd >= 0) ThreadIo()->Close(static_cast<uint32_t>(rec->m_fd));
  delete rec;
  pal_msg_free(msg);
}

void handle_open_file(TAG_MSG* msg) {
  auto* rec = static_cast<TAG_FS_PATH_DATA*>(msg->param);
  // The check comes before the removal, so an open cancelled in time neither deletes the old file
  // nor creates a new one.
  if (ShouldSkip(msg)) {
    SLOG_ERROR(g_logId, "handle_open_file msg is canceled.MsgId=[%llu] filename=[%s]",
               static_cast<unsigned long long>(rec->m_msg_id), rec->m_file_name);
    rec->m_fd = -1;
    AnswerToSender(msg, handle_open_file_result, ReleaseOpen);
    return;
  }
  FsFileIo* io = ThreadIo();
  // The result is not examined: the open that follows decides the outcome, and a file that was not
  // there to remove is no failure.
  if (rec->m_remove_first != 0) io->RemoveFile(rec->m_file_name, __LINE__, __FUNCTION__);
  uint32_t fd = 0;
  // A read-only open does not ask for creation, so a missing file is an error there, while the
  // other form makes one.
  int32_t flags = rec->m_read_only != 0 ? O_FS_RDONLY : O_FS_CREATE | O_FS_RDWR;
  int32_t ret = io->Open(rec->m_file_name, flags, fd);
  if (ret != 0) {
    // A descriptor of -1 is how the result handler recognises a failed open. The error number
    // itself survives in the record's error text.
    rec->m_fd = -1;
    rec->m_err_info = StringHelper::ErrInfo(__FILE__, __LINE__, ret);
    SLOG_ERROR(g_logId,
               "handle_open_file pal_open_ex failed, MsgId=[%llu] filename=[%s] errno=[%d] "
               "errInfo=[%s]",
               static_cast<unsigned long long>(rec->m_msg_id), rec->m_file_name, ret,
               SysErrText(ret).c_str());
  } else {
    rec->m_fd = static_cast<int32_t>(fd);
  }
  AnswerToSender(msg, handle_open_file_result, ReleaseOpen);
}

void handle_open_file_result(TAG_MSG* msg) {
  auto* rec = static_cast<TAG_FS_PATH_DATA*>(msg->param);
  int32_t code = TakeAnswerState(msg, true);
  if (code != 0) {
    // Nobody will use the descriptor: do not leave it open.
    if (rec->m_fd >= 0) ThreadIo()->Close(static_cast<uint32_t>(rec->m_fd));
    // The number is closed by now and may soon name another file, so the record must not carry it
    // further.
    rec->m_fd = -1;
  } else {
    // Every kind of open failure becomes code 1, while cancelled and stopping keep their own
    // codes.
    code = rec->m_fd >= 0 ? 0 : 1;
  }
  FinishRequest(msg, code, rec);
}

// --- Close file ---

void handle_close_file_result(TAG_MSG* msg);

// Fits requests whose record is a plain TAG_FS_OPERATE_DATA: close, read and write. Syncs carry
// the larger FsSyncRecord and go through ReleaseSync.
void ReleaseOperate(TAG_MSG* msg) {
  delete static_cast<TAG_FS_OPERATE_DATA*>(msg->param);
  pal_msg_free(msg);
}

void handle_close_file(TAG_MSG* msg) {
  auto* rec = static_cast<TAG_FS_OPERATE_DATA*>(msg->param);
  // A close is carried out even when cancelled or stopping: the descriptor
  // would leak otherwise. Its result is not reported.
  ThreadIo()->Close(static_cast<uint32_t>(rec->m_fd));
  // The system hands out closed descriptor numbers again, so what the mapped writer holds under
  // this one must not carry over to the next file that gets it.
  if (TAG_FILE_SYSTEM* fs = qj_get_thread_file_system(); fs != nullptr && fs->mapper != nullptr)
    fs->mapper->Forget(static_cast<uint32_t>(rec->m_fd));
  AnswerToSender(msg, handle_close_file_result, ReleaseOperate);
}

void handle_close_file_result(TAG_MSG* msg) {
  auto* rec = static_cast<TAG_FS_OPERATE_DATA*>(msg->param);
  // The stop flag is left out because the close was carried out regardless; a stopping thread
  // still gets 0 here, and just a cancelled request gets another code.
  int32_t code = TakeAnswerState(msg, false);
  if (code == QJ_ERR_CANCELLED) {
    SLOG_ERROR(g_logId,
               "handle_close_file_result pop_msg_info_from_thread failed, MsgId=[%llu] fd=[%d]",
               static_cast<unsigned long long>(rec->m_msg_id), rec->m_fd);
  }
  FinishRequest(msg, code, rec);
}

// --- Read ---

void handle_read_file_result(TAG_MSG* msg);

void handle_read_file(TAG_MSG* msg) {
  auto* rec = static_cast<TAG_FS_OPERATE_DATA*>(msg->param);
  if (ShouldSkip(msg)) {
    SLOG_ERROR(g_logId, "handle_read_file msg is canceled, MsgId=[%llu] fd=[%d]",
               static_cast<unsigned long long>(rec->m_msg_id), rec->m_fd);
    rec->m_result = -1;
    AnswerToSender(msg, handle_read_file_result, ReleaseOperate);
    return;
  }
  FsFileIo* io = ThreadIo();
  uint32_t fd = static_cast<uint32_t>(rec->m_fd);
  rec->m_real_op_size = 0;
  rec->m_result = 0;
  // Seek and read are two calls on the descriptor's shared position, so no other thread may move
  // that position while eng_fs serves a read.
  int32_t err = SeekTo(io, fd, rec->m_pos);
  if (err != 0) {
    rec->m_result = -1;
    rec->m_err_info = StringHelper::ErrInfo(__FILE__, __LINE__, err);
    SLOG_ERROR(g_logId,
               "handle_read_file pal_setfilepos failed, MsgId=[%llu] fd=[%d] range=[%llu-%u] "
               "errno=[%d] errInfo=[%s]",
               static_cast<unsigned long long>(rec->m_msg_id), rec->m_fd,
               static_cast<unsigned long long>(rec->m_pos), rec->m_expect_op_size, err,
               SysErrText(err).c_str());
    AnswerToSender(msg, handle_read_file_result, ReleaseOperate);
    return;
  }
  uint32_t got = 0;
  int32_t ret = io->Read(fd, rec->m_buffer, static_cast<int32_t>(rec->m_expect_op_size), &got);
  // The count is recorded just when the call succeeded. Asking for 4096 bytes with 100 left in the
  // file gives a real size of 100, a result of -1 and EIO in the error text.
  if (ret == 0) rec->m_real_op_size = got;
  if (ret != 0 || got < rec->m_expect_op_size) {
    // A short read (the end of the file) fails like an error: the caller
    // asked for exactly these bytes.
    err = ret != 0 ? ret : EIO;
    rec->m_result = -1;
    rec->m_err_info = StringHelper::ErrInfo(__FILE__, __LINE__, err);
    SLOG_ERROR(g_logId,
               "handle_read_file pal_read failed, MsgId=[%llu] fd=[%d] range=[%llu-%u] real=[%u] "
               "ret=[%d] errInfo=[%s]",
               static_cast<unsigned long long>(rec->m_msg_id), rec->m_fd,
               static_cast<unsigned long long>(rec->m_pos), rec->m_expect_op_size,
               rec->m_real_op_size, ret, SysErrText(err).c_str());
  }
  AnswerToSender(msg, handle_read_file_result, ReleaseOperate);
}

void handle_read_file_result(TAG_MSG* msg) {
  auto* rec = static_cast<TAG_FS_OPERATE_DATA*>(msg->param);
  int32_t code = TakeAnswerState(msg, true);
  // The callback's code tells success from failure; the reason has to be read from the record's
  // error text and real size.
  if (code == 0) code = rec->m_result == 0 ? 0 : 1;
  FinishRequest(msg, code, rec);
}

// --- Write, write vector ---

void StartWriteBack(FsFileIo* io, int32_t fd, uint64_t pos, uint64_t length);

void handle_write_file_result(TAG_MSG* msg);

// One attempt at writing the whole request at its position (pwrite: no seek
// first, and a direct write where the request is aligned, see pal_pwrite_v).
// Returns 0 when every expected byte was written, else the error number; a
// write that stops short without an error counts as EIO, so it is retried
// like one and never reported as success.
int32_t WriteOnce(FsFileIo* io, TAG_FS_OPERATE_DATA* rec) {
  uint32_t fd = static_cast<uint32_t>(rec->m_fd);
  rec->m_real_op_size = 0;
  // A buffer count of zero marks a request from qj_write_file, with its single buffer; vector
  // requests have at least one element, as PostWriteV refuses an empty list.
  if (rec->m_buffer_count == 0) {
    uint32_t written = 0;
    int32_t ret = io->Write(fd, rec->m_buffer, rec->m_expect_op_size, rec->m_pos, &written);
    if (ret != 0) return ret;
    rec->m_real_op_size = written;
  } else {
    uint64_t written = 0;
    int32_t ret = io->WriteV(fd, rec->m_vector, rec->m_buffer_count, rec->m_pos, &written);
    if (ret != 0) return ret;
    // Capped because a plain cast would wrap: a count of 4294967301 would become 5 and make a
    // complete write look short.
    rec->m_real_op_size = written > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(written);
  }
  // After a short write the next attempt starts again at the original position with all buffers.
  // That is harmless, because it puts the same bytes in the same places.
  return rec->m_real_op_size >= rec->m_expect_op_size ? 0 : EIO;
}

// A large write the caller allows to be mapped, through eng_fs's mapped
// writer: true when every byte was stored. Otherwise (also when the mapping
// is not tried) the plain write follows and writes every byte again. A
// writer without copiers (too few usable cores to spare any) is not tried:
// eng_fs would copy alone at the mapping's higher cost per page.
bool WriteMapped(FsFileIo* io, TAG_FS_OPERATE_DATA* rec) {
  // Mapping needs the caller's permission, the vector form and a size of at least
  // kFsMappedWriteMin.
  if (rec->m_mapped == 0 || rec->m_buffer_count == 0 || rec->m_expect_op_size < kFsMappedWriteMin) {
    return false;
  }
  TAG_FILE_SYSTEM* fs = qj_get_thread_file_system();
  // The descriptor is asked about last, once a writer with copiers is known to exist.
  if (fs == nullptr || fs->mapper == nullptr || fs->mapper->copiers() == 0 ||
      fs->mapper->Refuses(static_cast<uint32_t>(rec->m_fd)))
    return false;
  const int32_t err = fs->mapper->Write(io, static_cast<uint32_t>(rec->m_fd), rec->m_vector,
                                        rec->m_buffer_count, rec->m_pos, rec->m_expect_op_size);
  if (err != 0) {
    SLOG_WARN(g_logId,
              "handle_write_file mapped write failed, written plainly, MsgId=[%llu] fd=[%d] "
              "pos=[%llu] size=[%u] errno=[%d] errInfo=[%s]",
              static_cast<unsigned long long>(rec->m_msg_id), rec->m_fd,
              static_cast<unsigned long long>(rec->m_pos), rec->m_expect_op_size, err,
              SysErrText(err).c_str());
    // The record's result and error text are left alone, so a mapped attempt that fails is visible
    // in the log while the plain write decides the outcome.
    return false;
  }
  // The mapped writer reports just success or an error, and success covers the whole request, so
  // the expected size is the real one.
  rec->m_real_op_size = rec->m_expect_op_size;
  return true;
}

// Tries the mapped write, then one plain write, then the retries. Each path that stores all bytes
// starts the write-back before it answers, because after the answer the record is no longer this
// thread's.
void handle_write_file(TAG_MSG* msg) {
  auto* rec = static_cast<TAG_FS_OPERATE_DATA*>(msg->param);
  if (ShouldSkip(msg)) {
    SLOG_ERROR(g_logId, "handle_write_file msg is canceled, MsgId=[%llu] fd=[%d]",
               static_cast<unsigned long long>(rec->m_msg_id), rec->m_fd);
    rec->m_result = -1;
    AnswerToSender(msg, handle_write_file_result, ReleaseOperate);
    return;
  }
  FsFileIo* io = ThreadIo();
  unsigned long long id = rec->m_msg_id;
  // Set before any attempt, so that a success needs no further change to the result.
  rec->m_real_op_size = 0;
  rec->m_result = 0;
  if (WriteMapped(io, rec)) {
    StartWriteBack(io, rec->m_fd, rec->m_pos, rec->m_real_op_size);
    AnswerToSender(msg, handle_write_file_result, ReleaseOperate);
    return;
  }
  int32_t err = WriteOnce(io, rec);
  if (err == 0) {
    StartWriteBack(io, rec->m_fd, rec->m_pos, rec->m_real_op_size);
    AnswerToSender(msg, handle_write_file_result, ReleaseOperate);
    return;
  }
  rec->m_err_info = StringHelper::ErrInfo(__FILE__, __LINE__, err);
  SLOG_ERROR(g_logId,
             "handle_write_file pal_write failed, MsgId=[%llu] fd=[%d] errno=[%d] errInfo=[%s] "
             "m_buffer_count=[%u] m_expect_op_size=[%u] m_real_op_size=[%u]",
             id, rec->m_fd, err, SysErrText(err).c_str(), rec->m_buffer_count,
             rec->m_expect_op_size, rec->m_real_op_size);
  // A failed write keeps the positive error number here, unlike a failed read, which keeps -1. The
  // result handler needs the number to recognise a full disk.
  rec->m_result = err;
  // A descriptor that is not open stays so: no attempt or pause would mend it.
  if (err == EBADF) {
    AnswerToSender(msg, handle_write_file_result, ReleaseOperate);
    return;
  }

  // Two series of two more attempts, each series followed by a pause, so a
  // passing fault (a disk that frees space, a device that comes back) does
  // not lose the data.
  for (int series = 0; series < 2; ++series) {
    for (int retry_count = 1; retry_count >= 0; --retry_count) {
      err = WriteOnce(io, rec);
      if (err == 0) {
        rec->m_result = 0;
        // Wipes what the failed attempts left, so a write that succeeded late looks the same to
        // the callback as one that succeeded at once.
        rec->m_err_info.clear();
        StartWriteBack(io, rec->m_fd, rec->m_pos, rec->m_real_op_size);
        AnswerToSender(msg, handle_write_file_result, ReleaseOperate);
        return;
      }
      rec->m_err_info = StringHelper::ErrInfo(__FILE__, __LINE__, err);
      rec->m_result = err;
      SLOG_ERROR(g_logId,
                 "handle_write_file try pal_write failed, MsgId=[%llu] fd=[%d] retry_count=[%d] "
                 "errno=[%d] errInfo=[%s] m_buffer_count=[%u] m_expect_op_size=[%u] "
                 "m_real_op_size=[%u]",
                 id, rec->m_fd, retry_count, err, SysErrText(err).c_str(), rec->m_buffer_count,
                 rec->m_expect_op_size, rec->m_real_op_size);
    }
    // The pause also follows the last series, so a lasting failure is answered after it.
    pal_sleep(kFsWriteRetryPauseMs);
  }
  AnswerToSender(msg, handle_write_file_result, ReleaseOperate);
}

void handle_write_file_result(TAG_MSG* msg) {
  auto* rec = static_cast<TAG_FS_OPERATE_DATA*>(msg->param);
  int32_t code = TakeAnswerState(msg, true);
  // Code 2 singles out a full disk (ENOSPC) and code 1 covers the other failures. The number stays
  // in the record for callers that need more.
  if (code == 0 && rec->m_result != 0) code = rec->m_result == ENOSPC ? 2 : 1;
  FinishRequest(msg, code, rec);
}

// --- Sync ---

void handle_sync_file_result(TAG_MSG* msg);

// A sync request: the record the caller reads, and what a syncer needs.
struct FsSyncRecord : TAG_FS_OPERATE_DATA {
  // Filled in on eng_fs, because ThreadIo goes by the calling thread and a syncer would not be
  // looking at eng_fs's table.
  FsFileIo* io = nullptr;  // eng_fs's file calls
  int32_t own_fd = -1;     // the syncer's duplicate of m_fd
  // eng_fs's stop flag: a sync still queued when eng_fs is asked to stop is
  // skipped, as eng_fs skips the requests it drains.
  const std::atomic<bool>* stopping = nullptr;
};

void ReleaseSync(TAG_MSG* msg) {
  delete static_cast<FsSyncRecord*>(msg->param);
  pal_msg_free(msg);
}

void AnswerSync(TAG_MSG* msg) { AnswerToSender(msg, handle_sync_file_result, ReleaseSync); }

// On eng_fs, after the write of `length` bytes at `pos`: the write-back
// starts on the process's starter, where waiting for room in the device's
// queue holds up no request and no shut-down; without it (or a duplicate
// descriptor) it starts here.
void StartWriteBack(FsFileIo* io, int32_t fd, uint64_t pos, uint64_t length) {
  // Nothing was stored, so there is nothing to write back and no need for a duplicate descriptor.
  if (length == 0) return;
  TAG_FILE_SYSTEM* fs = qj_get_thread_file_system();
  if (fs != nullptr) {
    // The start may still be queued when the caller closes its descriptor; the duplicate keeps
    // referring to this file even if the number is reused.
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own >= 0) {
      // A successful Start takes the duplicate over. After a refusal it is still this function's,
      // and it has to be closed before the direct start below.
      if (WriteBackStarter::Shared().Start(fs, io, own, pos, length)) return;
      ::close(own);
    }
  }
  io->StartWriteBack(static_cast<uint32_t>(fd), pos, length);
}

// A requester's own step handed to a syncer (qj_run_on_syncer).
constexpr uint32_t kRunJob = 2;

// What a syncer needs to run a caller's step. Messages of type kRunJob carry this record instead
// of an FsSyncRecord, so code shared by both kinds must look at the type before it casts the
// parameter.
struct FsRunJob {
  FsFileIo* io = nullptr;
  qj_syncer_step work = nullptr;
  void* arg = nullptr;
};

void ReleaseRun(TAG_MSG* msg) {
  delete static_cast<FsRunJob*>(msg->param);
  pal_msg_free(msg);
}

// A code of cancelled or stopping does not mean that the step was left out, since the syncer runs
// it without looking at the flags. The callback gets a null record, so the step has to leave its
// results behind the caller's own argument.
void handle_run_result(TAG_MSG* msg) {
  const int32_t code = TakeAnswerState(msg, true);
  CallBack(msg, code, nullptr);
  ReleaseRun(msg);
}

// The syncers' two steps for every kind of job.
void SyncerAnswer(TAG_MSG* msg) {
  // The result handler and release function are chosen by type because each casts the parameter to
  // its own record.
  if (msg->type == kRunJob) {
    AnswerToSender(msg, handle_run_result, ReleaseRun);
    return;
  }
  AnswerSync(msg);
}

// The descriptor is passed apart from the record because it differs by path: a syncer uses the
// duplicate, eng_fs the caller's own. The log names the caller's number in both cases.
void SyncFd(FsSyncRecord* rec, int32_t fd) {
  int32_t err = rec->io->Sync(static_cast<uint32_t>(fd));
  rec->m_result = err;
  if (err != 0) {
    rec->m_err_info = StringHelper::ErrInfo(__FILE__, __LINE__, err);
    SLOG_ERROR(
        g_logId, "handle_sync_file fdatasync failed, MsgId=[%llu] fd=[%d] errno=[%d] errInfo=[%s]",
        static_cast<unsigned long long>(rec->m_msg_id), rec->m_fd, err, SysErrText(err).c_str());
  }
}

// On a syncer: waits for the disk on the duplicate, which it then closes. A sync cancelled while it
// waited for a syncer, or still waiting when eng_fs is asked to stop, is not carried out.
void SyncOnSyncer(TAG_MSG* msg) {
  if (msg->type == kRunJob) {
    auto* job = static_cast<FsRunJob*>(msg->param);
    // The step has no return value here, so its outcome does not affect the answer's code.
    job->work(job->io, job->arg);
    return;
  }
  auto* rec = static_cast<FsSyncRecord*>(msg->param);
  // Looked at once, when a syncer takes up the request. A sync that has begun is not interrupted
  // and runs to its end.
  if (__atomic_load_n(&msg->cancelled, __ATOMIC_ACQUIRE) != 0 ||
      (rec->stopping != nullptr && rec->stopping->load())) {
    rec->m_result = -1;
  } else {
    SyncFd(rec, rec->own_fd);
  }
  ::close(rec->own_fd);
  rec->own_fd = -1;
}

void handle_sync_file(TAG_MSG* msg) {
  auto* rec = static_cast<FsSyncRecord*>(msg->param);
  if (ShouldSkip(msg)) {
    SLOG_ERROR(g_logId, "handle_sync_file msg is canceled, MsgId=[%llu] fd=[%d]",
               static_cast<unsigned long long>(rec->m_msg_id), rec->m_fd);
    rec->m_result = -1;
    AnswerSync(msg);
    return;
  }
  rec->io = ThreadIo();
  TAG_FILE_SYSTEM* fs = qj_get_thread_file_system();
  OffloadPool* syncer = fs != nullptr ? fs->syncer : nullptr;
  // A pool without workers would leave the request lying, so then eng_fs syncs by itself.
  if (syncer != nullptr && syncer->workers() > 0) {
    // Every write queued before this request is done, so a sync of any
    // descriptor of the file covers them; a duplicate stays this file's even
    // when the caller closes its descriptor and the number is used again.
    int own = ::fcntl(rec->m_fd, F_DUPFD_CLOEXEC, 0);
    if (own >= 0) {
      TAG_THREAD* self = qj_get_thread_record();
      // Without a thread record the pointer stays null, and a queued sync can then be skipped just
      // by cancelling it.
      rec->stopping = self != nullptr ? &self->stop_requested : nullptr;
      rec->own_fd = own;
      // From here on the message is the syncer's. eng_fs returns at once and goes on with the next
      // request, so later writes may be under way while this sync waits for the disk.
      syncer->Push(msg);
      return;
    }
  }
  // No syncer, or fd is no open descriptor (the sync then reports why).
  SyncFd(rec, rec->m_fd);
  AnswerSync(msg);
}

void handle_sync_file_result(TAG_MSG* msg) {
  auto* rec = static_cast<FsSyncRecord*>(msg->param);
  int32_t code = TakeAnswerState(msg, true);
  // The same codes as for a write, since a sync can be the first to learn that the disk is full
  // when blocks are allocated late.
  if (code == 0 && rec->m_result != 0) code = rec->m_result == ENOSPC ? 2 : 1;
  FinishRequest(msg, code, rec);
}

// --- Truncate ---

void handle_truncate_file_result(TAG_MSG* msg);

void ReleasePath(TAG_MSG* msg) {
  delete static_cast<TAG_FS_PATH_DATA*>(msg->param);
  pal_msg_free(msg);
}

void handle_truncate_file(TAG_MSG* msg) {
  auto* rec = static_cast<TAG_FS_PATH_DATA*>(msg->param);
  if (ShouldSkip(msg)) {
    SLOG_ERROR(g_logId, "handle_truncate_file msg is canceled, MsgId=[%llu] filename=[%s]",
               static_cast<unsigned long long>(rec->m_msg_id), rec->m_file_name);
    rec->m_errno = -1;
    AnswerToSender(msg, handle_truncate_file_result, ReleasePath);
    return;
  }
  // Works by name, so no descriptor has to be open for the file.
  int32_t err = ThreadIo()->Truncate(rec->m_file_name, rec->m_new_length);
  rec->m_errno = err;
  if (err != 0) {
    rec->m_err_info = StringHelper::ErrInfo(__FILE__, __LINE__, err);
    SLOG_ERROR(g_logId,
               "handle_truncate_file pal_truncate failed, MsgId=[%llu] filename=[%s] errno=[%d] "
               "errInfo=[%s]",
               static_cast<unsigned long long>(rec->m_msg_id), rec->m_file_name, err,
               SysErrText(err).c_str());
  }
  AnswerToSender(msg, handle_truncate_file_result, ReleasePath);
}

void handle_truncate_file_result(TAG_MSG* msg) {
  auto* rec = static_cast<TAG_FS_PATH_DATA*>(msg->param);
  int32_t code = TakeAnswerState(msg, true);
  // The callback sees 1 for any failure; the error number itself remains in m_errno.
  if (code == 0) code = rec->m_errno == 0 ? 0 : 1;
  FinishRequest(msg, code, rec);
}

// --- Read ranges ---

void handle_read_cid_ranges_result(TAG_MSG* msg);

void ReleaseRanges(TAG_MSG* msg) {
  delete static_cast<TAG_FS_RANGES_DATA*>(msg->param);
  pal_msg_free(msg);
}

// True when the ranges' total length fits `capacity`.
bool RangesFit(const RangeQueue& ranges, uint32_t capacity) {
  // Subtracts from the room left instead of adding lengths up, so huge lengths cannot overflow the
  // sum. With a capacity of 100, ranges of 60 and 30 leave 10, and a further one of 20 is refused.
  // An empty queue fits any capacity.
  uint64_t left = capacity;
  for (const range& r : ranges.Ranges()) {
    if (r.len > left) return false;
    left -= r.len;
  }
  return true;
}

void handle_read_cid_ranges(TAG_MSG* msg) {
  auto* rec = static_cast<TAG_FS_RANGES_DATA*>(msg->param);
  unsigned long long id = rec->m_msg_id;
  if (ShouldSkip(msg)) {
    SLOG_ERROR(g_logId, "qj_read_cid_ranges msg is canceled, fd=[%d] MsgId=[%llu] range=[%s]",
               rec->m_fd, id, RangeQueue::ToString(rec->m_ranges).c_str());
    rec->m_result = -1;
    AnswerToSender(msg, handle_read_cid_ranges_result, ReleaseRanges);
    return;
  }
  // Failure is the starting value, so each early return below reports it without setting it again.
  // Just a run through all ranges changes it to 0.
  rec->m_result = -1;
  // Checked before anything is read: the buffer must never be overrun.
  if (!RangesFit(rec->m_ranges, rec->m_buffer_len)) {
    rec->m_err_info = StringHelper::ErrInfo(__FILE__, __LINE__, EINVAL);
    SLOG_ERROR(g_logId,
               "qj_read_cid_ranges ranges exceed the buffer, fd=[%d] MsgId=[%llu] "
               "buffer_len=[%u] range=[%s]",
               rec->m_fd, id, rec->m_buffer_len, RangeQueue::ToString(rec->m_ranges).c_str());
    AnswerToSender(msg, handle_read_cid_ranges_result, ReleaseRanges);
    return;
  }
  FsFileIo* io = ThreadIo();
  uint32_t fd = static_cast<uint32_t>(rec->m_fd);
  // The ranges are packed in the buffer without the gaps they have in the file. Two ranges of 20
  // bytes at positions 0 and 1000 land at buffer offsets 0 and 20.
  uint64_t offset = 0;
  const std::vector<range>& list = rec->m_ranges.Ranges();
  for (size_t i = 0; i < list.size(); ++i) {
    const range& r = list[i];
    int32_t err = SeekTo(io, fd, r.pos);
    if (err != 0) {
      rec->m_err_info = StringHelper::ErrInfo(__FILE__, __LINE__, err);
      SLOG_ERROR(g_logId,
                 "qj_read_cid_ranges pal_setfilepos failed, fd=[%d] MsgId=[%llu] i=[%d] "
                 "pos=[%llu] errno=[%d] errInfo=[%s] range=[%s]",
                 rec->m_fd, id, static_cast<int>(i), static_cast<unsigned long long>(r.pos), err,
                 SysErrText(err).c_str(), RangeQueue::ToString(rec->m_ranges).c_str());
      AnswerToSender(msg, handle_read_cid_ranges_result, ReleaseRanges);
      return;
    }
    uint32_t got = 0;
    int32_t ret = io->Read(fd, rec->m_buffer + offset, static_cast<int32_t>(r.len), &got);
    // The first range that fails or comes up short ends the request. Earlier ranges are already in
    // the buffer by then, so its content must not be used unless the code is 0.
    if (ret != 0 || got < r.len) {
      err = ret != 0 ? ret : EIO;
      rec->m_err_info = StringHelper::ErrInfo(__FILE__, __LINE__, err);
      SLOG_ERROR(g_logId,
                 "qj_read_cid_ranges pal_read, fd=[%d] MsgId=[%llu] i=[%d] pos=[%llu] "
                 "length=[%llu] real_op_size=[%u] errno=[%d] errInfo=[%s] range=[%s]",
                 rec->m_fd, id, static_cast<int>(i), static_cast<unsigned long long>(r.pos),
                 static_cast<unsigned long long>(r.len), got, err, SysErrText(err).c_str(),
                 RangeQueue::ToString(rec->m_ranges).c_str());
      AnswerToSender(msg, handle_read_cid_ranges_result, ReleaseRanges);
      return;
    }
    offset += r.len;
  }
  rec->m_result = 0;
  AnswerToSender(msg, handle_read_cid_ranges_result, ReleaseRanges);
}

void handle_read_cid_ranges_result(TAG_MSG* msg) {
  auto* rec = static_cast<TAG_FS_RANGES_DATA*>(msg->param);
  int32_t code = TakeAnswerState(msg, true);
  if (code == QJ_ERR_CANCELLED) {
    SLOG_ERROR(g_logId,
               "handle_read_cid_ranges_result msg is canceled pop_msg_info_from_thread failed, "
               "fd=[%d] MsgId=[%llu] range=[%s]",
               rec->m_fd, static_cast<unsigned long long>(rec->m_msg_id),
               RangeQueue::ToString(rec->m_ranges).c_str());
  } else if (code == QJ_ERR_THREAD_STOPPING) {
    SLOG_ERROR(g_logId,
               "handle_read_cid_ranges_result MSG_THREAD_UNINIT, fd=[%d] MsgId=[%llu] range=[%s]",
               rec->m_fd, static_cast<unsigned long long>(rec->m_msg_id),
               RangeQueue::ToString(rec->m_ranges).c_str());
  } else {
    // Reached just for answers that were neither cancelled nor stopping, so those two codes are
    // not overwritten.
    code = rec->m_result == 0 ? 0 : 1;
  }
  FinishRequest(msg, code, rec);
}

// Thunks between the thread manager's function type and the table.
void InitThunk(void* arg) { qj_init_file_system(static_cast<TAG_FILE_SYSTEM*>(arg)); }
void PollThunk(void* arg) { qj_file_system_poll(static_cast<TAG_FILE_SYSTEM*>(arg)); }

}  // namespace

// --- Thread lifecycle ---

TAG_FILE_SYSTEM* qj_alloc_file_system() { return new (std::nothrow) TAG_FILE_SYSTEM{}; }

// eng_fs works on this table until it ends, so stop the thread before freeing it. A null table is
// allowed, and the result is 0 in any case.
int32_t qj_free_file_system(TAG_FILE_SYSTEM* fs) {
  delete fs;
  return 0;
}

int32_t qj_start_file_system_thread(TAG_FILE_SYSTEM* fs) {
  if (fs == nullptr) return QJ_ERR_INVALID_ARG;
  pthread_t tid = 0;
  // The pthread id is dropped, because requests address eng_fs by the table's thread_id, which
  // qj_init_file_system sets on the new thread.
  return qj_create_thread(InitThunk, fs, PollThunk, fs, true, 0, &tid);
}

// Does nothing for a table that was not started or is already stopped, so it can be called twice.
void qj_stop_file_system_thread(TAG_FILE_SYSTEM* fs) {
  if (fs == nullptr || fs->thread_id == 0) return;
  // Write-back starts still queued are left to the system, which writes the
  // pages back on its own; one still in the system is not waited for.
  WriteBackStarter::Shared().Drop(fs);
  qj_stop_thread(fs->thread_id);
  // Zero marks the table as having no thread. PostToWorker and qj_run_on_syncer look at it and
  // refuse with QJ_ERR_THREAD_QUIT.
  fs->thread_id = 0;
}

// Has to run on eng_fs itself: it records the calling thread as the destination of requests and
// binds the table to that thread. It also fills in the function pointers through which holders of
// the table make requests.
void qj_init_file_system(TAG_FILE_SYSTEM* fs) {
  qj_set_thread_name("eng_fs");
  fs->idle_time = 0;
  fs->thread_id = pal_get_self_taskid();
  fs->open_file = qj_open_file;
  fs->read_file = qj_read_file;
  fs->write_file = qj_write_file;
  fs->write_v_file = qj_write_v_file;
  fs->close_file = qj_close_file;
  fs->truncate_file = qj_truncate_file;
  fs->file_cancel = qj_file_cancel;
  fs->read_cid_ranges = qj_read_cid_ranges;
  fs->db_cancel = qj_db_cancel;
  fs->close_db = qj_close_db;
  fs->open_db = qj_open_db;
  fs->get_info_db = qj_get_info_db;
  fs->insert_to_db = qj_insert_to_db;
  fs->delete_from_db = qj_delete_from_db;
  fs->sync_file = qj_sync_file;
  fs->write_v_file_mapped = qj_write_v_file_mapped;
  // eng_fs serves this table, so its handlers find their file calls here.
  qj_set_thread_file_system(fs);
  // Two, so one task's long sync (a download's dirty pages) does not hold up
  // every other task's; without them eng_fs syncs on its own. One more takes
  // up only the urgent steps of qj_run_on_syncer (a config's sync), which so
  // never wait for a data sync to end.
  fs->syncer =
      new (std::nothrow) OffloadPool(kFsSyncers + 1, "eng_fsync", SyncOnSyncer, SyncerAnswer, 1);
  if (fs->syncer != nullptr) fs->syncer->SetWake(get_wait_fd());
  // A preset core count takes the place of the measured one. Four cores give 4 / 2 - 1 = 1 copier,
  // eight give 3, sixteen stay at the limit of 3, and two give none, in which case WriteMapped
  // leaves large writes to the plain path.
  fs->mapper =
      new (std::nothrow) MappedWriter(MapCopiers(fs->cores != 0 ? fs->cores : UsableCores()));
}

// The body of eng_fs: serves requests until the thread is to end, then takes down what
// qj_init_file_system created. With a syncer pool the pool's own loop takes the place of the
// standard one.
void qj_file_system_poll(TAG_FILE_SYSTEM* fs) {
  if (fs->syncer == nullptr) {
    qj_standard_thread_poll(&fs->idle_time);
  } else {
    fs->syncer->Serve(&fs->idle_time);
    delete fs->syncer;
    fs->syncer = nullptr;
  }
  // Dropped again although qj_stop_file_system_thread did so, because writes handled between that
  // call and the end of the loop may have queued new starts for this table.
  WriteBackStarter::Shared().Drop(fs);
  delete fs->mapper;
  fs->mapper = nullptr;
}

// --- File requests ---

namespace {

// Shared by both kinds of open. A return other than 0 means that nothing was queued and the
// callback will not come; after 0 the outcome arrives through the callback.
int32_t PostOpenFile(TAG_FILE_SYSTEM* fs, const char* name, uint32_t name_length,
                     MSG_CALLBACK callback, void* user, uint64_t* msg_id, int32_t remove_first,
                     int32_t read_only) {
  // Checked first so that an over-long name gets its own code. CopyName relies on this limit, as
  // the record's name field has a fixed size.
  if (name_length > kFsMaxNameLength) {
    SLOG_ERROR(g_logId, "qj_open_file filename is too longer, filename=[%s] file_name_length=[%u]",
               NameForLog(name, name_length).c_str(), name_length);
    return QJ_ERR_FILE_NAME_TOO_LONG;
  }
  if (fs == nullptr || name == nullptr) return QJ_ERR_INVALID_ARG;
  auto* rec = new (std::nothrow) TAG_FS_PATH_DATA;
  if (rec == nullptr) return QJ_ERR_NO_MEMORY;
  CopyName(rec->m_file_name, name, name_length);
  rec->m_remove_first = remove_first;
  rec->m_read_only = read_only;

  PostResult r = PostToWorker(fs, rec, &rec->m_msg_id, handle_open_file, callback, user);
  switch (r.step) {
    case PostStep::kPosted:
      if (msg_id != nullptr) *msg_id = r.msg_id;
      return 0;
    case PostStep::kNoMessage:
      SLOG_ERROR(g_logId, "qj_open_file pal_msg_alloc failed, filename=[%s]", rec->m_file_name);
      break;
    case PostStep::kNoPending:
      SLOG_ERROR(g_logId,
                 "qj_open_file push_msg_info_to_thread failed, filename=[%s] MsgId=[%llu] ret=[%d]",
                 rec->m_file_name, static_cast<unsigned long long>(r.msg_id), r.ret);
      break;
    case PostStep::kPostFailed:
      SLOG_ERROR(g_logId, "qj_open_file post_message failed, filename=[%s] MsgId=[%llu] ret=[%d]",
                 rec->m_file_name, static_cast<unsigned long long>(r.msg_id), r.ret);
      break;
  }
  // Each failed step falls out of the switch to here, where the record is still this function's to
  // delete.
  delete rec;
  return r.ret;
}

}  // namespace

int32_t qj_open_file(TAG_FILE_SYSTEM* fs, const char* name, uint32_t name_length,
                     MSG_CALLBACK callback, void* user, uint64_t* msg_id, int32_t remove_first) {
  return PostOpenFile(fs, name, name_length, callback, user, msg_id, remove_first, 0);
}

int32_t qj_open_file_read_only(TAG_FILE_SYSTEM* fs, const char* name, uint32_t name_length,
                               MSG_CALLBACK callback, void* user, uint64_t* msg_id) {
  // Passes no removal, so a read-only open leaves an existing file in place.
  return PostOpenFile(fs, name, name_length, callback, user, msg_id, 0, 1);
}

// If this returns an error, no close was queued and the descriptor is still open and still the
// caller's.
int32_t qj_close_file(TAG_FILE_SYSTEM* fs, int32_t fd, MSG_CALLBACK callback, void* user,
                      uint64_t* msg_id) {
  if (fs == nullptr) return QJ_ERR_INVALID_ARG;
  auto* rec = new (std::nothrow) TAG_FS_OPERATE_DATA;
  if (rec == nullptr) return QJ_ERR_NO_MEMORY;
  rec->m_fd = fd;

  PostResult r = PostToWorker(fs, rec, &rec->m_msg_id, handle_close_file, callback, user);
  if (r.step == PostStep::kPosted) {
    if (msg_id != nullptr) *msg_id = r.msg_id;
    return 0;
  }
  if (r.step == PostStep::kNoMessage) {
    // Saved at once, because building the log line may make calls that change errno.
    int err = errno;
    SLOG_ERROR(g_logId, "qj_close_file pal_msg_alloc failed, fd=[%d] errno=[%d] errInfo=[%s]", fd,
               err, SysErrText(err).c_str());
  } else if (r.step == PostStep::kPostFailed) {
    SLOG_ERROR(g_logId, "qj_close_file post_message failed, fd=[%d] MsgId=[%llu]", fd,
               static_cast<unsigned long long>(r.msg_id));
  }
  delete rec;
  return r.ret;
}

// Covers the writes that were queued to the same table before it, as eng_fs handles them first.
// Post it after the writes it is meant to secure.
int32_t qj_sync_file(TAG_FILE_SYSTEM* fs, int32_t fd, MSG_CALLBACK callback, void* user,
                     uint64_t* msg_id) {
  if (fs == nullptr) return QJ_ERR_INVALID_ARG;
  auto* rec = new (std::nothrow) FsSyncRecord;
  if (rec == nullptr) return QJ_ERR_NO_MEMORY;
  rec->m_fd = fd;

  PostResult r = PostToWorker(fs, rec, &rec->m_msg_id, handle_sync_file, callback, user);
  if (r.step == PostStep::kPosted) {
    if (msg_id != nullptr) *msg_id = r.msg_id;
    return 0;
  }
  if (r.step == PostStep::kNoMessage) {
    SLOG_ERROR(g_logId, "qj_sync_file pal_msg_alloc failed, fd=[%d]", fd);
  } else if (r.step == PostStep::kPostFailed) {
    SLOG_ERROR(g_logId, "qj_sync_file post_message failed, MsgId=[%llu] fd=[%d]",
               static_cast<unsigned long long>(r.msg_id), fd);
  }
  delete rec;
  return r.ret;
}

// Hands a step straight to the syncer pool without passing through eng_fs, so it is not ordered
// after writes still queued there. A caller that needs those on disk has to wait for their
// callbacks first. The answer comes back by message like that of any other request.
int32_t qj_run_on_syncer(TAG_FILE_SYSTEM* fs, qj_syncer_step work, void* arg, bool urgent,
                         MSG_CALLBACK callback, void* user, uint64_t* msg_id) {
  if (fs == nullptr || work == nullptr) return QJ_ERR_INVALID_ARG;
  // Only eng_fs's own requester stops it, so a table still running here
  // keeps its syncers until this returns.
  OffloadPool* syncer = fs->thread_id != 0 ? fs->syncer : nullptr;
  if (syncer == nullptr || syncer->workers() == 0) return QJ_ERR_THREAD_QUIT;
  auto* job = new (std::nothrow) FsRunJob;
  TAG_MSG* msg = job != nullptr ? pal_msg_alloc() : nullptr;
  if (msg == nullptr) {
    // Covers both failed allocations: the job is null if it was the one that failed, and deleting
    // null does nothing.
    delete job;
    return QJ_ERR_NO_MEMORY;
  }
  // Taken from the table and not through ThreadIo, because this runs on the requester's thread.
  job->io = fs->io != nullptr ? fs->io : FsFileIo::Default();
  job->work = work;
  job->arg = arg;
  msg->type = kRunJob;
  msg->callback = callback;
  msg->user_data = user;
  msg->param = job;
  msg->sender = pal_get_self_taskid();
  msg->id = alloc_msg_id();
  if (push_msg_info_to_thread(msg->id, msg) != 0) {
    pal_msg_free(msg);
    delete job;
    return QJ_ERR_NO_MEMORY;
  }
  // Must come before the push: once a syncer holds the message, it may not be read here any more.
  if (msg_id != nullptr) *msg_id = msg->id;
  if (urgent) {
    // Urgent steps can use the worker kept for them, so they need not wait behind long data syncs.
    syncer->PushUrgent(msg);
  } else {
    syncer->Push(msg);
  }
  return 0;
}

int32_t qj_read_file(TAG_FILE_SYSTEM* fs, int32_t fd, uint64_t pos, char* buffer, uint32_t size,
                     MSG_CALLBACK callback, void* user, uint64_t* msg_id) {
  // A null buffer is accepted for a size of zero. The record keeps the pointer and not the bytes,
  // so the buffer must stay valid until the answer arrives, even after a cancel, since eng_fs may
  // already be reading into it.
  if (fs == nullptr || (buffer == nullptr && size > 0)) return QJ_ERR_INVALID_ARG;
  auto* rec = new (std::nothrow) TAG_FS_OPERATE_DATA;
  if (rec == nullptr) return QJ_ERR_NO_MEMORY;
  rec->m_fd = fd;
  rec->m_pos = pos;
  rec->m_buffer = buffer;
  rec->m_expect_op_size = size;

  PostResult r = PostToWorker(fs, rec, &rec->m_msg_id, handle_read_file, callback, user);
  if (r.step == PostStep::kPosted) {
    if (msg_id != nullptr) *msg_id = r.msg_id;
    return 0;
  }
  if (r.step == PostStep::kNoMessage) {
    SLOG_ERROR(g_logId, "qj_read_file pal_msg_alloc failed, fd=[%d] op_pos=[%llu] op_size=[%u]", fd,
               static_cast<unsigned long long>(pos), size);
  } else if (r.step == PostStep::kPostFailed) {
    SLOG_ERROR(g_logId,
               "qj_read_file post_message failed, MsgId=[%llu] fd=[%d] op_pos=[%llu] op_size=[%u]",
               static_cast<unsigned long long>(r.msg_id), fd, static_cast<unsigned long long>(pos),
               size);
  }
  delete rec;
  return r.ret;
}

int32_t qj_write_file(TAG_FILE_SYSTEM* fs, int32_t fd, uint64_t pos, const char* buffer,
                      uint32_t size, MSG_CALLBACK callback, void* user, uint64_t* msg_id) {
  // As with a read, the bytes are not copied. They must stay valid and unchanged until the answer,
  // because a retry reads them again from the start.
  if (fs == nullptr || (buffer == nullptr && size > 0)) return QJ_ERR_INVALID_ARG;
  auto* rec = new (std::nothrow) TAG_FS_OPERATE_DATA;
  if (rec == nullptr) return QJ_ERR_NO_MEMORY;
  rec->m_fd = fd;
  rec->m_pos = pos;
  rec->m_buffer = const_cast<char*>(buffer);  // only read from for a write
  rec->m_expect_op_size = size;

  PostResult r = PostToWorker(fs, rec, &rec->m_msg_id, handle_write_file, callback, user);
  if (r.step == PostStep::kPosted) {
    if (msg_id != nullptr) *msg_id = r.msg_id;
    return 0;
  }
  if (r.step == PostStep::kNoMessage) {
    int err = errno;
    SLOG_ERROR(g_logId,
               "qj_write_file pal_msg_alloc failed, fd=[%d] op_pos=[%llu] buffer=[%p] "
               "op_size=[%u] errno=[%d] errInfo=[%s]",
               fd, static_cast<unsigned long long>(pos), static_cast<const void*>(buffer), size,
               err, SysErrText(err).c_str());
  } else if (r.step == PostStep::kPostFailed) {
    SLOG_ERROR(g_logId,
               "qj_write_file post_message failed, MsgId=[%llu] fd=[%d] op_pos=[%llu] "
               "buffer=[%p] op_size=[%u]",
               static_cast<unsigned long long>(r.msg_id), fd, static_cast<unsigned long long>(pos),
               static_cast<const void*>(buffer), size);
  }
  delete rec;
  return r.ret;
}

namespace {

int32_t PostWriteV(TAG_FILE_SYSTEM* fs, int32_t fd, uint64_t pos, const PAL_FS_WRITEV_INFO* items,
                   uint32_t count, uint64_t expect_size, MSG_CALLBACK callback, void* user,
                   uint64_t* msg_id, int32_t mapped) {
  // The record holds at most 128 elements, and its expected size is 32 bits:
  // anything beyond would overrun the one or misjudge the outcome with the
  // other.
  if (fs == nullptr || items == nullptr || count == 0 || count > kFsMaxWriteVCount) {
    return QJ_ERR_INVALID_ARG;
  }
  uint64_t total = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (items[i].buffer == nullptr && items[i].length > 0) return QJ_ERR_INVALID_ARG;
    total += items[i].length;
  }
  // The sum of the parts must equal the stated size, as WriteOnce judges success by it. Parts of
  // 4096 and 4096 bytes go with 8192; a stated 8000 is refused before anything is queued.
  if (total != expect_size || expect_size > UINT32_MAX) return QJ_ERR_INVALID_ARG;

  auto* rec = new (std::nothrow) TAG_FS_OPERATE_DATA;
  if (rec == nullptr) return QJ_ERR_NO_MEMORY;
  rec->m_fd = fd;
  rec->m_pos = pos;
  // Copies the list of pointers and lengths, so the caller's array may go once this returns. The
  // buffers they point to are not copied and must last until the answer.
  memcpy(rec->m_vector, items, sizeof(PAL_FS_WRITEV_INFO) * count);
  rec->m_buffer_count = count;
  rec->m_expect_op_size = static_cast<uint32_t>(expect_size);
  // A permission and not an order: WriteMapped may still decline, and the plain write then stores
  // the data.
  rec->m_mapped = mapped;

  PostResult r = PostToWorker(fs, rec, &rec->m_msg_id, handle_write_file, callback, user);
  if (r.step == PostStep::kPosted) {
    if (msg_id != nullptr) *msg_id = r.msg_id;
    return 0;
  }
  // Read before any logging can change it. It is also read after a failed pending entry, a case
  // that is not logged but still returns its code.
  int err = errno;
  if (r.step == PostStep::kNoMessage) {
    SLOG_ERROR(g_logId,
               "qj_write_v_file pal_msg_alloc failed, fd=[%d] op_pos=[%llu] vcount=[%u] "
               "expectsize=[%llu] errno=[%d] errInfo=[%s]",
               fd, static_cast<unsigned long long>(pos), count,
               static_cast<unsigned long long>(expect_size), err, SysErrText(err).c_str());
  } else if (r.step == PostStep::kPostFailed) {
    SLOG_ERROR(g_logId,
               "qj_write_v_file post_message failed, MsgId=[%llu] fd=[%d] ret=[%d] op_pos=[%llu] "
               "vcount=[%u] expectsize=[%llu] errno=[%d] errInfo=[%s]",
               static_cast<unsigned long long>(r.msg_id), fd, r.ret,
               static_cast<unsigned long long>(pos), count,
               static_cast<unsigned long long>(expect_size), err, SysErrText(err).c_str());
  }
  delete rec;
  return r.ret;
}

}  // namespace

int32_t qj_write_v_file(TAG_FILE_SYSTEM* fs, int32_t fd, uint64_t pos,
                        const PAL_FS_WRITEV_INFO* items, uint32_t count, uint64_t expect_size,
                        MSG_CALLBACK callback, void* user, uint64_t* msg_id) {
  return PostWriteV(fs, fd, pos, items, count, expect_size, callback, user, msg_id, 0);
}

int32_t qj_write_v_file_mapped(TAG_FILE_SYSTEM* fs, int32_t fd, uint64_t pos,
                               const PAL_FS_WRITEV_INFO* items, uint32_t count,
                               uint64_t expect_size, MSG_CALLBACK callback, void* user,
                               uint64_t* msg_id) {
  // Differs from qj_write_v_file just in this last argument; checks, answer codes and retries are
  // the same.
  return PostWriteV(fs, fd, pos, items, count, expect_size, callback, user, msg_id, 1);
}

int32_t qj_truncate_file(TAG_FILE_SYSTEM* fs, const char* name, uint32_t name_length,
                         uint64_t length, MSG_CALLBACK callback, void* user, uint64_t* msg_id) {
  if (name_length > kFsMaxNameLength) {
    SLOG_ERROR(g_logId,
               "qj_truncate_file filename too long, filename=[%s] file_name_length=[%u] "
               "file_length=[%llu]",
               NameForLog(name, name_length).c_str(), name_length,
               static_cast<unsigned long long>(length));
    return QJ_ERR_FILE_NAME_TOO_LONG;
  }
  if (fs == nullptr || name == nullptr) return QJ_ERR_INVALID_ARG;
  auto* rec = new (std::nothrow) TAG_FS_PATH_DATA;
  if (rec == nullptr) return QJ_ERR_NO_MEMORY;
  CopyName(rec->m_file_name, name, name_length);
  rec->m_new_length = length;

  PostResult r = PostToWorker(fs, rec, &rec->m_msg_id, handle_truncate_file, callback, user);
  if (r.step == PostStep::kPosted) {
    if (msg_id != nullptr) *msg_id = r.msg_id;
    return 0;
  }
  int err = errno;
  unsigned long long len = length;
  unsigned long long id = r.msg_id;
  // The errors share the clean-up below the switch. The posted case has returned already and is
  // listed so that each step has its label.
  switch (r.step) {
    case PostStep::kNoMessage:
      SLOG_ERROR(g_logId,
                 "qj_truncate_file pal_msg_alloc failed, filename=[%s] file_length=[%llu] "
                 "errno=[%d] errInfo=[%s]",
                 rec->m_file_name, len, err, SysErrText(err).c_str());
      break;
    case PostStep::kNoPending:
      SLOG_ERROR(g_logId,
                 "qj_truncate_file push_msg_info_to_thread failed, filename=[%s] MsgId=[%llu] "
                 "ret=[%d] file_length=[%llu] errno=[%d] errInfo=[%s]",
                 rec->m_file_name, id, r.ret, len, err, SysErrText(err).c_str());
      break;
    case PostStep::kPostFailed:
      SLOG_ERROR(g_logId,
                 "qj_truncate_file post_message failed, filename=[%s] MsgId=[%llu] ret=[%d] "
                 "file_length=[%llu] errno=[%d] errInfo=[%s]",
                 rec->m_file_name, id, r.ret, len, err, SysErrText(err).c_str());
      break;
    case PostStep::kPosted:
      break;
  }
  delete rec;
  return r.ret;
}

int32_t qj_read_cid_ranges(TAG_FILE_SYSTEM* fs, int32_t fd, char* buffer, uint32_t buffer_len,
                           const RangeQueue& ranges, MSG_CALLBACK callback, void* user,
                           uint64_t* msg_id) {
  if (fs == nullptr || (buffer == nullptr && buffer_len > 0)) return QJ_ERR_INVALID_ARG;
  auto* rec = new (std::nothrow) TAG_FS_RANGES_DATA;
  if (rec == nullptr) return QJ_ERR_NO_MEMORY;
  rec->m_fd = fd;
  rec->m_buffer = buffer;
  rec->m_buffer_len = buffer_len;
  // The queue is copied, so the caller may change its own afterwards. Whether the ranges fit the
  // buffer is checked on eng_fs, so a buffer that is too small shows up as code 1 in the callback
  // and not as a return value here.
  rec->m_ranges = ranges;

  PostResult r = PostToWorker(fs, rec, &rec->m_msg_id, handle_read_cid_ranges, callback, user);
  if (r.step == PostStep::kPosted) {
    if (msg_id != nullptr) *msg_id = r.msg_id;
    return 0;
  }
  if (r.step == PostStep::kNoMessage) {
    SLOG_ERROR(g_logId, "qj_read_cid_ranges pal_msg_alloc failed, fd=[%d] range=[%s]", fd,
               RangeQueue::ToString(ranges).c_str());
  } else if (r.step == PostStep::kPostFailed) {
    SLOG_ERROR(g_logId, "qj_read_cid_ranges post_message failed, fd=[%d] range=[%s] MsgId=[%llu]",
               fd, RangeQueue::ToString(ranges).c_str(), static_cast<unsigned long long>(r.msg_id));
  }
  delete rec;
  return r.ret;
}

// Call it on the thread that made the request, where the pending entry was stored. It returns 0
// whether or not the id was found, so the return value does not tell if anything was cancelled. A
// request that was found still comes back as a message, and its result handler then arrives at
// QJ_ERR_CANCELLED.
int32_t qj_file_cancel(TAG_FILE_SYSTEM* /*fs*/, uint64_t msg_id) {
  if (CancelPending(msg_id) == nullptr) {
    SLOG_WARN(g_logId, "qj_file_cancel end failed msg is found, MsgId=[%llu]",
              static_cast<unsigned long long>(msg_id));
  }
  return 0;
}
