// The row writes waiting for the store's writer: what one job takes along,
// where a run of row writes ends, which row of a task is written, and the
// result the jobs taken along answer.
#include "task/daz_store_row_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct TestRow {
  uint64_t id;
  int version;
};

// A queue with the writer's ticket counter beside it: `row` queues a row
// write, `other` a job of another kind (a delete, say) that takes a ticket.
class RowQueue {
 public:
  uint64_t row(std::vector<TestRow> rows, bool batch = false) {
    std::vector<uint64_t> ids;
    for (const TestRow& r : rows) ids.push_back(r.id);
    return queue.submit(std::move(rows), std::move(ids), batch, [this] { return ++tickets; });
  }
  uint64_t other() { return ++tickets; }
  // "id.version ..." of what a job takes, or "owed <rc>".
  std::string take(int32_t rc = 0) {
    auto taken = queue.take();
    if (taken.owedResult) return "owed " + std::to_string(taken.owed);
    queue.settle(taken, rc);
    std::string out = taken.batch ? "batch:" : "one:";
    for (const TestRow& r : taken.rows)
      out += " " + std::to_string(r.id) + "." + std::to_string(r.version);
    return out;
  }
  dazStoreRowQueue<TestRow> queue;
  uint64_t tickets = 0;
};

TEST(DazStoreRowQueueTest, AJobTakesTheRowWritesRightBehindItAndOwesThemItsResult) {
  struct Case {
    const char* name;
    int32_t rc;
  };
  for (const Case& c : {Case{"committed", 0}, Case{"refused", 13}}) {
    SCOPED_TRACE(c.name);
    RowQueue q;
    q.row({{1, 1}});
    q.row({{2, 1}, {3, 1}}, true);
    q.row({{1, 2}});
    q.row({{4, 1}});
    EXPECT_EQ(4u, q.queue.pending());
    // Task 1's later row wins, at the place of its last write.
    EXPECT_EQ("batch: 2.1 3.1 1.2 4.1", q.take(c.rc));
    EXPECT_EQ(0u, q.queue.pending());
    const std::string owed = "owed " + std::to_string(c.rc);
    for (int job = 0; job < 3; ++job) EXPECT_EQ(owed, q.take());
    // Nothing is owed any more: the next write is a run of its own.
    q.row({{5, 1}});
    EXPECT_EQ("one: 5.1", q.take());
  }
}

TEST(DazStoreRowQueueTest, AJobOfAnotherKindBetweenEndsTheRun) {
  RowQueue q;
  q.row({{1, 1}});
  q.row({{2, 1}});
  q.other();  // a delete of task 2: rows queued after it stay after it
  q.row({{2, 2}});
  q.row({{3, 1}});
  EXPECT_EQ("batch: 1.1 2.1", q.take());
  EXPECT_EQ("owed 0", q.take());
  EXPECT_EQ("batch: 2.2 3.1", q.take());
  EXPECT_EQ("owed 0", q.take());
  EXPECT_EQ(0u, q.queue.pending());
}

TEST(DazStoreRowQueueTest, ALoneWriteStaysAsAskedFor) {
  RowQueue q;
  q.row({{7, 1}});
  EXPECT_EQ("one: 7.1", q.take());
  q.row({{7, 2}, {8, 1}}, true);
  EXPECT_EQ("batch: 7.2 8.1", q.take());
}

}  // namespace
