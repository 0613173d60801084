// The held-resource, cid-data, report, DCDN statistics and IPv6 gateway
// commands against the python3 fake hub: every request the hub receives
// equals the fake's own encoder's for the same values (held_res_codec.py),
// and the replies reach the receiver as the commands read them.
#include <gtest/gtest.h>
#include <json/value.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "hub_client/fake_hub_test_util.h"
#include "hub_client/hub_engine_test_util.h"
#include "qj_stat/stat_appid.h"
#include "query/dcdn_upload_stat.h"
#include "query/hub_codec_test_util.h"
#include "query/local_res_commands.h"
#include "query/p2sp_hub_commands.h"
#include "utility/setting.h"
#include "utility/global_info.h"
#include "utility/pal_socket.h"
#include "utility/permission_control.h"
#include "utility/python_oracle_test_util.h"
#include "utility/singleton_ex.h"

namespace held_res_hub_test {

// Sends each command through a real engine thread and compares the bytes the hub logged with a
// second encoding made in Python. The fixture points the server settings at the fake hub, fills
// GlobalInfo with fixed values that reappear in the expected packages, and keeps the command
// objects alive until teardown. Send starts a command and waits for one result in the shared
// receiver; Plains then fetches the logged packages in order for ExpectSameShubPackage. The
// gateway commands are compared as decoded JSON instead, and the last test calls the gateway reply
// parser directly.
const std::string kPeer = "PEER000000000016";
const std::string kCid(20, '\x11');
// The length is given because the second byte is zero: built from the bare literal, the string
// would end after one byte. A command that treated the id as a C string would fail here too.
const std::string kGcid(
    "\x22\x00\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd\xee\xff\x01\x02\x03\x04\x05", 20);
constexpr uint64_t kSize = 123456789;

// Collects the results of all commands of a test, in order of arrival. The entry and the count
// change under one lock, so once Results shows the new number the matching entry is there to read.
struct Receiver : IQueryHubEvent {
  void OnQuerySuccess(IHubProtocol*, ProtocolResponse* r) override {
    std::lock_guard<std::mutex> lock(m);
    responses.push_back(RCPtr<ProtocolResponse>(r));
    ++results;
  }
  void OnQueryFailed(IHubProtocol*, int code) override {
    std::lock_guard<std::mutex> lock(m);
    failures.push_back(code);
    ++results;
  }
  int Results() {
    std::lock_guard<std::mutex> lock(m);
    return results;
  }
  std::mutex m;
  std::vector<RCPtr<ProtocolResponse>> responses;
  std::vector<int> failures;
  int results = 0;
};

// The bytes of a python3 expression over held_res_codec (as h) and
// hub_codec (as hc).
std::string Oracle(const std::string& expr) {
  // The expression is put in parentheses and followed by .hex(), so it must yield bytes. If Python
  // fails, the test is marked failed and an empty string comes back, which then differs in size
  // from any real package.
  auto out = RunPythonOracle("import sys\nsys.path.insert(0, '" + std::string(FAKE_HUB_DIR) +
                             "')\nimport held_res_codec as h\nimport hub_codec as hc\nprint((" +
                             expr + ").hex())\n");
  EXPECT_TRUE(out.has_value()) << expr;
  return out.has_value() ? BytesOfHex(SplitOracleLines(*out)[0]) : std::string();
}

// Hex keeps zero bytes, quotes and backslashes in an id from breaking the Python source.
std::string Py(const std::string& bytes) { return "bytes.fromhex('" + HexOf(bytes) + "')"; }

// Reads a little-endian word; the caller must make sure that four bytes exist at the offset. The
// cast to uint8_t matters where char is signed: byte 0x80 would otherwise widen to 0xFFFFFF80
// instead of 128.
uint32_t Le32At(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int k = 0; k < 4; ++k)
    v |= static_cast<uint32_t>(static_cast<uint8_t>(s[at + k])) << (8 * k);
  return v;
}

