/*
 * Creates, looks up and frees the pipes. m_pipes maps a pipe to its key and marks ownership, while
 * m_index leads from a key to the pipes a download may share. A pipe made for a resource is
 * indexed at creation; an accepted one starts with an empty key and becomes findable through
 * SetP2pPipeForUpload. A download lookup walks the entries of its key and opens a new pipe when
 * none fits.
 */
#include "data_pipe/p2p_pipe_manager.h"

#include <cstring>

#include "resource/p2p_resource.h"

P2pPipeManager::~P2pPipeManager() {
  // Pipes still held here are freed without an OnP2pPipeDestroying call.
  for (auto& entry : m_pipes) delete entry.first;
}

std::string P2pPipeManager::MakeP2pPipeKey(const std::string& gcid, uint64_t fileSize,
                                           const std::string& peerId) {
  // The id ends at its first NUL; without one, find gives npos and the whole string is kept.
  const std::string id = peerId.substr(0, peerId.find('\0'));
  return gcid + "|" + std::to_string(fileSize) + "|" + id;
}

std::string P2pPipeManager::MakeP2pPipeKey(const P2P_RESOURCE* resource) {
  return MakeP2pPipeKey(resource->contentId, resource->fileSize, resource->peerId);
}

P2pPipe* P2pPipeManager::CreateP2pPipe(P2P_RESOURCE* resource) {
  auto* pipe = new P2pPipe(resource, this);
  const std::string key = MakeP2pPipeKey(resource);
  m_pipes[pipe] = key;
  m_index.emplace(key, pipe);
  if (m_listener != nullptr) m_listener->OnP2pPipeCreated(pipe, true);
  return pipe;
}

P2pPipe* P2pPipeManager::CreateP2pPipe(PTLConnection* connection) {
  auto* pipe = new P2pPipe(connection, this);
  m_pipes[pipe] = std::string();
  if (m_listener != nullptr) m_listener->OnP2pPipeCreated(pipe, false);
  return pipe;
}

bool P2pPipeManager::RemoteIsResource(const P2pPipe* pipe, const P2P_RESOURCE* resource) {
  // A pipe opened from a resource passes without an address comparison.
  if (pipe->IsCreateByDownload()) return true;
  const PTLConnection* conn = pipe->GetConnection();
  if (conn == nullptr) return false;
  const PtlConnectionInfo& info = conn->GetConnectionInfo();
  if (info.family == kPtlFamilyIPv4) {
    // A resource IPv4 of zero matches no remote.
    return !resource->ipv4.isIpV6() && resource->ipv4.value.v4 != 0 &&
           std::memcmp(info.remoteAddress, &resource->ipv4.value.v4, 4) == 0;
  }
  if (info.family == kPtlFamilyIPv6) {
    const uint8_t* v6 = resource->ipv6.addr6();
    return v6 != nullptr && std::memcmp(info.remoteAddress, v6, 16) == 0;
  }
  return false;
}

P2pPipe* P2pPipeManager::GetP2pPipeForDownload(P2P_RESOURCE* resource) {
  const auto span = m_index.equal_range(MakeP2pPipeKey(resource));
  for (auto it = span.first; it != span.second; ++it) {
    P2pPipe* pipe = it->second;
    if (pipe->CanOpenDownloadFromUpload() && RemoteIsResource(pipe, resource)) return pipe;
  }
  return CreateP2pPipe(resource);
}

void P2pPipeManager::SetP2pPipeForUpload(P2pPipe* pipe, const std::string& gcid, uint64_t fileSize,
                                         const std::string& peerId) {
  const std::string key = MakeP2pPipeKey(gcid, fileSize, peerId);
  m_pipes[pipe] = key;
  m_index.emplace(key, pipe);
}

void P2pPipeManager::DestroyP2pPipe(P2pPipe* pipe) {
  auto it = m_pipes.find(pipe);
  if (it == m_pipes.end()) return;
  // An empty key means the pipe was never indexed.
  if (!it->second.empty()) m_index.erase(it->second);
  m_pipes.erase(it);
  // The listener runs before the delete, so it may still read the pipe, but PipeCount no longer
  // includes it.
  if (m_listener != nullptr) m_listener->OnP2pPipeDestroying(pipe);
  delete pipe;
}
