#include "hub_client/hub_client_shub.h"

#include <arpa/inet.h>

#include <cstdio>
#include <random>

#include "query/hub_protocol.h"
#include "query/shub_encrypt.h"
#include "utility/qj_errno.h"
#include "utility/slog.h"

namespace {

SLogId s_logId("HubClientSHUB");

const char* const kStateTexts[] = {
    "SHUB: UNKNOW",       "SHUB: CONNECT_ERROR", "SHUB: CONNECT_TIMEOUT", "SHUB: DNS_ERROR",
    "SHUB: UNKNOW_ERROR", "SHUB: PARSE_ERROR",   "SHUB: SUCCESS"};

uint32_t RoundDown16(uint32_t v) { return v & ~15u; }

uint32_t ReadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The gateway prefix only has to vary between requests; it carries no secret.
uint32_t GatewayPrefix() {
  static thread_local std::mt19937 generator{std::random_device{}()};
  return static_cast<uint32_t>(generator()) >> 1;
}

}  // namespace

HubClientSHUB::HubClientSHUB(const std::string& host, uint16_t port, uint64_t protocolId)
    : HubClientHttpBase(host, port, protocolId) {}

HubClientSHUB::~HubClientSHUB() { Stop(); }

std::string HubClientSHUB::GetCurStateDescription() {
  return m_state >= 0 && m_state <= kSuccess ? kStateTexts[m_state] : kStateTexts[0];
}

int HubClientSHUB::SetParam(HubClientParamType type, uint64_t value) {
  switch (type) {
    case HUB_PARAM_PACKAGE_KEY:
      m_packageKey = value != 0;
      return 0;
    case HUB_PARAM_RSA_KEY_WRAP:
      m_rsaWrap = value != 0;
      return 0;
    case HUB_PARAM_RETRIES:
      m_maxRetries = m_retriesLeft = static_cast<int32_t>(value);
      return 0;
    case HUB_PARAM_TIMEOUT:
      m_timeoutMs = static_cast<uint32_t>(value * 1000);
      return 0;
    case HUB_PARAM_PROTOCOL_VERSION:
      m_protocolVersion = static_cast<uint32_t>(value);
      return 0;
    case HUB_PARAM_KEEP_ALIVE:
      m_keepAlive = value != 0;
      return 0;
    case HUB_PARAM_RECORD_ADDRESS:
      m_recordAddress = value != 0;
      return 0;
    case HUB_PARAM_NO_RESPONSE:
      m_sendOnly = value != 0;
      return 0;
    default:
      SLOG_ERROR(s_logId, "setParam unknown(%d)=%llu", static_cast<int>(type),
                 static_cast<unsigned long long>(value));
      return QJ_ERR_HUB_PARAM_UNKNOWN;
  }
}

int HubClientSHUB::SetParamText(HubClientParamType type, const std::string& value) {
  switch (type) {
    case HUB_PARAM_URL_PATH:
      m_path = value.empty() ? "/" : value;
      return 0;
    case HUB_PARAM_TASK_TOKEN:
      m_token = value;
      m_gateway = true;
      return 0;
    default:
      SLOG_ERROR(s_logId, "setParam unknown(%d)=%s", static_cast<int>(type), "text");
      return QJ_ERR_HUB_PARAM_UNKNOWN;
  }
}

uint32_t HubClientSHUB::ContentLength(uint32_t n, bool packageKey, bool rsaWrap, bool gateway) {
  uint32_t length = n;
  if (packageKey && rsaWrap) {
    length = RoundDown16(n + 4) + 160;
  } else if (packageKey) {
    length = RoundDown16(n + 4) + 12;
  } else if (rsaWrap) {
    length = RoundDown16(n) + 160;
  }
  return length + (gateway ? 4 : 0);
}

bool HubClientSHUB::IsQueryCommand() const {
  switch (m_commandType) {
    case 0:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 11:
    case 28:
    case 29:
      return true;
    default:
      return false;
  }
}

