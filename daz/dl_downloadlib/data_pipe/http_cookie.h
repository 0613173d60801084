// HttpCookie: one cookie of an HTTP resource, from a "Set-Cookie" field or
// from the cookie text a task's user supplied.
//
// Parsing never fails on content (malformed pieces are skipped); fields the
// text does not mention keep what the caller put there, so the caller pre-sets
// the default domain. An empty domain means every host. Cookies carry no
// expiry. Path and HttpOnly are kept but play no part in matching.
#pragma once

#include <string>

#include "data_pipe/key_value_collection.h"

class HttpCookie {
 public:
  HttpCookie(const std::string& domain, const std::string& name);
  HttpCookie(const std::string& domain, const std::string& name, const std::string& value);

  // Parses one cookie text into `cookie`; false (cookie untouched) only for
  // an empty text.
  static bool ConvertStringToCookie(const std::string& text, HttpCookie& cookie);
  // Splits at the first '=' without trimming; no '=' makes it all the name.
  static void ParseCookieNameAndValue(const std::string& text, std::string& name,
                                      std::string& value);

  void InserAttr(const std::string& key, const std::string& value) { m_attrs.Insert(key, value); }

  // Whether the cookie goes to `host`: an empty domain matches every host;
  // otherwise equal (ASCII case ignored), or the domain is a suffix of the
  // host that starts with '.' or follows a '.' of the host.
  bool DomainMatch(const std::string& host) const;

  // Name, value, domain, path and both flags equal; attributes not compared.
  bool operator==(const HttpCookie& other) const;

  const std::string& name() const { return m_strName; }
  const std::string& value() const { return m_strValue; }
  const std::string& domain() const { return m_strDomain; }
  const std::string& path() const { return m_strPath; }
  bool secure() const { return m_bSecure; }
  bool http_only() const { return m_bHttpOnly; }
  const KeyValueCollection<std::string, std::string>& attributes() const { return m_attrs; }

  void set_domain(const std::string& domain) { m_strDomain = domain; }

 private:
  std::string m_strName;
  std::string m_strValue;
  std::string m_strDomain;
  std::string m_strPath;
  bool m_bSecure = false;
  bool m_bHttpOnly = false;
  KeyValueCollection<std::string, std::string> m_attrs{true};
};
