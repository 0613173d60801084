/*
 * Keeps a set of byte ranges as a vector of sorted, half-open members, and does set arithmetic on
 * it. The list constructor, the single-range += and the union walk merge members that overlap or
 * merely touch, so that a covered stretch is one member. Single-range edits and queries
 * binary-search for their place and look at the neighbours, while operations on two sets run two
 * cursors over both lists in one pass. Those walks rely on sorted, disjoint input and append to
 * the output vector they are given. Callers therefore mostly build the result in a local vector
 * and swap it in, which lets an output be one of the operands.
 */
#include "utility/range_queue.h"

#include <algorithm>
#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <utility>

namespace {

void AppendFormat(std::string& out, const char* format, unsigned index, const range& r,
                  const char* tail) {
  char buf[128];
  int n = std::snprintf(buf, sizeof(buf), format, index, static_cast<unsigned long long>(r.pos),
                        static_cast<unsigned long long>(r.len),
                        static_cast<unsigned long long>(r.end()), tail);
  // snprintf returns the length the whole text would have had, not what it stored. The cap at 127
  // keeps the append inside buf and leaves out the terminator; a negative result appends nothing.
  if (n > 0) out.append(buf, std::min<size_t>(static_cast<size_t>(n), sizeof(buf) - 1));
}

// Rounds up to a multiple of unit; nlength when that would pass 64 bits.
uint64_t RoundUp(uint64_t v, uint64_t unit) {
  // unit must not be 0; AlignPieceBorder checks that before it calls. For v = 13 and unit = 5,
  // rest is 3, base is 10 and the result is 15.
  uint64_t rest = v % unit;
  if (rest == 0) return v;
  uint64_t base = v - rest;
  // Comparing with nlength - unit before adding keeps the sum from wrapping round to a small
  // position.
  return base > range::nlength - unit ? range::nlength : base + unit;
}

uint64_t RoundDown(uint64_t v, uint64_t unit) { return v - v % unit; }

// Adds without wrapping: a sum that would pass nlength becomes nlength.
uint64_t SatAdd(uint64_t a, uint64_t b) { return a > range::nlength - b ? range::nlength : a + b; }

}  // namespace

// ---------------------------------------------------------------- range

bool range::intersection(const range& a, const range& b, range& out) {
  // Ranges that only touch share no byte: [0, 5) and [5, 10) fail the second test. out is left as
  // it was when the result is false.
  if (!(a.pos < b.end() && b.pos < a.end())) return false;
  uint64_t p = std::max(a.pos, b.pos);
  out = from_to(p, std::min(a.end(), b.end()));
  return true;
}

range range::intersection(const range& a, const range& b) {
  range out(0, 0);
  // The result flag can be ignored because out is preset to the empty range and is written only
  // when there is an overlap.
  intersection(a, b, out);
  return out;
}

std::string range::to_string() const {
  // Three 64-bit numbers take at most 60 digits and the punctuation takes 7 more characters, so
  // the text and its terminator fit.
  char buf[80];
  std::snprintf(buf, sizeof(buf), "[%llu, %llu, %llu) ", static_cast<unsigned long long>(pos),
                static_cast<unsigned long long>(len), static_cast<unsigned long long>(end()));
  return buf;
}

// Yields no, one or two pieces: [10, 20) minus [12, 15) leaves [10, 12) and [15, 20). out is
// cleared before a and b are read, so neither may be an element of out.
void range_minus_range(const range& a, const range& b, std::vector<range>& out) {
  out.clear();
  uint64_t ae = a.end();
  uint64_t be = b.end();
  if (b.pos <= a.pos && be >= ae) return;  // b covers a
  if (!(a.pos < be && b.pos < ae)) {       // no shared byte
    out.push_back(a);
    return;
  }
  if (a.pos < b.pos) out.push_back(range::from_to(a.pos, b.pos));
  if (be < ae) out.push_back(range::from_to(be, ae));
}

