#include "Corvekit/framework/premium_res_info.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Corvekit/framework/small_file_task.h"
#include "task_manager/dop_task.h"
#include "task_manager/fuzzy_task.h"
#include "task_manager/hls_task.h"
#include "task_manager/p2sp_task.h"

namespace corvekit {
namespace {

TAG_QJ_PREMIUM_RES_INFO Garbage() {
  TAG_QJ_PREMIUM_RES_INFO r;
  std::memset(&r, 0x5a, sizeof r);
  return r;
}

bool AllZeroCounts(const TAG_QJ_PREMIUM_RES_INFO& r) {
  return r.ullDcdnRecvBytes == 0 && r.nDcdnResCount == 0 && r.nDcdnResWithPipeCount == 0 &&
         r.ullPhubRecvBytes == 0 && r.nPhubResCount == 0 && r.nPhubResWithPipeCount == 0;
}

// Task kinds without the sub-task or dispatcher they would answer from.
TEST(PremiumResInfoTest, KindsWithoutTheirSourceAnswerZeros) {
  DopTask dop(1);
  FuzzyTask fuzzy(2);
  HLSTask hls(3, "http://127.0.0.1/a.m3u8", "/tmp/none/", 0, 1);
  P2spTask p2sp(4, 1);
  struct Case {
    const char* name;
    Task* task;
    uint32_t emergency;
  };
  for (const Case& c : {Case{"dop", &dop, 0}, Case{"fuzzy", &fuzzy, 0}, Case{"p2sp", &p2sp, 0},
                        // Every one of no sub-tasks is in emergency.
                        Case{"hls", &hls, 1}}) {
    SCOPED_TRACE(c.name);
    TAG_QJ_PREMIUM_RES_INFO r = Garbage();
    EXPECT_EQ(TaskPremiumResInfo(c.task, &r, 0), 9000);
    EXPECT_TRUE(AllZeroCounts(r));
    EXPECT_EQ(r.nEmergency, c.emergency);
  }
  for (Task* t : {static_cast<Task*>(&dop), static_cast<Task*>(&fuzzy), static_cast<Task*>(&hls)}) {
    EXPECT_EQ(TaskPremiumResInfo(t, nullptr, 0), 9112);
  }
}

// The small-file task adds its running sub-tasks to the record as the
// caller passed it in.
TEST(PremiumResInfoTest, SmallFileTaskAddsToTheCallersRecord) {
  SmallFileTask task(5, 2);
  TAG_QJ_PREMIUM_RES_INFO r{};
  r.ullDcdnRecvBytes = 7;
  r.nPhubResCount = 2;
  EXPECT_EQ(TaskPremiumResInfo(&task, &r, -1), 9000);
  EXPECT_EQ(r.ullDcdnRecvBytes, 7u);
  EXPECT_EQ(r.nPhubResCount, 2u);
  EXPECT_EQ(r.nEmergency, 1u);
  EXPECT_EQ(TaskPremiumResInfo(&task, nullptr, -1), 9112);
  EXPECT_EQ(TaskPremiumResInfo(nullptr, &r, -1), 9104);
}

}  // namespace
}  // namespace corvekit
