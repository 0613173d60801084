// Test fixture of the verification layer: eng_main with the real eng_fs
// (storage_test::StorageTest), the real hash thread eng_check and the task
// statistics.
#pragma once

#include "data_checker/checker.h"
#include "data_checker/data_calculator.h"
#include "data_manager/storage_test_util.h"
#include "task_stat/task_stat_module.h"

namespace storage_test {

class HashThreadTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    stats_ = SingletonEx<qjdownloadlib::TaskStatModule>::CreateInstance();
    hash_ = SingletonEx<DataCalculatorThread>::CreateInstance();
    ASSERT_EQ(hash_->Init(), 0);
    Checker::m_guaranteeCalculatingCanUse = 0;
    Checker::m_globalCalculatingInUse = 0;
  }
  void TearDown() override {
    ReleaseCheckers();
    hash_->Uninit();
    StorageTest::TearDown();
    SingletonEx<DataCalculatorThread>::DestroyInstance();
    SingletonEx<qjdownloadlib::TaskStatModule>::DestroyInstance();
  }
  // Whatever uses the hash thread goes before it stops.
  virtual void ReleaseCheckers() {}

  qjdownloadlib::TaskStatModule* stats_ = nullptr;
  DataCalculatorThread* hash_ = nullptr;
};

}  // namespace storage_test