void range_vector_minus_range(const std::vector<range>& in, const range& b,
                              std::vector<range>& out) {
  // Collecting into a local vector lets in and out be the same object. part is cleared by each
  // range_minus_range call, so only the pieces of the current x are added.
  std::vector<range> result;
  std::vector<range> part;
  for (const range& x : in) {
    range_minus_range(x, b, part);
    result.insert(result.end(), part.begin(), part.end());
  }
  out.swap(result);
}

// ---------------------------------------------------------------- construction

RangeQueue::RangeQueue(const range& r) {
  if (!r.empty()) m_ranges.push_back(r);
}

RangeQueue::RangeQueue(const std::vector<range>& list) { Init(list); }

RangeQueue::RangeQueue(RangeQueue&& other) noexcept : m_ranges(std::move(other.m_ranges)) {
  other.m_ranges.clear();
}

RangeQueue& RangeQueue::operator=(RangeQueue&& other) noexcept {
  // Without this test a self-move would end in the clear below and lose the members. For a real
  // move the clear leaves the source as a definite empty queue, which a moved-from vector does not
  // promise in general.
  if (this != &other) {
    m_ranges = std::move(other.m_ranges);
    other.m_ranges.clear();
  }
  return *this;
}

RangeQueue& RangeQueue::operator=(const range& r) {
  m_ranges.clear();
  if (!r.empty()) m_ranges.push_back(r);
  return *this;
}

RangeQueue& RangeQueue::operator=(const std::vector<range>& list) {
  Init(list);
  return *this;
}

void RangeQueue::Init(const std::vector<range>& list) {
  // Empty elements are dropped before merging: merged into a neighbour they
  // would stretch it up to their position and claim bytes nobody wrote.
  std::vector<range> members;
  members.reserve(list.size());
  for (const range& r : list) {
    if (!r.empty()) members.push_back(range(r.pos, range::clamp_len(r.pos, r.len)));
  }
  if (members.size() >= 2) {
    std::sort(members.begin(), members.end());
    // Merges in place: i is the last finished member and j the one being looked at. A member
    // starting exactly at end_i is joined, not kept apart. For [0, 5), [3, 5), [5, 10) the second
    // changes nothing, the third stretches the first to [0, 10), and the resize keeps one member.
    size_t i = 0;
    for (size_t j = 1; j < members.size(); ++j) {
      uint64_t end_i = members[i].end();
      if (end_i < members[j].pos) {
        members[++i] = members[j];
      } else if (members[j].end() > end_i) {
        members[i] = range::from_to(members[i].pos, members[j].end());
      }
    }
    members.resize(i + 1);
  }
  // The old members are replaced only here, after list has been read in full, so list may be this
  // queue's own vector.
  m_ranges.swap(members);
}

// Index of the first member not ordered before r, or the size when there is none. As members are
// sorted and disjoint, only the last one before that index can reach past r's start. That is why
// callers check index - 1 and then walk forward.
size_t RangeQueue::LowerBound(const range& r) const {
  return static_cast<size_t>(std::lower_bound(m_ranges.begin(), m_ranges.end(), r) -
                             m_ranges.begin());
}

// ---------------------------------------------------------------- single-range edits

const std::vector<range>& RangeQueue::operator+=(const range& r) {
  if (r.empty()) return m_ranges;
  uint64_t start = r.pos;
  uint64_t stop = r.end();
  size_t at = LowerBound(r);
  size_t first = at;  // first member the new range replaces
  if (at > 0) {
    const range& p = m_ranges[at - 1];
    uint64_t pe = p.end();
    // Uses <= so that a member ending exactly where r starts is joined. With {[0, 5), [8, 10),
    // [20, 30)} and r = [5, 8), start becomes 0 and first becomes 0.
    if (r.pos <= pe) {
      if (stop <= pe) return m_ranges;  // already covered
      start = p.pos;
      first = at - 1;
    }
  }
  size_t last = at;
  // Swallows each following member that overlaps or touches the growing range. In the same example
  // [8, 10) touches stop = 8 and raises it to 10, while [20, 30) stays out, giving {[0, 10), [20,
  // 30)}.
  while (last < m_ranges.size() && m_ranges[last].pos <= stop) {
    stop = std::max(stop, m_ranges[last].end());
    ++last;
  }
  // Members first to last - 1 are replaced by one: the slot at first is reused and the rest
  // erased. When nothing was joined, the range is inserted at its sorted place.
  if (last > first) {
    m_ranges[first] = range::from_to(start, stop);
    m_ranges.erase(m_ranges.begin() + static_cast<std::ptrdiff_t>(first) + 1,
                   m_ranges.begin() + static_cast<std::ptrdiff_t>(last));
  } else {
    m_ranges.insert(m_ranges.begin() + static_cast<std::ptrdiff_t>(at),
                    range::from_to(start, stop));
  }
  return m_ranges;
}

