// The ground of the upload managers' tests: an engine thread, a seed file
// of 5000 bytes recorded in the fake store as `gcid_`, a fake task source
// and recording pipes that count their deletion in `deleted_`.
#pragma once

#include <string>

#include "data_manager/storage_test_util.h"
#include "upload/upload_test_util.h"

namespace upload_test {

class SeededUploadTest : public storage_test::StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    path_ = dir_.Sub("seed.bin");
    fs_test::WriteFile(path_, storage_test::Content(0, 5000));
    store_.Add(gcid_, path_, 5000);
  }
  RecordingPipe* NewPipe(const std::string& gcid, bool ipv6 = false) {
    return new RecordingPipe(gcid, &deleted_, ipv6);
  }

  const std::string gcid_ = std::string(20, 'g');
  std::string path_;
  FakeStore store_;
  FakeTaskSource tasks_;
  ScopedTaskSource scopedTasks_{&tasks_};
  int deleted_ = 0;
};

}  // namespace upload_test
