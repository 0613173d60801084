// Uri: the engine's parsed form of a resource URL.
//
// A small value holding six fields: the scheme with its "://" separator in
// lower case, the user name and password of the user information, the host
// as written (an IPv6 literal keeps its brackets), the port, and the full
// path (path and query, without the fragment). No I/O, no state beyond the
// six fields; copies are independent.
//
// A default-constructed Uri has empty texts and port 0 and composes to empty
// text. Only an empty Uri has port 0: every parsed URL gets its written port
// or the default port of its scheme.
//
// Texts are byte strings of unknown encoding and are handled byte by byte;
// nothing here escapes or unescapes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

// Scheme kinds, derived from the scheme text (see Uri::schema_type_for).
enum SCHEMA_TYPE {
  SCHEMA_HTTP = 0,
  SCHEMA_FTP = 1,
  SCHEMA_HTTPS = 3,
  SCHEMA_FTPS = 8,
  SCHEMA_UNKNOWN = 10,
};

class Uri {
 public:
  // The "no position" answer of get_file_pos.
  static constexpr size_t kNoPos = std::string::npos;

  Uri() = default;
  Uri(const Uri&) = default;
  Uri& operator=(const Uri&) = default;

  // Parses `url` into `out` and returns true. An empty text gives the empty
  // Uri. Leading and trailing whitespace is ignored; the scheme is lowered;
  // the fragment is dropped; without a port the scheme's default port is
  // taken, and a written port above 65535 wraps modulo 65536.
  // Returns false for text that is not an absolute URL: no "://", "://" at
  // the start, an empty authority, an unclosed '[', an empty port or a port
  // with a non-digit. On failure `out` may hold some of the new fields and
  // must be treated as unusable.
  static bool ParseUrl(const std::string& url, Uri& out);

  // Resolves a redirect `location` against `base` into `out`. An absolute
  // URL (or an empty text) is parsed as it is. A location starting with '/'
  // becomes the full path on base's scheme, user, password, host and port.
  // Any other location is relative to base's directory, with leading "./"
  // and "../" steps applied ("../" climbs one folder each, never above "/").
  // `out` may be the same object as `base`.
  static void RedirectTo(const Uri& base, const std::string& location, Uri& out);

  // "http://" 0, "ftp://" 1, "https://" 3, "ftps://" 8, anything else 10;
  // compared without regard to case.
  static SCHEMA_TYPE schema_type_for(const std::string& schema);
  // 21 for ftp, 443 for https, 990 for ftps, 80 for every other kind.
  static uint16_t default_port_for(SCHEMA_TYPE type);

  // Index of the '/' or '\' in front of the file name of `text`: the last
  // one at or before the first '?' (or in the whole text when there is no
  // '?'); when the text holds "url=" anywhere, simply the last one.
  // kNoPos when there is none.
  static size_t get_file_pos(const std::string& text);

  // Remove leading / trailing space, tab, LF, VT, FF and CR in place.
  static void trim_pre_space(std::string& text);
  static void trim_last_space(std::string& text);

  // True for space, '"', '#', '%', '<', '>', '[', '\', ']', '^', '`', '{',
  // '|', '}', '~' and the control bytes 0-31 and 127; bytes from 128 up are
  // left alone.
  static bool need_escape(unsigned char c);
  // True for $ & + , / : ; = ? @.
  static bool is_reserved(unsigned char c);
  static bool is_digit(unsigned char c);
  static bool is_alpha(unsigned char c);

  // Fields.
  const std::string& schema() const { return m_strSchema; }
  const std::string& user() const { return m_strUser; }
  const std::string& password() const { return m_strPassword; }
  const std::string& host() const { return m_strHost; }
  uint16_t port() const { return m_usPort; }
  // Path and query together, without the fragment; "/" for a URL with
  // nothing after its authority.
  const std::string& full_path() const { return m_strFullPath; }

  // The setters store the value as given; no checks, no case changes.
  void set_schema(const std::string& schema) { m_strSchema = schema; }
  void set_user(const std::string& user) { m_strUser = user; }
  void set_password(const std::string& password) { m_strPassword = password; }
  void set_host(const std::string& host) { m_strHost = host; }
  void set_port(uint16_t port) { m_usPort = port; }
  void set_full_path(const std::string& full_path) { m_strFullPath = full_path; }

  SCHEMA_TYPE schema_type() const { return schema_type_for(m_strSchema); }

  // With a non-empty `user`, stores user and password and returns true;
  // with an empty one changes nothing and returns false.
  bool set_authorize_info(const std::string& user, const std::string& password);

  // The full path up to (not including) the separator get_file_pos finds;
  // empty when there is none or it is the first character.
  std::string path() const;
  // A copy whose full path is path().
  Uri get_parent() const;

  // The text after the first '?' of the full path, up to the first '#'
  // after it or to the end; empty without a '?'.
  std::string query() const;
  // Splits query() at every '&' and each piece at its first '='; a piece
  // with a non-empty key and an '=' stores its value (as written, not
  // decoded) under the key, a later piece replacing an earlier one; other
  // pieces are skipped. Entries already in `out` stay unless replaced.
  void query(std::map<std::string, std::string>& out) const;

  // The registrable domain of the host: the last two labels, or the last
  // three when the second-level label is itself a generic top-level domain
  // (as in "x.com.cn"); the host itself when it has no such structure.
  std::string domain() const;

  bool is_default_port() const { return m_usPort == default_port_for(schema_type()); }

  // True when the host equals `text` or ends with "." + `text`; false for an
  // empty text or one longer than the host. Case-sensitive. `length` kNoPos
  // means `text` is null-terminated.
  bool is_host_relevant_to(const char* text, size_t length = kNoPos) const;

  // The URL as text: scheme, "user:password@" when either is set, host,
  // ":port" unless it is the scheme's default, full path. Empty for port 0.
  std::string to_string() const;
  // As to_string, without the user information (for logs and reports).
  std::string to_noauth_string() const;

 private:
  std::string Compose(bool with_auth) const;

  std::string m_strSchema;
  std::string m_strUser;
  std::string m_strPassword;
  std::string m_strHost;
  uint16_t m_usPort = 0;
  std::string m_strFullPath;
};

// All six fields equal, byte for byte.
bool operator==(const Uri& a, const Uri& b);
inline bool operator!=(const Uri& a, const Uri& b) { return !(a == b); }

// Whether `text` is one of the generic top-level domains ("com", "net",
// "org", ...), compared without regard to case.
bool is_class_top_domain(const std::string& text);