// Works in two steps: cut the member that starts before r's place in the order, then drop or trim
// the members after it. Bytes of r that are not in the queue are ignored.
const std::vector<range>& RangeQueue::operator-=(const range& r) {
  if (r.empty() || m_ranges.empty()) return m_ranges;
  uint64_t e = r.end();
  size_t at = LowerBound(r);
  if (at > 0) {
    range& p = m_ranges[at - 1];
    // Saved first, because p.len is rewritten below and the erase invalidates p, yet the old end
    // is still needed.
    uint64_t f = p.end();
    if (r.pos < f) {
      p.len = r.pos - p.pos;
      // p started exactly at r.pos, so nothing is left in front of r. Its slot is removed, and at
      // moves back to name the member that followed.
      if (p.len == 0) {
        --at;
        m_ranges.erase(m_ranges.begin() + static_cast<std::ptrdiff_t>(at));
      }
      // r lies inside a single member, which splits: {[0, 100)} minus [40, 60) shortens p to [0,
      // 40) and inserts [60, 100) behind it. No later member can meet r, hence the early return.
      if (e < f) {
        m_ranges.insert(m_ranges.begin() + static_cast<std::ptrdiff_t>(at), range::from_to(e, f));
        return m_ranges;
      }
    }
  }
  size_t last = at;
  while (last < m_ranges.size() && m_ranges[last].pos < e) {
    uint64_t me = m_ranges[last].end();
    // This member reaches past r, so its tail stays and last is not advanced; the erase below
    // takes only members that r covers completely.
    if (me > e) {
      m_ranges[last] = range::from_to(e, me);
      break;
    }
    ++last;
  }
  m_ranges.erase(m_ranges.begin() + static_cast<std::ptrdiff_t>(at),
                 m_ranges.begin() + static_cast<std::ptrdiff_t>(last));
  return m_ranges;
}

const std::vector<range>& RangeQueue::operator+=(const std::vector<range>& list) {
  if (&list == &m_ranges) return m_ranges;  // x ∪ x = x
  if (list.size() <= 1) {
    for (const range& r : list) *this += r;
    return m_ranges;
  }
  // Sorted and merged once, then joined in one pass: adding the members one
  // by one shifts the array for each, which for a list in falling order
  // took time growing with the square of its length.
  const RangeQueue added(list);
  std::vector<range> out;
  Union(added.m_ranges, out);
  m_ranges.swap(out);
  return m_ranges;
}

const std::vector<range>& RangeQueue::operator-=(const std::vector<range>& list) {
  // Subtracting the queue's own vector must be caught here, since the loop below would erase from
  // the vector it is iterating over.
  if (&list == &m_ranges) {
    m_ranges.clear();
    return m_ranges;
  }
  for (const range& r : list) *this -= r;
  return m_ranges;
}

const std::vector<range>& RangeQueue::operator+=(const RangeQueue& other) {
  std::vector<range> out;
  // The result goes to a separate vector because Union reads both operands while it appends. This
  // also makes adding a queue to itself work.
  Union(other.m_ranges, out);
  m_ranges.swap(out);
  return m_ranges;
}

