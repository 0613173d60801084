// StatExtData: the extra-data text of a statistics event, built item by
// item as comma-separated key=value pairs. Text values are URL-encoded (so
// they never hold "," or "="), an empty text is written "null", numbers in
// decimal. Keys are the callers' fixed names and are copied as they are.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qjdownloadlib {

class StatExtData {
 public:
  void AddString(std::string_view key, const std::string& value);
  void AddInt64(std::string_view key, int64_t value);
  void AddUint64(std::string_view key, uint64_t value);
  // Reserves room for `size` bytes of text, at most 16384.
  void MakeReserve(size_t size);

  // A run of number items written straight into the text: room for about
  // `items` of them with `keyBytes` of keys in all is made at once (more
  // when they take more); the text is cut to what they took at the end.
  class Numbers {
   public:
    Numbers(StatExtData& out, size_t items, size_t keyBytes);
    ~Numbers();
    Numbers(const Numbers&) = delete;
    Numbers& operator=(const Numbers&) = delete;
    void Add(std::string_view key, int64_t value);

   private:
    void MakeRoom(size_t bytes);
    std::string& m_text;
    size_t m_used;
  };

  const std::string& text() const { return m_text; }
  std::string m_text;

 private:
  // The separator, the key and "=".
  void AddKey(std::string_view key);
};

}  // namespace qjdownloadlib

using qjdownloadlib::StatExtData;
