// Range set benchmark: RangeQueue against an ordered-map interval set (the
// usual std::map<start, end> approach) doing the same work on sets of 10,000
// ranges.
//
// Workloads (each for range_queue/... and std_map/...):
//   add/10000      build a set by adding 10,000 disjoint ranges in random order
//                  (ranges per second)
//   remove/10000   on a 10,000-member set, cut a random hole into a random
//                  member and fill it again (hole + refill pairs per second)
//   lookup/10000   on a 10,000-member set, ask whether a random range lies
//                  inside one member (queries per second)
// RangeQueue alone:
//   set_ops/10000  union, difference and intersection of two 10,000-member
//                  sets into outputs (set operations per second)
//
// At the end the ratio range_queue / std_map of items per second is printed
// for each shared workload (above 1: RangeQueue is faster).
#include "rate_reporter.h"
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "utility/range_queue.h"

namespace {

constexpr uint64_t kStride = 1000;  // member i is [i * kStride, i * kStride + 600)
constexpr uint64_t kLen = 600;

// The baseline: start -> end, members disjoint and not touching.
class MapIntervalSet {
 public:
  void Add(uint64_t s, uint64_t e) {
    auto it = m_.upper_bound(s);
    if (it != m_.begin()) {
      auto prev = std::prev(it);
      if (prev->second >= s) {
        if (prev->second >= e) return;
        s = prev->first;
        it = m_.erase(prev);
      }
    }
    while (it != m_.end() && it->first <= e) {
      if (it->second > e) e = it->second;
      it = m_.erase(it);
    }
    m_.emplace_hint(it, s, e);
  }

  void Remove(uint64_t s, uint64_t e) {
    auto it = m_.upper_bound(s);
    if (it != m_.begin()) {
      auto prev = std::prev(it);
      if (prev->second > s) {
        uint64_t pe = prev->second;
        if (prev->first == s) {
          m_.erase(prev);
        } else {
          prev->second = s;
        }
        if (pe > e) {
          m_.emplace_hint(it, e, pe);
          return;
        }
      }
    }
    while (it != m_.end() && it->first < e) {
      if (it->second > e) {
        uint64_t end = it->second;
        it = m_.erase(it);
        m_.emplace_hint(it, e, end);
        return;
      }
      it = m_.erase(it);
    }
  }

  bool Inner(uint64_t s, uint64_t e) const {
    auto it = m_.upper_bound(s);
    if (it == m_.begin()) return false;
    return std::prev(it)->second >= e;
  }

  size_t size() const { return m_.size(); }

 private:
  std::map<uint64_t, uint64_t> m_;
};

std::vector<uint64_t> ShuffledIndexes(size_t n, uint32_t seed) {
  std::vector<uint64_t> idx(n);
  for (size_t i = 0; i < n; ++i) idx[i] = i;
  std::shuffle(idx.begin(), idx.end(), std::mt19937(seed));
  return idx;
}

RangeQueue FullQueue(size_t n, uint64_t offset = 0) {
  std::vector<range> list;
  list.reserve(n);
  for (size_t i = 0; i < n; ++i) list.push_back(range(i * kStride + offset, kLen));
  return RangeQueue(list);
}

MapIntervalSet FullMap(size_t n) {
  MapIntervalSet m;
  for (size_t i = 0; i < n; ++i) m.Add(i * kStride, i * kStride + kLen);
  return m;
}

void BM_QueueAdd(benchmark::State& state) {
  size_t n = static_cast<size_t>(state.range(0));
  std::vector<uint64_t> order = ShuffledIndexes(n, 1);
  for (auto _ : state) {
    RangeQueue q;
    for (uint64_t i : order) q += range(i * kStride, kLen);
    benchmark::DoNotOptimize(q.RangeQueueSize());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_QueueAdd)->Name("range_queue/add")->Arg(10000);

void BM_MapAdd(benchmark::State& state) {
  size_t n = static_cast<size_t>(state.range(0));
  std::vector<uint64_t> order = ShuffledIndexes(n, 1);
  for (auto _ : state) {
    MapIntervalSet m;
    for (uint64_t i : order) m.Add(i * kStride, i * kStride + kLen);
    benchmark::DoNotOptimize(m.size());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_MapAdd)->Name("std_map/add")->Arg(10000);

void BM_QueueRemove(benchmark::State& state) {
  size_t n = static_cast<size_t>(state.range(0));
  RangeQueue q = FullQueue(n);
  std::mt19937_64 rng(2);
  for (auto _ : state) {
    uint64_t at = (rng() % n) * kStride + 100 + rng() % 400;
    q -= range(at, 50);  // splits the member
    q += range(at, 50);  // and joins it again
  }
  if (q.RangeQueueSize() != n) state.SkipWithError("set changed size");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_QueueRemove)->Name("range_queue/remove")->Arg(10000);

void BM_MapRemove(benchmark::State& state) {
  size_t n = static_cast<size_t>(state.range(0));
  MapIntervalSet m = FullMap(n);
  std::mt19937_64 rng(2);
  for (auto _ : state) {
    uint64_t at = (rng() % n) * kStride + 100 + rng() % 400;
    m.Remove(at, at + 50);
    m.Add(at, at + 50);
  }
  if (m.size() != n) state.SkipWithError("set changed size");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_MapRemove)->Name("std_map/remove")->Arg(10000);

void BM_QueueLookup(benchmark::State& state) {
  size_t n = static_cast<size_t>(state.range(0));
  RangeQueue q = FullQueue(n);
  std::mt19937_64 rng(3);
  uint64_t hits = 0;
  for (auto _ : state) {
    uint64_t at = rng() % (n * kStride);
    hits += q.IsInnerRange(range(at, 64)) ? 1 : 0;
  }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_QueueLookup)->Name("range_queue/lookup")->Arg(10000);

void BM_MapLookup(benchmark::State& state) {
  size_t n = static_cast<size_t>(state.range(0));
  MapIntervalSet m = FullMap(n);
  std::mt19937_64 rng(3);
  uint64_t hits = 0;
  for (auto _ : state) {
    uint64_t at = rng() % (n * kStride);
    hits += m.Inner(at, at + 64) ? 1 : 0;
  }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_MapLookup)->Name("std_map/lookup")->Arg(10000);

void BM_QueueSetOps(benchmark::State& state) {
  size_t n = static_cast<size_t>(state.range(0));
  RangeQueue a = FullQueue(n);
  RangeQueue b = FullQueue(n, 300);  // every member half-overlaps one of a
  std::vector<range> out;
  for (auto _ : state) {
    out.clear();
    a.AddTo(b, out);
    a.SubTo(b, out);
    a.SameTo(b, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 3));
}
BENCHMARK(BM_QueueSetOps)->Name("range_queue/set_ops")->Arg(10000);

}  // namespace

int main(int argc, char** argv) {
#ifndef NDEBUG
  std::printf("WARNING: Assertions are enabled; benchmarks unnecessarily slow\n");
#endif
  std::printf("range set benchmark: RangeQueue (sorted array) vs std::map interval set\n");
  InitializeRepeated(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatiosByPrefix("range_queue/", "std_map/");
  benchmark::Shutdown();
  return 0;
}
