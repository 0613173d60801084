#include "hub_client/hub_client_http_aes.h"

#include <cstdio>
#include <cstring>

#include "query/hub_protocol.h"
#include "query/shub_encrypt.h"
#include "utility/slog.h"
#include "utility/qj_errno.h"

namespace {

SLogId s_logId("HubClientHttpAes");

// A reply that cannot be decrypted.
constexpr int kReplyUndecryptable = QJ_ERR_HUB_RESPONSE_UNREADABLE;

}  // namespace

HubClientHttpAes::HubClientHttpAes(const std::string& host, uint16_t port, uint64_t protocolId)
    : HubClientHttpBase(host, port, protocolId) {
  // No resends: the one attempt waits the plain time-out.
  m_maxRetries = m_retriesLeft = 0;
}

HubClientHttpAes::~HubClientHttpAes() { Stop(); }

void HubClientHttpAes::SetAesKey(const uint8_t key[16]) {
  if (key == nullptr) return;
  std::memcpy(m_key, key, sizeof(m_key));
  m_keySet = true;
}

std::string HubClientHttpAes::Head(uint32_t contentLength) const {
  // The service reads the second Content-Type; the first stays for the
  // proxies in front of it that expect a form post.
  char head[4096];
  const int n = snprintf(
      head, sizeof(head),
      "POST %s HTTP/1.1\r\nHost: %s:%u\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Content-Length: %u\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n"
      "User-Agent: Mozilla/4.0\r\nAccept: */*\r\n\r\n",
      m_path.c_str(), m_host.c_str(), static_cast<unsigned>(m_port),
      static_cast<unsigned>(contentLength));
  if (n <= 0 || n >= static_cast<int>(sizeof(head))) return std::string();
  return std::string(head, static_cast<size_t>(n));
}

int HubClientHttpAes::Start(IHubProtocol* command) {
  if (m_queryTimer != 0 || m_command != nullptr) Stop();
  if (command == nullptr) return QJ_ERR_HUB_NO_COMMAND;
  uint32_t n = 0;
  const uint8_t* plain = command->GetPlainPack(n);
  if (plain == nullptr || n == 0) return QJ_ERR_HUB_PACKAGE_INVALID;
  if (!m_keySet) {
    SLOG_ERROR(s_logId, "no key, PtlId=[%llu]", static_cast<unsigned long long>(m_protocolId));
    return -1;
  }
  const uint32_t padded = (n + 15) / 16 * 16;
  const std::string head = Head(padded);
  if (head.empty()) return QJ_ERR_NO_BUFFER_MEMORY;
  std::string buffer(head.size() + padded, '\0');
  std::memcpy(buffer.data(), head.data(), head.size());
  std::memcpy(buffer.data() + head.size(), plain, n);
  if (aes_encrypt(reinterpret_cast<uint8_t*>(buffer.data() + head.size()), padded, m_key) != 0)
    return -1;
  m_sendBuffer.swap(buffer);
  m_command = command;
  const int ret = SendOutQueryPack();
  if (ret != 0) {
    m_command = nullptr;
    return ret;
  }
  StartQueryTimer(AttemptTimeout());
  return 0;
}

void HubClientHttpAes::ConfigureConnection(HubHttpConnection* connection) {
  connection->SetParam(HUB_PARAM_DNS_PRIORITY, 2);
}

void HubClientHttpAes::OnHubHttpConnectionErrorStopped(HubHttpConnection*, int errorCode) {
  ResendAfterConnectionError(errorCode);
}

void HubClientHttpAes::OnHubHttpConnectionRecv(HubHttpConnection*, const char* body,
                                               unsigned long length) {
  CancelQueryTimer();
  if (m_command == nullptr) return;
  if (length % 16 != 0 || length > UINT32_MAX) {
    SLOG_WARN(s_logId, "reply of %lu bytes is no whole number of blocks, PtlId=[%llu]", length,
              static_cast<unsigned long long>(m_protocolId));
    FailKeepingConnection(kReplyUndecryptable);
    return;
  }
  std::string plain(body, length);
  if (aes_decrypt(reinterpret_cast<uint8_t*>(plain.data()), static_cast<uint32_t>(length), m_key) !=
      0) {
    FailKeepingConnection(kReplyUndecryptable);
    return;
  }
  IHubProtocol* command = m_command;
  m_command = nullptr;
  command->OnPlainPackage(reinterpret_cast<const uint8_t*>(plain.data()),
                          static_cast<uint32_t>(plain.size()));
}
