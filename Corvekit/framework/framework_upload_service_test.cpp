// The framework's upload module and the main thread's upload switching on
// an engine thread with a manual clock, the settings document, permission
// level, network type and task source set by the test, and managers whose
// acceptor the test reports for: the interval budget, the pipe number, the
// start that waits for a stop in progress (restart-pending), a failed start
// and a missing transport.
#include "Corvekit/framework/framework_upload_service.h"

#include <gtest/gtest.h>
#include <json/value.h>

#include <memory>
#include <vector>

#include "data_manager/storage_test_util.h"
#include "data_pipe/p2p_pipe_manager.h"
#include "data_pipe/p2p_ptl_module.h"
#include "utility/setting.h"
#include "upload/upload_test_util.h"
#include "utility/global_info.h"
#include "utility/permission_control.h"
#include "utility/singleton_ex.h"

namespace corvekit {
namespace {

using namespace upload_test;

constexpr int64_t kServiceMiB = 1048576;
constexpr int64_t kServiceHourMs = 3600000;

struct RecordingSwitching : UploadSwitching {
  int starts = 0, stops = 0;
  void TryStartUpload() override { ++starts; }
  void TryStopUpload() override { ++stops; }
};

class FrameworkUploadServiceTest : public storage_test::StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    setting_ = SingletonEx<Setting>::CreateInstance();
    info_ = SingletonEx<GlobalInfo>::CreateInstance();
    permission_ = SingletonEx<PermissionCtrl>::CreateInstance();
    info_->SetNetWorkType(9);
    permission_->SetPermissionLevel(3);
    Settings(true, 100 * kServiceMiB, -1);
  }
  void TearDown() override {
    On([&] {
      if (service_ == nullptr) return;
      service_->Stop();
      // Only the newest manager may still wait for its acceptor.
      if (service_->Closing()) started_.back()->OnP2PUploadAcceptorUninit();
    });
    // The managers that ended go a loop turn later.
    ASSERT_TRUE(WaitUntil([&] { return service_ == nullptr || !service_->Closing(); }));
    On([&] {
      service_.reset();
      module_.reset();
    });
    SingletonEx<P2pPipeManager>::DestroyInstance();
    SingletonEx<PermissionCtrl>::DestroyInstance();
    SingletonEx<GlobalInfo>::DestroyInstance();
    SingletonEx<Setting>::DestroyInstance();
    StorageTest::TearDown();
  }
  void Settings(bool on, int64_t maxBytes, int64_t maxTimeMs) {
    Json::Value doc;
    Json::Value& up = doc["content"]["upload"];
    up["bool_upload_switch"] = on;
    up["bool_upload_for_no_task"] = true;
    up["int64_max_upload_bytes_interval"] = Json::Int64(maxBytes);
    up["int64_max_upload_time_cost_interval"] = Json::Int64(maxTimeMs);
    up["int64_upload_interval"] = Json::Int64(kServiceHourMs);
    setting_->SetDocument(doc);
  }
  // A service whose managers the test starts and ends.
  void MakeService(bool withTransport) {
    On([&] {
      service_ = std::make_unique<FrameworkUploadService>();
      service_->SetInstanceSource(
          [this, withTransport] { return withTransport ? &transport_ : nullptr; });
      service_->Module().SetManagerStartForTest([this](UploadManager* m) {
        m->StartForTest();
        started_.push_back(m);
      });
    });
  }
  // The newest manager's acceptor reports a start.
  void Started() {
    On([&] { started_.back()->OnP2PUploadAcceptorInit(0); });
  }

  Setting* setting_ = nullptr;
  GlobalInfo* info_ = nullptr;
  PermissionCtrl* permission_ = nullptr;
  FakeTaskSource tasks_;
  ScopedTaskSource scopedTasks_{&tasks_};
  PTLInstance transport_;
  RecordingSwitching switching_;
  std::unique_ptr<UploadModule> module_;
  std::unique_ptr<FrameworkUploadService> service_;
  std::vector<UploadManager*> started_;
};

TEST_F(FrameworkUploadServiceTest, MaxUploadPipeNumKeepsMinusOneForAnyNegative) {
  On([&] {
    module_ = std::make_unique<UploadModule>(nullptr, &switching_);
    const std::pair<int, int> cases[] = {{-5, -1}, {-1, -1}, {0, 0}, {7, 7}, {-100, -1}};
    for (const auto& [given, kept] : cases) {
      module_->SetMaxUploadPipeNum(given);
      EXPECT_EQ(module_->GetMaxUploadPipeNum(), kept) << given;
    }
  });
}

