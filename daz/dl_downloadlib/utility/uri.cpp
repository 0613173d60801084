/*
 * Splits a URL into scheme, user, password, host, port and full path, and answers questions from
 * those stored parts. ParseUrl fills them, with the path and query kept together in m_strFullPath;
 * path(), query() and get_parent() cut that string again on demand. RedirectTo resolves a location
 * against a base by combining these pieces, and Compose joins the parts back into text.
 */
#include "utility/uri.h"

#include <strings.h>

#include <cstring>

#include <vector>

#include "utility/string_helper.h"

namespace {

bool IsSpace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Changes ASCII letters only, whatever the locale; other bytes stay as they are.
std::string Lower(const std::string& text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

// Parts are written to `out` as they are recognised, so after a false return it may hold a mix of
// old and new values. An empty URL succeeds and resets `out`.
bool Uri::ParseUrl(const std::string& url, Uri& out) {
  if (url.empty()) {
    out = Uri();
    return true;
  }
  std::string text(url);
  trim_pre_space(text);
  trim_last_space(text);

  const size_t sep = text.find("://");
  if (text.size() < 3 || sep == std::string::npos || sep == 0) return false;
  // The stored scheme keeps its "://", the form that schema_type_for compares with and Compose
  // writes out.
  out.m_strSchema = Lower(text.substr(0, sep + 3));

  const size_t auth_begin = sep + 3;
  size_t auth_end = text.find_first_of("/?#", auth_begin);
  if (auth_end == std::string::npos) auth_end = text.size();
  if (auth_end == auth_begin) return false;
  std::string authority = text.substr(auth_begin, auth_end - auth_begin);

  // The password may itself hold an '@': the host starts after the last one.
  const size_t at = authority.rfind('@');
  if (at != std::string::npos) {
    const std::string userinfo = authority.substr(0, at);
    // The first colon splits the two, so a password may contain colons: "u:p:q@h" gives user "u"
    // and password "p:q".
    const size_t colon = userinfo.find(':');
    if (colon == std::string::npos) {
      out.m_strUser = userinfo;
      out.m_strPassword.clear();
    } else {
      out.m_strUser = userinfo.substr(0, colon);
      out.m_strPassword = userinfo.substr(colon + 1);
    }
    authority.erase(0, at + 1);
  } else {
    // `out` may be reused, so credentials from an earlier parse must not remain.
    out.m_strUser.clear();
    out.m_strPassword.clear();
  }

  // An IPv6 literal holds colons of its own; look for the port after it.
  size_t port_search_from = 0;
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']', 1);
    if (close == std::string::npos) return false;
    // Starting at the bracket, "[::1]:8080" gives host "[::1]", brackets included, and port 8080.
    port_search_from = close;
  }
  const size_t colon = authority.find(':', port_search_from);
  if (colon == std::string::npos) {
    out.m_strHost = authority;
    out.m_usPort = default_port_for(schema_type_for(out.m_strSchema));
  } else {
    const std::string digits = authority.substr(colon + 1);
    if (digits.empty()) return false;
    uint32_t port = 0;
    for (char c : digits) {
      if (!is_digit(static_cast<unsigned char>(c))) return false;
      // Reducing at every digit keeps the sum within 32 bits however long the text is. Values past
      // 65535 wrap: 65616 becomes 80.
      port = (port * 10 + static_cast<uint32_t>(c - '0')) % 65536;
    }
    out.m_usPort = static_cast<uint16_t>(port);
    out.m_strHost = authority.substr(0, colon);
  }

  if (auth_end == text.size()) {
    out.m_strFullPath = "/";
  } else {
    const size_t hash = text.find('#', auth_end);
    out.m_strFullPath =
        text.substr(auth_end, hash == std::string::npos ? std::string::npos : hash - auth_end);
  }
  return true;
}

