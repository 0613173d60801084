// KeyValue and KeyValueCollection: ordered name/value lists with unique keys.
//
// The collection keeps insertion order, which is the order of output (header
// fields of a request, attributes of a cookie). Keys compare either byte for
// byte or without regard to ASCII letter case, chosen at construction.
// Lookups are linear: the lists hold a handful of entries.
#pragma once

#include <cstdint>
#include <list>
#include <strings.h>
#include <vector>

template <class K, class V>
struct KeyValue {
  K key;
  V value;
  KeyValue() = default;
  KeyValue(const K& k, const V& v) : key(k), value(v) {}
};

template <class K, class V>
class KeyValueCollection {
 public:
  explicit KeyValueCollection(bool case_sensitive) : m_bCaseSensitive(case_sensitive) {}

  // Replaces key text and value of the entry whose key matches (it keeps its
  // place, its key now spelt as given); otherwise appends a new entry.
  void Insert(const K& key, const V& value) {
    if (KeyValue<K, V>* item = GetItem(key)) {
      item->key = key;
      item->value = value;
      return;
    }
    m_items.emplace_back(key, value);
    ++m_count;
  }

  // The matching entry's value, or `def`.
  const V& GetValue(const K& key, const V& def) const {
    for (const auto& item : m_items) {
      if (Equal(item.key, key)) return item.value;
    }
    return def;
  }

  KeyValue<K, V>* GetItem(const K& key) {
    for (auto& item : m_items) {
      if (Equal(item.key, key)) return &item;
    }
    return nullptr;
  }

  void Remove(const K& key) {
    for (auto it = m_items.begin(); it != m_items.end(); ++it) {
      if (Equal(it->key, key)) {
        m_items.erase(it);
        --m_count;
        return;
      }
    }
  }

  // Appends copies of all entries in order.
  void GetAllItem(std::vector<KeyValue<K, V>>& out) const {
    if (m_count == 0) return;
    out.reserve(out.size() + m_count);
    for (const auto& item : m_items) out.push_back(item);
  }

  uint64_t Count() const { return m_count; }
  bool IsCaseSensitive() const { return m_bCaseSensitive; }

 private:
  bool Equal(const K& a, const K& b) const {
    if (a.size() != b.size()) return false;
    if (m_bCaseSensitive) return a == b;
    return ::strncasecmp(a.data(), b.data(), a.size()) == 0;
  }

  std::list<KeyValue<K, V>> m_items;
  uint64_t m_count = 0;
  bool m_bCaseSensitive;
};
