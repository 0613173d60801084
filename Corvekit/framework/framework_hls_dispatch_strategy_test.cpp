#include "Corvekit/framework/framework_hls_dispatch_strategy.h"

#include <gtest/gtest.h>

#include <memory>

#include "download_dispatcher/dispatch_test_util.h"
#include "download_dispatcher/recv_data_form.h"

namespace corvekit {
namespace {

class FrameworkHlsStrategyTest : public DispatchFixture {
 protected:
  IConnectDispatcher connect_{&dispatch_, &manager_, nullptr, 41, 0};
};

// The origin's first pipe of a new task whose size is known: the engine's
// strategy asks for the whole file, this one from the first missing byte;
// neither stamps differently without a size.
TEST_F(FrameworkHlsStrategyTest, KnownSizeStartsAtTheFirstMissingByteAndStampsNothing) {
  struct Case {
    bool framework;
    bool hasSize;
    range expect;
    bool stamped;
  } cases[] = {
      {false, true, range(0, range::nlength), true},
      {true, true, range::from_to(3 << 20, 8 << 20), false},
      {true, false, range(0, range::nlength), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.framework);
    std::unique_ptr<HLSDispatchStrategy> strategy(
        c.framework ? new FrameworkHLSDispatchStrategy(&dispatch_, &connect_)
                    : new HLSDispatchStrategy(&dispatch_, &connect_));
    if (c.hasSize)
      SetFileSize(8 << 20);
    else
      dispatch_.m_indexFacts.hasFileSize = false;
    dispatch_.m_indexFacts.createMode = 0;  // a new task
    dispatch_.m_rqUncomplete = RangeQueue(range::from_to(3 << 20, 8 << 20));
    dispatch_.m_ullLastAssignRangeTime = 0;
    FakeDataPipe* first =
        OpenOn(connect_, AddRes(c.framework ? "o" + std::to_string(c.hasSize) : "e", RCF_ORIGIN),
               DPS_CONNECTED, 0);
    dispatch_.m_pOriginFirstPipe = first;
    strategy->DispatchOriginFirstPipe(first);
    ASSERT_FALSE(first->m_assigned.empty());
    EXPECT_EQ(c.expect, first->m_assigned.back().Ranges(0));
    EXPECT_EQ(c.stamped, dispatch_.m_ullLastAssignRangeTime != 0);
    EXPECT_EQ(c.stamped, dispatch_.GetPipeInfo(first)->lastAssignTime != 0);
    EXPECT_TRUE(dispatch_.m_rqDownloading.IsRangeRelevant(c.expect));
  }
}

TEST(FrameworkDispatchFormsTest, InstalledTheEngineMakesThem) {
  InstallFrameworkDispatchForms();
  DispatchInfo info;
  std::unique_ptr<HLSDispatchStrategy> made(MakeHLSDispatchStrategy(&info, nullptr));
  EXPECT_NE(nullptr, dynamic_cast<FrameworkHLSDispatchStrategy*>(made.get()));
  EXPECT_FALSE(GetRecvDataForm().reportToRegulation);
  EXPECT_TRUE(GetRecvDataForm().lastDataTimeByRequest);
  SetHLSDispatchStrategyFactory(nullptr);
  SetRecvDataForm({});
  DispatchInfo::SetDownloadingRangeLevels(DispatchInfo::kAllRangeLevels);
}

}  // namespace
}  // namespace corvekit
