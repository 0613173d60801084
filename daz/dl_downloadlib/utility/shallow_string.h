// ShallowString: an immutable text that copies cheaply. set() copies the
// text with its terminating NUL into a new buffer held by a shared,
// reference-counted holder and drops the one it had; copies share the
// buffer, which is freed with the last of them (from any thread: the count
// is atomic). An unset value reads as the empty text.
#pragma once

#include <cstring>
#include <memory>
#include <string>

class ShallowString {
 public:
  ShallowString() = default;
  explicit ShallowString(const char* text) { set(text); }

  void set(const char* text) {
    if (text == nullptr) text = "";
    const size_t n = std::strlen(text) + 1;
    std::shared_ptr<char[]> buffer(new char[n], std::default_delete<char[]>());
    std::memcpy(buffer.get(), text, n);
    m_text = std::move(buffer);
  }
  void set(const std::string& text) { set(text.c_str()); }

  const char* c_str() const { return m_text ? m_text.get() : ""; }
  std::string str() const { return c_str(); }
  bool empty() const { return c_str()[0] == '\0'; }
  // Whether two values share one buffer.
  bool SharesWith(const ShallowString& other) const { return m_text && m_text == other.m_text; }

 private:
  std::shared_ptr<char[]> m_text;
};
