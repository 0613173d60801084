/*
 * Checks the installed form both by its fields and through the code that depends on it, the local
 * capability and the broker command version.
 */
#include "Corvekit/framework/framework_transport_form.h"

#include <gtest/gtest.h>

#include "ptl/transport/discovery/peer_capability.h"

namespace corvekit {
namespace {

TEST(FrameworkTransportFormTest, InstalledRecordIsTheOlderTransport) {
  InstallFrameworkTransportForm();
  const PTL::PtlTransportForm& form = PTL::GetTransportForm();
  EXPECT_FALSE(form.knowsVersion4);
  EXPECT_EQ(form.brokerCommandVersion, 3);
  EXPECT_FALSE(form.recreateSocketsOnError);
  EXPECT_FALSE(PeerCapability::GetLocalDefaultCapability(false, false).IsSupportVuzoVersions4());
  EXPECT_EQ(PTL::BrokerCommandVersion(41), 3);
  // The form is shared state, so the default record goes back in for whatever runs next.
  PTL::SetTransportForm(PTL::PtlTransportForm());
  EXPECT_TRUE(PeerCapability::GetLocalDefaultCapability(false, false).IsSupportVuzoVersions4());
}

}  // namespace
}  // namespace corvekit
