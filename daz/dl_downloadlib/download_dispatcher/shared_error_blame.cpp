#include "download_dispatcher/shared_error_blame.h"

IResource* SharedErrorBlame::OnErrorBlock(const std::vector<IResource*>& sources) {
  if (sources.empty()) return nullptr;
  // The only source beside the origin in a failed block is blamed at once,
  // as a block error names the one source other than the origin that
  // overlapped it.
  if (sources.size() == 1) {
    m_suspects.clear();
    m_rounds = 0;
    return sources.front();
  }
  std::set<IResource*> both;
  for (IResource* res : sources) {
    if (m_suspects.count(res) != 0) both.insert(res);
  }
  if (both.empty()) {
    m_suspects = std::set<IResource*>(sources.begin(), sources.end());
    m_rounds = 1;
  } else {
    m_suspects = std::move(both);
    ++m_rounds;
  }
  if (m_suspects.size() != 1 || m_rounds < kRounds) return nullptr;
  IResource* blamed = *m_suspects.begin();
  m_suspects.clear();
  m_rounds = 0;
  return blamed;
}

void SharedErrorBlame::Forget(IResource* res) {
  if (m_suspects.erase(res) != 0 && m_suspects.empty()) m_rounds = 0;
}
