#include "data_manager/data_file_owner.h"

#include "utility/task_data_memory.h"
#include "utility/qj_errno.h"

int32_t DataFileOwner::AllocMemory(char** out, unsigned len, int flag, const char* file, int line) {
  *out = nullptr;
  TaskDataMemroy* pool = qj_get_thread_task_memory_manager();
  if (pool == nullptr) return QJ_ERR_NO_MEMORY;
  return pool->AllocMemory(m_taskId, out, len, flag, file, line);
}

void DataFileOwner::FreeMemory(char* buffer) { data_memory_free_buffer(buffer); }

std::string DataFileOwner::GetTailFileName(const std::string& path) {
  size_t sep = path.find_last_of("/\\");
  if (path.empty() || sep == std::string::npos) return std::string();
  return path.substr(0, sep + 1) + "." + path.substr(sep + 1) + ".tail";
}

std::string DataFileOwner::GetTailFileNameWithoutDot(const std::string& path) {
  if (path.empty()) return std::string();
  return path + ".tail";
}
