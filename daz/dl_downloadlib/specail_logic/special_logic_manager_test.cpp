// When the special-logic manager starts the first-media fetch.
#include "specail_logic/special_logic_manager.h"

#include <gtest/gtest.h>

#include "data_manager/task_index_info.h"
#include "utility/setting.h"
#include "utility/singleton_ex.h"

namespace {

// Each test gets new settings, which the code under test reads through the singleton; destroying
// them afterwards keeps one test's values from the next.
class SpecialLogicTest : public ::testing::Test {
 protected:
  void SetUp() override { setting_ = SingletonEx<Setting>::CreateInstance(); }
  void TearDown() override { SingletonEx<Setting>::DestroyInstance(); }
  void Set(const char* key, const Json::Value& value) {
    setting_->ChangeDocument([&](Json::Value& doc) {
      doc["content"]["first_media"][key] = value;
      return 0;
    });
  }
  Setting* setting_ = nullptr;
};

// The first case meets all conditions and each other case breaks just one. No minimum size is set,
// so the default of 20971520 applies: that size starts a fetch and one byte less does not. The
// manager has no data manager, which counts as a media head not yet complete.
TEST_F(SpecialLogicTest, FirstMediaStartsOnceWhenEveryConditionHolds) {
  struct Case {
    const char* name;
    bool on;
    bool originOnly;
    uint64_t size;
    size_t gcidLength;
    bool starts;
  } cases[] = {
      {"all good", true, false, 20971520, 20, true},
      {"switch off", false, false, 20971520, 20, false},
      {"origin only", true, true, 20971520, 20, false},
      {"below the minimum", true, false, 20971519, 20, false},
      {"short gcid", true, false, 20971520, 19, false},
  };
  for (const Case& c : cases) {
    // The settings last through all cases, so the switch is written anew for each.
    Set("switch", c.on);
    TaskIndexInfo index;
    index.SetIndexInfo(kIndexFromCaller, std::string(20, 'c'), true, c.size,
                       std::string(c.gcidLength, 'g'), 0, std::string());
    index.SetOriginOnly(c.originOnly);
    SpecialLogicManager manager(nullptr, nullptr, nullptr, nullptr, 0);
    manager.OnIndexChange(1, &index);
    FirstMediaHandler* first = manager.GetFirstMediaHandler();
    EXPECT_EQ(first != nullptr, c.starts) << c.name;
    if (first == nullptr) continue;
    // The letter g is 0x67, so the address holds 67 twenty times; ten in a row are enough here.
    EXPECT_NE(first->GetFetchUrl().find("67676767676767676767"),
              std::string::npos);  // the GCID in hex
    manager.OnIndexChange(2, &index);
    EXPECT_EQ(manager.GetFirstMediaHandler(), first) << "one fetch per task";
    _FirstMediaState state{};
    EXPECT_TRUE(manager.GetFirstMediaState(&state));
  }
  SpecialLogicManager idle(nullptr, nullptr, nullptr, nullptr, 0);
  // Filled with ones, so that the zero below proves the call cleared it although it returned
  // false.
  _FirstMediaState state{1, 1, 1, 1, 1, 1};
  EXPECT_FALSE(idle.GetFirstMediaState(&state));
  EXPECT_EQ(state.state, 0u);
}

TEST_F(SpecialLogicTest, TheBaseAddressIsASetting) {
  Set("base_url", "http://127.0.0.1:9/che/");
  // The base address must bring its own closing slash, as none is added before the GCID.
  EXPECT_EQ(FirstMediaHandler::FetchUrl("ABCD"), "http://127.0.0.1:9/che/ABCD.che");
}

}  // namespace
