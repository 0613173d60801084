// Asynchronous host-name resolution on the loop's worker pool, completing
// on the loop thread. A cancelled resolution never calls back, whether
// libuv had already finished it or not; an empty answer is reported as
// UV_ENOMEM (-12) with no addresses.
#pragma once

#include <uv.h>

#include "ptl/transport/core/net_addr.h"

namespace PTL {

class DNSService {
 public:
  // Move-only owner of a result list.
  class Addresses {
   public:
    class Iterator {
     public:
      explicit Iterator(addrinfo* at) : m_at(at) {}
      NetAddr operator*() const;
      Iterator& operator++() {
        m_at = m_at->ai_next;
        return *this;
      }
      bool operator!=(const Iterator& o) const { return m_at != o.m_at; }

     private:
      addrinfo* m_at;
    };
    Addresses() = default;
    explicit Addresses(addrinfo* list) : m_list(list) {}
    Addresses(Addresses&& o) noexcept : m_list(o.m_list) { o.m_list = nullptr; }
    Addresses& operator=(Addresses&& o) noexcept;
    Addresses(const Addresses&) = delete;
    Addresses& operator=(const Addresses&) = delete;
    ~Addresses();
    Iterator begin() const { return Iterator(m_list); }
    Iterator end() const { return Iterator(nullptr); }
    bool empty() const { return m_list == nullptr; }

   private:
    addrinfo* m_list = nullptr;
  };

  using Callback = void (*)(int status, Addresses&& result, unsigned long user);

  struct CookieType {
    uv_getaddrinfo_t req;
    Callback callback;
    bool cancelled;
  };

  explicit DNSService(uv_loop_t* loop) : m_loop(loop) {}

  int Resolve(unsigned short family, const char* host, unsigned short port, Callback cb,
              unsigned long user, CookieType*& cookie);
  int Resolve(unsigned short family, const char* host, Callback cb, unsigned long user,
              CookieType*& cookie);
  int DoResolve(unsigned short family, const char* host, const char* service, Callback cb,
                unsigned long user, CookieType*& cookie);
  int Cancel(CookieType* cookie);

  // Test seam: the answer libuv gives (0 and an empty list stand for an
  // empty answer, which a real resolver rarely gives).
  static void OnResolved(uv_getaddrinfo_t* req, int status, addrinfo* res);

 private:
  uv_loop_t* m_loop;
};

}  // namespace PTL
