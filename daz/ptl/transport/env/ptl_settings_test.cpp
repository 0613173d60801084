// The settings text: what is stored under which key, what is skipped, and
// the start-time values read from it.
#include "ptl/transport/env/ptl_settings.h"

#include <gtest/gtest.h>

namespace PTL {
namespace {

TEST(PtlSettingsTest, EmptyTextLeavesTheDefaults) {
  PtlSettings s;
  s.InitConfig("");
  EXPECT_EQ(s.pingHost, "");
  EXPECT_EQ(s.ipv4NatServerHost, "");
  EXPECT_EQ(s.ipv6NatServerHost, "");
  EXPECT_EQ(s.natCheckHost, "");
  EXPECT_EQ(s.natCheckPorts, "8000, 4000, 3076, 4004, 5004");
  EXPECT_EQ(s.obscureVersion, 3);
  EXPECT_EQ(s.obscureVersionFor4, 41);
  EXPECT_EQ(s.GetObscureVersionEx(), 41);
  EXPECT_TRUE(s.Numbers().empty());
  EXPECT_TRUE(s.Texts().empty());
}

TEST(PtlSettingsTest, TextRows) {
  struct Row {
    const char* text;
    std::map<std::string, uint64_t> numbers;
    std::map<std::string, std::string> texts;
  } rows[] = {
      {"Hub{PingHost=\"ping.example\"|NatCheckPorts=\"8000\"}P2p{ObscureVersion=2}",
       {{"P2p:ObscureVersion", 2}},
       {{"Hub:PingHost", "ping.example"}, {"Hub:NatCheckPorts", "8000"}}},
      // An unquoted text is a number: no digits give 0.
      {"Hub{PingHost=ping.example}", {{"Hub:PingHost", 0}}, {}},
      {"Hub{PingHost=\"\"}", {}, {{"Hub:PingHost", ""}}},
      {"A{n=  42xyz}", {{"A:n", 42}}, {}},
      {"A{n=18446744073709551615}", {{"A:n", 18446744073709551615ull}}, {}},
      // A lone quote is no quoted text.
      {"A{n=\"}", {{"A:n", 0}}, {}},
      // A trailing bar, an empty item name, an item without or with two
      // equals signs, an empty body, a section without a name: skipped.
      {"A{x=1|}", {{"A:x", 1}}, {}},
      {"A{=1|y=2}", {{"A:y", 2}}, {}},
      {"A{x|y=1=2|z=3}", {{"A:z", 3}}, {}},
      {"A{}B{x=1}", {{"B:x", 1}}, {}},
      {"{x=1}C{y=1}", {{"C:y", 1}}, {}},
      {"A{B{x=1}", {}, {}},
      // Nothing is trimmed; keys are case-sensitive; later wins.
      {" A{ x=1}", {{" A: x", 1}}, {}},
      {"A{x=1|X=2|x=3}", {{"A:x", 3}, {"A:X", 2}}, {}},
      {"A{x=1}garbage", {{"A:x", 1}}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    PtlSettings s;
    s.InitConfig(row.text);
    EXPECT_EQ(s.Numbers(), row.numbers);
    EXPECT_EQ(s.Texts(), row.texts);
  }
}

TEST(PtlSettingsTest, StartTimeValues) {
  struct Row {
    const char* text;
    uint8_t version;
    uint8_t version4;
    uint8_t versionEx;
    const char* pingHost;
  } rows[] = {
      {"P2p{ObscureVersionFor4=0}", 3, 0, 3, ""},
      {"P2p{ObscureVersion=259}", 3, 41, 41, ""},
      {"P2p{ObscureVersion=1|ObscureVersionFor4=43}", 1, 43, 43, ""},
      {"Hub{PingHost=ping.example}", 3, 41, 41, ""},
      {"Hub{PingHost=\"ping.example\"}", 3, 41, 41, "ping.example"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    PtlSettings s;
    s.InitConfig(row.text);
    EXPECT_EQ(s.obscureVersion, row.version);
    EXPECT_EQ(s.obscureVersionFor4, row.version4);
    EXPECT_EQ(s.GetObscureVersionEx(), row.versionEx);
    EXPECT_EQ(s.pingHost, row.pingHost);
  }
}

TEST(PtlSettingsTest, SingleValuesAndDefaults) {
  PtlSettings s;
  uint64_t n = 0;
  EXPECT_EQ(s.GetConfigU64("UdtSocket", "MaxDataPacketSize", n, 1427), 1);
  EXPECT_EQ(n, 1427u);
  s.SetConfigU64("UdtSocket", "MaxDataPacketSize", 1200);
  EXPECT_EQ(s.GetConfigU64("UdtSocket", "MaxDataPacketSize", n, 1427), 0);
  EXPECT_EQ(n, 1200u);
  std::string t;
  s.SetConfigStr("Hub", "NatCheckHost", "nat.example");
  EXPECT_EQ(s.GetConfigStr("Hub", "NatCheckHost", t, ""), 0);
  EXPECT_EQ(t, "nat.example");
  // A number and a text under one key live apart.
  EXPECT_EQ(s.GetConfigU64("Hub", "NatCheckHost", n, 7), 1);
  EXPECT_EQ(n, 7u);
}

}  // namespace
}  // namespace PTL
