#include "utility/permission_control.h"

#include <gtest/gtest.h>

namespace {

TEST(PermissionCtrlTest, WhatEachLevelGrants) {
  struct Case {
    _PermissionLevel level;
    bool pure_upload, upload, upnp, on_init, on_task_change, active_pure_upload;
  } const cases[] = {
      {1, false, false, true, false, true, false},
      {2, false, true, true, true, false, false},
      {3, true, true, true, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    PermissionCtrl ctrl;
    ctrl.SetPermissionLevel(c.level);
    EXPECT_EQ(ctrl.GetPermissionLevel(), c.level);
    EXPECT_EQ(ctrl.GetPermission("PermissionCtrlPureUpload"), c.pure_upload);
    EXPECT_EQ(ctrl.GetPermission("PermissionCtrlUpload"), c.upload);
    EXPECT_EQ(ctrl.GetPermission("PermissionCtrlUpnp"), c.upnp);
    EXPECT_TRUE(ctrl.GetPermission("NeverConfigured"));
    EXPECT_EQ(ctrl.ActiveNetworkOnInit(), c.on_init);
    EXPECT_EQ(ctrl.ActiveNetworkOnTaskChange(), c.on_task_change);
    EXPECT_EQ(ctrl.ActivePureUpload(), c.active_pure_upload);
  }
}

TEST(PermissionCtrlTest, LevelsOutsideOneToThreeAreIgnored) {
  PermissionCtrl ctrl;
  EXPECT_EQ(ctrl.GetPermissionLevel(), 3);
  for (_PermissionLevel bad : {0, 4, -1}) {
    ctrl.SetPermissionLevel(bad);
    EXPECT_EQ(ctrl.GetPermissionLevel(), 3) << bad;
  }
  ctrl.SetPermissionLevel(1);
  ctrl.SetPermissionLevel(4);
  EXPECT_EQ(ctrl.GetPermissionLevel(), 1);
}

TEST(P2pCapabilityTest, OwnSetAndPeerSets) {
  EXPECT_EQ(P2pCapability_get_p2p_capability(), 105u);
  const uint32_t own = P2pCapability_get_p2p_capability();
  EXPECT_EQ(P2pCapability_is_support_choke_unchoke(own), 1u);
  EXPECT_EQ(P2pCapability_is_support_fin(own), 1u);
  EXPECT_EQ(P2pCapability_is_support_extdata(own), 1u);

  EXPECT_EQ(P2pCapability_is_support_choke_unchoke(32), 0u);
  EXPECT_EQ(P2pCapability_is_support_fin(32), 1u);
  EXPECT_EQ(P2pCapability_is_support_extdata(32), 0u);
  EXPECT_EQ(P2pCapability_is_support_fin(0xFFFFFFFFu & ~32u), 0u);
}

}  // namespace
