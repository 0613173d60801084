/*
 * Builds keys of each kind with EncrypKey and checks that their numbers come back.
 */
#include "qj_stat/stat_appid.h"

#include <gtest/gtest.h>

#include "qj_stat/product_service_id.h"

namespace {

TEST(StatAppIdTest, TheNumberOfEveryKindOfKey) {
  struct Case {
    const char* name;
    std::string key;
    uint32_t id;
  } cases[] = {
      {"product key", ProductServiceId::EncrypKey("player", 42, psid::kProduct), 42},
      {"service key", ProductServiceId::EncrypKey("engine", 7, psid::kService), 7},
      {"app-id key carries 32 bits", ProductServiceId::EncrypKey("app", 0x12345678u, psid::kAppId),
       0x12345678u},
      {"not Base64 of a key", "%%%", 0},
      {"empty", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(qj_stat_get_appid(c.key.c_str()), c.id);
  }
  // Kept out of the table because a std::string cannot hold null.
  EXPECT_EQ(qj_stat_get_appid(nullptr), 0u);
}

}  // namespace
