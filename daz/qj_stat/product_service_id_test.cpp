#include "qj_stat/product_service_id.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qj_stat/psid.h"
#include "qj_stat/stat_test_util.h"

namespace {

class ProductServiceIdTest : public ::testing::Test {
 protected:
  void SetUp() override { PSID_ClearAll(); }
  void TearDown() override { PSID_ClearAll(); }
  ProductServiceId& reg = ProductServiceId::GetInstance();
};

// The key layout, built independently by python3's struct and base64: each
// input line is "name number kind form", form "s" for the short key
// (name, 0, u16, kind) and "l" for the 32-bit one (name, 0, u16 0, 3, u32).
std::vector<std::string> PythonKeys(const std::string& lines) {
  return qjstat_test::Python(
      "import base64,struct,sys\n"
      "for l in sys.stdin.read().splitlines():\n"
      "    n,num,kind,form=l.split()\n"
      "    b=n.encode()+b'\\0'+(struct.pack('<HB',int(num),int(kind)) if form=='s' else "
      "struct.pack('<HBI',0,int(kind),int(num)))\n"
      "    print(base64.b64encode(b).decode())\n",
      lines);
}

TEST_F(ProductServiceIdTest, KeysMatchPythonAndRegisterByKind) {
  std::vector<std::string> py = PythonKeys(
      "player 17 1 s\n"
      "drive 9 2 s\n"
      "track 70000 3 l\n"
      "gen 5 3 s\n"
      "odd 9 4 s");
  ASSERT_EQ(py.size(), 5u);
  std::string gen;
  KeyGenerator::GenerateKey("gen", 5, 3, gen);
  std::string generated_odd;
  KeyGenerator::GenerateKey("odd", 9, 4, generated_odd);
  struct Row {
    const char* what;
    std::string key;
    std::string python;
    const char* name;    // name given when registering
    uint16_t registers;  // RegisterFromKey's result
    bool product;        // found in the product table afterwards
    bool service;        // found in the service table afterwards
    bool reads;          // DecryptKey's result
    uint32_t number;     // DecryptKey's number
    int kind;
  } rows[] = {
      {"product key", reg.EncrypKey("player", 17, 1), py[0], "player", 17, true, false, true, 17,
       1},
      {"same key, other name", reg.EncrypKey("player", 17, 1), py[0], "Player", 0, false, false,
       true, 17, 1},
      {"service key", reg.EncrypKey("drive", 9, 2), py[1], "drive", 9, false, true, true, 9, 2},
      {"32-bit app id", reg.EncrypKey("track", 70000, 3), py[2], "track", 0, false, false, true,
       70000, 3},
      {"generated app id", gen, py[3], "gen", 0, false, false, true, 5, 3},
      {"kind byte 4", generated_odd, py[4], "odd", 0, false, false, false, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    PSID_ClearAll();
    EXPECT_EQ(r.key, r.python);
    std::string name;
    uint32_t number = 0;
    int kind = -1;
    EXPECT_EQ(ProductServiceId::DecryptKey(r.key, name, number, kind), r.reads);
    EXPECT_EQ(number, r.number);
    if (r.reads) {
      EXPECT_EQ(kind, r.kind);
      EXPECT_EQ(name, r.what == std::string("same key, other name") ? "player" : r.name);
    }
    EXPECT_EQ(PSID_RegisterKey(r.key.c_str(), r.name), r.registers);
    uint16_t id = 77;
    EXPECT_EQ(PSID_GetIDFromProductName(r.name, &id), r.product);
    EXPECT_EQ(id, r.product ? r.registers : 77);  // written only when found
    EXPECT_EQ(PSID_GetIDFromServiceName(r.name, &id), r.service);
    EXPECT_EQ(id, r.service ? r.registers : 0);  // 0 when not found
  }
}

TEST_F(ProductServiceIdTest, MalformedAndEdgeKeys) {
  std::string name;
  uint32_t number = 0;
  int kind = 0;
  const std::string key = reg.EncrypKey("player", 17, 1);
  const std::string stripped = key.substr(0, key.find('='));
  ASSERT_NE(stripped.size() % 4, 0u);
  EXPECT_FALSE(ProductServiceId::DecryptKey(stripped, name, number, kind));
  EXPECT_EQ(reg.RegisterFromKey(stripped, "player"), 0);
  EXPECT_FALSE(ProductServiceId::DecryptKey("", name, number, kind));
  EXPECT_EQ(reg.EncrypKey("", 1, 1), "");

  // Name, 0, then only the kind byte 2: a service with number 0.
  const std::string short_key = "c3ZjAAI=";  // "svc\0\2"
  number = 0;
  EXPECT_TRUE(ProductServiceId::DecryptKey(short_key, name, number, kind));
  EXPECT_EQ(name, "svc");
  EXPECT_EQ(kind, 2);
  EXPECT_EQ(number, 0u);
  EXPECT_EQ(PSID_RegisterKey(short_key.c_str(), "svc"), 0);
  uint16_t id = 5;
  EXPECT_TRUE(PSID_GetIDFromServiceName("svc", &id));
  EXPECT_EQ(id, 0);

  // A name registered twice keeps its first number; numbers read cut to 16 bits.
  EXPECT_TRUE(reg.RegisterProductID("big", 70000));
  EXPECT_FALSE(reg.RegisterProductID("big", 1));
  EXPECT_TRUE(reg.GetIDFromProductName("big", id));
  EXPECT_EQ(id, 4464);
  EXPECT_EQ(reg.RegisterFromKey(reg.EncrypKey("big", 3, 1), "big"), 3);
  EXPECT_TRUE(reg.GetIDFromProductName("big", id));
  EXPECT_EQ(id, 4464);

  // PSID_GenerateKey reports the room it needs.
  char buf[64];
  uint32_t len = 4;
  PSID_GenerateKey("player", 17, 1, buf, &len);
  EXPECT_EQ(len, key.size() + 1);
  PSID_GenerateKey("player", 17, 1, buf, &len);
  EXPECT_EQ(std::string(buf, len), key);
}

}  // namespace