// A SHUB request under the package key: its length word carries the
// ciphertext's length, the rest equals the oracle; the oracle's length word
// counts the plain body.
void ExpectSameShubPackage(const std::string& plain, const std::string& oracle) {
  // On a size mismatch this shows where the packages part before the ASSERT below ends the
  // comparison. It prints up to 40 bytes starting 8 before the first difference: a difference at
  // 50 prints from 42, one at 5 prints from 0.
  if (plain.size() != oracle.size()) {
    size_t i = 0;
    while (i < plain.size() && i < oracle.size() && plain[i] == oracle[i]) ++i;
    ADD_FAILURE() << "differ at " << i << ": " << HexOf(plain.substr(i > 8 ? i - 8 : 0, 40))
                  << " vs " << HexOf(oracle.substr(i > 8 ? i - 8 : 0, 40));
  }
  ASSERT_EQ(plain.size(), oracle.size());
  // Bytes 8 to 11 hold the length word, which differs between the two sides, so they are cut out
  // of both before comparing.
  EXPECT_EQ(HexOf(plain.substr(0, 8) + plain.substr(12)),
            HexOf(oracle.substr(0, 8) + oracle.substr(12)));
  EXPECT_EQ(Le32At(oracle, 8), plain.size() - 12);
}

class HeldResHubTest : public HubEngineTest {
 protected:
  void SetUp() override {
    HubEngineTest::SetUp();
    hub_ = std::make_unique<FakeHub>();
    ASSERT_NE(hub_->port(), 0);
    const uint16_t port = hub_->port();
    On([port] {
      // Both singletons are created on the engine thread before a test makes its first command.
      Setting* s = SingletonEx<Setting>::CreateInstance();
      s->ChangeDocument([&](Json::Value& doc) {
        Json::Value& server = doc["content"]["server"];
        for (const char* key :
             {"phub", "cidstore", "report_insert_res", "vote_url_info", "dcdn_peer_ping"}) {
          server[std::string(key) + "_host"] = "hub.test";
          server[std::string(key) + "_port"] = port;
        }
        // This server gets an address literal instead of the name, so reaching it does not depend
        // on which address family a lookup of the name would accept.
        server["phub_ipv6_host"] = "127.0.0.1";
        server["phub_ipv6_port"] = port;
        return 0;
      });
      GlobalInfo* info = SingletonEx<GlobalInfo>::CreateInstance();
      const std::string key = "AK", name = "jivapp", version = "1.2.3", guid = "G", path = "/tmp";
      // The expected packages repeat these values: the peer id, version 1.2.3, the name jivapp and
      // the app id computed from AK. Changing one here means changing the oracle expressions as
      // well.
      info->SetSystemInfo(key.data(), key.size(), name.data(), name.size(), version.data(),
                          version.size(), kPeer.data(), kPeer.size(), guid.data(), guid.size(),
                          path.data(), path.size(), nullptr, 0, nullptr, 0, 9, false);
    });
  }
  void BeforeTearDown() override {
    On([&] {
      // The commands are destroyed on the engine thread while the two singletons still exist.
      commands_.clear();
      SingletonEx<GlobalInfo>::DestroyInstance();
      SingletonEx<Setting>::DestroyInstance();
    });
  }
  // Builds a command on the engine thread with the shared receiver as its listener. The fixture
  // owns it; the returned pointer is valid until BeforeTearDown clears the list.
  template <class T, class... A>
  T* Make(A... extra) {
    T* c = nullptr;
    On([&] {
      auto owned = std::make_unique<T>(&receiver_, extra...);
      c = owned.get();
      commands_.push_back(std::move(owned));
    });
    return c;
  }
  // Runs `send` on the engine thread and waits for one more result.
  void Send(const std::function<int32_t()>& send) {
    const int before = receiver_.Results();
    // The start value is not 0, so the check below passes on nothing but a real return of 0. A
    // call that is refused at once, or that gets no answer, must not go through Send, since the
    // wait for a result would fail.
    int32_t ret = -99;
    On([&] { ret = send(); });
    ASSERT_EQ(ret, 0);
    ASSERT_TRUE(WaitUntil([&] { return receiver_.Results() == before + 1; }));
  }
  // Waits until the hub logged `n` requests; their plain packages.
  std::vector<std::string> Plains(size_t n) {
    // The wait accepts more than n requests and everything logged is returned, so a test that must
    // rule out extra packages checks the size itself.
    EXPECT_TRUE(WaitUntil([&] { return hub_->Requests().size() >= n; }));
    std::vector<std::string> out;
    for (const Json::Value& r : hub_->Requests()) out.push_back(BytesOfHex(r["plain"].asString()));
    return out;
  }
  // Gives -1 when nothing has failed, because 0 is a failure code that a command can really
  // report.
  int LastFailure() {
    std::lock_guard<std::mutex> lock(receiver_.m);
    return receiver_.failures.empty() ? -1 : receiver_.failures.back();
  }

