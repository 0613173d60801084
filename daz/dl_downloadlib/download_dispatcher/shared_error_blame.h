// SharedErrorBlame: finds the source behind blocks that fail verification
// when every such block was filled by more than one source, so that no one
// of them can be blamed for a single block.
//
// It keeps the suspects: the sources that took part in every failed block
// since the suspicion last had to start over. Each failed block narrows the
// suspects to those that also filled it; a block that none of them filled
// starts the suspicion over with its own sources. Once a single suspect is
// left after at least kRounds failed blocks, it is the one to blame: a
// source that corrupts one answer in five shows up in every failed block,
// the sound sources beside it only in some. A block whose only source
// other than the origin is one resource blames that one at once. The
// dispatcher leaves the origin out of the sources it hands in (the
// origin's failed blocks have rules of their own).
//
// Main thread only; the resources are the dispatcher's, which outlive it.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

class IResource;

class SharedErrorBlame {
 public:
  static constexpr uint32_t kRounds = 2;

  // One failed block and the sources other than the origin that filled part
  // of it. Answers the source to blame, or null.
  IResource* OnErrorBlock(const std::vector<IResource*>& sources);
  // A source that left the task is no longer a suspect.
  void Forget(IResource* res);

  const std::set<IResource*>& suspects() const { return m_suspects; }

 private:
  std::set<IResource*> m_suspects;
  uint32_t m_rounds = 0;
};