// 100 MiB in the interval: uploading is refused until the next interval,
// which the update tick starts by itself and then asks for a start.
TEST_F(FrameworkUploadServiceTest, ASpentBudgetWaitsForTheNextInterval) {
  On([&] {
    module_ = std::make_unique<UploadModule>(nullptr, &switching_);
    module_->ResetUploadInfo();
    EXPECT_TRUE(module_->CanUpload());
    module_->AddP2pUploadBytes(100 * kServiceMiB - 1);
    EXPECT_TRUE(module_->CanUpload());
    EXPECT_EQ(module_->GetRemainingUploadBytes(), 1);
    module_->AddP2pUploadBytes(1);
    EXPECT_FALSE(module_->CanUpload());
    EXPECT_FALSE(module_->CheckUploadControlInfo());
    const int starts = switching_.starts;
    clock_.AdvanceMs(kServiceHourMs - 1);
    module_->HandleUpdateUploadInfo();
    EXPECT_EQ(module_->GetIntervalBytes(), static_cast<uint64_t>(100 * kServiceMiB));
    EXPECT_EQ(switching_.starts, starts);
    clock_.AdvanceMs(1);
    module_->HandleUpdateUploadInfo();
    EXPECT_EQ(module_->GetIntervalBytes(), 0u);
    EXPECT_EQ(module_->GetIntervalStart(), static_cast<uint64_t>(pal_current_tick_ms()));
    EXPECT_EQ(switching_.starts, starts + 1);
    EXPECT_TRUE(module_->CanUpload());
  });
}

// What an upload pipe sends counts in the interval's budget, in the speed
// and in the pure-upload report, over IPv6 also there.
TEST_F(FrameworkUploadServiceTest, BytesThePipesSendCountInTheModuleAndTheReport) {
  On([&] {
    module_ = std::make_unique<UploadModule>(nullptr, &switching_);
    const PureUploadCounters before = PureUploadReport::Shared().Counters();
    ::UploadContext* context = module_->GetUploadContext();
    context->AddUploadBytes(kServiceMiB, true, true, true);
    context->AddUploadBytes(1000, false, true, false);
    const PureUploadCounters& now = PureUploadReport::Shared().Counters();
    EXPECT_EQ(now.uploadBytes - before.uploadBytes, static_cast<uint64_t>(kServiceMiB) + 1000);
    EXPECT_EQ(now.ipv6UploadBytes - before.ipv6UploadBytes, static_cast<uint64_t>(kServiceMiB));
    EXPECT_EQ(module_->GetIntervalBytes(), static_cast<uint64_t>(kServiceMiB) + 1000);
    EXPECT_EQ(module_->GetRemainingUploadBytes(), 100 * kServiceMiB - kServiceMiB - 1000);
    uint64_t values[7] = {};
    module_->GetUploadInfo(values);
    EXPECT_EQ(values[0], static_cast<uint64_t>(kServiceMiB) + 1000);
    EXPECT_EQ(values[3], static_cast<uint64_t>(100 * kServiceMiB));
    EXPECT_EQ(values[5], static_cast<uint64_t>(kServiceHourMs));
  });
}

TEST_F(FrameworkUploadServiceTest, TheGateFollowsSwitchNetworkPermissionAndTasks) {
  struct Case {
    const char* name;
    bool switchOn;
    int32_t net, level;
    bool task, ok;
  };
  const Case cases[] = {
      {"all allow", true, 9, 3, false, true},       {"switch off", false, 9, 3, false, false},
      {"mobile network", true, 3, 3, false, false}, {"no permission", true, 9, 1, false, false},
      {"with a task", true, 9, 3, true, true},
  };
  FakeTask task(std::string(20, 'g'));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings(c.switchOn, -1, -1);
    info_->SetNetWorkType(c.net);
    permission_->SetPermissionLevel(c.level);
    tasks_.tasks.clear();
    if (c.task) tasks_.tasks.push_back(&task);
    On([&] {
      UploadModule module(nullptr, &switching_);
      EXPECT_EQ(module.CanUpload(), c.ok);
    });
  }
  tasks_.tasks.clear();
}

