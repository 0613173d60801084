// The framework library's commands of the download library and the facade
// calls that build them. Calls that only store a value post a command with
// copies of their texts (the caller returns before it runs); calls that
// answer something send it and wait. Every call answers 9102 while the
// library is not initialised.
#pragma once

#include <cstdint>

#include "Corvekit/framework/framework_qj_api.h"
#include "task_manager/command_list.h"

namespace qjdownloadlib {

// Holds a copy of a device identity text: exactly `length` bytes are
// copied into a buffer of `length + 1`; a NUL among them ends the copy and
// the rest of the buffer is zero. Execute hands the copy and the length to
// the engine information record.
class SetMacCommand : public Command {
 public:
  // 0, or -1 when the copy cannot be allocated.
  int Init(const char* text, unsigned length);
  void Execute() override;
  const char* Text() const { return m_text; }
  unsigned Length() const { return m_length; }

 protected:
  ~SetMacCommand() override { delete[] m_text; }
  char* m_text = nullptr;
  unsigned m_length = 0;
};

class SetImeiCommand : public SetMacCommand {
 public:
  void Execute() override;
};

class GetPremiumResInfoCommand : public Command {
 public:
  GetPremiumResInfoCommand(unsigned long long taskId, int index, TAG_QJ_PREMIUM_RES_INFO* info)
      : m_taskId(taskId), m_index(index), m_info(info) {}
  void Execute() override;

 private:
  unsigned long long m_taskId;
  int m_index;
  TAG_QJ_PREMIUM_RES_INFO* m_info;
};

}  // namespace qjdownloadlib

namespace corvekit {

// The facade calls of the framework library.
int32_t FacadeSetMac(const char* text, unsigned length);
int32_t FacadeSetImei(const char* text, unsigned length);
int32_t FacadeGetPremiumResInfo(unsigned long long taskId, int index,
                                TAG_QJ_PREMIUM_RES_INFO* info);
int32_t FacadeCreateSFTask(TAG_TASK_PARAM_SF* param, unsigned long long* taskId,
                           uint32_t* reportId);
int32_t FacadeGetSubFileStatus(unsigned long long taskId, TAG_SF_TASK_STATUS* status,
                               unsigned count);
int32_t FacadeSetHttpProxy(unsigned long long taskId, unsigned short port, const char* address,
                           unsigned length);
int32_t FacadeGetLocalUrlById(unsigned long long taskId, int fileIndex, char* buffer, int size);
// The seeding pipe number of the framework's upload module, then the
// engine's download pipe limit, on the engine main thread (negative: no
// limit). 9000, or 9102 when the library is not running.
int32_t FacadeSetPipeLimit(int uploadLimit, int downloadLimit);

// Installs the framework's answer to QJGetPremiumResInfo (the shared one
// answers 9123).
void InstallFrameworkApi();

}  // namespace corvekit
