#include "common/query_res_info_client.h"

#include <string.h>

#include <vector>

#include "common/daz_thread_helper.h"
#include "common/protocol_helper.h"
#include "common/qj_datagram_utils.h"
#include "common/query_interface.h"
#include "utility/pal_socket.h"
#include "utility/pal_time.h"
#include "utility/slog.h"

namespace {
SLogId g_log("DAZ");

const uint32_t kProtocolVersion = 63;
const uint16_t kCommand = 2021;
const char kProductVersion[] = "5.1020.7rc";
const uint32_t kProductId = 0x80000001;
const char kPartnerId[] = "6015";
const char kChannel[] = "mac_daz";

// The client information block (55 bytes), built once.
const std::string& BuildReserve6x() {
  static std::string block = [] {
    SLOG_DEBUG(g_log, "reserve6xLength=%u", 0u);
    static char buffer[8096];
    ProtocolHelper p(buffer, sizeof(buffer));
    p.pushInt<uint32_t>(0);
    p.pushString(kProductVersion);
    p.pushInt<uint32_t>(kProductId);
    p.pushString(kPartnerId);
    p.pushString(kProductVersion);
    p.pushString(kChannel);
    uint32_t rest = (uint32_t)p.getOff() - 4;
    memcpy(buffer, &rest, 4);
    SLOG_DEBUG(g_log, "reserve6x version=%s product=%u partner=%s engine=%s channel=%s",
               kProductVersion, kProductId, kPartnerId, kProductVersion, kChannel);
    return std::string(buffer, p.getOff());
  }();
  return block;
}

class queryHubTaskFinishMsg : public dazThreadHelper::Msg {
 public:
  queryHubTaskFinishMsg(queryHubClient* client, unsigned long long id, queryHubClientEvent* owner)
      : m_client(client), m_id(id), m_owner(owner) {}
  void exec() override { m_owner->OnHubTaskFinish(m_client, m_id); }

 private:
  queryHubClient* m_client;
  unsigned long long m_id;
  queryHubClientEvent* m_owner;
};
}  // namespace

dazHubSettings& daz_hub_settings() {
  static dazHubSettings settings;
  return settings;
}

uint32_t QueryResHubClient::ms_seq = 0;

void QueryResResponseInfo::setText(const std::string& url) {
  memset(m_resp.text, 0, sizeof(m_resp.text));
  memcpy(m_resp.text, url.data(), std::min<size_t>(url.size(), sizeof(m_resp.text) - 1));
}

queryHubClient::~queryHubClient() {
  if (m_httpClient) m_httpClient->close(false);
  m_httpClient = nullptr;
}

void queryHubClient::EncodeHttpContend(std::string& out) {
  std::vector<char> buffer(QueryResHubClient::kBufferSize, 0);
  unsigned n = ProtocolWrappPackage(buffer.data(), (unsigned)buffer.size());
  out.clear();
  if (n == 0) return;
  EncodeHttpHeader(n, out);
  out.append(buffer.data(), n);
}

QueryResHubClient::QueryResHubClient(unsigned long long id, queryHubClientEvent* owner,
                                     const TAGQueryResParam& param, uv_loop_t* loop)
    : queryHubClient(id, owner), m_loop(loop), m_response(new QueryResResponseInfo) {
  m_url.assign(param.url ? param.url : "", param.url ? param.urlLength : 0);
  m_peerId.assign(param.peerId ? param.peerId : "", param.peerId ? param.peerIdLength : 0);
  m_paramLength = param.structLength;
}

QueryResHubClient::~QueryResHubClient() { delete m_response; }

unsigned QueryResHubClient::ProtocolWrappPackage(char* out, unsigned size) {
  std::vector<char> buffer(kBufferSize, 0);
  ProtocolHelper p(buffer.data(), (int)buffer.size());
  const std::string& info = BuildReserve6x();
  uint32_t seq = ++ms_seq;
  uint32_t bodyLength = 116 + (uint32_t)m_url.size() + (uint32_t)m_peerId.size();
  bool ok = p.pushInt<uint32_t>(kProtocolVersion) > 0 && p.pushInt<uint32_t>(seq) > 0 &&
            p.pushInt<uint32_t>(bodyLength) > 0 && p.pushInt<uint32_t>(0) > 0 &&
            p.pushInt<uint16_t>(0) > 0 && p.push(info.data(), (int)info.size()) > 0 &&
            p.pushInt<uint16_t>(kCommand) > 0 && p.pushInt<uint8_t>(0) > 0 &&
            p.pushInt<uint32_t>((uint32_t)m_url.size() + 24) > 0 && p.pushString(m_url) > 0 &&
            p.pushInt<int32_t>(-1) > 0 && p.pushString("") > 0 && p.pushInt<int32_t>(-1) > 0 &&
            p.pushString("") > 0 && p.pushInt<int32_t>(-1) > 0 && p.pushString(m_peerId) > 0 &&
            p.pushInt<uint32_t>(pal_get_local_ip()) > 0 && p.pushInt<uint32_t>(++ms_seq) > 0 &&
            p.pushInt<uint32_t>(0) > 0 && p.pushInt<int32_t>(-1) > 0 && p.pushInt<uint32_t>(0) > 0;
  if (!ok) return 0;
  std::string datagram(buffer.data(), p.getOff());
  int err = 0;
  QjDatagramUtils::encryptDatagram(datagram, &err);
  if (err != 0 || datagram.size() > size) return 0;
  memcpy(out, datagram.data(), datagram.size());
  return (unsigned)datagram.size();
}

