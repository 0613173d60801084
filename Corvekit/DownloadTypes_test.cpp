#include <gtest/gtest.h>

#include "Corvekit/DownloadTask.h"
#include "Corvekit/DownloadTypes.h"

namespace corvekit {
namespace {

TEST(DownloadTypesTest, RawValuesNameOnlyTheirCases) {
  struct Case {
    const char* what;
    bool hasValue;
  };
  const Case cases[] = {
      {"TaskType 3", taskTypeFromRaw(3).has_value()},
      {"TaskType 5", taskTypeFromRaw(5).has_value()},
      {"VipTaskState 3", vipTaskStateFromRaw(3).has_value()},
      {"NetType 8", netTypeFromRaw(8).has_value()},
      {"TaskState 7", taskStateFromRaw(7).has_value()},
      {"SupportPlatform 3", supportPlatformFromRaw(3).has_value()},
  };
  for (const Case& c : cases) EXPECT_FALSE(c.hasValue) << c.what;
  EXPECT_EQ(taskTypeFromRaw(4), TaskType::cloud);
  EXPECT_EQ(vipTaskStateFromRaw(8), VipTaskState::invalid);
  EXPECT_EQ(netTypeFromRaw(7), NetType::unkown);
  EXPECT_EQ(rawValue(TaskType::cloud), 4u);
}

TEST(DownloadTypesTest, ErrorTextsAndEquality) {
  // The exact UTF-8 bytes the player shows.
  EXPECT_EQ(
      DownloadError::code(-6).debugDescription(),
      "\xe4\xbb\xbb\xe5\x8a\xa1\xe4\xb8\x8b\xe8\xbd\xbd\xe5\xa4\xb1\xe8\xb4\xa5\xef\xbc\x81[-6]");
  EXPECT_EQ(DownloadError::taskExists().debugDescription(),
            "\xe4\xb8\x8b\xe8\xbd\xbd\xe4\xbb\xbb\xe5\x8a\xa1\xe5\xb7\xb2\xe7\xbb\x8f\xe5\xad\x98"
            "\xe5\x9c\xa8");
  EXPECT_FALSE(DownloadResult::internalFailure(0) == DownloadResult::success());
  EXPECT_EQ(DownloadResult::internalFailure(-2), DownloadResult::internalFailure(-2));
  EXPECT_FALSE(DownloadError::code(0) == DownloadError::taskExists());
  EXPECT_EQ(DownloadError::code(-6001), DownloadError::code(-6001));
  EXPECT_TRUE(CreateTaskContext(TaskType::cloud, "/d", "http://x/a").autoStart);
}

class RecordingObserver : public DownloadTaskObserver {
 public:
  void taskDidChangeProgress(DownloadTask&, float p) override {
    events.push_back("progress " + std::to_string(p));
  }
  void taskDidChangeState(DownloadTask&, TaskState s) override {
    events.push_back("state " + std::to_string(rawValue(s)));
  }
  std::vector<std::string> events;
};

TEST(DownloadTaskTest, ProgressIsTheShareOfTheKnownSize) {
  struct Case {
    uint64_t size, done;
    float progress;
  };
  for (const Case& c : {Case{1000, 250, 0.25f}, Case{0, 250, 0.0f}, Case{0, 0, 0.0f}}) {
    DownloadTask task(1);
    task.fileSize = c.size;
    task.dlSize = c.done;
    EXPECT_FLOAT_EQ(task.progress(), c.progress) << c.size << " " << c.done;
  }
}

TEST(DownloadTaskTest, ObserversHearProgressAndStateOnlyOnChange) {
  DownloadTask task(7);
  auto first = std::make_shared<RecordingObserver>();
  auto second = std::make_shared<RecordingObserver>();
  task.addObserver(first);
  first->events.clear();
  task.addObserver(second);
  // Adding the second tells the first as well.
  EXPECT_EQ(first->events, (std::vector<std::string>{"progress 0.000000", "state 0"}));
  EXPECT_EQ(second->events, first->events);

  first->events.clear();
  second->events.clear();
  task.setState(TaskState::waiting);
  EXPECT_TRUE(first->events.empty());
  task.setState(TaskState::running);
  EXPECT_EQ(first->events, (std::vector<std::string>{"state 1"}));
  EXPECT_EQ(second->events, (std::vector<std::string>{"state 1"}));

  first->events.clear();
  task.setCid("CID");
  EXPECT_TRUE(first->events.empty());
  task.setGcid("GCID");
  EXPECT_EQ(first->events, (std::vector<std::string>{"progress 0.000000"}));

  // An observer that went away is skipped; removing one stops its notices.
  second.reset();
  task.removeObserver(first.get());
  first->events.clear();
  task.setState(TaskState::stop);
  EXPECT_TRUE(first->events.empty());
}

TEST(DownloadTaskTest, GcidBlocksRunOnceAndOnlyWhenRegisteredBefore) {
  DownloadTask task(1);
  std::vector<std::string> before, after;
  task.gcidProjection().valueGenerated([&](const std::string& v) { before.push_back(v); });
  task.setGcid("G1");
  task.gcidProjection().valueGenerated([&](const std::string& v) { after.push_back(v); });
  task.setGcid("G2");
  EXPECT_EQ(before, (std::vector<std::string>{"G1"}));
  EXPECT_TRUE(after.empty());
}

TEST(DownloadTaskTest, NamesAndEquality) {
  DownloadTask task(3);
  EXPECT_FALSE(task.fileName());
  task.creatTaskContext =
      CreateTaskContext(TaskType::general, "/d", "http://x/a", "asked.mp4", "e1");
  EXPECT_EQ(task.fileName(), "asked.mp4");
  EXPECT_EQ(task.url(), "http://x/a");
  EXPECT_EQ(task.entryId(), "e1");
  task.dazFileName = "engine.mp4";
  EXPECT_EQ(task.fileName(), "engine.mp4");
  DownloadTask same(3);
  EXPECT_TRUE(task == same);
}

}  // namespace
}  // namespace corvekit
