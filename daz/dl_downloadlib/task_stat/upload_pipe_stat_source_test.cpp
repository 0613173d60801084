#include "task_stat/upload_pipe_stat_source.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct Pipe : UploadPipeStatSource {
  explicit Pipe(uint32_t requests) { counters.requests = requests; }
  UploadPipeStatCounters counters;
  UploadPipeStatCounters GetUploadPipeStatCounters() const override { return counters; }
};

// Records the request counts the set adds, in order.
struct Totals {
  std::vector<uint32_t> added;
  UploadPipeStatSet::Add Sink() {
    return [this](const UploadPipeStatSource& p) {
      added.push_back(p.GetUploadPipeStatCounters().requests);
    };
  }
};

TEST(UploadPipeStatSetTest, EachPipeAddsOnceWhetherItEndsOrTheTaskStopsFirst) {
  Totals totals;
  UploadPipeStatSet set(totals.Sink());
  Pipe ends(1), stops(2), refused(3), stranger(4);
  for (Pipe* p : {&ends, &stops, &refused}) set.Register(p);
  set.Register(&ends);  // again: still one entry
  EXPECT_EQ(set.Size(), 3u);
  ends.EndUploadPipeStat();
  ends.EndUploadPipeStat();
  set.Unregister(&refused);
  refused.EndUploadPipeStat();
  stranger.EndUploadPipeStat();
  stops.counters.requests = 5;
  set.AddAll();
  set.AddAll();
  EXPECT_EQ(set.Size(), 1u) << "a pipe added at stop stays registered";
  stops.counters.requests = 50;
  stops.EndUploadPipeStat();
  EXPECT_EQ(set.Size(), 0u);
  EXPECT_EQ(totals.added, (std::vector<uint32_t>{1, 5}));
}

TEST(UploadPipeStatSetTest, WhicheverGoesFirstTheOtherHoldsNothingOfIt) {
  Totals totals;
  {
    // A pipe freed while registered leaves its set, uncounted.
    UploadPipeStatSet set(totals.Sink());
    auto pipe = std::make_unique<Pipe>(7);
    set.Register(pipe.get());
    pipe.reset();
    EXPECT_EQ(set.Size(), 0u);
    set.AddAll();
  }
  {
    // A set (its task) gone first: the pipe's end and its destruction
    // touch nothing.
    Pipe pipe(8);
    {
      UploadPipeStatSet set(totals.Sink());
      set.Register(&pipe);
    }
    pipe.EndUploadPipeStat();
  }
  {
    // A pipe is in one set at a time: registering it elsewhere moves it.
    Totals other;
    UploadPipeStatSet a(totals.Sink()), b(other.Sink());
    Pipe pipe(9);
    a.Register(&pipe);
    b.Register(&pipe);
    EXPECT_EQ(a.Size(), 0u);
    EXPECT_EQ(b.Size(), 1u);
    pipe.EndUploadPipeStat();
    EXPECT_EQ(other.added, (std::vector<uint32_t>{9}));
  }
  EXPECT_TRUE(totals.added.empty());
}

}  // namespace