  std::unique_ptr<FakeHub> hub_;
  Receiver receiver_;
  std::vector<std::unique_ptr<IHubProtocol>> commands_;
};

TEST_F(HeldResHubTest, InsertRcCutsItsRangesAndAWholeFileIsOneRange) {
  // One object sends both requests. The first argument of the oracle calls follows this: 1 for its
  // first package, 2 for its second.
  auto* insert = Make<HubInsertRC>();
  std::vector<range> ranges;
  // The ranges leave gaps (0 to 499, then 1000 to 1499), so they cannot be joined into fewer and
  // the limit is really reached.
  for (uint64_t i = 0; i < 200; ++i) ranges.emplace_back(i * 1000, 500);
  Send([&] { return insert->InsertRC(kCid, kSize, kGcid, ranges); });
  Send([&] { return insert->InsertRC(kCid, kSize, kGcid, {}); });
  const std::vector<std::string> plains = Plains(2);
  ASSERT_EQ(plains.size(), 2u);
  std::string first = "[";
  // The oracle is given all 200 ranges and has to make the same cut as the command. The literal
  // 128 checked below keeps the two from merely agreeing on a wrong limit.
  for (int i = 0; i < 200; ++i) first += "(" + std::to_string(i * 1000) + ", 500),";
  first += "]";
  const std::string cap = std::to_string(P2pCapability_get_p2p_capability());
  ExpectSameShubPackage(plains[0], Oracle("h.insert_rc_request(1, b'" + kPeer + "', " + Py(kCid) +
                                          ", " + std::to_string(kSize) + ", " + Py(kGcid) + ", " +
                                          cap + ", " + first + ")"));
  ExpectSameShubPackage(plains[1],
                        Oracle("h.insert_rc_request(2, b'" + kPeer + "', " + Py(kCid) + ", " +
                               std::to_string(kSize) + ", " + Py(kGcid) + ", " + cap + ", [])"));
  // Count 128 after the state byte; the whole file is one range, state 0.
  const size_t countAt = 12 + 1 + 4 + kPeer.size() + 24 + 8 + 24 + 4 + 1;
  // The offset is 12 + 1 + 20 + 24 + 8 + 24 + 4 + 1 = 94, where 20 is a length word plus the 16
  // characters of the peer id and each 24 is a length word plus a 20-byte id. The state byte is
  // therefore at 93.
  EXPECT_EQ(Le32At(plains[0], countAt), 128u);
  EXPECT_EQ(plains[1][countAt - 1], 0);
  EXPECT_EQ(Le32At(plains[1], countAt), 1u);
  std::lock_guard<std::mutex> lock(receiver_.m);
  EXPECT_TRUE(receiver_.failures.empty());
}

