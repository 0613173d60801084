#include "utility/url_secret_parts.h"

UrlSecretParts UrlSecretParts::Split(const std::string& url) {
  UrlSecretParts p;
  const size_t scheme = url.find("://");
  const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  size_t question = url.find('?', start);
  // A fragment before any '?' ends the part that could hold a query.
  const size_t hash = url.find('#', start);
  if (hash != std::string::npos && (question == std::string::npos || hash < question))
    question = std::string::npos;
  const std::string beforeQuery = url.substr(0, question);
  const size_t authorityEnd = beforeQuery.find_first_of("/#", start);
  const size_t at =
      beforeQuery.rfind('@', authorityEnd == std::string::npos ? std::string::npos : authorityEnd);
  p.head = url.substr(0, start);
  if (at != std::string::npos && at >= start) {
    p.hasAt = true;
    p.userInfo = url.substr(start, at - start);
    p.rest = beforeQuery.substr(at + 1);
  } else {
    p.rest = beforeQuery.substr(start);
  }
  if (question != std::string::npos) {
    p.hasQuery = true;
    p.query = url.substr(question + 1);
  }
  return p;
}

std::string UrlSecretParts::Join() const {
  std::string out = head;
  if (hasAt) out += userInfo + "@";
  out += rest;
  if (hasQuery) out += "?" + query;
  return out;
}
