// The parts of a URL text that may hold secrets: the user information
// ("user:password@" before the host) and the query with what follows it
// (tokens, signatures). Files that record a URL keep these parts apart from
// the rest, protected or digested, so that no file holds them in the clear.
// Plain text splitting: the text need not be a URL this engine can parse,
// and join(split(url)) gives back exactly the text split.
#pragma once

#include <string>

struct UrlSecretParts {
  std::string head;       // scheme "://" (when present) up to the user information
  std::string userInfo;   // without its "@"; empty when there is none
  std::string rest;       // host, port and path
  std::string query;      // from after '?' to the end (fragment included); empty without '?'
  bool hasAt = false;     // the text had "...@" before the host (perhaps empty)
  bool hasQuery = false;  // the text had a '?'

  static UrlSecretParts Split(const std::string& url);
  std::string Join() const;
  // The URL without its user information and query.
  std::string Public() const { return head + rest; }
  bool HasSecrets() const { return hasAt || hasQuery; }
};
