#include "utility/permission_control.h"

namespace {

constexpr uint32_t kChokeUnchoke = 1u << 0;
constexpr uint32_t kReservedBit3 = 1u << 3;  // announced; peers test nothing for it
constexpr uint32_t kFin = 1u << 5;
constexpr uint32_t kExtData = 1u << 6;

}  // namespace

PermissionCtrl::PermissionCtrl()
    : m_level(3),
      m_permissions{
          {"PermissionCtrlPureUpload", 3}, {"PermissionCtrlUpload", 2}, {"PermissionCtrlUpnp", 1}} {
}

void PermissionCtrl::SetPermissionLevel(_PermissionLevel level) {
  if (level >= 1 && level <= 3) m_level = level;
}

bool PermissionCtrl::GetPermission(const std::string& name) {
  // operator[] adds an unknown name with 0, which every level reaches.
  return m_level >= m_permissions[name];
}

uint32_t P2pCapability_get_p2p_capability() {
  return kChokeUnchoke | kReservedBit3 | kFin | kExtData;
}

uint32_t P2pCapability_is_support_choke_unchoke(uint32_t capability) {
  return (capability & kChokeUnchoke) != 0 ? 1 : 0;
}

uint32_t P2pCapability_is_support_fin(uint32_t capability) {
  return (capability & kFin) != 0 ? 1 : 0;
}

uint32_t P2pCapability_is_support_extdata(uint32_t capability) {
  return (capability & kExtData) != 0 ? 1 : 0;
}
