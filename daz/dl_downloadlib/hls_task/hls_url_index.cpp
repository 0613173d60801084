#include "hls_task/hls_url_index.h"

#include <algorithm>

namespace {

// Between the URLs of the concatenation, so that no text found runs from
// one URL into the next. A text holding it is looked for one URL at a time,
// and only when some URL holds the byte itself.
constexpr unsigned char kSeparator = '\0';

}  // namespace

HlsUrlIndex::HlsUrlIndex(const std::vector<std::string_view>& urls) {
  size_t total = 0;
  for (std::string_view url : urls) total += url.size() + 1;
  m_states.reserve(2 * total + 1);
  m_states.emplace_back();
  m_starts.reserve(urls.size());
  size_t at = 0;
  for (std::string_view url : urls) {
    m_starts.push_back(at);
    for (char c : url) {
      if (static_cast<unsigned char>(c) == kSeparator) m_separatorInUrl = true;
      Extend(static_cast<unsigned char>(c), at++);
    }
    Extend(kSeparator, at++);
  }
  m_urls.assign(urls.begin(), urls.end());
}

void HlsUrlIndex::Extend(unsigned char c, size_t at) {
  const size_t cur = m_states.size();
  m_states.emplace_back();
  m_states[cur].length = m_states[m_last].length + 1;
  m_states[cur].firstEnd = at;
  size_t p = m_last;
  while (p != npos && m_states[p].next.count(c) == 0) {
    m_states[p].next[c] = cur;
    p = m_states[p].link;
  }
  if (p == npos) {
    m_states[cur].link = 0;
  } else {
    const size_t q = m_states[p].next[c];
    if (m_states[p].length + 1 == m_states[q].length) {
      m_states[cur].link = q;
    } else {
      const size_t clone = m_states.size();
      State copy = m_states[q];
      copy.length = m_states[p].length + 1;
      m_states.push_back(std::move(copy));
      while (p != npos) {
        auto it = m_states[p].next.find(c);
        if (it == m_states[p].next.end() || it->second != q) break;
        it->second = clone;
        p = m_states[p].link;
      }
      m_states[q].link = clone;
      m_states[cur].link = clone;
    }
  }
  m_last = cur;
}

size_t HlsUrlIndex::FirstContaining(std::string_view text) const {
  if (m_starts.empty()) return npos;
  if (text.empty()) return 0;
  if (text.find(static_cast<char>(kSeparator)) != std::string_view::npos) {
    if (!m_separatorInUrl) return npos;
    for (size_t i = 0; i < m_urls.size(); ++i) {
      if (m_urls[i].find(text) != std::string_view::npos) return i;
    }
    return npos;
  }
  size_t state = 0;
  for (char c : text) {
    const auto& next = m_states[state].next;
    auto it = next.find(static_cast<unsigned char>(c));
    if (it == next.end()) return npos;
    state = it->second;
  }
  // The first place of the text lies in the first URL that holds it: the
  // URLs stand in the concatenation in the order of the list.
  const size_t start = m_states[state].firstEnd + 1 - text.size();
  return static_cast<size_t>(std::upper_bound(m_starts.begin(), m_starts.end(), start) -
                             m_starts.begin()) -
         1;
}