TEST_F(HeldResHubTest, PeerHubCommandsAndTheirReplies) {
  Json::Value script;
  script["answers"]["51"]["should_report"] = 1;
  hub_->Script(script);
  auto* online = Make<HubIsRCOnline>();
  auto* list = Make<HubReportRCList>();
  auto* del = Make<HubDeleteRC>();
  Send([&] { return online->IsRCOnline(); });
  {
    // The block releases the lock before the next Send, which locks the same mutex in Results and
    // would otherwise block forever.
    std::lock_guard<std::mutex> lock(receiver_.m);
    ASSERT_EQ(receiver_.responses.size(), 1u);
    EXPECT_EQ(static_cast<IsRCOnlineResponse*>(receiver_.responses[0].get())->shouldReportRCList,
              1);
  }
  // The second record has another size and uses the CID bytes as its GCID, so repeating the first
  // record would show up.
  const std::vector<PeerRC> rcs = {PeerRC(kCid, kSize, kGcid), PeerRC(kCid, 7, kCid)};
  Send([&] { return list->ReportRCList(rcs); });
  Send([&] { return del->DeleteRC(kCid, kSize, kGcid); });
  // An answer that ends after the result byte is a failure of code 0.
  script["answers"]["51"]["body"] = false;
  hub_->Script(script);
  Send([&] { return online->IsRCOnline(); });
  // The code 0 is told apart from "no failure", for which LastFailure gives -1.
  EXPECT_EQ(LastFailure(), 0);

  const std::vector<std::string> plains = Plains(4);
  const std::string cap = std::to_string(P2pCapability_get_p2p_capability());
  // Each of these commands is a separate object sending its first package, hence the 1 in every
  // call.
  ExpectSameShubPackage(plains[0], Oracle("h.is_rc_online_request(1, b'" + kPeer + "')"));
  ExpectSameShubPackage(
      plains[1], Oracle("h.report_rc_list_request(1, b'" + kPeer + "', [(" + Py(kCid) + ", " +
                        std::to_string(kSize) + ", " + Py(kGcid) + "), (" + Py(kCid) + ", 7, " +
                        Py(kCid) + ")], " + cap + ")"));
  ExpectSameShubPackage(plains[2], Oracle("h.delete_rc_request(1, b'" + kPeer + "', " + Py(kCid) +
                                          ", " + std::to_string(kSize) + ", " + Py(kGcid) + ")"));
}

