// The engine's fixed table of media types and file-name extensions.
//
// Two process-wide maps, each filled on its first lookup and unchanged
// afterwards: extension (with its dot, lower case) to media type, and media
// type to extension. Lookups are exact and case-sensitive; a miss gives an
// empty string. No lock: a caller that could race on the first use fills
// both maps once at start-up (init_content_types / init_file_types) before
// other threads look them up.
#pragma once

#include <map>
#include <string>

class http_content_type {
 public:
  http_content_type() = default;
  ~http_content_type() = default;

  // Media type of an extension given with its dot (".mp4").
  static std::string get_content_type(const std::string& ext);
  // get_content_type of the text from the last '.' of `name` to its end; ""
  // when the name has no dot. The whole text is searched, so a dot in a
  // folder part counts when the last segment has none.
  static std::string get_content_type_by_name(const std::string& name);
  // Extension (with dot) for a bare media type (no parameters).
  // "application/octet-stream" gives ".FUZZY_TYPE": no usable extension.
  static std::string get_file_type(const std::string& type);

  static void init_content_types();
  static void init_file_types();

 private:
  static std::map<std::string, std::string> _content_types;
  static std::map<std::string, std::string> _file_types;
};
