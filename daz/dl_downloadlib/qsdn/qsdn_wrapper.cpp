#include "qsdn/qsdn_wrapper.h"

#include "utility/global_info.h"
#include "utility/slog.h"

namespace {
SLogId s_logId("QSDNWrapper");
constexpr char kEngineVersion[] = "5.1020.7310.4";
}  // namespace

int32_t QSDNWrapper::QSDNInit() {
  if (IsQsdnInit()) return 0;
  if (!GetQsdnSwitch()) return 0;
  const GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance();
  std::string peerId = info != nullptr ? info->GetPeerid() : std::string();
  if (!peerId.empty()) peerId.back() = 'A';
  const int32_t rc = QSDN_Init(peerId.c_str(), "", "0", kEngineVersion, 1);
  if (rc != 0) {
    SLOG_ERROR(s_logId, "QSDN_Init failed:%d", rc);
    return rc;
  }
  Clients().clear();
  Init().store(true);
  return 0;
}

void QSDNWrapper::QSDNUninit() {
  Clients().clear();
  if (GetQsdnSwitch() && IsQsdnInit()) QSDN_Uninit();
  Init().store(false);
}

__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT QSDNWrapper::Create(const std::string& peerId,
                                                          const std::string& gcid,
                                                          uint64_t fileSize) {
  return QSDN_FSReaderClientCreate(peerId.c_str(), gcid.c_str(), fileSize);
}

int32_t QSDNWrapper::Open(__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT client, PipeCallback* callback) {
  if (client == nullptr) return 1;
  if (Clients().count(client) != 0) return 0;
  Clients()[client] = callback;
  return QSDN_FSReaderClientOpen(client);
}

bool QSDNWrapper::IsReaderClientValid(__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT client) {
  return Clients().count(client) != 0;
}

int32_t QSDNWrapper::Close(__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT client) {
  if (Clients().erase(client) == 0) return 0;
  QSDN_FSReaderClientClose(client);
  QSDN_FSReaderClientDestory(client);
  return 0;
}

int32_t QSDNWrapper::Read(__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT client, uint64_t position,
                          uint64_t length) {
  if (!IsReaderClientValid(client)) return 0;
  return QSDN_FSReaderClientRead(client, position, length);
}

int32_t QSDNWrapper::ChannelConnectionStatus(__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT client,
                                             int32_t* out) {
  if (!IsReaderClientValid(client)) return 2;
  return QSDN_ChannelConnectionStatus(client, out);
}
