// The store's "PureUpload" report through the store's statistics form, on
// an engine thread with a manual clock: the report of a switched-off start,
// the online time of a switch that was on for 90 seconds, the report
// interval, the upload time taken from the module, and the store's hub
// counters written into the same report.
#include "Corvekit/framework/pure_upload_report.h"

#include <gtest/gtest.h>
#include <json/value.h>

#include <memory>

#include "cid_store/cid_store.h"
#include "data_manager/storage_test_util.h"
#include "utility/setting.h"
#include "task_stat/task_stat_module.h"
#include "utility/singleton_ex.h"

namespace corvekit {
namespace {

struct RecordingTimeSource : UploadTimeSource {
  uint64_t total = 0;
  int brought = 0;
  void AddP2pUploadTime() override { ++brought; }
  uint64_t GetTotalUploadTimeMs() const override { return total; }
  void ResetTotalUploadTime() override { total = 0; }
};

class PureUploadReportTest : public storage_test::StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    SingletonEx<Setting>::CreateInstance();
    stats_ = SingletonEx<qjdownloadlib::TaskStatModule>::CreateInstance();
    CidStoreDBManager::SetUploadStatForm(&report());
    On([&] {
      store_ = std::make_unique<CidStoreDBManager>();
      store_->SetDBPath(dir_.Sub("CidStore.DB").c_str());
      store_->Init(fs_);
    });
  }
  void TearDown() override {
    On([&] {
      report().SetUploadTimeSource(nullptr);
      store_->UnInit();
      store_.reset();
    });
    CidStoreDBManager::SetUploadStatForm(nullptr);
    SingletonEx<qjdownloadlib::TaskStatModule>::DestroyInstance();
    SingletonEx<Setting>::DestroyInstance();
    StorageTest::TearDown();
  }
  static PureUploadReport& report() { return PureUploadReport::Shared(); }
  int64_t Value(const char* key) {
    return stats_->GetStatValue(report().GetReportId(), key, int64_t{-1});
  }
  void Advance(uint64_t ms) {
    On([&] { driver_.Advance(ms); });
  }

  qjdownloadlib::TaskStatModule* stats_ = nullptr;
  std::unique_ptr<CidStoreDBManager> store_;
};

TEST_F(PureUploadReportTest, ASwitchedOffStartOpensAReportWithoutTimer) {
  On([&] {
    EXPECT_NE(report().GetReportId(), 0u);
    EXPECT_EQ(report().GetTimerId(), 0u);
    EXPECT_EQ(store_->GetReportId(), report().GetReportId());
    for (const char* key :
         {"UploadSwitch", "UploadPipeCount", "IPv6UploadPipeCount", "HadUploadBytesPipeCount",
          "HadUploadBytesIPv6PipeCount", "UploadBytes", "IPv6UploadBytes", "UploadTimeCost",
          "UploadOnlineCostMs", "QueryIsRCOnlineCount", "ReportRCListCount"}) {
      EXPECT_EQ(Value(key), 0) << key;
    }
    // Counted into the open report.
    report().NotifyUploadBytesStat(1000, true);
    EXPECT_EQ(Value("UploadBytes"), 1000);
    EXPECT_EQ(Value("IPv6UploadBytes"), 1000);
    store_->UnInit();
    EXPECT_EQ(report().GetReportId(), 0u);
    EXPECT_EQ(store_->GetReportId(), 0u);
    EXPECT_EQ(report().LastReport().uploadSwitch, 0u);
    EXPECT_EQ(report().LastReport().uploadBytes, 1000u);
  });
}

TEST_F(PureUploadReportTest, OnlineTimeAndTheReportInterval) {
  RecordingTimeSource time;
  On([&] {
    report().SetUploadTimeSource(&time);
    store_->SetUploadSwitch(true);
    EXPECT_NE(report().GetTimerId(), 0u);
  });
  Advance(90000);
  On([&] {
    store_->SetUploadSwitch(false);
    EXPECT_EQ(report().Counters().uploadOnlineCostMs, 90000u);
    EXPECT_EQ(Value("UploadOnlineCostMs"), 90000);
    // Off: the time stands still.
  });
  Advance(10000);
  uint32_t first = 0;
  On([&] {
    EXPECT_EQ(report().Counters().uploadOnlineCostMs, 90000u);
    store_->SetUploadSwitch(true);
    time.total = 5000;
    first = report().GetReportId();
  });
  // The report timer started with the first switch-on closes the report
  // 300 s later and opens the next.
  Advance(200000);
  On([&] {
    EXPECT_NE(report().GetReportId(), first);
    EXPECT_NE(report().GetReportId(), 0u);
    const PureUploadCounters& last = report().LastReport();
    EXPECT_EQ(last.uploadSwitch, 1u);
    EXPECT_EQ(last.uploadOnlineCostMs, 90000u + 200000u);
    EXPECT_EQ(last.uploadTimeCost, 5000u);
    EXPECT_EQ(time.total, 0u);
    EXPECT_GE(time.brought, 1);
    EXPECT_EQ(report().Counters().uploadOnlineCostMs, 0u);
    EXPECT_NE(report().GetTimerId(), 0u);
    EXPECT_EQ(store_->GetReportId(), report().GetReportId());
  });
}

}  // namespace
}  // namespace corvekit