int HubClientSHUB::Start(IHubProtocol* command) {
  if (m_queryTimer != 0) {
    SLOG_WARN(s_logId, "already started, PtlId=[%llu]",
              static_cast<unsigned long long>(m_protocolId));
    Stop();
  }
  m_command = command;
  if (command == nullptr) return QJ_ERR_HUB_NO_COMMAND;
  m_commandType = command->GetProtocolType();
  uint32_t n = 0;
  const uint8_t* plain = command->GetPlainPack(n);
  if (plain == nullptr || n < 12) return QJ_ERR_HUB_PACKAGE_INVALID;

  // The package, with room for the padding blocks of both ciphers.
  std::string package(reinterpret_cast<const char*>(plain), n);
  uint32_t length = n;
  package.resize(n + 32);
  if (m_packageKey && qj_aes_encrypt(reinterpret_cast<uint8_t*>(package.data()), length) != 0)
    return QJ_ERR_HUB_PACKAGE_KEY_ENCRYPT;
  std::string content;
  if (m_rsaWrap) {
    if (gen_aes_key_by_user_data(m_queryKey) != 0 ||
        aes_encrypt_with_known_key(reinterpret_cast<uint8_t*>(package.data()), length,
                                   m_queryKey) != 0) {
      return QJ_ERR_HUB_QUERY_KEY_ENCRYPT;
    }
    content.assign(kRsaHeaderSize, '\0');
    PackageHelper wh(content.data(), static_cast<int32_t>(content.size()));
    if (build_rsa_encrypt_header(wh, kShubRsaKeyVersion, m_queryKey, length) != 0)
      return QJ_ERR_HUB_RSA_HEADER;
  }
  content.append(package.data(), length);
  if (m_gateway) {
    const uint32_t prefix = htonl(GatewayPrefix());
    content.insert(0, reinterpret_cast<const char*>(&prefix), 4);
  }

  char head[4096];
  const std::string hostLine = m_port == 443 ? m_host : std::string("res.res.res.res");
  const char* connection = m_keepAlive ? "keep-alive" : "close";
  int headLength = 0;
  if (m_gateway) {
    headLength =
        snprintf(head, sizeof(head),
                 "POST %s HTTP/1.1\r\nHost: %s:%u\r\nContent-Length: %u\r\nContent-Type: "
                 "application/octet-stream\r\nConnection: %s\r\nUser-Agent: Mozilla/4.0\r\n"
                 "Authorization: Bearer %s\r\nAccept: */*\r\n\r\n",
                 m_path.c_str(), hostLine.c_str(), static_cast<unsigned>(m_port),
                 static_cast<unsigned>(content.size()), connection, m_token.c_str());
  } else {
    headLength =
        snprintf(head, sizeof(head),
                 "POST %s HTTP/1.1\r\nHost: %s:%u\r\nContent-Length: %u\r\nContent-Type: "
                 "application/octet-stream\r\nConnection: %s\r\nUser-Agent: Mozilla/4.0\r\n"
                 "Accept: */*\r\n\r\n",
                 m_path.c_str(), hostLine.c_str(), static_cast<unsigned>(m_port),
                 static_cast<unsigned>(content.size()), connection);
  }
  if (headLength <= 0 || headLength >= static_cast<int>(sizeof(head)))
    return QJ_ERR_NO_BUFFER_MEMORY;
  m_sendBuffer.assign(head, static_cast<size_t>(headLength));
  m_sendBuffer += content;

  const int ret = SendOutQueryPack();
  if (ret != 0) return ret;
  if (!m_sendOnly) StartQueryTimer(AttemptTimeout());
  return 0;
}

void HubClientSHUB::ConfigureConnection(HubHttpConnection* connection) {
  connection->SetParam(HUB_PARAM_NO_RESPONSE, m_sendOnly ? 1 : 0);
  connection->SetParam(HUB_PARAM_DNS_PRIORITY, IsQueryCommand() ? 2 : 1);
}

void HubClientSHUB::SetClientCurState(int error) {
  if (error == QJ_ERR_HUB_DNS_FAILED) m_state = kDnsError;
  if (error == QJ_ERR_HUB_CONNECT_FAILED) m_state = kConnectError;
}

void HubClientSHUB::OnHubHttpConnectionErrorStopped(HubHttpConnection*, int errorCode) {
  SetClientCurState(errorCode);
  ResendAfterConnectionError(errorCode);
}

