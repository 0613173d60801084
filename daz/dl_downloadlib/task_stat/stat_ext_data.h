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

  const std::string& text() const { return m_text; }
  std::string m_text;

 private:
  // The separator, the key and "=".
  void AddKey(std::string_view key);
};

}  // namespace qjdownloadlib

using qjdownloadlib::StatExtData;