const std::vector<range>& RangeQueue::operator-=(const RangeQueue& other) {
  std::vector<range> out;
  Difference(m_ranges, other.m_ranges, out);
  m_ranges.swap(out);
  return m_ranges;
}

const std::vector<range>& RangeQueue::Same(const RangeQueue& other) {
  std::vector<range> out;
  Intersect(m_ranges, other.m_ranges, 0, out);
  m_ranges.swap(out);
  return m_ranges;
}

const std::vector<range>& RangeQueue::Same(const range& r) {
  std::vector<range> out;
  IntersectRange(r, out);
  m_ranges.swap(out);
  return m_ranges;
}

void RangeQueue::IncOffset(uint64_t d) {
  if (d == 0) return;
  std::vector<range> out;
  out.reserve(m_ranges.size());
  for (const range& m : m_ranges) {
    // A member whose start would pass nlength is dropped; the subtraction form avoids overflow in
    // the test itself.
    if (m.pos > range::nlength - d) continue;
    bool open = m.open_ended();
    uint64_t p = m.pos + d;
    // An open-ended member gets a new length that again reaches nlength from its new start,
    // instead of carrying the old length along.
    out.push_back(range(p, open ? range::nlength - p : range::clamp_len(p, m.len)));
  }
  m_ranges.swap(out);
}

void RangeQueue::DecOffset(uint64_t d) {
  if (d == 0) return;
  for (range& m : m_ranges) {
    // Taken before m.pos is rewritten, so that it describes the member as it was.
    bool open = m.open_ended();
    m.pos = m.pos >= d ? m.pos - d : 0;
    // An open-ended member keeps meaning "to the end of the file".
    if (open) m.len = m.pos == 0 ? range::nlength : range::nlength - m.pos;
  }
}

bool RangeQueue::AlignRangeBorder(uint64_t unit, uint64_t file_size) {
  return AlignPieceBorder(unit, file_size, 0);
}

// Shrinks each member to whole units on a grid shifted by offset, and tells whether anything
// changed or was dropped. With unit 10, offset 3 and file size 100, [5, 30) becomes [8, 33) in
// shifted positions, is cut to [10, 30), and is stored as [7, 27).
bool RangeQueue::AlignPieceBorder(uint64_t unit, uint64_t file_size, uint64_t offset) {
  if (unit == 0) return false;
  bool changed = false;
  // Survivors are compacted in place. w never passes i, and m is a copy, so no member is
  // overwritten before it has been read.
  size_t w = 0;
  for (size_t i = 0; i < m_ranges.size(); ++i) {
    range m = m_ranges[i];
    uint64_t e = m.end();
    // A member starting at 0 keeps its start even when offset is not on a unit border; likewise,
    // below, an end equal to file_size is not rounded, so a short last unit survives.
    uint64_t start = m.pos == 0 ? offset : RoundUp(SatAdd(m.pos, offset), unit);
    uint64_t abs_end = SatAdd(e, offset);
    uint64_t stop = e == file_size ? abs_end : RoundDown(abs_end, unit);
    // No whole unit is left: with unit 10 and offset 0, [12, 18) gives start 20 and stop 10. This
    // test also keeps stop - start below from going negative.
    if (stop <= start) {
      changed = true;
      continue;
    }
    range aligned(start - offset, range::clamp_len(start - offset, stop - start));
    if (aligned != m) {
      changed = true;
      m = aligned;
    }
    m_ranges[w++] = m;
  }
  m_ranges.resize(w);
  return changed;
}

// ---------------------------------------------------------------- two-cursor walks

