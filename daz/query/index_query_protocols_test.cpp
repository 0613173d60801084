#include "query/index_query_protocols.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Asks the hub for a retry on every send, as a hub answer may.
class RetryingQuery : public ProtocolQueryResInfo {
 public:
  RetryingQuery() : ProtocolQueryResInfo(nullptr, 7, 9) {}
  void SetTaskToken(const std::string&) override {}
  std::string GetCurStateDescription() const override { return ""; }
  uint32_t delayAtSend = 99;

 protected:
  int32_t SendQueryByUrl(const std::string&, const std::string&, const std::string&,
                         const std::string&) override {
    delayAtSend = GetRetryDelaySeconds();
    SetRetryDelaySeconds(30);
    return 0;
  }
  int32_t SendQueryByCid(const std::string&, const std::string&, uint64_t, uint8_t,
                         const std::string&, const std::string&, const std::string&,
                         const std::string&, const std::string&) override {
    delayAtSend = GetRetryDelaySeconds();
    return 0;
  }
};

TEST(IndexQueryProtocolsTest, RetryDelayIsResetByEverySend) {
  RetryingQuery q;
  EXPECT_EQ(q.GetProtocolType(), kProtocolQueryResInfo);
  EXPECT_EQ(q.GetReportID(), 7u);
  EXPECT_EQ(q.GetTaskId(), 9u);
  EXPECT_EQ(q.QueryByUrl("u", "", "", ""), 0);
  EXPECT_EQ(q.GetRetryDelaySeconds(), 30u);
  EXPECT_EQ(q.QueryByCid("c", "g", 1, 1, "u", "u", "", "", ""), 0);
  EXPECT_EQ(q.delayAtSend, 0u) << "the earlier request does not carry over";
  EXPECT_EQ(q.GetRetryDelaySeconds(), 0u);
  EXPECT_EQ(q.QueryByUrl("u", "", "", ""), 0);
  EXPECT_EQ(q.delayAtSend, 0u);
}

}  // namespace
