// Texts of HTTP requests and responses as they may appear in logs and
// statistics: credential values (Authorization, Proxy-Authorization, Cookie,
// Set-Cookie) become "***", and URLs (the request target, Location,
// Content-Location, Referer) lose their user information, query and
// fragment.
#pragma once

#include <string>

#include "utility/url_for_log.h"

class Uri;

// Every "Name: value" line of a header text whose name is a credential field
// gets the value "***"; other lines are kept.
std::string RedactHeaderText(const std::string& text);
// The URI as logs show it (utility/url_for_log.h).
std::string UrlForLog(const Uri& uri);
// A request path (and query) as logs show it: without its query.
std::string PathForLog(const std::string& fullPath);
