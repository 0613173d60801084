// The local-resource store with the engine's commands against the python3
// fake hub: with the upload switch on it asks whether it is online, sends
// its full list when the hub wants it and one insert per added file, sends
// its IPv6 list to the gateway, and follows the cid-data hub's redirect.
#include <gtest/gtest.h>
#include <json/value.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cid_store/cid_store.h"
#include "hub_client/fake_hub_test_util.h"
#include "hub_client/hub_engine_test_util.h"
#include "query/hub_codec_test_util.h"
#include "query/local_res_commands.h"
#include "utility/setting.h"
#include "utility/global_info.h"
#include "utility/singleton_ex.h"

namespace local_res_store_hub_test {

const std::string kPeer = "PEER000000000016";

class LocalResStoreHubTest : public HubEngineTest {
 protected:
  void SetUp() override {
    HubEngineTest::SetUp();
    hub_ = std::make_unique<FakeHub>();
    redirect_ = std::make_unique<FakeHub>();
    ASSERT_NE(hub_->port(), 0);
    ASSERT_NE(redirect_->port(), 0);
    resolver_.Answer("redirect.test", {"127.0.0.1"});
    const uint16_t port = hub_->port();
    On([port] {
      Setting* s = SingletonEx<Setting>::CreateInstance();
      s->ChangeDocument([&](Json::Value& doc) {
        Json::Value& server = doc["content"]["server"];
        server["phub_host"] = "hub.test";
        server["phub_port"] = port;
        server["cidstore_host"] = "hub.test";
        server["cidstore_port"] = port;
        server["phub_ipv6_host"] = "127.0.0.1";
        server["phub_ipv6_port"] = port;
        return 0;
      });
      GlobalInfo* info = SingletonEx<GlobalInfo>::CreateInstance();
      const std::string key = "AK", name = "app", version = "1.2.3", guid = "G", path = "/tmp";
      info->SetSystemInfo(key.data(), key.size(), name.data(), name.size(), version.data(),
                          version.size(), kPeer.data(), kPeer.size(), guid.data(), guid.size(),
                          nullptr, 0, nullptr, 0, nullptr, 0, 9, false);
    });
  }
  void BeforeTearDown() override {
    On([&] {
      store_.reset();
      SingletonEx<GlobalInfo>::DestroyInstance();
      SingletonEx<Setting>::DestroyInstance();
    });
  }
  // The commands (framing B command byte, or the gateway path) the hub saw.
  static std::vector<std::string> Seen(const FakeHub& hub) {
    std::vector<std::string> out;
    for (const Json::Value& r : hub.Requests()) {
      if (r.isMember("phub")) {
        out.push_back(r["request"].asString().substr(5, r["request"].asString().find(' ', 5) - 5));
      } else {
        const std::string plain = BytesOfHex(r["plain"].asString());
        out.push_back(plain.size() > 12 ? std::to_string(static_cast<uint8_t>(plain[12])) : "?");
      }
    }
    return out;
  }
  static size_t CountOf(const std::vector<std::string>& seen, const std::string& what) {
    return static_cast<size_t>(std::count(seen.begin(), seen.end(), what));
  }

