// A data-sync request to the file-system worker: fdatasync of an open
// descriptor on eng_fs, answered on the requesting thread.
//
// Writes only start write-back; a task config may record ranges as written
// only after their bytes are on disk. The config owner asks for this sync
// first and records the ranges once it succeeded.
#pragma once

#include <cstdint>

#include "file_system/file_system.h"

// Posts an fdatasync of `fd`. 0 with *msg_id set (the callback comes once,
// with the record a TAG_FS_OPERATE_DATA: 0 synced, 1 failed with m_result the
// system error number and m_err_info its text, 9981 cancelled, 9983
// stopping), else 111041 (no table), 111026 or 111025 and no callback.
int32_t qj_datasync_file(TAG_FILE_SYSTEM* fs, int32_t fd, MSG_CALLBACK callback, void* user,
                         uint64_t* msg_id);
