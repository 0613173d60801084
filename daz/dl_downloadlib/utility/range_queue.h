// Byte ranges and ordered sets of them.
//
// A `range` names a stretch of bytes of a file: `pos` is the offset of its
// first byte and `len` the byte count, where `range::nlength` means "to the end
// of the file, whatever its size". Every comparison of range ends uses end():
// nlength for an open-ended range, pos + len otherwise. Lengths that an
// operation computes are clamped so that pos + len never passes 64 bits; an
// open-ended range produced at pos > 0 therefore carries nlength - pos, one at
// pos 0 carries nlength, and both forms are treated alike.
//
// A `RangeQueue` is the unit in which the engine schedules, transfers, checks
// and stores file data. Its members always satisfy:
//   1. sorted by pos;
//   2. no two members overlap;
//   3. no two members touch (for neighbours a, b: a.end() < b.pos);
//   4. no member is empty.
// Only the single-range constructor/assignment (which store the range as
// given) and direct edits through InterRanges() can break them; callers of
// those keep the invariants themselves.
//
// Both types are plain values: no locking, no logging; a set is used by one
// thread at a time. Copies are deep; a move leaves the source empty.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct range {
  // All 64 bits set: the length of a range that runs to the end of the file.
  static constexpr uint64_t nlength = ~static_cast<uint64_t>(0);

  uint64_t pos = 0;
  uint64_t len = 0;

  range() = default;
  range(uint64_t p, uint64_t l) : pos(p), len(l) {}

  // A range {p, e - p} with the length clamp applied (e may be nlength).
  static range from_to(uint64_t p, uint64_t e) { return range(p, clamp_len(p, e - p)); }

  // Keeps pos + len within 64 bits.
  static uint64_t clamp_len(uint64_t p, uint64_t l) { return l > nlength - p ? nlength - p : l; }

  // nlength for an open-ended range (or one whose length reaches past 64
  // bits), pos + len otherwise.
  uint64_t end() const { return len > nlength - pos ? nlength : pos + len; }
  // No bytes: a zero length, or a start at the very end of the number space
  // (offsets stop at nlength, so nothing fits there).
  bool empty() const { return len == 0 || pos == nlength; }
  bool open_ended() const { return end() == nlength; }

  // True when a and b share a byte; then `out` receives the shared part.
  // On false `out` is not touched.
  static bool intersection(const range& a, const range& b, range& out);
  // The shared part of a and b, or {0, 0} when they share no byte.
  static range intersection(const range& a, const range& b);

  // "[pos, len, end) " for log lines (note the trailing blank).
  std::string to_string() const;

  // Order of ranges: by pos, then by len.
  bool operator<(const range& o) const { return pos < o.pos || (pos == o.pos && len < o.len); }
  bool operator==(const range& o) const { return pos == o.pos && len == o.len; }
  bool operator!=(const range& o) const { return !(*this == o); }
};

// Clears `out`, then appends a - b: nothing when b covers a, a itself when
// they share no byte, else the part of a before b (if any) followed by the
// part after b (if any).
void range_minus_range(const range& a, const range& b, std::vector<range>& out);

// Clears `out`, then appends range_minus_range(x, b) for every x of `in`.
void range_vector_minus_range(const std::vector<range>& in, const range& b,
                              std::vector<range>& out);

class RangeQueue {
 public:
  RangeQueue() = default;
  // Holds `r` unchanged (no clamp), or nothing when r is empty (see
  // range::empty).
  explicit RangeQueue(const range& r);
  // Builds a valid set from any list (unsorted, overlapping, with empties).
  explicit RangeQueue(const std::vector<range>& list);
  RangeQueue(const RangeQueue& other) = default;
  RangeQueue(RangeQueue&& other) noexcept;
  virtual ~RangeQueue() = default;

  RangeQueue& operator=(const RangeQueue& other) = default;
  RangeQueue& operator=(RangeQueue&& other) noexcept;
  RangeQueue& operator=(const range& r);
  RangeQueue& operator=(const std::vector<range>& list);

  // Rebuilds the set from any list: empty elements are dropped, lengths are
  // clamped, the rest is sorted and overlapping or touching elements merge.
  void Init(const std::vector<range>& list);

  void Swap(RangeQueue& other) { m_ranges.swap(other.m_ranges); }
  void Clear() { m_ranges.clear(); }

  const std::vector<range>& Ranges() const { return m_ranges; }
  // Write access; the caller keeps the invariants.
  std::vector<range>& InterRanges() { return m_ranges; }
  // The i-th member; i must be below RangeQueueSize().
  const range& Ranges(int i) const { return m_ranges[static_cast<size_t>(i)]; }
  uint32_t RangeQueueSize() const { return static_cast<uint32_t>(m_ranges.size()); }

  // --- edits in place; each returns the member array ---
  const std::vector<range>& operator+=(const range& r);
  const std::vector<range>& operator-=(const range& r);
  const std::vector<range>& operator+=(const std::vector<range>& list);
  const std::vector<range>& operator-=(const std::vector<range>& list);
  const std::vector<range>& operator+=(const RangeQueue& other);
  const std::vector<range>& operator-=(const RangeQueue& other);
  // This becomes this ∩ other / this ∩ r.
  const std::vector<range>& Same(const RangeQueue& other);
  const std::vector<range>& Same(const range& r);