void QueryResHubClient::EncodeHttpHeader(uint32_t length, std::string& out) {
  out = "POST / HTTP/1.1\r\nContent-Length: " + std::to_string(length) +
        "\r\nContent-Type: application/x-www-form-urlencoded\r\nConnection: Close\r\nHost: " +
        daz_hub_settings().indexHubHost + "\r\nAccept: */*\r\n\r\n";
}

int QueryResHubClient::QueryResource() {
  if (!m_httpClient) {
    m_httpClient = new dazHttpClient(daz_hub_settings().indexHubPort,
                                     daz_hub_settings().indexHubHost, this, m_loop);
  }
  std::string request;
  EncodeHttpContend(request);
  if (request.empty()) return 1;
  // The body is binary: only the header goes to the log.
  SLOG_DEBUG(g_log, "Query protocolPackage:%s",
             request.substr(0, request.find("\r\n\r\n")).c_str());
  m_sendTime = pal_current_time_ms();
  return m_httpClient->reqSend(request) == 0 ? 0 : 1;
}

void QueryResHubClient::ProtocolDecodePackage(const std::string& body) {
  int err = 0;
  QjDatagramUtils utils;
  std::string plain = utils.decryptDatagramCopy(body, &err).result();
  QueryResResponse* r = m_response->getResp();
  ProtocolHelper p(plain.data(), (int)plain.size());
  int st = 0;
  p.getUint32(&st);
  p.getUint32(&st);
  p.getUint32(&st);
  p.getUint32(&st);
  p.getUint16(&st);
  p.getString(&st);
  p.getUint16(&st);
  r->result = p.getUint8(&st);
  r->errCode = 0;
  if (r->result == 0) {
    r->errCode = (int32_t)p.getUint32(&st);
    SLOG_WARN(g_log, "Server notify failed. errcode=%d", r->errCode);
    if (r->errCode == 1 && p.getRemain() >= 4)
      SLOG_WARN(g_log, "Server told retry later on %u.", p.getUint32(&st));
  }
  p.getString(&st);
  r->fileSize = p.getUint64(&st);
  m_response->setText(m_url);
  m_recvBuffer.clear();
  postFinish();
}

void QueryResHubClient::prepareTimeout() { m_response->setText(m_url); }

void QueryResHubClient::Close() {
  SLOG_DEBUG(g_log, "QueryResHubClient::Close m_nPtlId = %llu", m_nPtlId);
  if (m_httpClient) {
    dazHttpClient* client = m_httpClient;
    m_httpClient = nullptr;
    client->close(true);
  }
}

void QueryResHubClient::postFinish() {
  dazThreadHelper::MsgPtr msg(new queryHubTaskFinishMsg(this, m_nPtlId, m_owner));
  g_queryDazThreadHelper.POST(msg, __FILE__, __LINE__);
}

void QueryResHubClient::OnFailed(dazHttpClient* client, int error) {
  SLOG_WARN(g_log, "OnFailed httpclient = %p err = %d, m_nPtlId = %llu", (void*)client, error,
            m_nPtlId);
  QueryResResponse* r = m_response->getResp();
  r->result = 0;
  r->fileSize = 0;
  m_response->setText(m_url);
  postFinish();
}

void QueryResHubClient::OnRecvPackage(dazHttpClient*, char* body, unsigned length) {
  if (length == 0) return;
  m_recvBuffer.assign(body, length);
  ProtocolDecodePackage(m_recvBuffer);
}

void QueryResHubClient::OnClose(dazHttpClient*) {
  SLOG_DEBUG(g_log, "QueryResHubClient::OnClose m_nPtlId = %llu", m_nPtlId);
  if (m_response->getResp()->text[0] == '\0') m_response->setText(m_url);
  postFinish();
}
