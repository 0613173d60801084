/*
 * Checks what TaskStatExt leaves in the module's store. The tests feed outcomes to an object in an
 * inner block, let the block's end destroy it, which writes the values, and then read them back
 * through the fixture's Text and Number. The last test goes through the module's Init and Uninit
 * calls instead.
 */
#include "task_stat/task_stat_ext.h"

#include <gtest/gtest.h>

#include <memory>

#include "qsdn/qsdn_wrapper.h"
#include "task_stat/task_stat_module.h"
#include "utility/singleton_ex.h"

namespace {

class TaskStatExtTest : public ::testing::Test {
 protected:
  // StartEvent makes the record for the id; without it every value written would be dropped.
  void SetUp() override {
    module_ = SingletonEx<qjdownloadlib::TaskStatModule>::CreateInstance();
    id_ = module_->GenerateReportId("P2spTaskStat");
    module_->StartEvent(id_);
  }
  void TearDown() override {
    // The support switch is static, so it would carry over into the next test if it were not
    // turned off.
    QSDNWrapper::SetSupport(false);
    SingletonEx<qjdownloadlib::TaskStatModule>::DestroyInstance();
  }
  std::string Text(const std::string& key) {
    std::string out;
    return module_->GetStatValue(id_, key, out) ? out : "<none>";
  }
  // The default -99 tells a key that was never written from one written as 0.
  int64_t Number(const std::string& key) { return module_->GetStatValue(id_, key, int64_t{-99}); }

  qjdownloadlib::TaskStatModule* module_ = nullptr;
  uint32_t id_ = 0;
};

TEST_F(TaskStatExtTest, PipeResultsKeepTheirSuccessAndIgnoreNoResult) {
  QSDNWrapper::SetSupport(true);
  {
    TaskStatExt ext(id_);
    for (int32_t code : {5, 0, -1}) ext.SetQsdnPipeConnectErrorCode("a", code);  // ends a success
    for (int32_t code : {0, 7, -1}) ext.SetQsdnPipeConnectErrorCode("b", code);  // stays a success
    ext.SetQsdnPipeConnectErrorCode("c", 7);
    ext.SetQsdnPipeConnectErrorCode("d", -1);  // only closed
    ext.SetQsdnPipeConnectErrorCode("e", -1);  // only closed, but its channel connected
    ext.SetQsdnPipeEverConnectResult("e", 0, 0);
    ext.SetQsdnPipeEverConnectResult("c", 1, 42);
    ext.SetQsdnPipeEverConnectResult("d", 3, 0);  // ignored
  }
  // Final codes: a and b 0, c 7, d and e -1, hence two unknown, two successes and one error.
  EXPECT_EQ(Text("QsdnFsErrMap"), "-1:2;0:2;7:1");
  EXPECT_EQ(Number("QsdnFsConnSuccNum"), 2);
  EXPECT_EQ(Number("QsdnFsConnErrNum"), 1);
  // Only d: the channel of e connected, which moves e to the key checked next. Status 3 for d left
  // no channel entry.
  EXPECT_EQ(Number("QsdnFsConnUknNum"), 1);
  EXPECT_EQ(Number("QsdnFsConnUknChConnSuccNum"), 1);
  EXPECT_EQ(Number("QsdnChConnSuccNum"), 1);
  EXPECT_EQ(Number("QsdnChConnErrNum"), 1);
  EXPECT_EQ(Text("QsdnChErrMap"), "42:1");
  EXPECT_EQ(Text("PcdnConnectErrMap"), "") << "empty histograms are still written";
  EXPECT_EQ(Number("DcdnAccPeerNum"), 0);
  EXPECT_EQ(Number("QsdnAccPeerNum"), 0);
}

TEST_F(TaskStatExtTest, HistogramOfFourPeers) {
  QSDNWrapper::SetSupport(true);
  {
    TaskStatExt ext(id_);
    ext.SetQsdnPipeConnectErrorCode("p1", 0);
    ext.SetQsdnPipeConnectErrorCode("p2", 0);
    ext.SetQsdnPipeConnectErrorCode("p3", 7);
    ext.SetQsdnPipeConnectErrorCode("p4", -1);
    // This histogram counts calls, not peers: code 3 comes twice and gives "3:2".
    ext.SetPcdnPipeFsErrorCode(3);
    ext.SetPcdnPipeFsErrorCode(-2);
    ext.SetPcdnPipeFsErrorCode(3);
  }
  EXPECT_EQ(Text("QsdnFsErrMap"), "-1:1;0:2;7:1");
  EXPECT_EQ(Text("PcdnFsErrMap"), "-2:1;3:2");
}

TEST_F(TaskStatExtTest, DistinctPeersAndWithoutQsdnOnlyTheDcdnCount) {
  {
    TaskStatExt ext(id_);
    ext.AddP2pResStatInfo("DcdnTriedNum", "peer");
    ext.AddP2pResStatInfo("DcdnTriedNum", "peer");
    ext.AddP2pResStatInfo("DcdnTriedNum", "other");
    ext.AddP2pResStatInfo("QsdnTriednum", "peer");
    // Must come before the QsdnDhNum calls, which look up the stored result at once.
    ext.SetCapQsdnDcdnPipeConnectErrorCode("peer", 0);
    ext.AddP2pResStatInfo("QsdnDhNum", "peer");
    ext.AddP2pResStatInfo("QsdnDhNum", "unknown");
    ext.SetDcdnResRecvedBytes("peer");
    ext.SetDcdnResRecvedBytes("peer");
    ext.SetQsdnResRecvedBytes("peer");
    ext.SetQsdnPipeConnectErrorCode("peer", 0);
  }
  EXPECT_EQ(Number("DcdnTriedNum"), 2) << "a peer counts once per key";
  EXPECT_EQ(Number("QsdnTriednum"), 1);
  EXPECT_EQ(Number("QsdnDhNum"), 2);
  // Both peers count for QsdnDhNum, but only "peer" has a stored success.
  EXPECT_EQ(Number("QsdnDhPtlSuccNum"), 1);
  EXPECT_EQ(Number("DcdnAccPeerNum"), 1);
  EXPECT_EQ(Number("QsdnAccPeerNum"), -99) << "without QSDN support";
  EXPECT_EQ(Text("QsdnFsErrMap"), "<none>");
  EXPECT_EQ(Number("QsdnFsConnSuccNum"), -99);
}

TEST_F(TaskStatExtTest, TheModuleWritesOnReplaceAndOnUninit) {
  module_->InitTaskStatExt(id_);
  ASSERT_NE(module_->GetTaskStatExt(id_), nullptr);
  module_->GetTaskStatExt(id_)->SetDcdnResRecvedBytes("x");
  module_->InitTaskStatExt(id_);  // the old one writes first
  EXPECT_EQ(Number("DcdnAccPeerNum"), 1);
  module_->GetTaskStatExt(id_)->SetDcdnResRecvedBytes("y");
  module_->UninitTaskStatExt(id_);
  // The second object held one peer as well, and its 1 was added to the 1 already stored.
  EXPECT_EQ(Number("DcdnAccPeerNum"), 2);
  EXPECT_EQ(module_->GetTaskStatExt(id_), nullptr);
}

}  // namespace
