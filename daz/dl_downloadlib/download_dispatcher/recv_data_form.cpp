#include "download_dispatcher/recv_data_form.h"

namespace {
RecvDataForm g_recvDataForm;
}  // namespace

void SetRecvDataForm(const RecvDataForm& form) { g_recvDataForm = form; }
const RecvDataForm& GetRecvDataForm() { return g_recvDataForm; }

bool RefreshesLastDataTime(const range& r, int64_t requestPos, bool hasFileSize,
                           uint64_t fileSize) {
  if (requestPos >= 0 && r.pos == static_cast<uint64_t>(requestPos)) return true;
  if (!hasFileSize) return true;
  // requestPos + length > 0 and requestPos < the file size, without overflow.
  const bool endsAfterZero = requestPos >= 0 ? (requestPos > 0 || r.len > 0)
                                             : r.len > static_cast<uint64_t>(-(requestPos + 1)) + 1;
  return endsAfterZero && (requestPos < 0 || static_cast<uint64_t>(requestPos) < fileSize);
}
