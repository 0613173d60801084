// Texts of HTTP requests and responses as they may appear in logs and
// statistics: credential values (Authorization, Proxy-Authorization, Cookie,
// Set-Cookie) become "***", and URLs lose their user information and query.
#pragma once

#include <string>

class Uri;

// Every "Name: value" line of a header text whose name is a credential field
// gets the value "***"; other lines are kept.
std::string RedactHeaderText(const std::string& text);
// Scheme, host, port and path of the URI, without user information, query
// or fragment.
std::string UrlForLog(const Uri& uri);
// A URL text as the API's and the tasks' log lines show it: scheme, host,
// port and path, without user information, query or fragment, also when the
// text does not parse as a URL (then cut at "?" or "#", and without the part
// up to the last "@" of the authority).
std::string UrlTextForLog(const std::string& url);
// A path (and query) without its query.
std::string PathForLog(const std::string& fullPath);