int HubClientSHUB::Decrypt(const char* body, unsigned long length, std::string& plain) {
  return UnwrapReply(reinterpret_cast<const uint8_t*>(body), length, m_gateway, m_rsaWrap,
                     m_packageKey, m_queryKey, plain, m_protocolId);
}

int HubClientSHUB::UnwrapReply(const uint8_t* p, uint64_t left, bool gateway, bool rsaWrap,
                               bool packageKey, const uint8_t queryKey[16], std::string& plain,
                               uint64_t protocolId) {
  if (gateway) {
    if (left < 4) return QJ_ERR_HUB_RESPONSE_CUT;
    const uint32_t status = ReadLe32(p);
    if (status == 202) {
      SLOG_WARN(s_logId, "TokenVerifyFailed, PtlId=[%llu]",
                static_cast<unsigned long long>(protocolId));
      return QJ_ERR_HUB_INDEX_ERROR_1;
    }
    if (status == 305) {
      SLOG_WARN(s_logId, "SessionExpired, PtlId=[%llu]",
                static_cast<unsigned long long>(protocolId));
      return QJ_ERR_HUB_INDEX_ERROR_2;
    }
    if (status != 0) {
      SLOG_WARN(s_logId, "Unknown gatewayErrno %u, PtlId=[%llu]", status,
                static_cast<unsigned long long>(protocolId));
      return QJ_ERR_HUB_INDEX_ERROR_3;
    }
    p += 4;
    left -= 4;
  }
  if (rsaWrap) {
    if (left < 4) return QJ_ERR_HUB_RESPONSE_CUT;
    const uint32_t c = ReadLe32(p);
    p += 4;
    left -= 4;
    if (c == 0 || c > left) return QJ_ERR_HUB_RESPONSE_CUT;
    plain.assign(reinterpret_cast<const char*>(p), c);
    uint32_t n = c;
    const int ret =
        aes_decrypt_with_known_key(reinterpret_cast<uint8_t*>(plain.data()), n, queryKey);
    if (ret != 0) return ret;
    plain.resize(n);
  } else {
    plain.assign(reinterpret_cast<const char*>(p), left);
  }
  if (packageKey) {
    // A package of its header alone cannot carry a padded body.
    if (plain.size() <= 12) return QJ_ERR_HUB_RESPONSE_CUT;
    uint32_t n = static_cast<uint32_t>(plain.size());
    const int ret = qj_aes_decrypt(reinterpret_cast<uint8_t*>(plain.data()), n);
    if (ret != 0) return ret;
    plain.resize(n);
  }
  return 0;
}

void HubClientSHUB::OnHubHttpConnectionRecv(HubHttpConnection*, const char* body,
                                            unsigned long length) {
  CancelQueryTimer();
  std::string plain;
  const int ret = Decrypt(body, length, plain);
  if (ret != 0) {
    m_state = kParseError;
    SLOG_WARN(s_logId, "response refused, PtlId=[%llu] ret=[%d] length=[%lu]",
              static_cast<unsigned long long>(m_protocolId), ret, length);
    Fail(ret);
    return;
  }
  m_state = kSuccess;
  IHubProtocol* command = m_command;
  m_command = nullptr;
  if (!m_keepAlive) CloseConnection(HUB_HTTP_CLOSE_NORMAL);
  if (command != nullptr) {
    command->OnPlainPackage(reinterpret_cast<const uint8_t*>(plain.data()),
                            static_cast<uint32_t>(plain.size()));
  }
}

int HubClientSHUB::ParsePlainPackCommonField(const uint8_t*& data, int32_t& length,
                                             uint32_t expectedCommand, PlainPackCommonField* out,
                                             int32_t bits) {
  const int ret = ::ParsePlainPackCommonField(data, length, expectedCommand, out, bits);
  if (ret == QJ_ERR_RQ_SERVER_FAILED_WITH_CODE) m_state = kParseError;
  return ret;
}

int HubClientSHUB::Retry(int maxRetries, int timeoutMs) {
  if (!CanRetry()) {
    SLOG_WARN(s_logId, "can not retry, PtlId=[%llu]",
              static_cast<unsigned long long>(m_protocolId));
    return QJ_ERR_HUB_RETRY_REFUSED;
  }
  return RestartAttempts(maxRetries, timeoutMs);
}