void RangeQueue::Union(const std::vector<range>& b_list, std::vector<range>& out) const {
  // Both lists must be sorted and disjoint. The results are appended; out is not cleared and must
  // not be one of the two lists.
  const std::vector<range>& a_list = m_ranges;
  size_t i = 0;
  size_t j = 0;
  // A group is a run of members from both lists that overlap or touch. Only its start is
  // remembered, as its end comes from whichever member outlasts the others. For {[0, 5), [8, 12)}
  // and {[4, 9)}, the group starts at 0, [0, 5) and [4, 9) are passed, and [8, 12) closes it as
  // [0, 12).
  bool group = false;
  uint64_t group_start = 0;
  // A finished member closes the open group (it holds the group's end) or
  // stands alone.
  auto emit = [&](const range& x) {
    if (group) {
      out.push_back(range::from_to(group_start, x.end()));
      group = false;
    } else {
      out.push_back(x);
    }
  };
  while (i < a_list.size() && j < b_list.size()) {
    const range& a = a_list[i];
    const range& b = b_list[j];
    uint64_t ae = a.end();
    uint64_t be = b.end();
    if (ae < b.pos) {
      emit(a);
      ++i;
    } else if (be < a.pos) {
      emit(b);
      ++j;
    } else {
      if (!group) {
        group = true;
        group_start = std::min(a.pos, b.pos);
      }
      // The member that ends first can add nothing more to the group; the other stays, as it may
      // still meet the next member. On equal ends a stays and carries the end.
      if (ae < be) {
        ++i;
      } else {
        ++j;
      }
    }
  }
  // At most one list has members left. If a group is still open, its longest-reaching member is
  // the first of them, so that emit closes the group and the rest are copied as they are.
  for (; i < a_list.size(); ++i) emit(a_list[i]);
  for (; j < b_list.size(); ++j) emit(b_list[j]);
}

void RangeQueue::Difference(const std::vector<range>& a_list, const std::vector<range>& b_list,
                            std::vector<range>& out) {
  size_t i = 0;
  size_t j = 0;
  // pending means the front of the current a has been cut off and only the part from pending_start
  // on is undecided. For [0, 100) minus {[10, 20), [50, 60)}: [0, 10) is output, pending_start is
  // 20, [20, 50) is output, pending_start is 60, and the last loop outputs [60, 100).
  bool pending = false;
  uint64_t pending_start = 0;
  while (i < a_list.size() && j < b_list.size()) {
    const range& a = a_list[i];
    const range& b = b_list[j];
    uint64_t start = pending ? pending_start : a.pos;
    uint64_t ae = a.end();
    uint64_t be = b.end();
    if (ae <= b.pos) {
      out.push_back(range::from_to(start, ae));
      pending = false;
      ++i;
    } else if (be <= a.pos) {
      ++j;
    } else {
      if (b.pos > start) out.push_back(range::from_to(start, b.pos));
      if (ae > be) {
        pending = true;
        pending_start = be;
        ++j;
      } else {
        // a is used up, but b is kept, because it may also cover the start of the next a.
        pending = false;
        ++i;
      }
    }
  }
  for (; i < a_list.size(); ++i) {
    // Only the first leftover member can have been cut already, so pending is cleared after it.
    uint64_t start = pending ? pending_start : a_list[i].pos;
    pending = false;
    out.push_back(range::from_to(start, a_list[i].end()));
  }
}

void RangeQueue::Intersect(const std::vector<range>& a_list, const std::vector<range>& b_list,
                           uint64_t min_len, std::vector<range>& out) {
  size_t i = 0;
  size_t j = 0;
  while (i < a_list.size() && j < b_list.size()) {
    const range& a = a_list[i];
    const range& b = b_list[j];
    // min_len filters on the full length of b's member, not on the overlap. With min_len 10, b =
    // [0, 20) passes, and against a = [15, 18) it still yields a 3-byte piece.
    if (b.len < min_len) {
      ++j;
      continue;
    }
    uint64_t ae = a.end();
    uint64_t be = b.end();
    if (a.pos >= be) {
      ++j;
    } else if (b.pos >= ae) {
      ++i;
    } else {
      out.push_back(range::from_to(std::max(a.pos, b.pos), std::min(ae, be)));
      // Advances the side that ends first, because the other may overlap its next member too.
      if (ae <= be) {
        ++i;
      } else {
        ++j;
      }
    }
  }
}

