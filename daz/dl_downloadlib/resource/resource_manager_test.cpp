#include "resource/resource_manager.h"

#include <gtest/gtest.h>

#include "resource/p2p_resource.h"
#include "resource/resource_test_util.h"
#include "task_stat/p2p_stat.h"
#include "utility/singleton_ex.h"

namespace {

class ResourceManagerTest : public ::testing::Test {
 protected:
  FakeResource* Make(const std::string& key, int type, uint32_t kind, uint32_t appType = 0) {
    auto* r = new FakeResource(key, type, kind);
    r->m_resAppDefineType = appType;
    r->m_destroyed = &destroyed_;
    return r;
  }
  int Insert(IResource* r) {
    IResource* existing = nullptr;
    int rc = manager_.InsertResource(r, existing);
    if (rc != ResourceManager::kInserted && rc != ResourceManager::kRestored) delete r;
    return rc;
  }
  std::vector<IResource*> Visit(uint32_t kinds, uint32_t which) {
    std::vector<IResource*> out;
    manager_.GetResource(kinds, which, out);
    return out;
  }

  int destroyed_ = 0;
  ResourceManager manager_{7};
};

TEST_F(ResourceManagerTest, InsertionTable) {
  struct Case {
    const char* name;
    uint32_t existingKind;
    uint32_t existingAppType;
    bool abandoned;
    int abandonReason;
    uint32_t newKind;
    uint32_t newAppType;
    bool merge;
    int result;
  } cases[] = {
      {"abandoned origin", RCF_ORIGIN, 0, true, 1, RCF_ORIGIN, 5, false, -1},
      {"abandoned peer reason 0, type 0", RCF_PHUB, 0, true, 0, RCF_PHUB, 0, false, -1},
      {"abandoned peer reason 3, type 0", RCF_PHUB, 0, true, 3, RCF_PHUB, 0, false, -1},
      {"abandoned peer reason 3, type 4", RCF_PHUB, 0, true, 3, RCF_ADD_P2P, 4, false, 3},
      {"abandoned peer reason 0, type 4", RCF_PHUB, 0, true, 0, RCF_PHUB, 4, false, 3},
      {"abandoned peer reason 1, type 0", RCF_PHUB, 0, true, 1, RCF_PHUB, 0, false, 3},
      {"abandoned peer reason 2, type 0", RCF_LAN, 0, true, 2, RCF_PHUB, 0, false, 3},
      {"origin in use", RCF_ORIGIN, 0, false, 0, RCF_ORIGIN, 0, false, -1},
      {"typed in use, untyped new", RCF_MIRROR, 3, false, 0, RCF_MIRROR, 0, false, -1},
      {"DCDN in use, plain peer", RCF_DCDN, 0, false, 0, RCF_PHUB, 0, false, -1},
      {"DCDN in use, DCDN", RCF_DCDN, 0, false, 0, RCF_DCDN, 0, false, 0},
      {"other kind", RCF_PHUB, 0, false, 0, RCF_LAN, 0, false, -2},
      {"other type", RCF_ADD_P2S, 3, false, 0, RCF_ADD_P2S, 4, false, -2},
      {"merge", RCF_PHUB, 0, false, 0, RCF_PHUB, 0, true, 1},
      {"update", RCF_MIRROR, 0, false, 0, RCF_MIRROR, 0, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResourceManager manager(1);
    auto* old = new FakeResource(
        "k", c.existingKind == RCF_MIRROR || c.existingKind == RCF_ORIGIN ? 2 : 4, c.existingKind);
    old->m_resAppDefineType = c.existingAppType;
    old->m_mergeAnswer = c.merge;
    IResource* existing = nullptr;
    ASSERT_EQ(manager.InsertResource(old, existing), 2);
    EXPECT_EQ(existing, nullptr);
    if (c.abandoned) {
      manager.AbandonResource(old);
      old->m_abandonReason = c.abandonReason;
    }
    auto* fresh = new FakeResource("k", old->m_type, c.newKind);
    fresh->m_resAppDefineType = c.newAppType;
    const int rc = manager.InsertResource(fresh, existing);
    EXPECT_EQ(rc, c.result);
    EXPECT_EQ(existing, old);
    if (rc != 3) delete fresh;
    if (rc == 3) {
      EXPECT_FALSE(old->m_abandoned);
      EXPECT_EQ(old->m_abandonReason, 0);
      EXPECT_EQ(old->m_resComeFrom, c.newKind);
      EXPECT_EQ(old->m_updateCount, 1);
      std::vector<IResource*> inUse;
      manager.GetResource(c.newKind, RRF_USING, inUse);
      EXPECT_EQ(inUse, std::vector<IResource*>{old});
    }
    if (c.result == 1) {
      EXPECT_TRUE(old->m_lastMergeFlag);
    }
    if (c.abandoned && rc == -1) {
      EXPECT_TRUE(old->m_abandoned);
    }
  }
}

TEST_F(ResourceManagerTest, TotalsFollowAbandonRestoreAndRemove) {
  auto* origin = Make("o", 2, RCF_ORIGIN);
  Insert(origin);
  Insert(Make("m", 2, RCF_MIRROR));
  auto* peer = Make("p", 4, RCF_PHUB);
  Insert(peer);
  Insert(Make("l", 4, RCF_LAN));
  Insert(Make("d", 4, RCF_DCDN));
  Insert(Make("a", 2, RCF_ADD_P2S));
  EXPECT_EQ(manager_.m_totalOrigin, 1u);
  EXPECT_EQ(manager_.m_totalServer, 1u);
  EXPECT_EQ(manager_.m_totalPeer, 2u);
  EXPECT_EQ(manager_.m_totalDcdn, 1u);
  EXPECT_EQ(manager_.GetPhubResCount(), 2u);

  manager_.AbandonResource(peer);
  manager_.AbandonResource(peer);
  EXPECT_EQ(manager_.m_totalPeer, 1u);
  manager_.RemoveResource("p");
  EXPECT_EQ(manager_.m_totalPeer, 1u);
  EXPECT_EQ(destroyed_, 1);
  manager_.RemoveResource("nothing");
  EXPECT_EQ(manager_.GetResource("p"), nullptr);

  EXPECT_EQ(manager_.GetOriginRes(false), origin);
  manager_.AbandonResource(origin);
  EXPECT_EQ(manager_.GetOriginRes(false), nullptr);
  EXPECT_EQ(manager_.GetOriginRes(true), origin);
  EXPECT_EQ(manager_.m_totalOrigin, 0u);
  manager_.RestoreAbandonedResource(origin, RCF_ORIGIN);
  EXPECT_EQ(manager_.m_totalOrigin, 1u);
  EXPECT_EQ(manager_.GetOriginRes(false), origin);
}

TEST_F(ResourceManagerTest, TransferInfoSkipsTheAbandonedOrigin) {
  auto* origin = Make("o", 2, RCF_ORIGIN);
  origin->m_recvBytes = 500;
  Insert(origin);
  auto* mirror = Make("m", 2, RCF_MIRROR);
  mirror->m_recvBytes = 70;
  Insert(mirror);
  uint64_t speed = 1, bytes = 1;
  manager_.GetTransferInfo(RCF_ORIGIN | RCF_MIRROR, &speed, &bytes);
  EXPECT_EQ(bytes, 570u);
  manager_.AbandonResource(origin);
  manager_.AbandonResource(mirror);
  manager_.GetTransferInfo(RCF_ORIGIN, &speed, &bytes);
  EXPECT_EQ(bytes, 0u);
  EXPECT_EQ(speed, 0u);
  manager_.GetTransferInfo(RCF_MIRROR, &speed, &bytes);
  EXPECT_EQ(bytes, 70u);
}

TEST_F(ResourceManagerTest, PassesVisitByPartKindAndOrder) {
  auto* p1 = Make("p1", 4, RCF_PHUB);
  auto* p2 = Make("p2", 4, RCF_PHUB);
  auto* p3 = Make("p3", 4, RCF_PHUB);
  auto* d1 = Make("d1", 4, RCF_DCDN);
  for (auto* r : {p1, p2, p3, d1}) Insert(r);
  manager_.AbandonResource(p1);
  EXPECT_EQ(Visit(RCF_PHUB, RRF_USING).size(), 2u);
  EXPECT_EQ(Visit(RCF_PHUB, RRF_ABANDONED), std::vector<IResource*>{p1});
  EXPECT_EQ(Visit(RCF_PHUB | RCF_DCDN, RRF_ALL).size(), 4u);
  EXPECT_TRUE(Visit(RCF_PHUB, 0).empty());

  int visited = 0;
  manager_.HandleResource(
      0x7FF, RRF_ALL,
      [&](IResource*) {
        ++visited;
        return false;
      },
      nullptr);
  EXPECT_EQ(visited, 1);

  p2->m_weight = 10;
  p3->m_weight = 30;
  d1->m_weight = 20;
  ResourceManager::Order byWeight = [](IResource* a, IResource* b) {
    return a->m_weight > b->m_weight;
  };
  std::vector<IResource*> order;
  manager_.HandleUsingResource(
      RCF_PHUB | RCF_DCDN,
      [&](IResource* r) {
        order.push_back(r);
        return true;
      },
      &byWeight);
  EXPECT_EQ(order, (std::vector<IResource*>{p3, d1, p2}));
  EXPECT_FALSE(manager_.m_handling);

  auto usable = manager_.GetUsableResource(RCF_PHUB, [&](IResource* r) { return r != p2; });
  EXPECT_EQ(usable, std::vector<IResource*>{p3});
  int abandoned = 0;
  manager_.GetResourceAllAbandoned([&](IResource*) {
    ++abandoned;
    return true;
  });
  EXPECT_EQ(abandoned, 1);
}

TEST_F(ResourceManagerTest, KindChangeKeepsTheListsSplit) {
  auto* a = Make("a", 4, RCF_PHUB);
  auto* b = Make("b", 4, RCF_PHUB);
  auto* c = Make("c", 4, RCF_PHUB);
  for (auto* r : {a, b, c}) Insert(r);
  manager_.AbandonResource(c);
  manager_.OnComeFromResUpdate(a, RCF_LAN);
  EXPECT_EQ(Visit(RCF_PHUB, RRF_USING), std::vector<IResource*>{b});
  EXPECT_EQ(Visit(RCF_PHUB, RRF_ABANDONED), std::vector<IResource*>{c});
  EXPECT_EQ(Visit(RCF_LAN, RRF_USING), std::vector<IResource*>{a});
}

TEST_F(ResourceManagerTest, PeerStatisticsOpenWhileStored) {
  P2pStat* stat = SingletonEx<P2pStat>::CreateInstance();
  {
    ResourceManager manager(3);
    IResource* existing = nullptr;
    manager.InsertResource(new FakeResource("peer-stat-key", 4, RCF_PHUB), existing);
    manager.InsertResource(new FakeResource("web-stat-key", 2, RCF_MIRROR), existing);
    EXPECT_EQ(stat->ResStatRefs("peer-stat-key"), 1);
    EXPECT_EQ(stat->ResStatRefs("web-stat-key"), -1);
  }
  EXPECT_EQ(stat->ResStatRefs("peer-stat-key"), 0) << "closed; merged at the next report";
  SingletonEx<P2pStat>::DestroyInstance();
}

TEST_F(ResourceManagerTest, PeerCountersCountPeerResources) {
  P2P_RESOURCE record;
  record.peerId = "0123456789abcdef";
  record.dcdnPeerType = 2;
  record.resComeFrom = RCF_DCDN;
  auto* dcdn = new P2pResource(nullptr, nullptr, nullptr, nullptr, record, nullptr);
  record.peerId = "fedcba9876543210";
  record.dcdnPeerType = 0;
  record.phubPeerSubType = 1;
  record.resComeFrom = RCF_PHUB;
  auto* phub = new P2pResource(nullptr, nullptr, nullptr, nullptr, record, nullptr);
  Insert(dcdn);
  Insert(phub);
  EXPECT_EQ(manager_.m_dcdnType2Count, 1u);
  EXPECT_EQ(manager_.m_phubSubType1Count, 1u);
  DownloadInfo::DOWNLOAD_RES_INFO_EX info;
  info.nPcdn = 7;
  manager_.GetDownloadResInfoEx(&info);
  EXPECT_EQ(info.nDcdnType2Count, 1u);
  EXPECT_EQ(info.nPhubSubType1Count, 1u);
  EXPECT_EQ(info.nPcdn, 7u) << "the dispatcher's part stays";
  manager_.AbandonResource(phub);
  EXPECT_EQ(manager_.m_phubSubType1Count, 0u);
  manager_.GetDownloadResInfoEx(&info);
  EXPECT_EQ(info.nPhubSubType1Count, 0u);
}

}  // namespace
