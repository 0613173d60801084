#include "hub_client/hub_client_phub_ipv6.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "query/hub_protocol.h"
#include "utility/dl_crypto.h"
#include "utility/qj_errno.h"
#include "utility/slog.h"

namespace {

SLogId s_logId("HubClientPHubIPv6");

const char* const kStateTexts[] = {"PHubIPv6: UNKNOW", "PHubIPv6: CONNECT_ERROR",
                                   "PHubIPv6: CONNECT_TIMEOUT", "PHubIPv6: DNS_ERROR",
                                   "PHubIPv6: SUCCESS"};

// Where the sequence and body-length words sit in each header.
uint32_t SequenceOffset(bool longHeader) { return longHeader ? 8 : 5; }
uint32_t BodyLengthOffset(bool longHeader) { return longHeader ? 16 : 9; }

void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

HubClientPHubIPv6::HubClientPHubIPv6(const std::string& host, uint16_t port, uint64_t protocolId)
    : HubClientHttpBase(host, port, protocolId) {}

HubClientPHubIPv6::~HubClientPHubIPv6() { Stop(); }

std::string HubClientPHubIPv6::GetCurStateDescription() {
  return m_state >= 0 && m_state <= kSuccess ? kStateTexts[m_state] : kStateTexts[0];
}

int HubClientPHubIPv6::SetParam(HubClientParamType type, uint64_t value) {
  switch (type) {
    case HUB_PARAM_PACKAGE_KEY:
      m_encrypt = value != 0;
      return 0;
    case HUB_PARAM_RETRIES:
      m_maxRetries = m_retriesLeft = static_cast<int32_t>(value);
      return 0;
    case HUB_PARAM_TIMEOUT:
      m_timeoutMs = static_cast<uint32_t>(value * 1000);
      return 0;
    case HUB_PARAM_KEEP_ALIVE:
      m_keepAlive = value != 0;
      return 0;
    case HUB_PARAM_RECORD_ADDRESS:
      m_recordAddress = value != 0;
      return 0;
    case HUB_PARAM_IPV6_PREFERENCE:
      m_ipv6Preference = static_cast<int32_t>(value);
      return 0;
    case HUB_PARAM_NO_RESPONSE:
      m_sendOnly = value != 0;
      return 0;
    case HUB_PARAM_LONG_HEADER:
      m_longHeader = value != 0;
      return 0;
    default:
      SLOG_ERROR(s_logId, "setParam unknown(%d)=%llu", static_cast<int>(type),
                 static_cast<unsigned long long>(value));
      return QJ_ERR_HUB_PARAM_UNKNOWN;
  }
}

int HubClientPHubIPv6::SetParamText(HubClientParamType type, const std::string& value) {
  if (type == HUB_PARAM_URL_PATH) {
    m_path = value.empty() ? "/" : value;
    return 0;
  }
  SLOG_ERROR(s_logId, "setParam unknown(%d)=%s", static_cast<int>(type), "text");
  return QJ_ERR_HUB_PARAM_UNKNOWN;
}

void HubClientPHubIPv6::HeaderKey(const uint8_t* header, bool longHeader, bool reply,
                                  uint8_t key[16]) {
  const uint8_t* version = header;
  const uint8_t* sequence = header + SequenceOffset(longHeader);
  uint8_t words[8];
  memcpy(words, reply ? sequence : version, 4);
  memcpy(words + 4, reply ? version : sequence, 4);
  DlCrypto::MD5 md5;
  md5.update(words, sizeof(words));
  md5.finish(key);
}

uint32_t HubClientPHubIPv6::ContentLength(uint32_t n, bool longHeader, bool encrypt) {
  const uint32_t h = longHeader ? kLongHeader : kShortHeader;
  if (!encrypt || n < h) return n;
  return h + ((n - h) & ~15u) + 16;
}

int HubClientPHubIPv6::EncryptPlainPack(uint32_t& n, const uint8_t* plain, uint32_t room,
                                        uint8_t* out, bool longHeader) {
  const uint32_t h = longHeader ? kLongHeader : kShortHeader;
  if (plain == nullptr || out == nullptr || n <= h) return -1;
  const uint32_t length = ContentLength(n, longHeader, true);
  if (room < length) return -1;
  memcpy(out, plain, n);
  uint8_t key[16];
  HeaderKey(out, longHeader, false, key);
  uint32_t done = n;
  if (DlCrypto::known_key_aes_encrypt(out, done, key, h) != 0 || done != length) return -1;
  PutLe32(out + BodyLengthOffset(longHeader), done - h);
  n = done;
  return 0;
}

int HubClientPHubIPv6::DecryptPlainPack(uint32_t& n, uint8_t* data, bool longHeader) {
  const uint32_t h = longHeader ? kLongHeader : kShortHeader;
  uint8_t key[16];
  uint32_t length = n;
  if (data == nullptr || n <= h) {
    SLOG_WARN(s_logId, "AesDecrypt failed, invalid buffer");
    return -1;
  }
  HeaderKey(data, longHeader, true, key);
  if (DlCrypto::known_key_aes_decrypt(data, length, key, h) != 0) {
    SLOG_WARN(s_logId, "AesDecrypt failed, invalid buffer");
    return -1;
  }
  PutLe32(data + BodyLengthOffset(longHeader), length - h);
  n = length;
  return 0;
}

namespace {
std::atomic<HubClientPHubIPv6::HeaderRule> g_headerRule{nullptr};
}  // namespace

void HubClientPHubIPv6::SetHeaderRule(HeaderRule rule) { g_headerRule = rule; }

int HubClientPHubIPv6::Start(IHubProtocol* command) {
  if (m_queryTimer != 0) {
    SLOG_WARN(s_logId, "already started, PtlId=[%llu]",
              static_cast<unsigned long long>(m_protocolId));
    Stop();
  }
  m_sendBuffer.clear();
  m_command = command;
  if (command == nullptr) return QJ_ERR_HUB_NO_COMMAND;
  uint32_t n = 0;
  const uint8_t* plain = command->GetPlainPack(n);
  if (HeaderRule rule = g_headerRule.load()) {
    if (plain == nullptr || n == 0) return QJ_ERR_HUB_PACKAGE_INVALID;
    m_longHeader = rule(plain, n, m_longHeader);
  }
  const uint32_t h = HeaderSize();
  if (plain == nullptr || n < h) return QJ_ERR_HUB_PACKAGE_INVALID;

  const uint32_t contentLength = ContentLength(n, m_longHeader, m_encrypt);
  char head[4096];
  const int headLength =
      snprintf(head, sizeof(head),
               "POST %s HTTP/1.1\r\nHost: %s:%u\r\nContent-Length: %u\r\nContent-Type: "
               "application/octet-stream\r\n"
               "Connection: %s\r\nUser-Agent: Mozilla/4.0\r\nAccept: */*\r\n\r\n",
               m_path.c_str(), m_host.c_str(), static_cast<unsigned>(m_port),
               static_cast<unsigned>(contentLength), m_keepAlive ? "keep-alive" : "close");
  if (headLength <= 0 || headLength >= static_cast<int>(sizeof(head)))
    return QJ_ERR_NO_BUFFER_MEMORY;
  std::string buffer(head, static_cast<size_t>(headLength));
  if (!m_encrypt) {
    buffer.append(reinterpret_cast<const char*>(plain), n);
  } else {
    // A package of its header alone has no body to pad and cannot go
    // encrypted.
    buffer.resize(buffer.size() + contentLength);
    uint32_t written = n;
    if (EncryptPlainPack(written, plain, contentLength,
                         reinterpret_cast<uint8_t*>(buffer.data()) + headLength,
                         m_longHeader) != 0) {
      return QJ_ERR_HUB_PACKAGE_KEY_ENCRYPT;
    }
  }
  m_sendBuffer = std::move(buffer);

  const int ret = SendOutQueryPack();
  if (ret != 0) return ret;
  if (!m_sendOnly) StartQueryTimer(AttemptTimeout());
  return 0;
}

void HubClientPHubIPv6::ConfigureConnection(HubHttpConnection* connection) {
  connection->SetParam(HUB_PARAM_NO_RESPONSE, m_sendOnly ? 1 : 0);
  connection->SetParam(HUB_PARAM_DNS_PRIORITY, 2);
  connection->SetParam(HUB_PARAM_IPV6_PREFERENCE,
                       static_cast<unsigned long long>(m_ipv6Preference));
}

void HubClientPHubIPv6::SetClientCurState(int error) {
  if (error == QJ_ERR_HUB_DNS_FAILED) m_state = kDnsError;
  if (error == QJ_ERR_HUB_CONNECT_FAILED) m_state = kConnectTimeout;
}

void HubClientPHubIPv6::OnHubHttpConnectionErrorStopped(HubHttpConnection*, int errorCode) {
  SetClientCurState(errorCode);
  ResendAfterConnectionError(errorCode);
}

void HubClientPHubIPv6::OnHubHttpConnectionRecv(HubHttpConnection* connection, const char* body,
                                                unsigned long length) {
  // A reply with no room for a body, or one that does not decrypt, is a
  // failed exchange: its connection is done with, and the package goes
  // again on a new one while resends are left.
  if (body == nullptr || length <= kShortHeader) {
    CloseConnection(HUB_HTTP_CLOSE_NORMAL);
    OnHubHttpConnectionErrorStopped(connection, QJ_ERR_HUB_RESPONSE_INVALID);
    return;
  }
  std::string plain(body, length);
  uint32_t n = static_cast<uint32_t>(plain.size());
  if (m_encrypt &&
      DecryptPlainPack(n, reinterpret_cast<uint8_t*>(plain.data()), m_longHeader) != 0) {
    SLOG_WARN(s_logId, "response refused, PtlId=[%llu] length=[%lu]",
              static_cast<unsigned long long>(m_protocolId), length);
    CloseConnection(HUB_HTTP_CLOSE_NORMAL);
    OnHubHttpConnectionErrorStopped(connection, QJ_ERR_HUB_RESPONSE_UNREADABLE);
    return;
  }
  plain.resize(n);
  m_state = kSuccess;
  CancelQueryTimer();
  IHubProtocol* command = m_command;
  m_command = nullptr;
  if (!m_keepAlive) CloseConnection(HUB_HTTP_CLOSE_NORMAL);
  if (command != nullptr) {
    command->OnPlainPackage(reinterpret_cast<const uint8_t*>(plain.data()),
                            static_cast<uint32_t>(plain.size()));
  }
}

int HubClientPHubIPv6::Retry(int maxRetries, int timeoutMs) {
  if (!CanRetry()) {
    SLOG_WARN(s_logId, "can not retry, PtlId=[%llu]",
              static_cast<unsigned long long>(m_protocolId));
    return QJ_ERR_HUB_RETRY_REFUSED;
  }
  return RestartAttempts(maxRetries, timeoutMs);
}