void RangeQueue::IntersectRange(const range& r, std::vector<range>& out) const {
  if (r.empty()) return;
  uint64_t re = r.end();
  size_t k = LowerBound(r);
  // Steps back one member, as the one before r's place may extend into r; the r.pos < me test in
  // the loop discards it when it ends too early.
  if (k > 0) --k;
  for (; k < m_ranges.size() && m_ranges[k].pos < re; ++k) {
    const range& m = m_ranges[k];
    uint64_t me = m.end();
    if (r.pos < me) out.push_back(range::from_to(std::max(r.pos, m.pos), std::min(re, me)));
  }
}

// ---------------------------------------------------------------- set operations into outputs

const std::vector<range>& RangeQueue::AddTo(const RangeQueue& other,
                                            std::vector<range>& out) const {
  // Union holds references into both operands while it appends, and growth of the vector would
  // invalidate them. When out is one of the operands, the result is therefore built aside first.
  if (&out == &m_ranges || &out == &other.m_ranges) {
    std::vector<range> tmp;
    Union(other.m_ranges, tmp);
    out.insert(out.end(), tmp.begin(), tmp.end());
  } else {
    Union(other.m_ranges, out);
  }
  return m_ranges;
}

const std::vector<range>& RangeQueue::AddTo(const RangeQueue& other, RangeQueue& out) const {
  return AddTo(other, out.m_ranges);
}

const std::vector<range>& RangeQueue::SubTo(const RangeQueue& other,
                                            std::vector<range>& out) const {
  if (&out == &m_ranges || &out == &other.m_ranges) {
    std::vector<range> tmp;
    Difference(m_ranges, other.m_ranges, tmp);
    out.insert(out.end(), tmp.begin(), tmp.end());
  } else {
    Difference(m_ranges, other.m_ranges, out);
  }
  return m_ranges;
}

const std::vector<range>& RangeQueue::SubTo(const RangeQueue& other, RangeQueue& out) const {
  return SubTo(other, out.m_ranges);
}

const std::vector<range>& RangeQueue::SameTo(const RangeQueue& other,
                                             std::vector<range>& out) const {
  return SameTo(other, 0, out);
}

const std::vector<range>& RangeQueue::SameTo(const RangeQueue& other, RangeQueue& out) const {
  return SameTo(other, 0, out.m_ranges);
}

const std::vector<range>& RangeQueue::SameTo(const RangeQueue& other, uint32_t min_len,
                                             std::vector<range>& out) const {
  // Unlike AddTo and SubTo, which append, the SameTo forms replace the contents of out. out may be
  // an operand, since it is touched only by the swap.
  std::vector<range> tmp;
  Intersect(m_ranges, other.m_ranges, min_len, tmp);
  out.swap(tmp);
  return m_ranges;
}

const std::vector<range>& RangeQueue::SameTo(const RangeQueue& other, uint32_t min_len,
                                             RangeQueue& out) const {
  return SameTo(other, min_len, out.m_ranges);
}

const std::vector<range>& RangeQueue::SameTo(const range& r, std::vector<range>& out) const {
  std::vector<range> tmp;
  IntersectRange(r, tmp);
  out.swap(tmp);
  return m_ranges;
}

const std::vector<range>& RangeQueue::SameTo(const range& r, RangeQueue& out) const {
  return SameTo(r, out.m_ranges);
}

// The same search as IntersectRange, but it stops at the lowest overlap and allocates nothing. out
// is unchanged when the result is false.
bool RangeQueue::FirstSameTo(const range& r, range& out) const {
  if (r.empty()) return false;
  uint64_t re = r.end();
  size_t k = LowerBound(r);
  if (k > 0) --k;
  for (; k < m_ranges.size() && m_ranges[k].pos < re; ++k) {
    const range& m = m_ranges[k];
    uint64_t me = m.end();
    if (r.pos < me) {
      out = range::from_to(std::max(r.pos, m.pos), std::min(re, me));
      return true;
    }
  }
  return false;
}

