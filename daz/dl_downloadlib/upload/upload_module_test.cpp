// The upload module's gate, budget and reasons as tables, with the
// settings document, permission level, network type and task source set by
// each case; and its accounting through the upload context.
#include "upload/upload_module.h"

#include <gtest/gtest.h>
#include <json/value.h>

#include "upload/upload_test_util.h"
#include "utility/global_info.h"
#include "utility/pal_time.h"
#include "utility/permission_control.h"
#include "utility/singleton_ex.h"
#include "utility/setting.h"

namespace upload_module_test {

using namespace upload_test;

struct Listener : UploadModuleEvent {
  std::vector<int32_t> reasons;
  void OnUploadModuleInit(UploadModule*, int32_t) override {}
  void OnUploadModuleUninit(UploadModule*) override {}
  void OnUploadModuleUploadConditionsChanged(UploadModule*, int32_t r) override {
    reasons.push_back(r);
  }
};

class UploadModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setting_ = SingletonEx<Setting>::CreateInstance();
    info_ = SingletonEx<GlobalInfo>::CreateInstance();
    permission_ = SingletonEx<PermissionCtrl>::CreateInstance();
    info_->SetNetWorkType(9);
    permission_->SetPermissionLevel(3);
    module_ = std::make_unique<UploadModule>(&listener_);
    module_->SetPTLInstanceSource([] { return static_cast<PTLInstance*>(nullptr); });
  }
  void TearDown() override {
    module_.reset();
    SingletonEx<PermissionCtrl>::DestroyInstance();
    SingletonEx<GlobalInfo>::DestroyInstance();
    SingletonEx<Setting>::DestroyInstance();
  }
  void Upload(const Json::Value& values) {
    Json::Value doc;
    doc["content"]["upload"] = values;
    setting_->SetDocument(doc);
  }
  int32_t Reason() {
    int32_t reason = 0;
    return module_->CanUpload(reason) ? 0 : reason;
  }

  PalManualClock clock_;
  ScopedPalClock scoped_{&clock_};
  Setting* setting_ = nullptr;
  GlobalInfo* info_ = nullptr;
  PermissionCtrl* permission_ = nullptr;
  FakeTaskSource tasks_;
  ScopedTaskSource scopedTasks_{&tasks_};
  Listener listener_;
  std::unique_ptr<UploadModule> module_;
};

TEST_F(UploadModuleTest, NetworkRule) {
  struct Case {
    int32_t allowed, current;
    bool ok;
  } cases[] = {{11, 9, true}, {11, 10, true}, {11, 11, false}, {11, 12, false}, {9, 11, false},
               {9, 9, true},  {9, 10, true},  {9, 12, true},   {9, 8, false},   {10, 9, false}};
  for (const Case& c : cases)
    EXPECT_EQ(UploadModule::NetworkAllows(c.allowed, c.current), c.ok)
        << c.allowed << " " << c.current;
}

TEST_F(UploadModuleTest, GateReasons) {
  FakeTask task(std::string(20, 'g'));
  struct Case {
    const char* name;
    int32_t level;
    int32_t net;
    bool switchOn;
    bool withTask;
    Json::Value settings;
    int32_t reason;
  };
  Json::Value none(Json::objectValue);
  auto with = [](const char* key, Json::Value v) {
    Json::Value o(Json::objectValue);
    o[key] = v;
    return o;
  };
  Json::Value noTask = with("bool_upload_for_no_task", true);
  Json::Value battery = noTask;
  battery["double_upload_min_battery_percentage"] = 20;
  Json::Value notWithDownloads = with("int32_upload_for_download_task", 0);
  Json::Value onlyWithVod = with("int32_upload_for_vod_task", 1);
  Json::Value allowed11 = noTask;
  allowed11["int32_allow_upload_net_work_type"] = 11;
  const Case cases[] = {
      {"switch off", 2, 9, false, true, none, 2},
      {"network 11", 3, 11, true, true, none, 12},
      {"allowed 11 on 9", 3, 9, true, false, allowed11, 0},
      {"level 1", 1, 9, true, true, none, 13},
      {"no task at level 2", 2, 9, true, false, noTask, 14},
      {"no task not set", 3, 9, true, false, none, 15},
      {"no task set", 3, 9, true, false, noTask, 0},
      {"battery not reported", 3, 9, true, false, battery, 7},
      {"no uploading with downloads", 3, 9, true, true, notWithDownloads, 3},
      {"only with vod fetch", 3, 9, true, true, onlyWithVod, 6},
      {"task, defaults", 2, 9, true, true, none, 0},
  };
  for (const Case& c : cases) {
    permission_->SetPermissionLevel(c.level);
    info_->SetNetWorkType(c.net);
    module_->SetUploadSwitch(c.switchOn);
    tasks_.tasks.clear();
    if (c.withTask) tasks_.tasks.push_back(&task);
    Upload(c.settings);
    EXPECT_EQ(Reason(), c.reason) << c.name;
  }
  tasks_.tasks.clear();
}

