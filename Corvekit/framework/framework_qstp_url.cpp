#include "Corvekit/framework/framework_qstp_url.h"

#include "data_pipe/qstp_decryptor.h"
#include "utility/uri.h"

namespace corvekit {

bool ParseQstpURL(const Uri& uri, uint64_t& fileSize, std::string& host, uint16_t& port,
                  uint8_t& keyType, uint8_t& keyIndex) {
  QstpDecryptor::QstpUrlInfo info;
  if (!QstpDecryptor::ParseQstpURL(uri, info)) return false;
  fileSize = info.fileSize;
  host = info.host;
  port = info.port;
  keyType = info.keyType;
  keyIndex = info.keyIndex;
  return true;
}

bool IsQstpURL(const Uri& uri) {
  uint64_t size = 0;
  std::string host;
  uint16_t port = 0;
  uint8_t type = 0, index = 0;
  return ParseQstpURL(uri, size, host, port, type, index);
}

bool IsQstpURL(const std::string& url) {
  Uri uri;
  if (!Uri::ParseUrl(url, uri)) return false;
  return IsQstpURL(uri);
}

}  // namespace corvekit