TEST_F(HeldResHubTest, CidDataHubCommands) {
  Json::Value script;
  script["answers"]["101"]["result"] = 0;
  hub_->Script(script);
  auto* sync = Make<HubNeedSyncLocalRes>();
  Send([&] { return sync->NeedSyncLocalRes(42); });
  // A result of 0 from the hub arrives as a failure with a code of its own, not as a response
  // holding 0.
  EXPECT_EQ(LastFailure(), 115017);

  // With result 1 the same command succeeds, and the response passes on the flag, host and port
  // from the reply.
  script["answers"]["101"]["result"] = 1;
  script["answers"]["101"]["control_flag"] = 3;
  script["answers"]["101"]["host"] = "redirect.test";
  script["answers"]["101"]["port"] = 8080;
  hub_->Script(script);
  Send([&] { return sync->NeedSyncLocalRes(42); });
  {
    std::lock_guard<std::mutex> lock(receiver_.m);
    ASSERT_EQ(receiver_.responses.size(), 1u);
    auto* r = static_cast<NeedSyncLocalResResponse*>(receiver_.responses[0].get());
    EXPECT_EQ(r->result, 1);
    EXPECT_EQ(r->m_controlFlag, 3u);
    EXPECT_EQ(r->m_host, "redirect.test");
    EXPECT_EQ(r->m_port, 8080u);
  }

  // The query goes where the redirect says, whatever the setting says now.
  resolver_.Answer("h", {"127.0.0.1"});
  auto* query = Make<HubQueryLocalRes>();
  On([&] {
    // The setting now names a host other than the fake hub's. If the command still used it, the
    // request would not arrive and the Send below would fail.
    SingletonEx<Setting>::GetInstance()->ChangeDocument([](Json::Value& doc) {
      doc["content"]["server"]["cidstore_host"] = "nowhere.test";
      return 0;
    });
    query->DoRedirect("h", hub_->port());
  });
  script["answers"]["103"]["peer_id"] = kPeer;
  script["answers"]["103"]["format"] = 2;
  script["answers"]["103"]["blob"] = "abcdef";
  hub_->Script(script);
  Send([&] { return query->QueryLocalRes(); });
  {
    std::lock_guard<std::mutex> lock(receiver_.m);
    ASSERT_EQ(receiver_.responses.size(), 2u);
    auto* r = static_cast<QueryLocalResResponse*>(receiver_.responses[1].get());
    EXPECT_EQ(r->result, 1);
    EXPECT_EQ(r->format, 2);
    // The script gives the blob as hex text, so six characters come back as three raw bytes.
    EXPECT_EQ(r->blob, "\xab\xcd\xef");
  }

  // The report awaits no answer: nothing is heard.
  auto* report = Make<HubReportLocalRes>();
  int32_t ret = -1;
  // On is used instead of Send, because Send would wait for a result that this command does not
  // deliver.
  On([&] {
    report->DoRedirect("h", hub_->port());
    ret = report->ReportLocalRes(2, "BLOB", 1001);
  });
  ASSERT_EQ(ret, 0);

  // Waiting for the fourth logged request is what shows that the report arrived, as no callback
  // tells of it.
  const std::vector<std::string> plains = Plains(4);
  ASSERT_EQ(plains.size(), 4u);
  ExpectSameShubPackage(plains[0], Oracle("h.need_sync_request(1, b'" + kPeer + "', 42)"));
  ExpectSameShubPackage(plains[1], Oracle("h.need_sync_request(2, b'" + kPeer + "', 42)"));
  // A 16-character peer id: 37 bytes, body length 25.
  const std::string q = Oracle("h.query_local_res_request(1, b'" + kPeer + "')");
  EXPECT_EQ(q.size(), 37u);
  EXPECT_EQ(Le32At(q, 8), 25u);
  ExpectSameShubPackage(plains[2], q);
  ExpectSameShubPackage(
      plains[3], Oracle("h.report_local_res_request(1, b'" + kPeer + "', 2, b'BLOB', 1001)"));
  // One failure and two responses. The count is read after the hub has logged the report, so the
  // report added nothing to it.
  EXPECT_EQ(receiver_.Results(), 3);
}

TEST_F(HeldResHubTest, DcdnUploadStatTakesAtMost1024Records) {
  auto* stat = Make<ProtocolDcdnUploadStat>();
  std::map<std::string, DownBytesRecord> records;
  for (int i = 0; i < 1025; ++i) {
    char key[32];
    // These keys are five characters long, shorter than the 16 bytes a key takes in the package.
    snprintf(key, sizeof(key), "P%04d", i);
    records[key] = DownBytesRecord{static_cast<uint64_t>(i + 1), static_cast<uint64_t>(i), kGcid};
  }
  const auto before = records;
  // One record too many is refused at once by the return code. The map keeps its size and the hub
  // sees no request.
  On([&] { EXPECT_EQ(stat->UploadStat(records), 115019); });
  EXPECT_EQ(records.size(), before.size());
  EXPECT_TRUE(hub_->Requests().empty());

  records.erase(std::prev(records.end()));
  // Short and long keys: zero-padded and cut to 16 bytes.
  records.erase(records.begin());
  records["SHORT"] = DownBytesRecord{5, 9, kGcid};
  records["A-KEY-LONGER-THAN-SIXTEEN"] = DownBytesRecord{6, 10, kGcid};
  records.erase(std::prev(records.end()));
  // 1024 is the largest count that is accepted, as 1025 was refused above.
  ASSERT_EQ(records.size(), 1024u);
  Send([&] { return stat->UploadStat(records); });
  // The value -1 means that no failure was recorded.
  EXPECT_EQ(LastFailure(), -1);
  const std::vector<std::string> plains = Plains(1);
  std::string list = "[";
  // The list follows the map's key order, which must also be the order in the package.
  for (const auto& [key, r] : records) {
    list += "(b'" + key + "', " + std::to_string(r.bytes) + ", " + std::to_string(r.p2pId) + ", " +
            Py(r.gcid) + "),";
  }
  list += "]";
  // The first argument is still 1: the refused call used up no number.
  ExpectSameShubPackage(plains[0],
                        Oracle("h.dcdn_upload_stat_request(1, 0, b'" +
                               SingletonEx<GlobalInfo>::GetInstance()->GetUserId() + "', " + list +
                               ", b'" + kPeer + "', b'5.1020.7310.4', b'1.2.3')"));
}

