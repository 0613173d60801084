/*
 * Reads a launch URL in two stages. The first checks the whole text as a URI and splits its query
 * into decoded items; the second picks the items it needs by name and fills a request. Each stage
 * returns nullopt for input it refuses, and no state is kept between calls.
 */
#include "bridge/Drivespan/LaunchURL.h"

#include <cctype>
#include <cstring>

namespace jv::bridge {
namespace {

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Needs a character that isHex has accepted. For 'F' it gives 'f' - 'a' + 10 = 15.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return (std::tolower(static_cast<unsigned char>(c)) - 'a') + 10;
}

// Characters a URI may hold outside of escapes: unreserved and reserved.
bool uriCharacter(char c) {
  // The cast matters: a negative char passed to isalnum would be undefined behaviour.
  if (std::isalnum(static_cast<unsigned char>(c))) return true;
  // strchr also finds the terminating zero, so '\0' has to be ruled out first.
  return c != '\0' && std::strchr("-._~:/?#[]@!$&'()*+,;=", c) != nullptr;
}

// Each escape becomes one byte: "%2F" gives 2 * 16 + 15 = 47, which is "/". An escape cut short,
// such as "%2", fails the whole text.
std::optional<std::string> percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return std::nullopt;
      out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// The result points into the vector, so it is valid only while that is alive and unchanged.
const QueryItem* firstNamed(const std::vector<QueryItem>& items, std::string_view name) {
  for (const QueryItem& item : items) {
    if (item.name == name) return &item;
  }
  return nullptr;
}

}  // namespace

std::optional<std::vector<QueryItem>> uriQueryItems(std::string_view uri, std::string* scheme) {
  // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
  const std::size_t colon = uri.find(':');
  if (colon == std::string_view::npos || colon == 0 ||
      !std::isalpha(static_cast<unsigned char>(uri[0]))) {
    return std::nullopt;
  }
  for (std::size_t i = 1; i < colon; ++i) {
    const char c = uri[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
      return std::nullopt;
    }
  }
  std::size_t hashes = 0;
  for (std::size_t i = 0; i < uri.size(); ++i) {
    const char c = uri[i];
    if (c == '%') {
      // Skips both digits once they are checked. Characters outside the URI set, such as a raw
      // blank or a non-ASCII byte, are refused below, and so is a second "#".
      if (i + 2 >= uri.size() || !isHex(uri[i + 1]) || !isHex(uri[i + 2])) return std::nullopt;
      i += 2;
    } else if (!uriCharacter(c)) {
      return std::nullopt;
    } else if (c == '#' && ++hashes > 1) {
      return std::nullopt;
    }
  }
  // Written after the whole text has passed, so the refusals above leave the caller's string
  // alone.
  if (scheme) *scheme = std::string(uri.substr(0, colon));
  std::string_view rest = uri.substr(colon + 1);
  // The fragment is cut off before the search for "?", so a "?" inside it is not taken for a
  // query.
  rest = rest.substr(0, rest.find('#'));
  const std::size_t question = rest.find('?');
  std::vector<QueryItem> items;
  if (question == std::string_view::npos) return items;
  std::string_view query = rest.substr(question + 1);
  std::size_t start = 0;
  while (true) {
    const std::size_t amp = query.find('&', start);
    const std::string_view part =
        query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    // Splitting comes before decoding, so escaped separators stay data: "path=%2Fa%3Db%26c" is one
    // item with the value "/a=b&c". An empty part still gives an item, with an empty name and no
    // value.
    QueryItem item;
    const std::size_t eq = part.find('=');
    auto name = percentDecode(part.substr(0, eq));
    if (!name) return std::nullopt;
    item.name = std::move(*name);
    if (eq != std::string_view::npos) {
      auto value = percentDecode(part.substr(eq + 1));
      if (!value) return std::nullopt;
      item.value = std::move(*value);
    }
    items.push_back(std::move(item));
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  return items;
}

std::optional<LaunchRequest> parseLaunchURL(std::string_view url) {
  std::string scheme;
  auto items = uriQueryItems(url, &scheme);
  if (!items || scheme != "jivplayer") return std::nullopt;
  // A URL with no query at all has no items to read.
  if (url.find('?') == std::string_view::npos || url.find('?') > url.find('#')) {
    return std::nullopt;
  }
  const QueryItem* kind = firstNamed(*items, "fileKind");
  if (!kind || !kind->value) return std::nullopt;
  LaunchRequest request;
  if (*kind->value == "cloud") {
    const QueryItem* fileId = firstNamed(*items, "fileId");
    // The value must be present but may be empty: "fileId=" is accepted, "fileId" is not.
    if (!fileId || !fileId->value) return std::nullopt;
    request.kind = LaunchRequest::Kind::cloud;
    request.fileId = *fileId->value;
    if (const QueryItem* resId = firstNamed(*items, "resId")) request.resId = resId->value;
    return request;
  }
  if (*kind->value == "local") {
    const QueryItem* path = firstNamed(*items, "path");
    if (!path || !path->value) return std::nullopt;
    request.kind = LaunchRequest::Kind::local;
    request.path = *path->value;
    return request;
  }
  return std::nullopt;
}

}  // namespace jv::bridge
