// The settings manager against the python3 fake control service, end to
// end: the timed query goes out through the HTTP-AES client under the key of
// the settings, the service decodes its styled pack, and the content it
// answers is applied by the manager's own rules.
#include <gtest/gtest.h>
#include <json/value.h>

#include <memory>
#include <string>

#include "hub_client/fake_flow_ctrl_test_util.h"
#include "hub_client/hub_engine_test_util.h"
#include "utility/setting.h"
#include "setting/setting_manager.h"
#include "task_stat/task_stat_module.h"
#include "utility/fs_test_util.h"
#include "utility/global_info.h"
#include "utility/singleton_ex.h"

namespace control_server_test {

struct Listener : SettingManagerEvent {
  void OnSettingManagerUpdate(SettingManager*) override {
    ++updates;
    upload = SingletonEx<Setting>::GetInstance()->GetUploadSwitch();
  }
  int updates = 0;
  bool upload = false;
};

class SettingManagerControlServerTest : public HubEngineTest {
 protected:
  void SetUp() override {
    HubEngineTest::SetUp();
    ASSERT_TRUE(dir_.ok());
    ASSERT_NE(service_.port(), 0);
    ASSERT_NE(SingletonEx<Setting>::CreateInstance(), nullptr);
    ASSERT_NE(SingletonEx<qjdownloadlib::TaskStatModule>::CreateInstance(), nullptr);
    GlobalInfo* info = SingletonEx<GlobalInfo>::CreateInstance();
    ASSERT_NE(info, nullptr);
    const std::string key = "AK", name = "app", version = "1.2.3", peer = "PEER0001", guid = "G",
                      path = dir_.path();
    info->SetSystemInfo(key.data(), key.size(), name.data(), name.size(), version.data(),
                        version.size(), peer.data(), peer.size(), guid.data(), guid.size(),
                        path.data(), path.size(), nullptr, 0, nullptr, 0, 9, false);
  }
  void BeforeTearDown() override {
    On([&] { manager_.reset(); });
    SingletonEx<GlobalInfo>::DestroyInstance();
    SingletonEx<qjdownloadlib::TaskStatModule>::DestroyInstance();
    SingletonEx<Setting>::DestroyInstance();
  }

  fs_test::TempDir dir_;
  FakeFlowCtrlService service_;
  Listener listener_;
  std::unique_ptr<SettingManager> manager_;
};

TEST_F(SettingManagerControlServerTest, TheServiceReadsThePackAndItsContentTurnsTheUploadSwitchOn) {
  Json::Value reply;
  reply["ret"] = 0;
  reply["msg"] = "ok";
  reply["sign"] = "s-remote";
  reply["versionid"] = Json::Int64(77);
  reply["content"]["upload"]["bool_upload_switch"] = true;
  Json::Value action;
  action["do"] = "reply";
  action["json"] = reply;
  service_.Always(action);

  On([&] {
    manager_ = std::make_unique<SettingManager>();
    manager_->Init(&listener_);
  });
  service_.InstallSettings();
  EXPECT_FALSE(SingletonEx<Setting>::GetInstance()->GetUploadSwitch());
  On([&] { manager_->TryQueryNewSetting(true); });
  Advance(SettingManager::kQueryDelayMs);
  ASSERT_TRUE(WaitUntil([&] { return listener_.updates == 1; }));

  const auto requests = service_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const Json::Value& pack = requests[0]["json"];
  EXPECT_EQ(pack["sdkversion"].asString(), SettingManager::kSdkVersion);
  EXPECT_EQ(pack["peerid"].asString(), "PEER0001");
  EXPECT_EQ(pack["appversion"].asString(), "1.2.3");
  EXPECT_TRUE(listener_.upload) << "the listener sees the new switch";
  EXPECT_TRUE(SingletonEx<Setting>::GetInstance()->GetUploadSwitch());
  const Json::Value doc = SingletonEx<Setting>::GetInstance()->GetDocument();
  EXPECT_EQ(doc["sign"].asString(), "s-remote");
  EXPECT_EQ(doc["versionid"].asInt64(), 77);
}

}  // namespace control_server_test