TEST_F(HeldResHubTest, ReportsKeepTheirLimitsAndEmptyStrings) {
  auto* quality = Make<ProtocolReportRcQuality>();
  auto* change = Make<ProtocolReportChg2>();
  auto* insert = Make<ProtocolReportInsertRes>(7u);
  auto* vote = Make<ProtocolVoteUrlInfo>();
  std::vector<UseUrlInfo> used;
  // Seven entries are given but the expected package holds the first five, indexes 0 to 4.
  for (int i = 0; i < 7; ++i) {
    UseUrlInfo u;
    u.beforeRedirectUrl = "http://m" + std::to_string(i) + ".test/f";
    // An empty redirect target must be sent as an empty string, without dropping the entry or the
    // field.
    u.afterRedirectUrl = i == 0 ? "" : "http://n.test/f";
    u.recvBytes = 1000 + i;
    u.pipeAliveMs = 10 + i;
    u.avgConnectTime = 20 + i;
    used.push_back(u);
  }
  std::vector<UrlChangeInfo> changed;
  // Eleven entries, one more than the ten the expected package holds.
  for (int i = 0; i < 11; ++i) {
    UrlChangeInfo c;
    c.downUrl = "http://d" + std::to_string(i) + ".test/";
    c.urlFlag = 1;
    c.originUrl = "http://o.test/";
    changed.push_back(c);
  }
  Send([&] { return quality->ReportRcQuality(5000, kSize, kCid, kGcid, used, 0); });
  Send([&] { return change->ReportChg2(changed, kCid, kSize, kGcid); });
  Send([&] {
    return insert->ReportInsertRes("http://o.test/film.mp4", "", "", "", kGcid, kCid, kSize, 262144,
                                   "", 0x12, 90, true);
  });
  Send([&] { return vote->VoteUrlInfo("http://o.test/film.mp4", kGcid, kCid, kSize, 10); });
  {
    std::lock_guard<std::mutex> lock(receiver_.m);
    EXPECT_TRUE(receiver_.failures.empty());
  }

  const std::vector<std::string> plains = Plains(4);
  // The app id is computed at run time from the key AK set in SetUp, so the test contains no fixed
  // number for it.
  const std::string block =
      "hc.client_block('1.2.3', 0x80000001, " + std::to_string(qj_stat_get_appid("AK")) + ")";
  const std::string appId = "b'" + std::to_string(qj_stat_get_appid("AK")) + "'";
  std::string entries = "[";
  for (int i = 0; i < 5; ++i) {
    // Here the test makes the cut itself and hands the oracle the shortened list. The byte counts
    // and times differ per entry, so a wrong order or a mixed-up field would be noticed.
    entries += "(b'" + used[i].beforeRedirectUrl + "', b'" + used[i].afterRedirectUrl + "', b'', " +
               std::to_string(used[i].recvBytes) + ", " + std::to_string(used[i].pipeAliveMs) +
               ", " + std::to_string(used[i].avgConnectTime) + "),";
  }
  entries += "]";
  ExpectSameShubPackage(
      plains[0], Oracle("h.report_rc_quality_request(1, " + block + ", b'" + kPeer + "', 5000, " +
                        std::to_string(kSize) + ", " + Py(kCid) + ", " + Py(kGcid) + ", " +
                        entries + ", 0, " + appId + ", 0x80000001)"));
  std::string changes = "[";
  for (int i = 0; i < 10; ++i)
    changes += "(b'" + changed[i].downUrl + "', b'', 1, b'http://o.test/'),";
  changes += "]";
  ExpectSameShubPackage(
      plains[1], Oracle("h.report_chg2_request(1, " + block + ", b'" + kPeer + "', " + changes +
                        ", " + Py(kCid) + ", " + std::to_string(kSize) + ", " + Py(kGcid) + ", " +
                        appId + ", 0x80000001)"));
  // The call takes the GCID before the CID, but the package has the size, then the CID, then the
  // GCID. The closing true goes out as 1, and the local address is asked for at run time because
  // it depends on the machine.
  ExpectSameShubPackage(
      plains[2], Oracle("h.report_insert_res_request(1, " + block + ", b'" + kPeer +
                        "', b'http://o.test/film.mp4', b'', b'', " + std::to_string(kSize) + ", " +
                        Py(kCid) + ", " + Py(kGcid) + ", 90, 262144, b'', b'', 1, " +
                        std::to_string(pal_get_local_ip()) + ", 0x12)"));
  // This package also reorders the ids and ends with the app name from GlobalInfo, where the first
  // two reports carry the app id as text.
  ExpectSameShubPackage(
      plains[3], Oracle("h.vote_url_info_request(1, " + block + ", b'" + kPeer +
                        "', b'http://o.test/film.mp4', " + std::to_string(kSize) + ", " + Py(kCid) +
                        ", " + Py(kGcid) + ", 10, b'jivapp', 0x80000001)"));
}