TEST_F(FrameworkUploadServiceTest, StartAndStopFollowTheGate) {
  MakeService(true);
  On([&] { service_->TryStartUpload(); });
  ASSERT_EQ(started_.size(), 1u);
  On([&] { EXPECT_EQ(service_->GetStatus(), UploadModule::kStopped); });
  Started();
  On([&] {
    EXPECT_EQ(service_->GetStatus(), UploadModule::kRunning);
    // What the rest of the engine reads of seeding.
    EXPECT_EQ(UploadModuleState::GetOpenState(), 0);
    EXPECT_TRUE(UploadModuleState::GetUploadSwitch());
    EXPECT_TRUE(service_->Module().IsUploading());
    EXPECT_TRUE(service_->Module().UpdateTimerRunning());
    // Still allowed: a stop changes nothing.
    service_->TryStopUpload();
    EXPECT_EQ(service_->GetStatus(), UploadModule::kRunning);
    // A second start keeps the one manager.
    service_->TryStartUpload();
  });
  EXPECT_EQ(started_.size(), 1u);
  Settings(false, 100 * kServiceMiB, -1);
  On([&] {
    service_->OnUploadConditionsChanged(1002);
    EXPECT_EQ(service_->GetStatus(), UploadModule::kStopped);
    EXPECT_FALSE(service_->Module().IsUploading());
    EXPECT_TRUE(service_->Closing());
  });
}

// A start asked for while a stop waits for its manager is carried out once
// the manager has gone; a stop asked for meanwhile cancels it.
TEST_F(FrameworkUploadServiceTest, AStartDuringAStopWaitsForTheManager) {
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancelled" : "carried out");
    started_.clear();
    MakeService(true);
    On([&] { service_->TryStartUpload(); });
    Started();
    Settings(false, 100 * kServiceMiB, -1);
    On([&] { service_->TryStopUpload(); });
    Settings(true, 100 * kServiceMiB, -1);
    On([&] {
      service_->TryStartUpload();
      EXPECT_TRUE(service_->RestartPending());
      EXPECT_EQ(started_.size(), 1u);
      if (cancel) {
        service_->TryStopUpload();
        EXPECT_FALSE(service_->RestartPending());
      }
      started_[0]->OnP2PUploadAcceptorUninit();
      // Carried out, the start made the next manager at once.
      EXPECT_EQ(service_->Module().GetAliveInstanceCount(), cancel ? 0 : 1);
    });
    EXPECT_EQ(started_.size(), cancel ? 1u : 2u);
    if (!cancel) {
      Started();
      On([&] { EXPECT_EQ(service_->GetStatus(), UploadModule::kRunning); });
    }
    On([&] {
      service_->Stop();
      if (!cancel) started_.back()->OnP2PUploadAcceptorUninit();
    });
    ASSERT_TRUE(WaitUntil([&] { return !service_->Closing(); }));
    On([&] { service_.reset(); });
  }
  started_.clear();
}

// The module goes while its manager still waits for the transport: the
// manager's late end tells nobody.
TEST_F(FrameworkUploadServiceTest, AManagerThatOutlivesItsModuleTellsNobody) {
  MakeService(true);
  On([&] { service_->TryStartUpload(); });
  Started();
  On([&] {
    service_->Stop();
    EXPECT_TRUE(service_->Closing());
    service_.reset();
    UploadManager* late = started_.back();
    late->OnP2PUploadAcceptorUninit();
    delete late;
  });
  started_.clear();
}

TEST_F(FrameworkUploadServiceTest, AStartWithoutTransportOrRefusedByItLeavesUploadingOff) {
  MakeService(false);
  On([&] {
    service_->TryStartUpload();
    EXPECT_TRUE(started_.empty());
    EXPECT_EQ(service_->GetStatus(), UploadModule::kStopped);
    // The transport refuses the acceptor at once: the start failed.
    service_->SetInstanceSource([this] { return &transport_; });
    service_->Module().SetManagerStartForTest(nullptr);
    service_->TryStartUpload();
    EXPECT_EQ(service_->GetStatus(), UploadModule::kStartFailed);
    EXPECT_NE(service_->Module().GetLastInitResult(), 0);
    EXPECT_EQ(service_->Module().GetUploadManager(), nullptr);
    EXPECT_FALSE(service_->Closing());
    EXPECT_FALSE(service_->Module().IsUploading());
  });
}

}  // namespace
}  // namespace corvekit
