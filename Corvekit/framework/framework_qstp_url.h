// QSTP URLs as the framework build reads them: the hidden data server, the
// file size and the two key bytes of the "xp" block, decrypted under the
// engine's QSTP URL key setting. The build has no QUIC path, so the query's
// QUIC flag is not looked at.
#pragma once

#include <cstdint>
#include <string>

class Uri;

namespace corvekit {

// False when the URL is no QSTP URL (outside input: any text).
bool ParseQstpURL(const Uri& uri, uint64_t& fileSize, std::string& host, uint16_t& port,
                  uint8_t& keyType, uint8_t& keyIndex);
bool IsQstpURL(const Uri& uri);
// False also when the text is no URL.
bool IsQstpURL(const std::string& url);

}  // namespace corvekit