TEST_F(HeldResHubTest, GatewayCommandsAndTheirReplies) {
  Json::Value script;
  script["phub_answers"]["/need_report"]["IsFullReport"] = 1;
  hub_->Script(script);
  auto* need = Make<HubNeedReportIPv6RCList>();
  auto* report = Make<HubReportIPv6RCList>();
  auto* del = Make<HubDeleteIPv6RC>();
  Send([&] { return need->NeedReportRCList(kPeer); });
  {
    std::lock_guard<std::mutex> lock(receiver_.m);
    ASSERT_EQ(receiver_.responses.size(), 1u);
    EXPECT_EQ(
        static_cast<NeedReportIPv6RCListResponse*>(receiver_.responses[0].get())->isfullreport, 1);
  }
  Send([&] { return report->ReportRCList(kPeer, 77, {PeerRC("", kSize, kGcid)}, true); });
  // A partial report without resources is still sent; its empty list is checked below.
  Send([&] { return report->ReportRCList(kPeer, 77, {}, false); });
  Send([&] { return del->DeleteRC(kPeer, PeerRC("", kSize, kGcid)); });
  // An empty peer id sends nothing.
  On([&] {
    // The refusal comes back as the return value, so On is used and no result is awaited. The
    // total of five requests below confirms that neither call reached the hub.
    EXPECT_EQ(report->ReportRCList("", 77, {}, true), 115003);
    EXPECT_EQ(del->DeleteRC("", PeerRC("", kSize, kGcid)), 115003);
  });
  // The gateway's refusal is 115010.
  script["phub_answers"]["/delete"]["err"] = 3;
  hub_->Script(script);
  Send([&] { return del->DeleteRC(kPeer, PeerRC("", kSize, kGcid)); });
  // The scripted err of 3 is not passed on; the receiver gets the command's own code.
  EXPECT_EQ(LastFailure(), 115010);

  const std::vector<Json::Value> requests = hub_->Requests();
  ASSERT_EQ(requests.size(), 5u);
  const char* paths[] = {"POST /need_report HTTP/1.1", "POST /report HTTP/1.1",
                         "POST /report HTTP/1.1", "POST /delete HTTP/1.1", "POST /delete HTTP/1.1"};
  // The command number goes with the path: 11 for need_report, 13 for both kinds of report and 15
  // for delete.
  const int commands[] = {11, 13, 13, 15, 15};
  for (size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(requests[i]["request"].asString(), paths[i]);
    EXPECT_EQ(requests[i]["phub"]["header"]["command"].asInt(), commands[i]);
    EXPECT_EQ(requests[i]["phub"]["message"]["PeerID"].asString(), kPeer);
  }
  const Json::Value& full = requests[1]["phub"]["message"];
  EXPECT_EQ(full["IsFullReport"].asUInt(), 1u);
  EXPECT_EQ(full["P2PCapability"].asUInt(), 77u);
  ASSERT_EQ(full["rcs"].size(), 1u);
  EXPECT_EQ(full["rcs"][0]["GCID"].asString(), HexOf(kGcid));
  EXPECT_EQ(full["rcs"][0]["FileSize"].asUInt64(), kSize);
  const Json::Value& add = requests[2]["phub"]["message"];
  EXPECT_EQ(add["IsFullReport"].asUInt(), 0u);
  EXPECT_EQ(add["rcs"].size(), 0u);
  // The delete carries the resource's own GCID and size (its record points
  // into a list that must outlive the packing).
  for (size_t i : {3u, 4u}) {
    // Request 3 was accepted and request 4 refused, yet both must carry the same resource.
    SCOPED_TRACE(i);
    const Json::Value& rcs = requests[i]["phub"]["message"]["rcs"];
    ASSERT_EQ(rcs.size(), 1u);
    EXPECT_EQ(rcs[0]["GCID"].asString(), HexOf(kGcid));
    EXPECT_EQ(rcs[0]["FileSize"].asUInt64(), kSize);
  }
}

