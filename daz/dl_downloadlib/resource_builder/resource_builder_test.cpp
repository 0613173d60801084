#include "resource_builder/resource_builder.h"

#include <gtest/gtest.h>

#include <memory>

#include "http_pipe/ftp_resource.h"
#include "http_pipe/http_resource.h"
#include "resource/resource_test_util.h"
#include "utility/slog_capture.h"

namespace {

class ResourceBuilderTest : public ::testing::Test {
 protected:
  std::unique_ptr<IResource> Server(const std::string& url,
                                    const std::string& ref = "http://r.example/",
                                    const std::string& user = "",
                                    const std::string& password = "") {
    std::vector<StrKeyValue> headers;
    return std::unique_ptr<IResource>(
        builder_.BuildServerResource(url, ref, "", user, password, "ua", headers));
  }
  ResourceBuilder builder_{nullptr, nullptr, nullptr, nullptr};
};

TEST_F(ResourceBuilderTest, SchemesAndWeights) {
  struct Case {
    const char* url;
    bool built;
    int weight;
  } cases[] = {
      {"http://example.com/f", true, 50},   {"HTTPS://example.com/f", true, 50},
      {"http://127.0.0.1/f", true, 40},     {"http://[::1]:8080/f", true, 40},
      {"gopher://example.com/f", false, 0}, {"not a url", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto res = Server(c.url);
    ASSERT_EQ(res != nullptr, c.built);
    if (!res) continue;
    EXPECT_EQ(res->GetResourceType(), 2);
    EXPECT_EQ(res->m_weight, c.weight);
  }
}

TEST_F(ResourceBuilderTest, FtpUrlsMakeFtpResourcesButFtpsIsRefused) {
  auto ftp = Server("FTP://192.168.0.1/f");
  ASSERT_NE(ftp, nullptr);
  EXPECT_NE(dynamic_cast<FtpResource*>(ftp.get()), nullptr);
  EXPECT_EQ(ftp->GetResourceType(), 1);
  EXPECT_EQ(ftp->m_weight, 50);
  EXPECT_EQ(Server("ftps://example.com/f"), nullptr);
}

TEST_F(ResourceBuilderTest, CredentialsAndReferer) {
  auto withUser = Server("http://a:b@example.com/f", "", "user", "");
  auto* http = static_cast<HttpResource*>(withUser.get());
  EXPECT_EQ(http->initial_uri().user(), "user");
  EXPECT_EQ(http->initial_uri().password(), "");
  EXPECT_TRUE(http->m_refererUri.host().empty());

  auto keep = Server("http://a:b@example.com/f", "http://ref.example:81/page");
  http = static_cast<HttpResource*>(keep.get());
  EXPECT_EQ(http->initial_uri().user(), "a");
  EXPECT_EQ(http->initial_uri().password(), "b");
  EXPECT_EQ(http->m_refererUri.host(), "ref.example");
  EXPECT_EQ(http->m_savedRefererUri.port(), 81);
  EXPECT_EQ(http->m_strUserAgent, "ua");
}

TEST_F(ResourceBuilderTest, LogLinesCarryNoCredentials) {
  SLogCapture capture;
  Server("http://secretuser:secretpass@example.com/f", "http://u2:p2@ref.example/");
  Server("gopher://secretuser:secretpass@example.com/f");
  EXPECT_EQ(capture.Count("secretpass"), 0);
  EXPECT_EQ(capture.Count("secretuser"), 0);
  EXPECT_EQ(capture.Count("p2"), 0);
  EXPECT_EQ(capture.Count("Error Res Url"), 1);
}

TEST_F(ResourceBuilderTest, PeerIds) {
  struct Case {
    std::string id;
    bool built;
  } cases[] = {{"0123456789abcde", false}, {"0123456789abcdef", true}, {"0123456789abcdefX", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    P2PResourceInfo info;
    info.peerId = c.id;
    info.strategyFlag = 9;
    info.dcdnPeerType = 11;
    ResourceExtraData extra;
    std::unique_ptr<P2pResource> peer(
        builder_.BuildP2pResource(&info, RCF_DCDN, std::string(24, 'g'), 1000, &extra, 5, nullptr));
    ASSERT_EQ(peer != nullptr, c.built);
    P2P_RESOURCE record;
    record.peerId = c.id;
    EXPECT_EQ(ResourceBuilder::P2pResourceFilter(&record), c.id.size() != 16);
    if (!peer) continue;
    EXPECT_EQ(peer->GetResourceId(), "0123456789abcdef");
    EXPECT_EQ(peer->m_peer.contentId.size(), 20u);
    EXPECT_EQ(peer->m_strategyFlag, 9u);
    EXPECT_EQ(peer->m_dcdnPeerType, 11u);
    EXPECT_EQ(peer->m_peer.extraData, &extra);
    EXPECT_EQ(peer->GetResourceType(), 4);
  }
}

// The host build's form: exactly 16 characters of peer id, and the two
// texts kept by the resource, the peer record pointing at them; empty texts
// leave the fields unset. The trace information is set the same way.
TEST_F(ResourceBuilderTest, TwoTextFormKeepsTheJumpKeyAndTheAuthorisation) {
  struct Case {
    std::string id, jmpKey, auth;
    bool built;
  } cases[] = {{"0123456789abcde", "k", "a", false},
               {"0123456789abcdefX", "k", "a", false},
               {"0123456789abcdef", "jump-key", "vip-auth", true},
               {"0123456789abcdef", "", "", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id + "/" + c.jmpKey);
    P2PResourceInfo info;
    info.peerId = c.id;
    std::unique_ptr<P2pResource> peer(builder_.BuildP2pResource(
        &info, RCF_DCDN, std::string(20, 'g'), 1000, c.jmpKey, c.auth, 5, nullptr));
    ASSERT_EQ(peer != nullptr, c.built);
    if (!peer) continue;
    const P2P_RESOURCE& record = peer->PeerRecord();
    EXPECT_EQ(record.extraData, nullptr);
    EXPECT_EQ(std::string(record.jmpKey != nullptr ? record.jmpKey : "", record.jmpKeyLength),
              c.jmpKey);
    EXPECT_EQ(
        std::string(record.vipCdnAuth != nullptr ? record.vipCdnAuth : "", record.vipCdnAuthLength),
        c.auth);
    EXPECT_EQ(record.traceInfo, nullptr);
    std::string trace = "{\"traceid\":\"t1\"}";
    peer->SetTraceInfo(trace);
    trace.clear();  // the resource keeps its own copy
    EXPECT_EQ(std::string(record.traceInfo, record.traceInfoLength), "{\"traceid\":\"t1\"}");
    peer->SetOriginResInfo("ignored");
  }
}

// The resource id goes into log lines and statistics: it is a digest of the
// URL, never the URL with its query.
TEST_F(ResourceBuilderTest, QstpTakesAnySchemeAndItsIdHidesTheQuery) {
  std::unique_ptr<QstpResource> qstp(builder_.BuildQSTPResource("qstp://example.com/x"));
  ASSERT_NE(qstp, nullptr);
  EXPECT_EQ(qstp->GetResourceType(), 6);
  EXPECT_EQ(qstp->GetInitUrl(), "qstp://example.com/x");
  EXPECT_EQ(builder_.BuildQSTPResource("nope"), nullptr);

  std::unique_ptr<QstpResource> a(
      builder_.BuildQSTPResource("http://v.test/a.mp4?f=10&xp=SECRETBLOCK"));
  std::unique_ptr<QstpResource> b(
      builder_.BuildQSTPResource("http://v.test/a.mp4?f=10&xp=OTHERBLOCK"));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->GetInitUrl(), "http://v.test/a.mp4?f=10&xp=SECRETBLOCK");
  EXPECT_EQ(a->GetResourceId().rfind("qstp:", 0), 0u) << a->GetResourceId();
  EXPECT_EQ(a->GetResourceId().find("SECRETBLOCK"), std::string::npos);
  EXPECT_NE(a->GetResourceId(), b->GetResourceId()) << "two URLs are two resources";
}

}  // namespace
