/*
 * Checks which index facts a TaskIndexInfo accepts, judged by the priority of their source, and
 * how it settles a conflict between the index size and the size the origin reports. The first test
 * replays a table of second SetIndexInfo calls against one hub baseline; the other two drive the
 * origin size and the origin-only state directly. Where change notices matter, a listener declared
 * before the info objects collects them and so outlives them.
 */
#include "data_manager/task_index_info.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data_manager/task_index_info_test_util.h"
#include "utility/slog_capture.h"

namespace {

struct Events : RecordingTask {
  std::vector<int> changes;
  void NotifyIndexInfoChange(int kind) override { changes.push_back(kind); }
};

const std::string kCid(20, 'c'), kGcid(20, 'g'), kOther(20, 'o');

TEST(TaskIndexInfoTest, SourcePriorities) {
  struct Case {
    const char* name;
    int priority;
    std::string cid, gcid;
    bool hasSize;
    uint64_t size;
    bool accepted;
    std::vector<int> changes;
    std::string cidAfter;
  };
  // A row is a second call made after a hub baseline of kCid, size 100 and kGcid at level 90;
  // `changes` and `cidAfter` are what must stand after it.
  const std::vector<Case> cases = {
      {"config agreeing", kIndexFromConfig, kCid, kGcid, true, 100, true, {}, kCid},
      {"config with another GCID", kIndexFromConfig, kCid, kOther, true, 100, false, {}, kCid},
      {"config with another size", kIndexFromConfig, "", "", true, 101, false, {}, kCid},
      {"hub, not tested", kIndexFromHub, kOther, kGcid, true, 100, true, {}, kOther},
      {"caller contradicting", kIndexFromCaller, kOther, "", true, 5, true, {2}, kOther},
      {"unknown priority", 4, kCid, kGcid, true, 100, false, {}, kCid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Events events;
    TaskIndexInfo info(&events);
    // The events are not cleared after this call, so the rows expecting {} also require that the
    // baseline itself reports no change.
    ASSERT_TRUE(info.SetIndexInfo(kIndexFromHub, kCid, true, 100, kGcid, 90, "B"));
    // Begins after the baseline, so only lines logged by the call under test are counted.
    SLogCapture logs;
    // The level passed is 10, below the baseline's 90, so accepted rows test the level rule too.
    EXPECT_EQ(info.SetIndexInfo(c.priority, c.cid, c.hasSize, c.size, c.gcid, 10, ""), c.accepted);
    EXPECT_EQ(events.changes, c.changes);
    EXPECT_EQ(info.CID(), c.cidAfter);
    EXPECT_EQ(info.GCIDLevel(), 90u) << "the level never drops";
    if (c.priority == kIndexFromConfig && !c.accepted) {
      EXPECT_EQ(logs.Count("index conflict, not trust fileconfig."), 1);
    }
  }
}

TEST(TaskIndexInfoTest, SizeConflictsWithTheOrigin) {
  Events events;
  TaskIndexInfo trusted(&events);
  trusted.SetIndexInfo(kIndexFromHub, kCid, true, 100, kGcid, 100, "B");
  EXPECT_FALSE(trusted.SetOriginFileSize(50)) << "level 100: the index wins";
  EXPECT_EQ(trusted.GetFileSize(), 100u);
  EXPECT_FALSE(trusted.IsOriginOnly());
  EXPECT_TRUE(trusted.SetOriginFileSize(100));

  TaskIndexInfo lower(&events);
  lower.SetIndexInfo(kIndexFromHub, kCid, true, 100, kGcid, 90, "B");
  lower.SetAllReady();
  EXPECT_TRUE(lower.SetOriginFileSize(50));
  EXPECT_TRUE(lower.IsOriginOnly());
  EXPECT_FALSE(lower.IsAllReady());
  EXPECT_EQ(lower.GetFileSize(), 50u);
  // Both objects share the listener: a single 3 shows that the size refused at level 100 reported
  // nothing and the one taken at level 90 reported once.
  EXPECT_EQ(events.changes, std::vector<int>{3});
}

TEST(TaskIndexInfoTest, OriginOnlyHidesTheIndex) {
  TaskIndexInfo info;
  info.SetIndexInfo(kIndexFromHub, kCid, true, 100, kGcid, 100, "B");
  EXPECT_TRUE(info.SetOriginFileSize(100));
  uint64_t size = 0;
  EXPECT_TRUE(info.FileSize(size));
  EXPECT_EQ(size, 100u) << "the index size first";
  info.SetOriginOnly(true);
  EXPECT_TRUE(info.CID().empty());
  EXPECT_EQ(info.GCIDLevel(), 0u);
  // Level 100 no longer protects the index size here: 50 is taken, while the same conflict is
  // refused outside the origin-only state.
  info.SetOriginFileSize(50);
  EXPECT_EQ(info.GetFileSize(), 50u);
  info.SetControlFlag(2);
  info.SetControlFlag(4);
  EXPECT_EQ(info.GetControlFlag(), 2u) << "kept once set";
  EXPECT_TRUE(info.IsNeedVote());
}

}  // namespace