TEST(GatewayReplyTest, HeaderOnlyIsSuccessAndTheHeaderIsNotChecked) {
  struct Case {
    const char* name;
    std::string reply;
    int32_t expect;
    int32_t full;
  };
  // The length 13 is needed because of the zero bytes. The layout is a four-byte word 1, the
  // command byte 0x0c, a four-byte sequence 7 and a four-byte body length that starts at index 9,
  // all little-endian.
  std::string header("\x01\0\0\0\x0c\x07\0\0\0\0\0\0\0", 13);
  std::string withBody = header;
  // Setting the low byte of the length is enough for a body this short.
  withBody[9] = 2;
  withBody += std::string("\x10\x01", 2);  // IsFullReport 1, err 0
  std::string refused = header;
  // The two body bytes are a protobuf tag and its value: 0x08 is field 1, the err, and 0x10 above
  // is field 2.
  refused[9] = 2;
  refused += std::string("\x08\x02", 2);  // err 2
  // An err the schema does not name (-1) refuses the reply like any other.
  std::string unnamed = header;
  // As a protobuf varint, -1 takes ten bytes, nine of 0xff and a final 0x01. With the tag byte the
  // body is 11 bytes long.
  unnamed[9] = 11;
  unnamed += std::string("\x08\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01", 11);
  // A bare header counts as success with the flag at 0. Twelve bytes, one short of a header, give
  // the same code as a refusal by the gateway.
  const Case cases[] = {
      {"13 bytes, body length 0", header, 0, 0},
      {"err -1", unnamed, 115010, 0},
      {"another command byte and sequence", withBody, 0, 1},
      {"refused", refused, 115010, 0},
      {"short", header.substr(0, 12), 115010, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new response for each case keeps a flag set by an earlier one from showing up in the next.
    NeedReportIPv6RCListResponse out;
    EXPECT_EQ(localres::ParseGatewayReply(reinterpret_cast<const uint8_t*>(c.reply.data()),
                                          static_cast<uint32_t>(c.reply.size()), 11, &out),
              c.expect);
    if (c.expect == 0) {
      EXPECT_EQ(out.isfullreport, c.full);
    }
  }
}

}  // namespace held_res_hub_test
