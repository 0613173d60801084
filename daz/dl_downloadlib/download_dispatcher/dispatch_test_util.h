// The set-up the dispatch tests share: a manual clock, the engine-wide
// record, a resource store with recording fake resources, and a dispatch
// record whose index facts the test sets.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "download_dispatcher/connect_dispatcher.h"
#include "download_dispatcher/dispatch_info.h"
#include "resource/resource_manager.h"
#include "resource/resource_test_util.h"
#include "utility/setting.h"
#include "utility/global_info.h"
#include "utility/pal_time.h"
#include "utility/singleton_ex.h"

class DispatchFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    info_ = SingletonEx<GlobalInfo>::CreateInstance();
    clock_.AdvanceMs(5000000);
  }
  void TearDown() override {
    // Pipes still open are closed the way the dispatcher closes them.
    while (!dispatch_.m_mapPipeInfo.empty()) {
      auto it = dispatch_.m_mapPipeInfo.begin();
      IDataPipe* pipe = it->first;
      IResource* res = it->second.resource;
      dispatch_.m_mapPipeInfo.erase(it);
      if (res != nullptr) res->DeleteDataPipe(pipe);
    }
    if (setting_ != nullptr) SingletonEx<Setting>::DestroyInstance();
    SingletonEx<GlobalInfo>::DestroyInstance();
  }

  // Sets content[domain][key] of the engine's settings document.
  template <class T>
  void SetSetting(const std::string& domain, const std::string& key, T value) {
    if (setting_ == nullptr) setting_ = SingletonEx<Setting>::CreateInstance();
    setting_->ChangeDocument([&](Json::Value& doc) {
      doc["content"][domain][key] = value;
      return 0;
    });
  }

  FakeResource* AddRes(const std::string& key, uint32_t kind, int type = 0) {
    if (type == 0) type = (kind == RCF_ORIGIN || kind == RCF_MIRROR || kind == RCF_ADD_P2S) ? 2 : 4;
    auto* res = new FakeResource(key, type, kind);
    IResource* existing = nullptr;
    EXPECT_EQ(manager_.InsertResource(res, existing), ResourceManager::kInserted);
    return res;
  }
  // Opens a pipe of `res` through `connect` and puts it in `state`.
  static FakeDataPipe* OpenOn(IConnectDispatcher& connect, IResource* res, DATA_PIPE_STATE state,
                              uint64_t speed) {
    IDataPipe* pipe = nullptr;
    EXPECT_TRUE(connect.OpenPipe(res, &pipe));
    auto* fake = static_cast<FakeDataPipe*>(pipe);
    if (fake == nullptr) return nullptr;
    fake->m_state = state;
    fake->m_speed = speed;
    return fake;
  }
  void SetFileSize(uint64_t size, bool bcid = true) {
    dispatch_.m_indexFacts.hasFileSize = true;
    dispatch_.m_indexFacts.fileSize = size;
    dispatch_.m_indexFacts.hasBcid = bcid;
    dispatch_.UpdateAssignRangeSize();
  }

  PalManualClock clock_;
  ScopedPalClock scoped_{&clock_};
  GlobalInfo* info_ = nullptr;
  Setting* setting_ = nullptr;
  ResourceManager manager_{1};
  DispatchInfo dispatch_;
};