void Uri::RedirectTo(const Uri& base, const std::string& location, Uri& out) {
  Uri parsed;
  // A location with its own scheme and host replaces the base entirely. Parsing into a separate
  // object keeps a failed attempt from touching `out`.
  if (ParseUrl(location, parsed)) {
    out = parsed;
    return;
  }
  // `out` may alias `base`: work on a copy of the base.
  Uri result(base);
  if (location.empty() || location[0] != '/') {
    std::string rest(location);
    while (rest.size() > 1) {
      if (rest.compare(0, 2, "./") == 0) {
        rest.erase(0, 2);
      } else if (rest.compare(0, 3, "../") == 0) {
        rest.erase(0, 3);
        // Each "../" drops one level. For base "/a/b/c.html" and "../d", the parent's full path is
        // "/a/b", whose path() is "/a", so the result is "/a/d". At the top the path stays empty,
        // so extra "../" have no effect.
        result = result.get_parent();
      } else {
        break;
      }
    }
    const std::string dir = result.path();
    // path() normally comes without its closing separator, so one is added before joining.
    if (dir.empty() || dir.back() != '/') rest.insert(0, "/");
    result.m_strFullPath = dir + rest;
  } else {
    // Scheme, host, port and credentials stay those of the base.
    result.m_strFullPath = location;
  }
  out = result;
}

SCHEMA_TYPE Uri::schema_type_for(const std::string& schema) {
  // The scheme must include "://"; a bare "http" is unknown.
  const std::string s = Lower(schema);
  if (s == "http://") return SCHEMA_HTTP;
  if (s == "ftp://") return SCHEMA_FTP;
  if (s == "https://") return SCHEMA_HTTPS;
  if (s == "ftps://") return SCHEMA_FTPS;
  return SCHEMA_UNKNOWN;
}

uint16_t Uri::default_port_for(SCHEMA_TYPE type) {
  switch (type) {
    case SCHEMA_FTP:
      return 21;
    case SCHEMA_HTTPS:
      return 443;
    case SCHEMA_FTPS:
      return 990;
    // Plain HTTP and unknown schemes share port 80.
    default:
      return 80;
  }
}

size_t Uri::get_file_pos(const std::string& text) {
  // A URL carried inside a query ("...?url=http://x/y") has its own slashes;
  // then the file name is whatever follows the very last separator.
  if (text.find("url=") != std::string::npos) return text.find_last_of("/\\");
  const size_t q = text.find('?');
  // Searches backwards from the '?', so slashes in the query do not count: "/a/b?x=/c" gives 2.
  return text.find_last_of("/\\", q);  // npos searches the whole text
}

void Uri::trim_pre_space(std::string& text) {
  size_t i = 0;
  while (i < text.size() && IsSpace(static_cast<unsigned char>(text[i]))) ++i;
  text.erase(0, i);
}

void Uri::trim_last_space(std::string& text) {
  size_t n = text.size();
  while (n > 0 && IsSpace(static_cast<unsigned char>(text[n - 1]))) --n;
  text.resize(n);
}

// '%' is in the set, so text that is already percent-encoded still answers true. Bytes above 127
// answer false, and the delimiters listed in is_reserved are not included here.
bool Uri::need_escape(unsigned char c) {
  if (c < 32 || c == 127) return true;
  switch (c) {
    case ' ':
    case '"':
    case '#':
    case '%':
    case '<':
    case '>':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '`':
    case '{':
    case '|':
    case '}':
    case '~':
      return true;
    default:
      return false;
  }
}

bool Uri::is_reserved(unsigned char c) {
  switch (c) {
    case '$':
    case '&':
    case '+':
    case ',':
    case '/':
    case ':':
    case ';':
    case '=':
    case '?':
    case '@':
      return true;
    default:
      return false;
  }
}

bool Uri::is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

bool Uri::is_alpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool Uri::set_authorize_info(const std::string& user, const std::string& password) {
  // Without a user nothing is changed, not even the password.
  if (user.empty()) return false;
  m_strUser = user;
  m_strPassword = password;
  return true;
}

std::string Uri::path() const {
  const size_t pos = get_file_pos(m_strFullPath);
  // A file directly under the root gives an empty string: "/b.txt" has path "", while
  // "/a/b.txt?x=1" has "/a".
  if (pos == kNoPos || pos == 0) return std::string();
  return m_strFullPath.substr(0, pos);
}

