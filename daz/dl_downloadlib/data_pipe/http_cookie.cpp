#include "data_pipe/http_cookie.h"

#include <vector>

#include "utility/basic_type_conversion.h"

namespace {

// Every piece between semicolons, empty ones included, trimmed.
std::vector<std::string> SplitTrimmed(const std::string& text) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (true) {
    size_t semi = text.find(';', start);
    pieces.push_back(BasicTypeConversion::Trim(text.substr(start, semi - start)));
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  return pieces;
}

std::string LowerASCII(std::string text) {
  BasicTypeConversion::ToLower(text);
  return text;
}

}  // namespace

HttpCookie::HttpCookie(const std::string& domain, const std::string& name)
    : m_strName(name), m_strDomain(domain) {}

HttpCookie::HttpCookie(const std::string& domain, const std::string& name, const std::string& value)
    : m_strName(name), m_strValue(value), m_strDomain(domain) {}

void HttpCookie::ParseCookieNameAndValue(const std::string& text, std::string& name,
                                         std::string& value) {
  size_t eq = text.find('=');
  if (eq == std::string::npos) {
    name = text;
    value.clear();
  } else {
    name = text.substr(0, eq);
    value = text.substr(eq + 1);
  }
}

bool HttpCookie::ConvertStringToCookie(const std::string& text, HttpCookie& cookie) {
  if (text.empty()) return false;
  const size_t semi = text.find(';');
  std::string name;
  std::string value;
  ParseCookieNameAndValue(text.substr(0, semi), name, value);
  cookie.m_strName = BasicTypeConversion::Trim(name);
  cookie.m_strValue = BasicTypeConversion::Trim(value);
  if (semi == std::string::npos || semi + 1 == text.size()) return true;

  for (const std::string& piece : SplitTrimmed(text.substr(semi + 1))) {
    if (piece == "Secure" || piece == "secure") {
      cookie.m_bSecure = true;
      continue;
    }
    if (piece == "HttpOnly" || piece == "httponly" || piece == "Httponly") {
      cookie.m_bHttpOnly = true;
      continue;
    }
    size_t eq = piece.find('=');
    if (eq == std::string::npos) continue;
    // The name is compared as written: "Domain =x" is an ordinary attribute.
    const std::string attr = piece.substr(0, eq);
    const std::string attr_value = piece.substr(eq + 1);
    if (attr == "Expires" || attr == "expires") continue;
    if (attr == "Domain" || attr == "domain") {
      std::string domain = LowerASCII(BasicTypeConversion::Trim(attr_value));
      if (domain.empty() || domain[0] != '.') domain.insert(0, 1, '.');
      cookie.m_strDomain = domain;
    } else if (attr == "Path" || attr == "path") {
      cookie.m_strPath = BasicTypeConversion::Trim(attr_value);
    } else {
      cookie.InserAttr(BasicTypeConversion::Trim(attr), BasicTypeConversion::Trim(attr_value));
    }
  }
  return true;
}

bool HttpCookie::DomainMatch(const std::string& host) const {
  if (m_strDomain.empty()) return true;
  const std::string h = LowerASCII(host);
  const std::string d = LowerASCII(m_strDomain);
  if (h == d) return true;
  if (d.size() > h.size()) return false;
  if (h.compare(h.size() - d.size(), d.size(), d) != 0) return false;
  return d[0] == '.' || (h.size() > d.size() && h[h.size() - d.size() - 1] == '.');
}

bool HttpCookie::operator==(const HttpCookie& other) const {
  return m_strName == other.m_strName && m_strValue == other.m_strValue &&
         m_strDomain == other.m_strDomain && m_strPath == other.m_strPath &&
         m_bSecure == other.m_bSecure && m_bHttpOnly == other.m_bHttpOnly;
}
