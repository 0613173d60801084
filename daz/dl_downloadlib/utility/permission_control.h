// What the host allows the engine to do on its own, and the optional peer
// protocol features this engine speaks.
//
// PermissionCtrl holds the permission level the host grants at start-up
// (1, 2 or 3; 3 grants the most) and answers the engine's questions: may it
// use the network as soon as it starts, or only while tasks exist; may it
// upload to peers; may it upload while no task exists ("pure upload"). The
// level is written once, before the engine's threads start, and only read
// afterwards; GetPermission (which may add a name) runs on the engine's main
// thread only. The process-wide instance is SingletonEx<PermissionCtrl>.
//
// The P2pCapability_ functions describe the engine's own feature bit set,
// sent in peer handshakes and hub queries, and test a peer's set.
#pragma once

#include <cstdint>
#include <map>
#include <string>

// 1, 2 or 3.
typedef int32_t _PermissionLevel;

class PermissionCtrl {
 public:
  // Level 3; "PermissionCtrlPureUpload" needs 3, "PermissionCtrlUpload" 2,
  // "PermissionCtrlUpnp" 1.
  PermissionCtrl();

  // Stores 1, 2 or 3; any other value leaves the level as it was.
  void SetPermissionLevel(_PermissionLevel level);
  _PermissionLevel GetPermissionLevel() const { return m_level; }

  // True when the level reaches the name's lowest level. A name never
  // configured is added with lowest level 0, so it is always granted.
  bool GetPermission(const std::string& name);

  // Level above 1: settings query and statistics reporting from the start.
  bool ActiveNetworkOnInit() const { return m_level > 1; }
  // Level below 2: reporting only while at least one task exists.
  bool ActiveNetworkOnTaskChange() const { return m_level < 2; }
  // Level above 2: the P2P transport may run, and upload, with no task.
  bool ActivePureUpload() const { return m_level > 2; }

 private:
  _PermissionLevel m_level;
  std::map<std::string, int32_t> m_permissions;
};

// This engine's feature set: 105 (choke/unchoke, bit 3, FIN, extended data).
uint32_t P2pCapability_get_p2p_capability();
// Bit 0 of a peer's set: choke and unchoke commands. 0 or 1.
uint32_t P2pCapability_is_support_choke_unchoke(uint32_t capability);
// Bit 5: the FIN command. 0 or 1.
uint32_t P2pCapability_is_support_fin(uint32_t capability);
// Bit 6: extended data. 0 or 1.
uint32_t P2pCapability_is_support_extdata(uint32_t capability);