void RangeQueue::SubSameTo(const RangeQueue& other, std::vector<range>& sub,
                           std::vector<range>& same) const {
  std::vector<range> s;
  std::vector<range> c;
  // Both results are computed before either output is swapped, so sub and same may be the
  // operands' own vectors, but they must be two different ones.
  Difference(m_ranges, other.m_ranges, s);
  Intersect(m_ranges, other.m_ranges, 0, c);
  sub.swap(s);
  same.swap(c);
}

void RangeQueue::SubSameTo(const RangeQueue& other, RangeQueue& sub, RangeQueue& same) const {
  SubSameTo(other, sub.m_ranges, same.m_ranges);
}

// add receives the union and added the part of other that this queue lacks: {[0, 10)} with other
// {[5, 15)} gives [0, 15) and [10, 15).
void RangeQueue::AddNewTo(const RangeQueue& other, std::vector<range>& add,
                          std::vector<range>& added) const {
  std::vector<range> u;
  std::vector<range> n;
  Union(other.m_ranges, u);
  Difference(other.m_ranges, m_ranges, n);
  add.swap(u);
  added.swap(n);
}

void RangeQueue::AddNewTo(const RangeQueue& other, RangeQueue& add, RangeQueue& added) const {
  AddNewTo(other, add.m_ranges, added.m_ranges);
}

void RangeSubRangeQueue(const range& r, const RangeQueue& q, RangeQueue& out) {
  std::vector<range> gaps;
  if (!r.empty()) {
    const std::vector<range>& m = q.Ranges();
    uint64_t re = r.end();
    size_t k = static_cast<size_t>(std::lower_bound(m.begin(), m.end(), r) - m.begin());
    // cursor is the first byte of r not yet known to be covered or reported. For r = [0, 100) and
    // q = {[10, 20), [50, 200)}, it goes from 0 to 20 to 200 and the gaps are [0, 10) and [20,
    // 50).
    uint64_t cursor = r.pos;
    if (k > 0 && m[k - 1].end() > cursor) cursor = m[k - 1].end();
    for (; k < m.size() && m[k].pos < re; ++k) {
      if (m[k].pos > cursor) gaps.push_back(range::from_to(cursor, m[k].pos));
      cursor = std::max(cursor, m[k].end());
    }
    if (cursor < re) gaps.push_back(range::from_to(cursor, re));
  }
  // Swapped in last, since m refers to q's members and out may be q. An empty r leaves out empty.
  out.InterRanges().swap(gaps);
}

// ---------------------------------------------------------------- queries

uint64_t RangeQueue::AllRangeLength() const {
  uint64_t sum = 0;
  for (const range& m : m_ranges) sum += m.len;
  return sum;
}

range RangeQueue::Bound() const {
  if (m_ranges.empty()) return range(0, 0);
  // The first start and the last end suffice because members are sorted and disjoint; gaps between
  // them are included.
  return range::from_to(m_ranges.front().pos, m_ranges.back().end());
}

range RangeQueue::MaxSize() const {
  range best(0, 0);
  for (const range& m : m_ranges) {
    // Strictly greater, so the first of equally long members wins; an empty queue yields the empty
    // range.
    if (m.len > best.len) best = m;
  }
  return best;
}

range RangeQueue::MinSize() const {
  // Starts from the largest length so that a shorter member replaces it. An empty queue returns
  // this starting value, not an empty range.
  range best(0, range::nlength);
  for (const range& m : m_ranges) {
    if (m.len < best.len) best = m;
  }
  return best;
}

bool RangeQueue::IsRangeRelevant(const range& r) const {
  // Strict comparisons here mean that a range which only touches a member does not count as
  // relevant.
  size_t k = LowerBound(r);
  if (k > 0 && m_ranges[k - 1].end() > r.pos) return true;
  return k < m_ranges.size() && m_ranges[k].pos < r.end();
}

bool RangeQueue::IsInnerRange(const range& r) const {
  size_t k = LowerBound(r);
  // The member before r's place does not start after r, so comparing ends is enough. Looking at
  // single members suffices because touching ones have been merged.
  if (k > 0 && m_ranges[k - 1].end() >= r.end()) return true;
  return k < m_ranges.size() && m_ranges[k].pos == r.pos && m_ranges[k].len >= r.len;
}

