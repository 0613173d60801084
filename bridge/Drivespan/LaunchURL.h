// The launch URL the host starts the player with:
//   jivplayer://<authority, not read>?fileKind=cloud&fileId=<id>[&resId=<id>]
//   jivplayer://<authority, not read>?fileKind=local&path=<path>
//
// The text is read as a generic URI (RFC 3986); the scheme must be exactly
// "jivplayer". Query items are split at "&" and at their first "=",
// percent-escapes decoded, "+" kept as "+". The first item of a name wins,
// also when it has no value. Anything that does not fit gives none.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace jv::bridge {

struct QueryItem {
  std::string name;
  std::optional<std::string> value;  // none: the item had no "="
};

struct LaunchRequest {
  enum class Kind { cloud, local };
  Kind kind = Kind::cloud;
  std::string fileId;                // cloud
  std::optional<std::string> resId;  // cloud; none when absent or without a value
  std::string path;                  // local
};

// The query items of a URI; none when the text is not a URI or an escape is
// broken; an empty list when it has no query.
std::optional<std::vector<QueryItem>> uriQueryItems(std::string_view uri, std::string* scheme);

std::optional<LaunchRequest> parseLaunchURL(std::string_view url);

}  // namespace jv::bridge
