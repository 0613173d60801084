#include "Corvekit/framework/framework_dns.h"

#include <cstring>
#include <map>
#include <memory>

#include "dns_parser/dns_pool_parser.h"
#include "dns_parser/dns_wrap.h"

namespace corvekit {
namespace fwdns {
namespace {

struct Request {
  DnsCallback callback;
  void* user;
  uint64_t id = 0;
};

// Open requests by id, so that a cancel frees what the callback would have.
std::map<uint64_t, Request*>& Open() {
  static std::map<uint64_t, Request*> open;
  return open;
}

int32_t PoolPriority(DNS_PARSE_PRIORITY priority) {
  switch (priority) {
    case DNS_PARSE_PRIORITY_LOW:
      return ::DNS_PARSE_PRIORITY_LOW;
    case DNS_PARSE_PRIORITY_HIGH:
      return ::DNS_PARSE_PRIORITY_URGENT;
    default:
      return ::DNS_PARSE_PRIORITY_NORMAL;
  }
}

void OnPoolAnswer(int error, void* user, const DNS_RESPONSE_DATA* data) {
  std::unique_ptr<Request> req(static_cast<Request*>(user));
  Open().erase(req->id);
  TAG_DNS_RESPONSE_DATA answer;
  if (data != nullptr) {
    // A host name has at most 128 characters: it fits, with its end.
    const size_t length = strnlen(data->host, sizeof(answer.host) - 1);
    std::memcpy(answer.host, data->host, length);
    answer.host[length] = '\0';
    uint64_t n = data->ipCount < kDnsAnswerAddrs ? data->ipCount : kDnsAnswerAddrs;
    answer.ipCount = static_cast<uint32_t>(n);
    for (uint64_t i = 0; i < n; ++i) answer.ipAddrs[i] = data->ipAddrs[i];
    answer.msgID = data->msgID;
    answer.errorText = data->errorText;
  }
  answer.msgID = req->id;
  req->callback(error, req->user, &answer);
}

}  // namespace

int qj_parse_dns_with_type(const char* host, DnsCallback callback, void* user, uint64_t* requestId,
                           DNS_PARSE_PRIORITY priority) {
  DnsPoolParser* pool = DnsPoolParser::GetInstance();
  if (pool == nullptr) return -1;
  if (callback == nullptr) return -1;
  auto* req = new Request{callback, user};
  uint64_t id = 0;
  int ret = pool->Parse(host, &OnPoolAnswer, req, PoolPriority(priority), &id);
  if (requestId != nullptr) *requestId = id;
  if (ret != 0) {
    delete req;
    return ret;
  }
  req->id = id;
  Open()[id] = req;
  return 0;
}

int qj_parse_dns(const char* host, DnsCallback callback, void* user, uint64_t* requestId) {
  return qj_parse_dns_with_type(host, callback, user, requestId, DNS_PARSE_PRIORITY_NORMAL);
}

int qj_parse_dns_low(const char* host, DnsCallback callback, void* user, uint64_t* requestId) {
  return qj_parse_dns_with_type(host, callback, user, requestId, DNS_PARSE_PRIORITY_LOW);
}

int qj_parse_dns_high(const char* host, DnsCallback callback, void* user, uint64_t* requestId) {
  return qj_parse_dns_with_type(host, callback, user, requestId, DNS_PARSE_PRIORITY_HIGH);
}

int qj_dns_cancel(uint64_t requestId) {
  DnsPoolParser* pool = DnsPoolParser::GetInstance();
  if (pool == nullptr) return -1;
  int ret = pool->Cancel(requestId);
  auto it = Open().find(requestId);
  if (it != Open().end()) {
    delete it->second;
    Open().erase(it);
  }
  return ret;
}

int qj_set_localhost_resolve(const char* json, uint32_t length, const char*, uint32_t) {
  if (DnsPoolParser::GetInstance() == nullptr) return -1;
  return ::qj_set_local_host_resolve(json, length, nullptr, 0);
}

}  // namespace fwdns
}  // namespace corvekit