bool RangeQueue::IsCompleteRange(const range& r, uint64_t file_size) const {
  size_t k = LowerBound(r);
  if (k > 0) {
    uint64_t pe = m_ranges[k - 1].end();
    // Also accepts a range running past the end of the file: with file_size 100 and member [80,
    // 100), the range [90, 110) counts as complete.
    if (pe >= r.end() || pe == file_size) return true;
  }
  return k < m_ranges.size() && m_ranges[k].pos == r.pos && m_ranges[k].len >= r.len;
}

bool RangeQueue::IsEqual(const RangeQueue& other) const { return m_ranges == other.m_ranges; }

bool RangeQueue::IsContain(const RangeQueue& other) const {
  range longest;
  return IsContain(other, longest);
}

bool RangeQueue::IsContain(const RangeQueue& other, range& longest) const {
  // longest ends up as the longest member of other, the first one on a tie. After a false result
  // it covers only the members checked so far. An empty other is contained and leaves longest
  // empty.
  longest = range(0, 0);
  const std::vector<range>& b_list = other.m_ranges;
  size_t i = 0;
  size_t j = 0;
  while (i < m_ranges.size() && j < b_list.size()) {
    const range& a = m_ranges[i];
    const range& b = b_list[j];
    uint64_t ae = a.end();
    if (b.pos < ae) {
      uint64_t be = b.end();
      // b must lie wholly within this one a. a is not advanced after a match, because it may hold
      // further members of other.
      if (b.pos < a.pos || a.pos >= be || ae < be) return false;
      if (b.len > longest.len) longest = b;
      ++j;
    } else {
      ++i;
    }
  }
  // Members of other left over lie beyond the last member here, so they are not contained.
  return j == b_list.size();
}

bool RangeQueue::IsRelevant(const RangeQueue& other) const {
  const std::vector<range>& b_list = other.m_ranges;
  size_t i = 0;
  size_t j = 0;
  while (i < m_ranges.size() && j < b_list.size()) {
    const range& a = m_ranges[i];
    const range& b = b_list[j];
    // Whichever member lies wholly before the other is passed; the first shared byte ends the
    // walk.
    if (b.pos < a.end()) {
      if (a.pos < b.end()) return true;
      ++j;
    } else {
      ++i;
    }
  }
  return false;
}

// ---------------------------------------------------------------- text forms

std::string RangeQueue::ToString(const RangeQueue& q) {
  std::string out;
  q.ToString(out);
  return out;
}

void RangeQueue::ToString(std::string& out) const {
  out.clear();
  for (size_t i = 0; i < m_ranges.size(); ++i) {
    // Members are numbered from 1 and shown as start, length and end, with a line break between
    // them but none after the last.
    AppendFormat(out, "(%u)[%llu, %llu, %llu)%s", static_cast<unsigned>(i + 1), m_ranges[i],
                 i + 1 < m_ranges.size() ? "\r\n" : "");
  }
}

std::string RangeQueue::ToString(unsigned long n) const {
  std::string out;
  size_t count = std::min<size_t>(n, m_ranges.size());
  for (size_t i = 0; i < count; ++i) {
    char buf[64];
    int len = std::snprintf(
        buf, sizeof(buf), "[%llu, %llu]%s", static_cast<unsigned long long>(m_ranges[i].pos),
        static_cast<unsigned long long>(m_ranges[i].len), i + 1 < m_ranges.size() ? "," : "");
    if (len > 0) out.append(buf, std::min<size_t>(static_cast<size_t>(len), sizeof(buf) - 1));
  }
  return out;
}

std::string RangeQueue::ToStringLine() const {
  std::string out;
  for (size_t i = 0; i < m_ranges.size(); ++i) {
    AppendFormat(out, "(%u)[%llu, %llu, %llu)%s", static_cast<unsigned>(i + 1), m_ranges[i], " ");
  }
  return out;
}
