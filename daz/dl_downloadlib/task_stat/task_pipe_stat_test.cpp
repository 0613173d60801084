/*
 * Runs TaskPipeStatInfo on fake resources and pipes and checks the report text it produces. Each
 * test feeds the StatPipeOn... calls, and Items then turns the text of GetAllStatValue into key
 * and value pairs that Value searches. Two things are shared between calls: the counts inside one
 * TaskPipeStatInfo, and marks on the resource that make it count once until ResetPipeStat. Passing
 * an empty setting text gives the built-in collections; the last test passes other texts to alter
 * them.
 */
#include "task_stat/task_pipe_stat.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "resource/resource_test_util.h"
#include "utility/slog_capture.h"

namespace {

// A resource of type 4 that carries a classification. GetPeerClass hands out a pointer into this
// object, so the pointer is good only as long as the resource lives.
class PeerRes : public FakeResource {
 public:
  PeerRes(const std::string& key, uint32_t comeFrom, P2pPeerClass k)
      : FakeResource(key, 4, comeFrom), m_class(k) {}
  const P2pPeerClass* GetPeerClass() const override { return &m_class; }
  P2pPeerClass m_class;
};

// The pipe's kind follows the resource: type 4 gives DPT_P2P, every other type DPT_HTTP. The
// come-from bits are copied here, so changing them on the resource later would not reach the pipe.
std::unique_ptr<FakeDataPipe> PipeOf(IResource* res, uint64_t bytes = 0) {
  auto pipe = std::make_unique<FakeDataPipe>(res->GetResourceType() == 4 ? DPT_P2P : DPT_HTTP,
                                             DataPipeContext{});
  pipe->m_resComeFrom = res->m_resComeFrom;
  pipe->m_totalRecvBytes = bytes;
  return pipe;
}

// Sets the three fields the cases vary; the others keep the defaults of P2pPeerClass. `bits6` is
// the "class value 6" in the case names.
P2pPeerClass Class(uint32_t peerType, uint8_t bonus, uint32_t bits6 = 0) {
  P2pPeerClass k;
  k.peerType = peerType;
  k.bonus = bonus;
  k.bits6 = bits6;
  return k;
}

// The report items in order.
std::vector<std::pair<std::string, std::string>> Items(const TaskPipeStatInfo& info) {
  StatExtData ext;
  info.GetAllStatValue(ext);
  std::vector<std::pair<std::string, std::string>> out;
  const std::string& t = ext.m_text;
  // The last item has no comma after it, so its end is the text's end. For "A=1,B=2" the first
  // comma is at 3 and the next item starts at 4; no comma follows, so the end is 7, `at` becomes 8
  // and the loop stops.
  for (size_t at = 0; at < t.size();) {
    size_t comma = t.find(',', at);
    if (comma == std::string::npos) comma = t.size();
    const std::string item = t.substr(at, comma - at);
    // Only the first '=' splits, so a value may itself contain one.
    const size_t eq = item.find('=');
    out.emplace_back(item.substr(0, eq), item.substr(eq + 1));
    at = comma + 1;
  }
  return out;
}

std::string Value(const TaskPipeStatInfo& info, const std::string& key) {
  for (const auto& [k, v] : Items(info))
    if (k == key) return v;
  return "<none>";
}

TEST(TaskPipeStatTest, ResourcesFallIntoTheirCollections) {
  struct Case {
    const char* name;
    int type;
    uint32_t comeFrom;
    P2pPeerClass k;
    std::vector<std::string> counted;
  };
  // `counted` lists every collection expected to take the resource; the test also checks that the
  // remaining ones stay at 0. The three DCDN rows differ only in bits6: values 0 and 64 are taken
  // by Nohu, 1 is not. Come-from 1 stays out of Server while 2 gets in, and type 5 is counted
  // nowhere even with 2.
  const std::vector<Case> cases = {
      {"peer-hub PCDN bonus peer", 4, 16, Class(2, 1), {"Phub", "Bonus", "IdcPeer", "Peer"}},
      {"plain peer-hub peer", 4, 16, Class(0, 0), {"Phub", "Peer"}},
      {"DCDN PCDN peer, class value 6 of 0",
       4,
       128,
       Class(2, 0, 0),
       {"IdcPeer", "Peer", "Dcdn", "Nohu"}},
      {"DCDN PCDN peer, class value 6 of 64",
       4,
       128,
       Class(2, 0, 64),
       {"IdcPeer", "Peer", "Dcdn", "Nohu"}},
      {"DCDN PCDN peer, class value 6 of 1", 4, 128, Class(2, 0, 1), {"IdcPeer", "Peer", "Dcdn"}},
      {"origin server", 2, 1, {}, {}},
      {"mirror server", 2, 2, {}, {"Server"}},
      {"mirror over FTP", 1, 2, {}, {"Server"}},
      {"some other kind", 5, 2, {}, {}},
  };
  const char* all[] = {"Server", "Phub", "Bonus", "IdcPeer", "Peer", "Dcdn", "Nohu"};
  for (const Case& c : cases) {
    // A new object per case keeps the counts at 0 or 1, whatever ran before.
    TaskPipeStatInfo info(PIPE_STAT_P2SP, "");
    std::unique_ptr<FakeResource> res;
    if (c.type == 4) {
      res = std::make_unique<PeerRes>("r", c.comeFrom, c.k);
    } else {
      res = std::make_unique<FakeResource>("r", c.type, c.comeFrom);
    }
    info.StatPipeOnResNew(res.get(), false);
    for (const char* name : all) {
      const bool expected = std::find(c.counted.begin(), c.counted.end(), name) != c.counted.end();
      EXPECT_EQ(Value(info, std::string(name) + "ResCount"), expected ? "1" : "0")
          << c.name << " in " << name;
    }
  }
}

// Two pipes on one resource: the resource figures stay at 1, the pipe figures reach 2 and the
// bytes add up to 1000 + 24 = 1024.
TEST(TaskPipeStatTest, ResourceCountsOncePipesEachTime) {
  TaskPipeStatInfo info(PIPE_STAT_P2SP, "");
  FakeResource mirror("m", 2, 2);
  info.StatPipeOnResNew(&mirror, false);
  auto a = PipeOf(&mirror, 1000);
  auto b = PipeOf(&mirror, 24);
  // Reported for `a` only. The open hook does nothing, so the expected ServerPipeOpen of 2 comes
  // from the two closes.
  info.StatPipeOnOpen(&mirror, a.get());
  info.StatPipeOnOpenSucc(&mirror, a.get());
  info.StatPipeOnOpenSucc(&mirror, b.get());
  info.StatPipeOnClose(&mirror, a.get());
  info.StatPipeOnClose(&mirror, b.get());
  // The last three keys repeat counts under a second name. ServerIPv6ResCount is 0 because the
  // resource joined with the IPv6 flag off.
  const std::map<std::string, std::string> expected = {
      {"ServerResCount", "1"},      {"ServerResOpen", "1"},
      {"ServerResOpenSucc", "1"},   {"ServerResRecved", "1"},
      {"ServerPipeOpen", "2"},      {"ServerPipeOpenSucc", "2"},
      {"ServerPipeRecved", "2"},    {"ServerBytes", "1024"},
      {"ServerIPv6ResCount", "0"},  {"ServerContributor", "1"},
      {"ServerPipeOpenCount", "2"}, {"ServerPipeOpenSuccessCount", "2"}};
  for (const auto& [key, value] : expected) EXPECT_EQ(Value(info, key), value) << key;

  // A pipe closing without data tries its resource but delivers nothing.
  FakeResource other("o", 2, 2);
  TaskPipeStatInfo info2(PIPE_STAT_P2SP, "");
  auto c = PipeOf(&other, 0);
  info2.StatPipeOnClose(&other, c.get());
  EXPECT_EQ(Value(info2, "ServerPipeOpen"), "1");
  EXPECT_EQ(Value(info2, "ServerResOpen"), "1");
  EXPECT_EQ(Value(info2, "ServerPipeRecved"), "0");
  EXPECT_EQ(Value(info2, "ServerResRecved"), "0");
  EXPECT_EQ(Value(info2, "ServerBytes"), "0");

  // Once the resource manager resets the marks, the resource counts again.
  other.ResetPipeStat();
  // The same pipe is closed again; only the cleared marks let ResOpen go from 1 to 2.
  info2.StatPipeOnClose(&other, c.get());
  EXPECT_EQ(Value(info2, "ServerResOpen"), "2");
}

TEST(TaskPipeStatTest, OutputOrderAndPrefixes) {
  TaskPipeStatInfo info(PIPE_STAT_P2SP, "");
  std::vector<std::string> prefixes;
  for (const auto& [key, value] : Items(info)) {
    // Each collection writes one plain "...ResCount" key, so cutting off those eight characters
    // gives the collection names in output order. IPv6 keys end the same way and must be skipped.
    if (key.size() > 8 && key.compare(key.size() - 8, 8, "ResCount") == 0 &&
        key.find("IPv6") == std::string::npos)
      prefixes.push_back(key.substr(0, key.size() - 8));
  }
  EXPECT_EQ(prefixes, (std::vector<std::string>{"Server", "Phub", "Bonus", "IdcPeer", "Peer",
                                                "Dcdn", "Nohu"}));
  EXPECT_EQ(Value(info, "PhubIPv6Bytes"), "0") << "Phub keeps IPv6 counts";
  EXPECT_EQ(Value(info, "BonusIPv6Bytes"), "<none>");
  // No collection is named PcdnPeer or DcdnDownload; these are extra keys next to the
  // name-prefixed ones.
  EXPECT_EQ(Value(info, "PcdnPeerBytes"), "0");
  EXPECT_EQ(Value(info, "DcdnDownloadBytes"), "0");
  // Seven built-in collections: 7 * 192 + 1268 = 2612 bytes.
  EXPECT_EQ(info.GetEstimatedStringSize(), 7u * 192 + 1268);
  EXPECT_TRUE(Items(TaskPipeStatInfo(PIPE_STAT_NONE, "")).empty());
}

TEST(TaskPipeStatTest, SettingAddsChangesAndRemovesCollections) {
  SLogCapture log;
  struct Case {
    const char* setting;
    std::vector<std::string> present;
    std::vector<std::string> absent;
    int logged;
  };
  // The first element of a row picks the action: -1 removes a peer collection, 0 and 3 define one
  // with five or six conditions, 1 defines a server collection. "Lan" has nine elements and is
  // taken; "Short" has eight, one condition too few, and is skipped. Bad rows are passed over
  // without a log line; only text that is no JSON array logs an error.
  const std::vector<Case> cases = {
      {R"([[-1,"Peer"],[1,"Server",3,false]])",
       {"ServerResCount", "PhubResCount"},
       {"PeerResCount", "ServerIPv6ResCount"},
       0},
      {"[]", {"PeerResCount", "ServerIPv6ResCount"}, {}, 0},
      {R"([[0,"Lan",1024,-1,-1,-1,-1,-1,true],[3,"VeryLongCollectionName",16,-1,2,1,-1,-1,64,false]])",
       {"LanIPv6Bytes", "VeryLongCollectionNameResCount"},
       {},
       0},
      {R"([[0,"Short",16,-1,-1,-1,-1,true]])", {}, {"ShortResCount"}, 0},
      {R"([[7,"X",1,true],"junk",[1],[1,"Odd","x",true]])", {}, {"XResCount", "OddResCount"}, 0},
      {R"([[-1,"Nobody"]])", {"PeerResCount"}, {}, 0},
      {R"([[1,"Server")", {"ServerIPv6ResCount"}, {}, 1},
      {R"({"a":1})", {"PeerResCount"}, {}, 1},
  };
  // The capture keeps lines from earlier cases, so the expected number is a running sum.
  int logged = 0;
  for (const Case& c : cases) {
    TaskPipeStatInfo info(PIPE_STAT_P2SP, c.setting);
    for (const auto& key : c.present)
      EXPECT_NE(Value(info, key), "<none>") << c.setting << " " << key;
    for (const auto& key : c.absent)
      EXPECT_EQ(Value(info, key), "<none>") << c.setting << " " << key;
    logged += c.logged;
    EXPECT_EQ(log.Count("pipe_stat ykvalue parse error!!!"), logged) << c.setting;
  }
  EXPECT_EQ(log.Count("retParse=1 type=7"), 1) << "an object parses but is no array";

  // The changed "Server" collection counts origins and mirrors.
  TaskPipeStatInfo info(PIPE_STAT_P2SP, R"([[1,"Server",3,false]])");
  // Mask 3 covers come-from 1 and 2, since 1 & 3 and 2 & 3 are both nonzero.
  FakeResource origin("o", 2, 1), mirror("m", 2, 2);
  info.StatPipeOnResNew(&origin, false);
  info.StatPipeOnResNew(&mirror, false);
  EXPECT_EQ(Value(info, "ServerResCount"), "2");
}

}  // namespace
