// Test helper for threads that stand in for eng_main: at the end of such a
// thread's loop, eng_fs is stopped and the answers that still arrive are run
// as a draining thread runs them (stopping set), so no request's memory is
// left behind.
#pragma once

#include "file_system/file_system.h"
#include "utility/thread_manager.h"

inline void StopFileSystemAndDrain(TAG_FILE_SYSTEM* fs) {
  qj_stop_file_system_thread(fs);
  TAG_MSG* msg = nullptr;
  while (pop_message(&msg), msg != nullptr) {
    msg->stopping = 1;
    msg->handler(msg);
  }
}
