#include "utility/range_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint64_t N = range::nlength;

using Ranges = std::vector<range>;

// A set holding exactly these members (no normalisation).
RangeQueue Q(const Ranges& members) {
  RangeQueue q;
  q.InterRanges() = members;
  return q;
}

std::string Show(const Ranges& rs) {
  std::string s;
  for (const range& r : rs) s += r.to_string();
  return s.empty() ? "(empty)" : s;
}

#define EXPECT_MEMBERS(q, ...) EXPECT_EQ(Show((q).Ranges()), Show(Ranges(__VA_ARGS__)))

// ------------------------------------------------------------------ single-range edits

struct EditCase {
  const char* name;
  Ranges start;
  bool add;
  range r;
  Ranges expected;
};

class RangeQueueEditTest : public ::testing::TestWithParam<EditCase> {};

TEST_P(RangeQueueEditTest, GivesExpectedMembers) {
  const EditCase& c = GetParam();
  RangeQueue q = Q(c.start);
  if (c.add) {
    q += c.r;
  } else {
    q -= c.r;
  }
  EXPECT_MEMBERS(q, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RangeQueueEditTest,
    ::testing::Values(
        EditCase{"TouchingAddMerges", {{0, 10}}, true, {10, 10}, {{0, 20}}},
        EditCase{"GapOfOneByteStaysApart", {{0, 10}}, true, {11, 9}, {{0, 10}, {11, 9}}},
        EditCase{"AddBridgesTwoMembers", {{0, 10}, {20, 10}}, true, {10, 10}, {{0, 30}}},
        EditCase{"AddAlreadyCovered", {{0, 30}}, true, {5, 10}, {{0, 30}}},
        EditCase{"AddEmptyChangesNothing", {{0, 10}}, true, {50, 0}, {{0, 10}}},
        EditCase{"AddSwallowsSeveral",
                 {{5, 2}, {10, 2}, {20, 2}, {40, 5}},
                 true,
                 {0, 30},
                 {{0, 30}, {40, 5}}},
        EditCase{"AddOpenEndedAbsorbsFollowers",
                 {{0, 50}, {200, 100}},
                 true,
                 {100, N},
                 {{0, 50}, {100, N - 100}}},
        EditCase{"AddOpenEndedAtZero", {{10, 5}}, true, {0, N}, {{0, N}}},
        EditCase{"RemoveSplitsOpenEnded",
                 {{0, 50}, {100, N - 100}},
                 false,
                 {150, 10},
                 {{0, 50}, {100, 50}, {160, N - 160}}},
        EditCase{"RemoveMiddle", {{0, 20}}, false, {5, 5}, {{0, 5}, {10, 10}}},
        EditCase{"RemoveAll", {{0, 20}}, false, {0, 20}, {}},
        EditCase{"RemoveEmptyChangesNothing", {{0, 20}}, false, {5, 0}, {{0, 20}}},
        EditCase{"RemoveAcrossMembers",
                 {{0, 10}, {20, 10}, {40, 10}},
                 false,
                 {5, 40},
                 {{0, 5}, {45, 5}}},
        EditCase{"RemoveOpenEndedTail", {{0, 10}, {20, 10}}, false, {5, N}, {{0, 5}}},
        EditCase{"RemoveFrontOfMember", {{10, 10}}, false, {0, 15}, {{15, 5}}}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ building from a list

TEST(RangeQueueBuildTest, MergesSortsAndDropsEmptyElements) {
  RangeQueue a(Ranges{{30, 10}, {0, 10}, {10, 5}, {5, 3}, {50, 0}});
  EXPECT_MEMBERS(a, {{0, 15}, {30, 10}});

  RangeQueue b(Ranges{{0, 0}, {10, 10}});
  EXPECT_MEMBERS(b, {{10, 10}});

  // An empty element just past a member must not stretch it: those bytes
  // were never written.
  RangeQueue c;
  c = Ranges{{0, 10}, {25, 0}, {40, 5}};
  EXPECT_MEMBERS(c, {{0, 10}, {40, 5}});

  RangeQueue d;
  d.Init(Ranges{{0, 0}});
  EXPECT_EQ(d.RangeQueueSize(), 0u);

  RangeQueue e(Ranges{{100, N}, {0, 10}, {200, 5}});
  EXPECT_MEMBERS(e, {{0, 10}, {100, N - 100}});

  // Nothing fits at the end of the number space: never an empty member.
  RangeQueue f(Ranges{{N, 5}, {N, N}, {0, 10}});
  EXPECT_MEMBERS(f, {{0, 10}});
  f += range(N, 1);
  f += range(N, N);
  EXPECT_MEMBERS(f, {{0, 10}});
  f += range(N - 1, 7);  // the last byte, clamped
  EXPECT_MEMBERS(f, {{0, 10}, {N - 1, 1}});
}

TEST(RangeQueueBuildTest, SingleRangeIsStoredUnchangedAndCopiesAreDeep) {
  RangeQueue q(range(5, N));  // no clamp for a single range
  EXPECT_MEMBERS(q, {{5, N}});
  q = range(7, 0);
  EXPECT_EQ(q.RangeQueueSize(), 0u);
  q = range(N, 1);  // starts where the number space ends: no bytes
  EXPECT_EQ(q.RangeQueueSize(), 0u);

  RangeQueue src = Q({{0, 10}});
  RangeQueue copy(src);
  copy += range(20, 5);
  EXPECT_EQ(src.RangeQueueSize(), 1u);
  RangeQueue moved(std::move(src));
  EXPECT_EQ(moved.RangeQueueSize(), 1u);
  EXPECT_EQ(src.RangeQueueSize(), 0u);  // NOLINT(bugprone-use-after-move)
  copy.Swap(moved);
  EXPECT_EQ(copy.RangeQueueSize(), 1u);
  EXPECT_EQ(moved.RangeQueueSize(), 2u);
}

// ------------------------------------------------------------------ outputs

TEST(RangeQueueOutputTest, AddToAppendsAndSameToReplaces) {
  RangeQueue a = Q({{0, 10}, {30, 10}});
  RangeQueue b = Q({{10, 5}, {50, 5}});
  Ranges out{{1000, 1}};
  a.AddTo(b, out);
  EXPECT_EQ(Show(out), Show({{1000, 1}, {0, 15}, {30, 10}, {50, 5}}));

  Ranges sub{{1000, 1}};
  a.SubTo(Q({{5, 30}}), sub);
  EXPECT_EQ(Show(sub), Show({{1000, 1}, {0, 5}, {35, 5}}));

  Ranges same{{1000, 1}};
  a.SameTo(Q({{5, 30}}), same);
  EXPECT_EQ(Show(same), Show({{5, 5}, {30, 5}}));

  // Writing into itself is safe.
  a.AddTo(b, a.InterRanges());
  EXPECT_EQ(a.RangeQueueSize(), 5u);
}

TEST(RangeQueueOutputTest, SameToWithMinimumLengthIgnoresShortMembers) {
  RangeQueue a = Q({{0, 1000}});
  RangeQueue other = Q({{0, 99}, {200, 100}, {400, 50}, {600, 300}});
  RangeQueue out = Q({{5000, 1}});
  a.SameTo(other, 100, out);
  EXPECT_MEMBERS(out, {{200, 100}, {600, 300}});
}

TEST(RangeQueueOutputTest, CombinedOutputsAndGaps) {
  RangeQueue a = Q({{0, 10}, {20, 10}});
  RangeQueue b = Q({{5, 20}, {40, 5}});
  RangeQueue sub, same, add, added;
  a.SubSameTo(b, sub, same);
  EXPECT_MEMBERS(sub, {{0, 5}, {25, 5}});
  EXPECT_MEMBERS(same, {{5, 5}, {20, 5}});
  a.AddNewTo(b, add, added);
  EXPECT_MEMBERS(add, {{0, 30}, {40, 5}});
  EXPECT_MEMBERS(added, {{10, 10}, {40, 5}});

  RangeQueue gaps = Q({{999, 1}});
  RangeSubRangeQueue(range(5, 40), a, gaps);
  EXPECT_MEMBERS(gaps, {{10, 10}, {30, 15}});
  RangeSubRangeQueue(range(5, 0), a, gaps);
  EXPECT_EQ(gaps.RangeQueueSize(), 0u);

  range first;
  EXPECT_TRUE(a.FirstSameTo(range(8, 20), first));
  EXPECT_EQ(first, range(8, 2));
  range untouched(1, 2);
  EXPECT_FALSE(a.FirstSameTo(range(10, 10), untouched));
  EXPECT_EQ(untouched, range(1, 2));
}

// ------------------------------------------------------------------ queries

TEST(RangeQueueQueryTest, ContainmentAndRelevance) {
  RangeQueue empty;
  RangeQueue a = Q({{0, 10}, {20, 10}});
  EXPECT_TRUE(empty.IsContain(empty));
  EXPECT_TRUE(a.IsContain(empty));
  EXPECT_FALSE(empty.IsContain(a));
  range longest(7, 7);
  EXPECT_TRUE(a.IsContain(Q({{1, 2}, {21, 7}, {29, 1}}), longest));
  EXPECT_EQ(longest, range(21, 7));
  EXPECT_FALSE(a.IsContain(Q({{5, 10}})));  // spans the gap

  EXPECT_FALSE(a.IsRelevant(Q({{10, 10}})));  // touching both sides only
  EXPECT_TRUE(a.IsRelevant(Q({{10, 11}})));
  EXPECT_FALSE(a.IsRelevant(empty));

  EXPECT_TRUE(a.IsRangeRelevant(range(5, 0)));    // empty, strictly inside
  EXPECT_FALSE(a.IsRangeRelevant(range(20, 0)));  // empty, at a member's start
  EXPECT_FALSE(a.IsRangeRelevant(range(10, 10)));
  EXPECT_TRUE(a.IsInnerRange(range(20, 10)));
  EXPECT_FALSE(a.IsInnerRange(range(20, 11)));
}

TEST(RangeQueueQueryTest, CompleteRangeAtEndOfFile) {
  EXPECT_TRUE(Q({{0, 100}}).IsCompleteRange(range(150, 10), 100));
  EXPECT_FALSE(Q({{0, 90}}).IsCompleteRange(range(150, 10), 100));
  EXPECT_TRUE(Q({{0, 90}}).IsCompleteRange(range(10, 80), 100));
}

TEST(RangeQueueQueryTest, SizesAndBounds) {
  RangeQueue empty;
  EXPECT_EQ(empty.Bound(), range(0, 0));
  EXPECT_EQ(empty.MaxSize(), range(0, 0));
  EXPECT_EQ(empty.MinSize(), range(0, N));
  RangeQueue a = Q({{0, 10}, {20, 5}, {40, 10}, {60, 5}});
  EXPECT_EQ(a.Bound(), range(0, 65));
  EXPECT_EQ(a.MaxSize(), range(0, 10));
  EXPECT_EQ(a.MinSize(), range(20, 5));
  EXPECT_EQ(a.AllRangeLength(), 30u);
  EXPECT_TRUE(a.IsEqual(Q(a.Ranges())));
  EXPECT_FALSE(a.IsEqual(Q({{0, 10}})));
}

// ------------------------------------------------------------------ offsets and borders

TEST(RangeQueueAlignTest, RangeBorders) {
  RangeQueue q = Q({{100, 1900}});
  EXPECT_TRUE(q.AlignRangeBorder(1024, 5000));
  EXPECT_EQ(q.RangeQueueSize(), 0u);

  q = Q({{0, 5000}});
  EXPECT_FALSE(q.AlignRangeBorder(1024, 5000));
  EXPECT_MEMBERS(q, {{0, 5000}});

  q = Q({{1000, 3096}, {5000, 3000}});
  EXPECT_TRUE(q.AlignRangeBorder(1024, 9000));
  EXPECT_MEMBERS(q, {{1024, 3072}, {5120, 2048}});

  EXPECT_FALSE(q.AlignRangeBorder(0, 9000));  // no unit: nothing to align to
}

TEST(RangeQueueAlignTest, PieceBordersUseAbsolutePositions) {
  // Relative positions, piece starting at absolute 1000, unit 512.
  RangeQueue q = Q({{0, 100}, {200, 1000}, {1500, 300}});
  EXPECT_TRUE(q.AlignPieceBorder(512, 1800, 1000));
  // [0,100): start is the piece's start, end 1100 rounds down to 1024.
  // [200,1200): abs [1200,2200) -> [1536,2048).
  // [1500,1800): ends at the file size, abs start 2500 -> 2560.
  EXPECT_MEMBERS(q, {{0, 24}, {536, 512}, {1560, 240}});
}

TEST(RangeQueueOffsetTest, ShiftKeepsOpenEndedMembers) {
  RangeQueue q = Q({{0, 10}, {20, N - 20}});
  q.IncOffset(100);
  EXPECT_MEMBERS(q, {{100, 10}, {120, N - 120}});
  q.DecOffset(100);
  EXPECT_MEMBERS(q, {{0, 10}, {20, N - 20}});
  RangeQueue all = Q({{0, N}});
  all.IncOffset(5);
  all.DecOffset(5);
  EXPECT_MEMBERS(all, {{0, N}});
}

// ------------------------------------------------------------------ text forms

TEST(RangeQueueTextTest, Forms) {
  RangeQueue q = Q({{0, 10}, {20, 5}});
  EXPECT_EQ(range(0, 10).to_string(), "[0, 10, 10) ");
  EXPECT_EQ(RangeQueue::ToString(q), "(1)[0, 10, 10)\r\n(2)[20, 5, 25)");
  std::string s = "old";
  RangeQueue().ToString(s);
  EXPECT_EQ(s, "");
  EXPECT_EQ(q.ToString(1ul), "[0, 10],");
  EXPECT_EQ(q.ToString(2ul), "[0, 10],[20, 5]");
  EXPECT_EQ(q.ToString(0ul), "");
  EXPECT_EQ(q.ToStringLine(), "(1)[0, 10, 10) (2)[20, 5, 25) ");
  EXPECT_EQ(range(5, N).to_string(), "[5, 18446744073709551615, 18446744073709551615) ");
}

TEST(RangeTest, FreeFunctions) {
  Ranges out{{99, 1}};
  range_minus_range(range(0, 20), range(5, 5), out);
  EXPECT_EQ(Show(out), Show({{0, 5}, {10, 10}}));
  range_minus_range(range(0, 20), range(0, N), out);
  EXPECT_TRUE(out.empty());
  range_minus_range(range(0, 20), range(30, 5), out);
  EXPECT_EQ(Show(out), Show({{0, 20}}));
  range_vector_minus_range({{0, 10}, {20, 10}}, range(5, 20), out);
  EXPECT_EQ(Show(out), Show({{0, 5}, {25, 5}}));

  range o(1, 1);
  EXPECT_FALSE(range::intersection(range(0, 10), range(10, 10), o));
  EXPECT_EQ(o, range(1, 1));
  EXPECT_EQ(range::intersection(range(0, 10), range(5, N)), range(5, 5));
  EXPECT_EQ(range::intersection(range(5, N), range(10, N)), range(10, N - 10));
}

// ------------------------------------------------------------------ randomized model check
//
// Every set lives on a small universe [0, U) plus an optional "tail" that
// stands for every byte from U on (only open-ended ranges reach it). The model
// is a bitmap; its canonical member list (maximal runs, open-ended runs in the
// clamped form) must equal the set's members exactly after every step.

constexpr uint64_t U = 40;

struct Model {
  std::bitset<U> bits;
  bool tail = false;

  bool In(uint64_t x) const { return x < U ? bits[x] : tail; }
  bool operator==(const Model& o) const { return bits == o.bits && tail == o.tail; }
  Model operator|(const Model& o) const { return {bits | o.bits, tail || o.tail}; }
  Model operator&(const Model& o) const { return {bits & o.bits, tail && o.tail}; }
  Model Minus(const Model& o) const { return {bits & ~o.bits, tail && !o.tail}; }
  bool Any() const { return bits.any() || tail; }
};

Model Of(const range& r) {
  Model m;
  uint64_t e = r.end();
  for (uint64_t x = r.pos; x < U && x < e; ++x) m.bits[x] = true;
  if (e > U) m.tail = true;
  return m;
}

Model Of(const Ranges& rs) {
  Model m;
  for (const range& r : rs) m = m | Of(r);
  return m;
}

Ranges Canonical(const Model& m) {
  Ranges out;
  uint64_t x = 0;
  while (x < U) {
    if (!m.bits[x]) {
      ++x;
      continue;
    }
    uint64_t s = x;
    while (x < U && m.bits[x]) ++x;
    if (x == U && m.tail) {
      out.push_back(range::from_to(s, N));
      return out;
    }
    out.push_back(range(s, x - s));
  }
  if (m.tail) out.push_back(range::from_to(U, N));
  return out;
}

::testing::AssertionResult Invariants(const RangeQueue& q) {
  const Ranges& rs = q.Ranges();
  for (size_t i = 0; i < rs.size(); ++i) {
    if (rs[i].empty()) return ::testing::AssertionFailure() << "empty member " << Show(rs);
    if (rs[i].len > N - rs[i].pos)
      return ::testing::AssertionFailure() << "length passes 64 bits " << Show(rs);
    if (i > 0 && !(rs[i - 1].end() < rs[i].pos))
      return ::testing::AssertionFailure() << "unsorted, overlapping or touching " << Show(rs);
  }
  return ::testing::AssertionSuccess();
}

class RandomRanges {
 public:
  explicit RandomRanges(uint32_t seed) : rng_(seed) {}

  uint64_t Uniform(uint64_t lo, uint64_t hi) {
    return std::uniform_int_distribution<uint64_t>(lo, hi)(rng_);
  }

  range Range() {
    uint64_t pos = Uniform(0, U);
    uint64_t kind = Uniform(0, 19);
    if (pos == U) return range(pos, kind % 2 == 0 ? 0 : N - U);
    if (kind < 3) return range(pos, 0);
    if (kind < 6) return range(pos, kind == 3 ? N : N - pos);  // both open-ended forms
    // Mostly short ranges, so that touching and small gaps are common.
    uint64_t max_len = U - pos;
    return range(pos, Uniform(1, kind < 15 ? std::min<uint64_t>(max_len, 6) : max_len));
  }

  Ranges List() {
    Ranges list(Uniform(0, 6));
    for (range& r : list) r = Range();
    return list;
  }

  RangeQueue Set() { return RangeQueue(List()); }

 private:
  std::mt19937 rng_;
};

// A list in any order, empties and overlaps included, adds to a set as its
// members added one by one would; the falling order once took time growing
// with the square of the list.
TEST(RangeQueueModelTest, AddingAListMatchesAddingItsMembersOneByOne) {
  RandomRanges gen(122);
  for (int round = 0; round < 2000; ++round) {
    RangeQueue q = gen.Set();
    Ranges list = gen.List();
    if (round % 3 == 0) std::sort(list.rbegin(), list.rend());
    RangeQueue one_by_one = q;
    for (const range& r : list) one_by_one += r;
    q += list;
    ASSERT_TRUE(Invariants(q));
    ASSERT_EQ(Show(q.Ranges()), Show(one_by_one.Ranges())) << round;
  }
  // 300,000 ranges apart, falling.
  Ranges falling;
  for (uint64_t i = 300000; i > 0; --i) falling.push_back(range(i * 4, 2));
  RangeQueue q(range(0, 1));
  q += falling;
  ASSERT_EQ(q.RangeQueueSize(), 300001u);
  EXPECT_TRUE(Invariants(q));
  EXPECT_EQ(q.Ranges(1), range(4, 2));
  EXPECT_EQ(q.Ranges(300000), range(1200000, 2));
}

TEST(RangeQueueModelTest, EveryOperationMatchesBitmap) {
  RandomRanges gen(20240611);
  RangeQueue q;
  Model m;
  constexpr int kSteps = 20000;
  for (int step = 0; step < kSteps; ++step) {
    range r = gen.Range();
    RangeQueue o = gen.Set();
    Model mo = Of(o.Ranges());
    Model mr = Of(r);
    ASSERT_TRUE(Invariants(o));
    ASSERT_EQ(Show(o.Ranges()), Show(Canonical(mo)));
    SCOPED_TRACE("step " + std::to_string(step) + " q=" + Show(q.Ranges()) + " r=" + r.to_string() +
                 " o=" + Show(o.Ranges()));

    switch (gen.Uniform(0, 9)) {
      case 0:
      case 1:
        q += r;
        m = m | mr;
        break;
      case 2:
      case 3:
        q -= r;
        m = m.Minus(mr);
        break;
      case 4:
        q += o;
        m = m | mo;
        break;
      case 5:
        q -= o;
        m = m.Minus(mo);
        break;
      case 6:
        if (gen.Uniform(0, 1) == 0) {
          q.Same(o);
          m = m & mo;
        } else {
          q.Same(r);
          m = m & mr;
        }
        break;
      case 7: {
        Ranges list = gen.List();
        q = list;
        m = Of(list);
        break;
      }
      case 8:
        q += o.Ranges();
        m = m | mo;
        break;
      default:
        q -= o.Ranges();
        m = m.Minus(mo);
        break;
    }
    ASSERT_TRUE(Invariants(q));
    ASSERT_EQ(Show(q.Ranges()), Show(Canonical(m)));

    // Outputs and queries against the same state.
    Ranges prefix{{5000, 1}};
    Ranges out = prefix;
    q.AddTo(o, out);
    Ranges want = prefix;
    for (const range& x : Canonical(m | mo)) want.push_back(x);
    ASSERT_EQ(Show(out), Show(want));

    out = prefix;
    q.SubTo(o, out);
    want = prefix;
    for (const range& x : Canonical(m.Minus(mo))) want.push_back(x);
    ASSERT_EQ(Show(out), Show(want));

    uint32_t min_len = static_cast<uint32_t>(gen.Uniform(0, 6));
    Ranges long_enough;
    for (const range& x : o.Ranges()) {
      if (x.len >= min_len) long_enough.push_back(x);
    }
    RangeQueue same;
    q.SameTo(o, min_len, same);
    ASSERT_EQ(Show(same.Ranges()), Show(Canonical(m & Of(long_enough))));
    q.SameTo(r, same);
    ASSERT_EQ(Show(same.Ranges()), Show(Canonical(m & mr)));

    RangeQueue sub, common, add, added;
    q.SubSameTo(o, sub, common);
    ASSERT_EQ(Show(sub.Ranges()), Show(Canonical(m.Minus(mo))));
    ASSERT_EQ(Show(common.Ranges()), Show(Canonical(m & mo)));
    q.AddNewTo(o, add, added);
    ASSERT_EQ(Show(add.Ranges()), Show(Canonical(m | mo)));
    ASSERT_EQ(Show(added.Ranges()), Show(Canonical(mo.Minus(m))));

    RangeQueue gaps;
    RangeSubRangeQueue(r, q, gaps);
    ASSERT_EQ(Show(gaps.Ranges()), Show(Canonical(mr.Minus(m))));

    range first(777, 7);
    Ranges overlap = Canonical(m & mr);
    ASSERT_EQ(q.FirstSameTo(r, first), !overlap.empty());
    if (!overlap.empty()) {
      ASSERT_EQ(first, overlap.front());
    }

    ASSERT_EQ(q.IsContain(o), mo.Minus(m).Any() == false);
    ASSERT_EQ(q.IsRelevant(o), (m & mo).Any());
    if (r.empty()) {
      uint64_t x = r.pos;
      ASSERT_EQ(q.IsRangeRelevant(r), x > 0 && m.In(x - 1) && m.In(x));
      ASSERT_EQ(q.IsInnerRange(r), m.In(x) || (x > 0 && m.In(x - 1)));
    } else {
      ASSERT_EQ(q.IsRangeRelevant(r), (m & mr).Any());
      ASSERT_EQ(q.IsInnerRange(r), !mr.Minus(m).Any());
    }

    Ranges cm = Canonical(m);
    ASSERT_EQ(q.Bound(),
              cm.empty() ? range(0, 0) : range::from_to(cm.front().pos, cm.back().end()));

    std::vector<range> diff;
    range_minus_range(r, q.Ranges().empty() ? range(0, 0) : q.Ranges().front(), diff);
    ASSERT_EQ(Of(diff), mr.Minus(q.Ranges().empty() ? Model() : Of(q.Ranges().front())));

    RangeQueue shifted = q;
    uint64_t d = gen.Uniform(1, 1000);
    shifted.IncOffset(d);
    ASSERT_TRUE(Invariants(shifted));
    shifted.DecOffset(d);
    ASSERT_TRUE(shifted.IsEqual(q));
  }
}

}  // namespace