Uri Uri::get_parent() const {
  Uri parent(*this);
  parent.m_strFullPath = path();
  return parent;
}

std::string Uri::query() const {
  const size_t q = m_strFullPath.find('?');
  if (q == std::string::npos) return std::string();
  // ParseUrl drops the fragment, but RedirectTo stores a relative location as given, so one may
  // still be present here.
  const size_t hash = m_strFullPath.find('#', q + 1);
  return m_strFullPath.substr(q + 1, hash == std::string::npos ? std::string::npos : hash - q - 1);
}

void Uri::query(std::map<std::string, std::string>& out) const {
  std::vector<std::string> pieces;
  StringHelper::Split(query(), "&", pieces);
  for (const std::string& piece : pieces) {
    std::vector<std::string> kv;
    StringHelper::Split(piece, "=", kv, 1);
    // Pieces without a key or without two parts are skipped. A repeated key keeps its last value,
    // entries already in `out` remain, and values are not percent-decoded.
    if (kv.size() == 2 && !kv[0].empty()) out[kv[0]] = kv[1];
  }
}

std::string Uri::domain() const {
  const std::string& h = m_strHost;
  const size_t d1 = h.rfind('.');
  // Besides returning odd hosts whole, this keeps d1 - 1 below from wrapping at 0.
  if (d1 == std::string::npos || d1 == 0 || d1 == h.size() - 1) return h;
  const std::string tld = h.substr(d1 + 1);
  const size_t d2 = h.rfind('.', d1 - 1);
  if (is_class_top_domain(tld)) {
    return d2 == std::string::npos ? h : h.substr(d2 + 1);
  }
  if (d2 == std::string::npos) return h;
  const std::string second = h.substr(d2 + 1, d1 - d2 - 1);
  if (is_class_top_domain(second)) {
    if (d2 == 0) return h;
    const size_t d3 = h.rfind('.', d2 - 1);
    return d3 == std::string::npos ? h : h.substr(d3 + 1);
  }
  return h.substr(d2 + 1);
}

bool Uri::is_host_relevant_to(const char* text, size_t length) const {
  if (text == nullptr) return false;
  const std::string suffix = length == kNoPos ? std::string(text) : std::string(text, length);
  if (suffix.empty() || suffix.size() > m_strHost.size()) return false;
  if (m_strHost == suffix) return true;
  const size_t start = m_strHost.size() - suffix.size();
  return start > 0 && m_strHost[start - 1] == '.' &&
         m_strHost.compare(start, suffix.size(), suffix) == 0;
}

std::string Uri::Compose(bool with_auth) const {
  // Port 0 marks a Uri that has no text form, so the result is empty.
  if (m_usPort == 0) return std::string();
  std::string out = m_strSchema;
  // A user without a password is written as "u:@", which ParseUrl reads back to the same two
  // values.
  if (with_auth && (!m_strUser.empty() || !m_strPassword.empty())) {
    out += m_strUser;
    out += ':';
    out += m_strPassword;
    out += '@';
  }
  out += m_strHost;
  if (!is_default_port()) {
    out += ':';
    out += std::to_string(m_usPort);
  }
  out += m_strFullPath;
  return out;
}

std::string Uri::to_string() const { return Compose(true); }

std::string Uri::to_noauth_string() const { return Compose(false); }

bool operator==(const Uri& a, const Uri& b) {
  return a.schema() == b.schema() && a.user() == b.user() && a.password() == b.password() &&
         a.host() == b.host() && a.port() == b.port() && a.full_path() == b.full_path();
}

bool is_class_top_domain(const std::string& text) {
  static const char* const kGeneric[] = {"com", "net",  "org",  "edu",  "gov", "arpa",   "int",
                                         "biz", "coop", "info", "aero", "pro", "museum", "name"};
  for (const char* g : kGeneric) {
    // strcasecmp stops at a zero byte; the length check rejects text that goes on after one.
    if (strcasecmp(text.c_str(), g) == 0 && text.size() == std::strlen(g)) return true;
  }
  return false;
}