  std::unique_ptr<FakeHub> hub_, redirect_;
  HubLocalResProtocolFactory factory_;
  std::unique_ptr<CidStoreDBManager> store_;
};

TEST_F(LocalResStoreHubTest, ReportsWhatItHoldsWhenTheUploadSwitchIsOn) {
  Json::Value script;
  script["answers"]["51"]["should_report"] = 1;
  script["answers"]["101"]["control_flag"] = 1;  // a report is wanted
  script["answers"]["101"]["host"] = "redirect.test";
  script["answers"]["101"]["port"] = redirect_->port();
  script["phub_answers"]["/need_report"]["IsFullReport"] = 1;
  hub_->Script(script);

  const std::string cid(20, '\x11'), gcid(20, '\x22'), cid2(20, '\x33'), gcid2(20, '\x44');
  On([&] {
    store_ = std::make_unique<CidStoreDBManager>();
    store_->SetProtocolFactory(&factory_);
    store_->Init(nullptr);  // no database: the store works from memory
    store_->AddRes(1000, cid, gcid, "/data/film.mp4", kRcHubTypeComplete);
    // The database's (empty) answer: the store asks the cid-data hub.
    store_->OnGetAllInfo(nullptr);
  });
  // With the switch off only the cid-data hub hears of the store.
  ASSERT_TRUE(WaitUntil([&] { return !redirect_->Requests().empty(); }));
  EXPECT_EQ(Seen(*hub_), std::vector<std::string>{"101"});
  EXPECT_EQ(Seen(*redirect_), std::vector<std::string>{"105"});

  On([&] { store_->SetUploadSwitch(true); });
  // IsRCOnline, the insert, the gateway's question and additions; then the
  // full lists both hubs asked for.
  ASSERT_TRUE(WaitUntil([&] {
    const auto seen = Seen(*hub_);
    return CountOf(seen, "53") == 1 && CountOf(seen, "/report") == 2;
  }));
  On([&] { store_->AddRes(2000, cid2, gcid2, "/data/song.mp3", kRcHubTypeComplete); });
  ASSERT_TRUE(WaitUntil([&] { return CountOf(Seen(*hub_), "55") == 2; }));
  const std::vector<std::string> seen = Seen(*hub_);
  EXPECT_EQ(CountOf(seen, "51"), 1u);
  EXPECT_EQ(CountOf(seen, "/need_report"), 1u);
  // One insert per added file.
  EXPECT_EQ(CountOf(seen, "55"), 2u);

  // The full list carries the file with its CID; the gateway's lists carry
  // GCIDs only.
  bool list = false, full6 = false;
  for (const Json::Value& r : hub_->Requests()) {
    if (r.isMember("phub")) {
      const Json::Value& m = r["phub"]["message"];
      if (m["IsFullReport"].asUInt() == 1) {
        full6 = true;
        ASSERT_EQ(m["rcs"].size(), 1u);
        EXPECT_EQ(m["rcs"][0]["GCID"].asString(), HexOf(gcid));
      }
      continue;
    }
    const std::string plain = BytesOfHex(r["plain"].asString());
    if (plain.size() > 12 && static_cast<uint8_t>(plain[12]) == 53) {
      list = true;
      EXPECT_NE(plain.find(cid), std::string::npos);
      EXPECT_NE(plain.find(gcid), std::string::npos);
    }
  }
  EXPECT_TRUE(list);
  EXPECT_TRUE(full6);
}

// The whole list goes to the cid-data hub in mode 0 up to 1000 records and
// in mode 2 beyond; the report awaits no answer.
TEST_F(LocalResStoreHubTest, TheStoreReportGoesPlainUpTo1000Records) {
  Json::Value script;
  script["answers"]["101"]["control_flag"] = 1;
  hub_->Script(script);
  On([&] {
    store_ = std::make_unique<CidStoreDBManager>();
    store_->SetProtocolFactory(&factory_);
    store_->Init(nullptr);
    for (uint32_t i = 0; i < 1000; ++i) {
      std::string gcid(20, '\x55');
      for (int k = 0; k < 4; ++k) gcid[k] = static_cast<char>(i >> (8 * k));
      store_->AddRes(1000 + i, std::string(20, '\x66'), gcid, "/data/f" + std::to_string(i),
                     kRcHubTypeComplete);
    }
    store_->OnGetAllInfo(nullptr);
  });
  ASSERT_TRUE(WaitUntil([&] { return CountOf(Seen(*hub_), "105") == 1; }));
  On([&] {
    store_->AddRes(5000, std::string(20, '\x66'), std::string(20, '\x77'), "/data/last",
                   kRcHubTypeComplete);
    store_->OnGetAllInfo(nullptr);
  });
  ASSERT_TRUE(WaitUntil([&] { return CountOf(Seen(*hub_), "105") == 2; }));
  std::vector<std::string> reports;
  for (const Json::Value& r : hub_->Requests()) {
    const std::string plain = BytesOfHex(r["plain"].asString());
    if (plain.size() > 40 && static_cast<uint8_t>(plain[12]) == 105) reports.push_back(plain);
  }
  ASSERT_EQ(reports.size(), 2u);
  // After the command, the peer id and the release id: the mode byte; the
  // record count closes the package.
  const size_t modeAt = 12 + 1 + 4 + kPeer.size() + 4;
  auto count = [](const std::string& p) {
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k)
      v |= static_cast<uint32_t>(static_cast<uint8_t>(p[p.size() - 4 + k])) << (8 * k);
    return v;
  };
  EXPECT_EQ(reports[0][modeAt], 0);
  EXPECT_EQ(count(reports[0]), 1000u);
  EXPECT_EQ(reports[1][modeAt], 2);
  EXPECT_EQ(count(reports[1]), 1001u);
}

}  // namespace local_res_store_hub_test
