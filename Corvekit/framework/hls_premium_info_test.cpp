// An HLS sub-task's premium summary: its download dispatcher's resources
// through its (origin-only) connect dispatcher, which holds no regulation.
#include <gtest/gtest.h>

#include <memory>

#include "Corvekit/framework/connect_regulation.h"
#include "data_manager/task_index_info.h"
#include "download_dispatcher/dispatcher_test_fakes.h"
#include "download_dispatcher/hls_download_dispatcher.h"
#include "resource/p2p_resource.h"

namespace corvekit {
namespace {

class HlsPremiumInfoTest : public DispatcherThreadTest {
 protected:
  void TearDown() override {
    d_.reset();
    RunPosted();
    DispatcherThreadTest::TearDown();
  }
  void AddPeer(const std::string& id, uint32_t comeFrom, uint32_t dcdnType, uint32_t phubSubType) {
    P2P_RESOURCE record;
    record.peerId = id;
    record.dcdnPeerType = dcdnType;
    record.phubPeerSubType = phubSubType;
    record.resComeFrom = comeFrom;
    EXPECT_EQ(
        ResourceManager::kInserted,
        d_->InsertResource(new P2pResource(nullptr, nullptr, nullptr, nullptr, record, nullptr)));
  }
  FakeHlsSubTask task_;
  FakeDispatcherDataManager dm_;
  TaskIndexInfo index_;
  std::unique_ptr<HLSDownloadDispatcher> d_;
};

TEST_F(HlsPremiumInfoTest, CountsTheSubTasksPcdnAndFirstaidResources) {
  d_ = std::make_unique<HLSDownloadDispatcher>(&dm_, &task_, 31, 30, report_, false, &index_);
  TAG_QJ_PREMIUM_RES_INFO info;
  EXPECT_EQ(9000, ConnectDispatcherPremiumInfo(d_->GetConnectDispatcher(), &info));
  EXPECT_EQ(0u, info.nDcdnResCount);
  AddPeer("hls-pcdn-peer-01", RCF_DCDN, 2, 0);
  AddPeer("hls-super-peer-1", RCF_DCDN, 12, 0);
  AddPeer("hls-aid-peer-001", RCF_PHUB, 0, 3);
  EXPECT_EQ(nullptr, RegulationOf(d_->GetConnectDispatcher()));
  EXPECT_EQ(9000, ConnectDispatcherPremiumInfo(d_->GetConnectDispatcher(), &info));
  EXPECT_EQ(0u, info.nEmergency);
  EXPECT_EQ(1u, info.nDcdnResCount);
  EXPECT_EQ(0u, info.nDcdnResWithPipeCount);
  EXPECT_EQ(1u, info.nPhubResCount);
}

}  // namespace
}  // namespace corvekit
