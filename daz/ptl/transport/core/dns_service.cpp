#include "ptl/transport/core/dns_service.h"

#include <netdb.h>

#include <cstdio>
#include <cstring>

namespace PTL {

NetAddr DNSService::Addresses::Iterator::operator*() const {
  NetAddr out;
  if (m_at->ai_addr != nullptr) {
    // Into the member of the union's whole size (a plain record).
    std::memcpy(&out.v6, m_at->ai_addr,
                m_at->ai_addrlen <= sizeof(out.v6) ? m_at->ai_addrlen : sizeof(out.v6));
  }
  return out;
}

DNSService::Addresses& DNSService::Addresses::operator=(Addresses&& o) noexcept {
  if (this != &o) {
    if (m_list) uv_freeaddrinfo(m_list);
    m_list = o.m_list;
    o.m_list = nullptr;
  }
  return *this;
}

DNSService::Addresses::~Addresses() {
  if (m_list) uv_freeaddrinfo(m_list);
}

int DNSService::Resolve(unsigned short family, const char* host, unsigned short port, Callback cb,
                        unsigned long user, CookieType*& cookie) {
  char service[8];
  std::snprintf(service, sizeof(service), "%u", static_cast<unsigned>(port));
  return DoResolve(family, host, service, cb, user, cookie);
}

int DNSService::Resolve(unsigned short family, const char* host, Callback cb, unsigned long user,
                        CookieType*& cookie) {
  return DoResolve(family, host, nullptr, cb, user, cookie);
}

int DNSService::DoResolve(unsigned short family, const char* host, const char* service, Callback cb,
                          unsigned long user, CookieType*& cookie) {
  auto* c = new CookieType{};
  c->callback = cb;
  c->cancelled = false;
  c->req.data = reinterpret_cast<void*>(user);
  addrinfo hints{};
  hints.ai_flags = 0;
  hints.ai_family = family;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  int rc = uv_getaddrinfo(m_loop, &c->req, &DNSService::OnResolved, host, service, &hints);
  if (rc != 0) {
    delete c;
    return rc;
  }
  cookie = c;
  return 0;
}

int DNSService::Cancel(CookieType* cookie) {
  cookie->cancelled = true;
  return uv_cancel(reinterpret_cast<uv_req_t*>(&cookie->req));
}

void DNSService::OnResolved(uv_getaddrinfo_t* req, int status, addrinfo* res) {
  CookieType* c = reinterpret_cast<CookieType*>(req);
  if (c->cancelled) {
    if (res) uv_freeaddrinfo(res);
    delete c;
    return;
  }
  int result = status != 0 ? status : (res != nullptr ? 0 : UV_ENOMEM);
  {
    Addresses list(res);
    c->callback(result, std::move(list), reinterpret_cast<unsigned long>(req->data));
  }
  delete c;
}

}  // namespace PTL