  // Moves every member up by d (a member that would pass 64 bits is dropped;
  // callers never ask for that).
  void IncOffset(uint64_t d);
  // Moves every member down by d; d must not exceed the first member's pos.
  // Open-ended members stay open-ended.
  void DecOffset(uint64_t d);

  // Shrinks members to multiples of `unit` (a member ending exactly at
  // `file_size` keeps its end; a member starting at 0 keeps its start);
  // members left without bytes are removed. Returns whether anything
  // changed. A unit of 0 changes nothing.
  bool AlignRangeBorder(uint64_t unit, uint64_t file_size);
  // The same for members whose positions are relative to `offset`: the
  // absolute positions are aligned, and relative position 0 counts as a border.
  bool AlignPieceBorder(uint64_t unit, uint64_t file_size, uint64_t offset);

  // --- set operations into outputs (this set unchanged) ---
  // out += this ∪ other (touching members merge); out's prior content is kept
  // and the result appended after it.
  const std::vector<range>& AddTo(const RangeQueue& other, std::vector<range>& out) const;
  const std::vector<range>& AddTo(const RangeQueue& other, RangeQueue& out) const;
  // out += this − other, appended after out's prior content.
  const std::vector<range>& SubTo(const RangeQueue& other, std::vector<range>& out) const;
  const std::vector<range>& SubTo(const RangeQueue& other, RangeQueue& out) const;
  // out = this ∩ other (out cleared first).
  const std::vector<range>& SameTo(const RangeQueue& other, std::vector<range>& out) const;
  const std::vector<range>& SameTo(const RangeQueue& other, RangeQueue& out) const;
  // out = this ∩ (the members of other whose len is at least min_len).
  const std::vector<range>& SameTo(const RangeQueue& other, uint32_t min_len,
                                   std::vector<range>& out) const;
  const std::vector<range>& SameTo(const RangeQueue& other, uint32_t min_len,
                                   RangeQueue& out) const;
  // out = this ∩ r (out cleared first).
  const std::vector<range>& SameTo(const range& r, std::vector<range>& out) const;
  const std::vector<range>& SameTo(const range& r, RangeQueue& out) const;
  // True with `out` = the overlap of r with the first member that overlaps
  // it; false (out untouched) when none does.
  bool FirstSameTo(const range& r, range& out) const;
  // sub = this − other and same = this ∩ other (both cleared first).
  void SubSameTo(const RangeQueue& other, std::vector<range>& sub, std::vector<range>& same) const;
  void SubSameTo(const RangeQueue& other, RangeQueue& sub, RangeQueue& same) const;
  // add = this ∪ other and added = other − this (both cleared first).
  void AddNewTo(const RangeQueue& other, std::vector<range>& add, std::vector<range>& added) const;
  void AddNewTo(const RangeQueue& other, RangeQueue& add, RangeQueue& added) const;

  // --- queries ---
  // Sum of the members' len (wrapping).
  uint64_t AllRangeLength() const;
  // {first.pos, last.end() - first.pos}, or {0, 0} for an empty set.
  range Bound() const;
  // The longest member (first of equals), or {0, 0} for an empty set.
  range MaxSize() const;
  // The shortest member (first of equals), or {0, nlength} for an empty set.
  range MinSize() const;
  // Whether some member overlaps r. An empty r strictly inside a member
  // counts; one at a member's start does not.
  bool IsRangeRelevant(const range& r) const;
  // Whether r lies wholly inside one member.
  bool IsInnerRange(const range& r) const;
  // IsInnerRange, widened at the end of the file: when the member starting at
  // or before r reaches exactly to file_size, r counts as complete.
  bool IsCompleteRange(const range& r, uint64_t file_size) const;
  bool IsEqual(const RangeQueue& other) const;
  // Whether every member of other lies wholly inside one member of this
  // (true when other is empty).
  bool IsContain(const RangeQueue& other) const;
  // The same answer; `longest` becomes the longest member of other found
  // inside this (first of equals), {0, 0} when none.
  bool IsContain(const RangeQueue& other, range& longest) const;
  // Whether some member of this overlaps some member of other (touching is
  // not overlapping).
  bool IsRelevant(const RangeQueue& other) const;

  // --- text forms for log lines ---
  // "(i)[pos, len, end)" per member (i from 1), "\r\n" between members.
  static std::string ToString(const RangeQueue& q);
  void ToString(std::string& out) const;
  // The first n members as "[pos, len]", each followed by "," unless it is
  // the set's last member.
  std::string ToString(unsigned long n) const;
  // "(i)[pos, len, end) " per member, one after the other.
  std::string ToStringLine() const;

 private:
  // Index of the first member not less than r in the order of ranges.
  size_t LowerBound(const range& r) const;
  void Union(const std::vector<range>& b, std::vector<range>& out) const;
  static void Difference(const std::vector<range>& a, const std::vector<range>& b,
                         std::vector<range>& out);
  static void Intersect(const std::vector<range>& a, const std::vector<range>& b, uint64_t min_len,
                        std::vector<range>& out);
  void IntersectRange(const range& r, std::vector<range>& out) const;

  std::vector<range> m_ranges;
};

// out = r − q: the gaps of q inside r, in order (out replaced).
void RangeSubRangeQueue(const range& r, const RangeQueue& q, RangeQueue& out);
