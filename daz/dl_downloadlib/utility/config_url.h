// The origin URL as a task's config file records it. The config keeps the
// URL only to tell, when a task resumes, whether its data came from the same
// URL; the text itself is never used again. A URL with user information or a
// query (passwords, tokens, signatures) is therefore recorded as its public
// part followed by "?dazsum1:" and a salted SHA-256 of the whole URL (16
// salt bytes, then the digest, in lowercase hex), so the file holds no
// secret; a URL without them is recorded as it is.
#pragma once

#include <string>

namespace config_url {

std::string Record(const std::string& url);
// Whether a recorded text names `url`: the digest form by its digest, any
// other text (a config written before, or a URL without secrets) by equality.
bool Matches(const std::string& recorded, const std::string& url);

}  // namespace config_url
