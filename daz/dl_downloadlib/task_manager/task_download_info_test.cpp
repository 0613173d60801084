#include "task_manager/task_download_info.h"

#include <gtest/gtest.h>

namespace {

// Every setter shows under its key; the shield error code only once set.
TEST(TaskDownloadInfoTest, JsonCarriesEveryFieldUnderItsKey) {
  DownloadInfo::TaskDownloadInfo info;
  Json::Value plain = info.toJson();
  EXPECT_FALSE(plain.isMember("shield_error_code"));
  EXPECT_EQ(plain["global_speed_limit"].asInt64(), -1);
  info.setTaskId(1234567890123ull);
  info.setName("film.m3u8");
  info.setUrl("http://v.test/film.m3u8");
  info.setTaskType(9);
  info.setDcdnSpeed(1);
  info.setPcdnSpeed(2);
  info.setP2PSpeed(3);
  info.setOriginSpeed(4);
  info.setBonusSpeed(5);
  info.setTotalRes(6);
  info.setTotalResConnSucc(7);
  info.setBonusResConnSucc(8);
  info.setTotalFileSize(1ull << 40);
  info.setDownloadSize(1ull << 33);
  info.setAvgDownloadSpeed(11);
  info.setTraceId("t-1");
  info.setErrorCode(111153);
  info.setShieldErrorCode(111153);
  const Json::Value j = info.toJson();
  struct Row {
    const char* key;
    uint64_t value;
  } rows[] = {{"task_id", 1234567890123ull},
              {"task_type", 9},
              {"dcdn_speed", 1},
              {"pcdn_speed", 2},
              {"p2p_speed", 3},
              {"origin_speed", 4},
              {"bonus_speed", 5},
              {"total_res", 6},
              {"total_res_conn_succ", 7},
              {"total_bonus_res_conn_succ", 8},
              {"total_filesize", 1ull << 40},
              {"download_size", 1ull << 33},
              {"avg_download_speed", 11},
              {"error_code", 111153},
              {"shield_error_code", 111153}};
  for (const Row& r : rows) EXPECT_EQ(j[r.key].asUInt64(), r.value) << r.key;
  EXPECT_EQ(j["name"].asString(), "film.m3u8");
  EXPECT_EQ(j["trace_id"].asString(), "t-1");
  EXPECT_EQ(info.getDownloadSize(), 1ull << 33);
}

}  // namespace
