#include "utility/url_util.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "utility/http_content_type.h"
#include "utility/basic_type_conversion.h"
#include "utility/pal_charset.h"
#include "utility/pal_string.h"

namespace url {

const std::string defaultExclude =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.~";

namespace {

// Keep and force sets of the fixed encoders.
const char kUrlEncodeKeep[] = "/?:#[]@!$&'()*+,;=";
const char kUrlEncodeForce[] = " !#$&\"'<>%{}|\\^[]`~";
const char kComponentForce[] = "~";
const char kArgsKeep[] = " ~!*()'";
const char kGenericDelims[] = "/?:#[]@";
const char kSubDelims[] = "/?:#[]@!$&'()*+,;=";

bool Contains(const std::string& set, unsigned char c) {
  return set.find(static_cast<char>(c)) != std::string::npos;
}

// The characters a file name must not hold once decoded: separators would
// put the file into another folder, control bytes are not names at all.
void ReplaceDecodedUnsafe(std::string& name) {
  for (char& c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) c = '_';
  }
}

}  // namespace

bool NeedEncode(unsigned char c, const std::string& keep, const std::string& force) {
  if (Contains(force, c)) return true;
  return !(Contains(keep, c) || Contains(defaultExclude, c));
}

std::string PercentEncoding(const std::string& text, const std::string& keep,
                            const std::string& force) {
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    if (NeedEncode(c, keep, force)) {
      out += '%';
      out += BasicTypeConversion::CharToHex(c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string UrlEncode(const std::string& text) {
  return PercentEncoding(text, kUrlEncodeKeep, kUrlEncodeForce);
}

std::string EncodeUrlComponent(const std::string& text) {
  return PercentEncoding(text, std::string(), kComponentForce);
}

std::string UrlEncodeArgs(const std::string& text) {
  std::string out = PercentEncoding(text, kArgsKeep, std::string());
  for (char& c : out) {
    if (c == ' ') c = '+';
  }
  return out;
}

std::string UrlEncodeGenericDelims(const std::string& text) {
  return PercentEncoding(text, kGenericDelims, std::string());
}

std::string UrlEncodeSubDelims(const std::string& text) {
  return PercentEncoding(text, kSubDelims, std::string());
}

bool CheckIsEncode(const std::string& text) {
  bool any = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (i + 2 >= text.size()) return false;
    if (detail::HexDigitValue(static_cast<unsigned char>(text[i + 1])) < 0 ||
        detail::HexDigitValue(static_cast<unsigned char>(text[i + 2])) < 0) {
      return false;
    }
    any = true;
  }
  return any;
}

std::string UrlDecode2Ascii(const std::string& text) { return detail::DecodeKeeping(text, 0x7F); }

bool CheckUrlValid(const std::string& text) {
  return !text.empty() && text.find(' ') == std::string::npos;
}

int DefaultPortForScheme(const char* scheme, int length) {
  if (scheme == nullptr) return -1;
  auto is = [&](const char* name) {
    return static_cast<int>(std::strlen(name)) == length && std::memcmp(scheme, name, length) == 0;
  };
  if (is("ws")) return 80;
  if (is("ftp")) return 21;
  if (is("wss")) return 443;
  if (is("http")) return 80;
  if (is("https")) return 443;
  if (is("gopher")) return 70;
  return -1;
}

bool LowerCaseEqualsASCII(const char* begin, const char* end, const char* lower) {
  for (; begin != end; ++begin, ++lower) {
    if (*lower == '\0' || ToLowerASCII(*begin) != *lower) return false;
  }
  return *lower == '\0';
}

bool LowerCaseEqualsASCII(const char* begin, const char* end, const char* begin2,
                          const char* end2) {
  if (end - begin != end2 - begin2) return false;
  for (; begin != end; ++begin, ++begin2) {
    if (ToLowerASCII(*begin) != *begin2) return false;
  }
  return true;
}

std::string GetPathParent(const std::string& path) {
  size_t pos = path.find_last_of("/\\");
  return pos == std::string::npos ? std::string() : path.substr(0, pos);
}

bool IsFileNameReliable(const std::string& name) {
  if (name.find_first_of("\"*/:<>?\\|") != std::string::npos) return false;
  if (name.empty() || name.find('.') == std::string::npos) return false;
  std::string type = http_content_type::get_content_type_by_name(name);
  return type != "text/html" && type != "text/script";
}

int GetFileNameByUrl(const std::string& url, std::string& name) {
  std::string head = url.substr(0, 3);
  for (char& c : head) c = ToLowerASCII(c);

  bool cut_at_query = false;
  if (head == "ftp") {
    size_t slash = url.rfind('/');
    if (slash != std::string::npos) name = url.substr(slash + 1);
  } else if (head == "htt") {
    size_t skip = 0;
    if (url.find("http://") != std::string::npos) {
      skip = 7;
    } else if (url.find("https://") != std::string::npos) {
      skip = 8;
    }
    const std::string rest = url.substr(skip);
    const size_t last_slash = rest.rfind('/');
    if (last_slash != std::string::npos) {
      name = rest.substr(last_slash + 1);
      const size_t first_query = rest.find('?');
      if (first_query != std::string::npos) {
        cut_at_query = true;
        if (last_slash < first_query) {
          name = rest.substr(last_slash + 1, first_query - last_slash - 1);
        } else {
          size_t slash = rest.rfind('/', first_query);
          if (slash != std::string::npos) name = rest.substr(slash + 1, first_query - slash - 1);
        }
      }
    }
  }

  pal_replace_illegal_char(name);
  const std::string stem = name.substr(0, name.find('.'));

  const size_t query_pos = url.find('?');
  if (!IsFileNameReliable(name) && query_pos != std::string::npos) {
    std::vector<std::string> pieces;
    BasicTypeConversion::DivideString(url.substr(query_pos + 1), '&', pieces);
    std::string best;
    bool found = false;
    for (const std::string& piece : pieces) {
      size_t eq = piece.find('=');
      if (eq == std::string::npos) continue;
      std::string value = piece.substr(eq + 1);
      const size_t first_dot = value.find('.');
      if (first_dot == std::string::npos) continue;
      value = UrlDecode(value);
      size_t slash = value.rfind('/');
      if (slash != std::string::npos) value = value.substr(slash + 1);
      if (value.size() <= best.size()) continue;
      if (http_content_type::get_content_type_by_name(value).empty()) continue;
      // A value that is only an extension (".mp4") names the path's file.
      if (std::min(first_dot, value.size()) == 0) value = stem + value;
      best = value;
      found = true;
    }
    if (found) {
      name = best;
      cut_at_query = true;
    }
  }

  if (name.empty()) return 0;
  name = pal_iconv::to_utf8(UrlDecode(name));
  ReplaceDecodedUnsafe(name);
  if (name == "." || name == "..") {
    name.clear();
    return 0;
  }
  int weight = name.find('.') != std::string::npos ? 50 : 10;
  if (cut_at_query) weight -= 20;
  return weight;
}

}  // namespace url
