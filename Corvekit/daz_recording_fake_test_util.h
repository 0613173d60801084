// A recording stand-in for the daz_ functions the facade calls, for what the
// real engine cannot be made to do on demand (a failing list, a refused
// resource, an odd event). Every call is recorded as one line; answers are
// set by the test; every record handed out is counted until it is freed.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "task/daz.h"

namespace corvekit::testing {

// A record as the fake hands it out.
struct FakeRecord {
  uint64_t taskId = 1;
  bool withCreateParam = true;
  int32_t fromType = 1;
  std::string url, path, name, source, entryId;
  bool withSubInfo = true;
  std::string dazFileName, cid, gcid;
  uint64_t fileSize = 0, downloadSize = 0, speed = 0;
  int32_t state = 0;
  int32_t vipState = 1;
  uint32_t favour = 0;
};

std::string fakeText(const daz_str& s);

class DazFake {
 public:
  static DazFake& get();
  void reset();

  std::vector<std::string> calls();
  std::vector<std::string> callsStartingWith(const std::string& prefix);
  void record(std::string line);

  // Answers.
  int32_t initResult = 0;
  int32_t taskCount = 0;
  int32_t listResult = 0;
  std::vector<FakeRecord> stored;  // what the list and info calls read
  int32_t infoResult = 0;
  int32_t createResult = 0;
  uint64_t createId = 0;
  int32_t serverResourceResult = 9000;
  int32_t plainResult = 0;
  const char* version = "9.9.9";
  std::string localUrl = "http://127.0.0.1:1/x";

  daz_event_callback eventCallback = nullptr;
  daz_query_callback queryCallback = nullptr;
  // The init record's fields, in record order, as "name=value" lines.
  std::vector<std::string> initRecord;

  int outstandingRecords();
  daz_task_info* makeInfo(const FakeRecord& r);
  void fillInfo(daz_task_info& info, const FakeRecord& r);
  void releaseContents(daz_task_info& info);
  void countAlloc(int delta);

 private:
  std::mutex mutex_;
  std::vector<std::string> calls_;
  int outstanding_ = 0;
};

}  // namespace corvekit::testing
