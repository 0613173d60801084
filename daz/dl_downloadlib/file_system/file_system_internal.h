// What the file requests and the database requests of the file-system worker
// share: the posting of a request to eng_fs, the answer back to the
// requester, and the reading of the answer's state there. Not for callers of
// the worker.
#pragma once

#include <cstdint>
#include <string>

#include "file_system/file_system.h"
#include "file_system/file_system_io.h"
#include "utility/pal_msg.h"
#include "utility/slog.h"

namespace fs_worker {

extern SLogId g_logId;

// Where posting a request stopped.
enum class PostStep { kPosted, kNoMessage, kNoPending, kPostFailed };

struct PostResult {
  int32_t ret = 0;  // 0, or the code the request operation returns
  PostStep step = PostStep::kPosted;
  uint64_t msg_id = 0;  // allocated once a message was had
};

// Puts `record` in a new message (handler, callback, user data, the calling
// thread as sender, a fresh id also stored in *record_id), enters it in the
// calling thread's pending table and posts it to eng_fs. On failure the
// message and the pending entry are gone again; the record stays with the
// caller.
PostResult PostToWorker(TAG_FILE_SYSTEM* fs, void* record, uint64_t* record_id, MSG_HANDLER handler,
                        MSG_CALLBACK callback, void* user);

// On eng_fs: whether the request is to be skipped (eng_fs is stopping or the
// requester cancelled it).
bool ShouldSkip(const TAG_MSG* msg);

// On eng_fs: hands the message back to its sender, to run `result_handler`
// there. When the sender cannot take it any more (it has quit), nobody will
// ever look at the request: `release` then closes what the request opened
// and frees the record and the message.
void AnswerToSender(TAG_MSG* msg, MSG_HANDLER result_handler, void (*release)(TAG_MSG* msg));

// On the requester, first step of every result handler: takes the id out of
// the pending table. Returns 9981 when it was no longer there (cancelled),
// 9983 when the requesting thread is draining at shutdown and
// `look_at_stopping`, else 0: the record decides the code.
int32_t TakeAnswerState(const TAG_MSG* msg, bool look_at_stopping);

// The last step of every result handler: the callback (when there is one).
void CallBack(const TAG_MSG* msg, int32_t code, const void* record);

// Ends a request on the requesting thread: hands the outcome to the caller's
// callback, then frees the request record and the message.
template <class Record>
void FinishRequest(TAG_MSG* msg, int32_t code, Record* record) {
  CallBack(msg, code, record);
  delete record;
  pal_msg_free(msg);
}

// Takes a pending request out of the calling thread's table and marks it
// cancelled. Returns the message, or null when the id was not pending.
TAG_MSG* CancelPending(uint64_t msg_id);

// The file calls of the calling thread's table (eng_fs's own, or the
// requester's when it closes what a cancelled open left behind).
FsFileIo* ThreadIo();

// Copies at most `length` characters of `name` (up to its first zero) and a
// terminating zero into `out`, which holds kFsMaxNameLength + 1.
void CopyName(char* out, const char* name, uint32_t length);

// The system's text for an error number.
std::string SysErrText(int err);

}  // namespace fs_worker