TEST_F(UploadModuleTest, BudgetSpentAndIntervalEnd) {
  Upload(Json::Value(Json::objectValue));
  FakeTask task(std::string(20, 'g'));
  tasks_.tasks = {&task};
  module_->SetUploadSwitch(true);
  module_->ResetUploadInfo();
  EXPECT_EQ(Reason(), 0);
  module_->AddUploadBytes(1048575, false, true, true);
  EXPECT_EQ(Reason(), 0);
  module_->AddUploadBytes(1, false, true, false);
  EXPECT_EQ(Reason(), 16);
  EXPECT_FALSE(module_->CheckUploadControlInfo());

  // With control parameters an ended interval stays ended until new info.
  module_->SetUploadControlParam(-1, -1, 1000, false, 9);
  EXPECT_EQ(Reason(), 0);
  clock_.AdvanceMs(1000);
  EXPECT_EQ(Reason(), 17);
  EXPECT_EQ(Reason(), 17);
  module_->SetUploadInfo(5, 6, 0);  // a start long gone: a new interval
  int64_t bytes, cost, maxBytes, maxCost, interval;
  uint64_t start, speed;
  module_->GetUploadInfo(bytes, cost, start, maxBytes, maxCost, interval, speed);
  EXPECT_EQ(bytes, 0);
  EXPECT_EQ(start, static_cast<uint64_t>(clock_.NowMs()));
  EXPECT_EQ(interval, 1000);
  EXPECT_EQ(Reason(), 0);
  EXPECT_EQ(listener_.reasons.back(), 1007);
  tasks_.tasks.clear();
}

TEST_F(UploadModuleTest, ReasonsAreMappedAndJoined) {
  struct Case {
    int32_t code;
    bool map;
    int32_t stored;
  } cases[] = {{1000, true, 101}, {1001, true, 109}, {1002, true, 110}, {1003, true, 107},
               {1004, true, 108}, {1005, true, 113}, {1006, true, 114}, {1007, true, 113},
               {1008, true, 111}, {1009, true, 115}, {1010, true, 116}, {1011, true, 200},
               {200, true, 200},  {12, false, 12}};
  for (const Case& c : cases) {
    module_->AddUploadStateChangeReason(c.code, c.map);
    EXPECT_EQ(module_->DrainUploadStateChangeReasons(), std::to_string(c.stored)) << c.code;
  }
  module_->AddUploadStateChangeReason(1003, true);
  module_->AddUploadStateChangeReason(12, false);
  EXPECT_EQ(module_->DrainUploadStateChangeReasons(), "107|12");
  EXPECT_EQ(module_->DrainUploadStateChangeReasons(), "");
}

TEST_F(UploadModuleTest, SpeedCapIsTheSmallerLimit) {
  struct Case {
    int64_t engine, setting, cap;
  } cases[] = {{-1, -1, -1},       {-1, 5000, 5000},   {8000, -1, 8000},
               {8000, 5000, 5000}, {3000, 5000, 3000}, {0, 5000, 0}};
  for (const Case& c : cases) EXPECT_EQ(UploadModule::SpeedCap(c.engine, c.setting), c.cap);
}

TEST_F(UploadModuleTest, WithoutTransportOpeningAndClosingOnlyLog) {
  UploadBriefInfo brief;
  module_->Init();
  EXPECT_EQ(module_->GetStatus(), 1);
  EXPECT_EQ(module_->GetUploadBriefInfo(brief), 9701);
  EXPECT_EQ(brief.status, 1);
  _UploadFileInfo list[1];
  uint32_t count = 0;
  EXPECT_EQ(module_->GetUploadFileInfoList(list, &count), 9112);
  count = 1;
  EXPECT_EQ(module_->GetUploadFileInfoList(list, &count), 9701);
  EXPECT_TRUE(module_->Uninit());
  EXPECT_FALSE(module_->IsUninitializing());
  module_->NotifyUploadOpenState(true, 2);
  EXPECT_EQ(listener_.reasons.back(), 1010);
}

}  // namespace upload_module_test
