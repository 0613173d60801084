#include "qsdn/qsdn_wrapper.h"

#include <gtest/gtest.h>

namespace qsdn_wrapper_test {

// Without a setting the switch is off: the layer is not started, and no
// peer resource would use it.
TEST(QSDNWrapperTest, SwitchOffMeansNotInitialisedAndNoClientIsKept) {
  EXPECT_FALSE(QSDNWrapper::GetQsdnSwitch());
  EXPECT_EQ(QSDNWrapper::QSDNInit(), 0);
  EXPECT_FALSE(QSDNWrapper::IsQsdnInit());
  EXPECT_FALSE(QSDNWrapper::IsSupportQsdn());
  auto* client = QSDNWrapper::Create("REMOTEPEER000002", std::string(20, 'g'), 1000);
  EXPECT_EQ(client, nullptr);  // the layer makes no readers here
  EXPECT_EQ(QSDNWrapper::Open(client, nullptr), 1);
  int32_t status = 0;
  int fake = 0;
  EXPECT_EQ(QSDNWrapper::ChannelConnectionStatus(&fake, &status), 2);
  EXPECT_EQ(QSDNWrapper::Close(&fake), 0);
  EXPECT_EQ(QSDNWrapper::Read(&fake, 0, 10), 0);
  QSDNWrapper::QSDNUninit();
  EXPECT_FALSE(QSDNWrapper::IsQsdnInit());
}

}  // namespace qsdn_wrapper_test
