#include "Corvekit/framework/bitrate_vod_connect_dispatcher.h"

#include <gtest/gtest.h>

#include "download_dispatcher/dispatch_test_util.h"

namespace corvekit {
namespace {

class BitrateVodTest : public DispatchFixture {};

TEST_F(BitrateVodTest, TheOriginLimitMovesWithTheBitrateBySteps) {
  SetSetting("download_play", "uint32_vodconn_perbitrate_plus", 1888);
  BitrateVodConnectDispatcher vod(&dispatch_, &manager_, nullptr, 51, 0);
  vod.Init();
  const uint32_t start = vod.m_nOriginMaxPipeCount;
  struct Row {
    uint64_t bitrate;
    uint32_t limit;
  } rows[] = {{4000, start + 2}, {4000, start + 2}, {1000, start}, {9440, start + 5}};
  for (const Row& r : rows) {
    dispatch_.m_ullVideoBitrate = r.bitrate;
    vod.UpdateMaxPipeCount();
    EXPECT_EQ(r.limit, vod.m_nOriginMaxPipeCount) << r.bitrate;
  }
  // A per-bitrate of 0 takes the applied extra back.
  vod.m_nPerBitratePlus = 0;
  vod.UpdateMaxPipeCount();
  EXPECT_EQ(start, vod.m_nOriginMaxPipeCount);
}

}  // namespace
}  // namespace corvekit
