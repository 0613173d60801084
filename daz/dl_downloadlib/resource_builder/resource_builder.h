// ResourceBuilder: turns what a task knows about a source into a resource:
// a URL with its request details into an HTTP or FTP resource, a QSTP URL
// into a QSTP resource, a peer description from a hub answer into a peer
// resource. It checks only what it needs to choose and build the class; the
// caller sets the origin kind and task fields and inserts the result.
//
// Log lines carry URLs without their user information.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "data_pipe/http_request_message.h"
#include "http_pipe/qstp_resource.h"
#include "utility/uri.h"
#include "resource/p2p_resource.h"
#include "resource/resource.h"

class RelayPeerManager;

class ResourceBuilder {
 public:
  ResourceBuilder(IDataMemoryManager* memory, IDataManagerWriteData* writer,
                  SpeedControllerInjector* injector, IResourceEvents* events)
      : m_memoryManager(memory),
        m_dataWriter(writer),
        m_speedInjector(injector),
        m_events(events) {}

  IResource* BuildServerResource(const std::string& url, const std::string& refUrl,
                                 const std::string& cookie, const std::string& userName,
                                 const std::string& password, const std::string& userAgent,
                                 std::vector<StrKeyValue>& headers);
  QstpResource* BuildQSTPResource(const std::string& url);
  P2pResource* BuildP2pResource(P2PResourceInfo* info, uint32_t kind, const std::string& gcid,
                                uint64_t fileSize, ResourceExtraData* extra, uint64_t value,
                                RelayPeerManager* relays);
  // The host build's form: the jump key and the VIP CDN authorisation come
  // as texts, each applied only when not empty; no extra-data record.
  P2pResource* BuildP2pResource(P2PResourceInfo* info, uint32_t kind, const std::string& gcid,
                                uint64_t fileSize, const std::string& jmpKey,
                                const std::string& vipCdnAuth, uint64_t value,
                                RelayPeerManager* relays);
  // True when the record is to be dropped: its peer id is not 16 characters.
  static bool P2pResourceFilter(P2P_RESOURCE* peer);

 private:
  IDataMemoryManager* m_memoryManager;
  IDataManagerWriteData* m_dataWriter;
  SpeedControllerInjector* m_speedInjector;
  IResourceEvents* m_events;
};
