#include "Corvekit/framework/rotating_address_provider.h"

#include "utility/slog.h"

namespace corvekit {
namespace {

SLogId s_logId("RotatingAddressProvider");

}  // namespace

RotatingAddressProvider::RotatingAddressProvider(const std::string& host, bool origin,
                                                 int32_t flags, IDnsAdapterEnv& env)
    : ::ResourceDnsAdapter(std::string(), origin, flags), m_rotation(host, origin, env) {}

RotatingAddressProvider::~RotatingAddressProvider() = default;

RotatingAddressProvider::Pipe& RotatingAddressProvider::PipeOf(::IDnsParserListener* listener) {
  std::unique_ptr<Pipe>& p = m_pipes[listener];
  if (!p) {
    p = std::make_unique<Pipe>();
    p->owner = this;
    p->pipe = listener;
  }
  return *p;
}

void RotatingAddressProvider::GiveBack(Pipe& p) {
  if (!p.holds) return;
  p.holds = false;
  m_rotation.GiveBackIpAddress(p.address);
}

void RotatingAddressProvider::Pipe::OnDnsParseFinish(int result, const PAL_IPADDR& a, uint64_t id,
                                                     const TAG_DNS_RESPONSE_DATA* response) {
  if (result == 0) {
    holds = true;
    address = a;
    answered = true;
    resolutionId = id;
    // Which address each connection of the host was given, in the order
    // they were handed out (what the rotation's weights decide).
    SLOG_INFO(s_logId, "address handed out host=[%s] address=[%s] open v4=[%u] v6=[%u]",
              owner->m_rotation.Host().c_str(), a.toString().c_str(),
              owner->m_rotation.Info().v4Open, owner->m_rotation.Info().v6Open);
  }
  // The pipe may detach or ask again from inside its callback.
  pipe->OnDnsParseFinish(result, a, response != nullptr ? response->errorText : std::string());
}

int32_t RotatingAddressProvider::QueryIpAddress(::IDnsParserListener* listener) {
  Pipe& p = PipeOf(listener);
  GiveBack(p);  // asking again: the earlier address is no longer used
  return m_rotation.QueryIpAddress(&p);
}

int32_t RotatingAddressProvider::QueryIpAddress(::IDnsParserListener* listener,
                                                const std::string& host) {
  // A pipe that follows a redirect to another host takes the rotation there.
  if (!host.empty() && host != m_rotation.Host()) m_rotation.OnResourceRedirect(host);
  return QueryIpAddress(listener);
}

void RotatingAddressProvider::Detach(::IDnsParserListener* listener) {
  auto it = m_pipes.find(listener);
  if (it == m_pipes.end()) return;
  GiveBack(*it->second);
  m_rotation.Detach(it->second.get());
  // Kept until the provider goes: a deferred answer may still name it.
}

void RotatingAddressProvider::NotifyIpAddressValid(const PAL_IPADDR& address, bool good) {
  m_rotation.NotifyIpAddressValid(address, good, m_rotation.Info().resolutionId);
}

void RotatingAddressProvider::NotifyIpAddressValid(const PAL_IPADDR& address, bool good,
                                                   const std::string&) {
  NotifyIpAddressValid(address, good);
}

void RotatingAddressProvider::NotifyPipeAddressValid(::IDnsParserListener* pipe,
                                                     const PAL_IPADDR& address, bool good,
                                                     const std::string*) {
  auto it = m_pipes.find(pipe);
  // A pipe the rotation never answered is judged under the current lists.
  if (it == m_pipes.end() || !it->second->answered) {
    NotifyIpAddressValid(address, good);
    return;
  }
  m_rotation.NotifyIpAddressValid(address, good, it->second->resolutionId);
}

::ResourceDnsAdapter* MakeRotatingAddressProvider(const std::string& host, bool origin,
                                                  int32_t flags) {
  return new RotatingAddressProvider(host, origin, flags);
}

}  // namespace corvekit
