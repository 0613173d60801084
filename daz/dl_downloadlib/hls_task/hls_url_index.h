// The first of a list of URLs that holds a given text anywhere inside it.
//
// A rewrite of a master looks up every URI the master names among the URLs
// of the task's files; a URI whose file went under another URL is found as
// part of one of them. Searching every URL for every URI took time growing
// with the URIs times the URLs (seconds for a master of many markers beside
// a thousand session files). The index is built once over all the URLs (a
// suffix automaton of their concatenation, linear in their length) and
// answers each look-up in time linear in the text looked for.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class HlsUrlIndex {
 public:
  static constexpr size_t npos = static_cast<size_t>(-1);

  // The URLs' texts must outlive the index.
  explicit HlsUrlIndex(const std::vector<std::string_view>& urls);

  // Index in the list of the first URL holding `text` (the first URL for an
  // empty text), or npos when none does.
  size_t FirstContaining(std::string_view text) const;

 private:
  struct State {
    size_t length = 0;    // longest text ending in this state
    size_t link = npos;   // suffix link
    size_t firstEnd = 0;  // end (inclusive) of the first place of its texts
    std::map<unsigned char, size_t> next;
  };
  void Extend(unsigned char c, size_t at);

  std::vector<State> m_states;
  size_t m_last = 0;
  std::vector<size_t> m_starts;  // where each URL starts in the concatenation
  bool m_separatorInUrl = false;
  std::vector<std::string_view> m_urls;  // not owned
};
