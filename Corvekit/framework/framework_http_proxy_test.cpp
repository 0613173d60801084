#include "Corvekit/framework/framework_http_proxy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "task_manager/fuzzy_task.h"
#include "task_manager/hls_task.h"

namespace corvekit {
namespace {

TEST(FrameworkHttpProxyTest, AddressSplitsIntoHostAndLogin) {
  struct Case {
    const char* address;
    const char* host;
    const char* user;
    const char* password;
  };
  for (const Case& c :
       {Case{"127.0.0.1", "127.0.0.1", "", ""},
        Case{"pu:pp@proxy.example", "proxy.example", "pu", "pp"},
        Case{"pu@proxy.example", "proxy.example", "pu", ""},
        Case{"pu:p:w@d@10.0.0.1", "10.0.0.1", "pu", "p:w@d"}, Case{"", "", "", ""}}) {
    SCOPED_TRACE(c.address);
    const ProxyAddress a = SplitProxyAddress(c.address);
    EXPECT_EQ(a.host, c.host);
    EXPECT_EQ(a.user, c.user);
    EXPECT_EQ(a.password, c.password);
  }
  // The log text is bounded by the length and never carries the login.
  const char text[] = {'u', ':', 's', 'e', 'c', 'r', 'e', 't', '@', 'h', 'o', 's', 't', 'X'};
  EXPECT_EQ(ProxyHostForLog(text, 13), "host");
  EXPECT_EQ(ProxyHostForLog(nullptr, 4), "");
}

TEST(FrameworkHttpProxyTest, HlsAndFuzzyTasksTakeTheProxy) {
  HLSTask hls(1, "http://127.0.0.1:1/index.m3u8", "/tmp/none/", 0, 1);
  ASSERT_TRUE(ApplyHttpProxy(&hls, "pu:pp@127.0.0.1", 8888));
  EXPECT_EQ(hls.GetHttpProxy().host, "127.0.0.1");
  EXPECT_EQ(hls.GetHttpProxy().user, "pu");
  EXPECT_EQ(hls.GetHttpProxy().password, "pp");
  EXPECT_EQ(hls.GetHttpProxy().port, 8888);

  FuzzyTask fuzzy(2);
  ASSERT_TRUE(ApplyHttpProxy(&fuzzy, "127.0.0.2", 3128));
  EXPECT_EQ(fuzzy.GetProxy().host, "127.0.0.2");
  EXPECT_EQ(fuzzy.GetProxy().port, 3128);
  EXPECT_TRUE(fuzzy.GetProxy().user.empty());
  EXPECT_FALSE(ApplyHttpProxy(nullptr, "127.0.0.1", 1));
}

}  // namespace
}  // namespace corvekit
