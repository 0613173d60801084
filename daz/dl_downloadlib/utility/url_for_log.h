// How the engine's logs show a URL: its scheme, host, port and path only.
// The user information ("user:password@"), the query and the fragment may
// hold secrets (passwords, tokens, signatures) and never reach a log. Plain
// text work: the text need not parse as a URL (a relative redirect target,
// a path, a link of the engine's own schemes).
#pragma once

#include <string>

std::string UrlForLog(const std::string& url);
