// A line typed or pasted into the address box: its classification and the
// download-manager and web-search links built from it.
#include <QString>
#include <cstddef>
#include <cstdint>

#include "Controller/UrlOpenParser.h"
#include "JVPublic/Common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  static Common common;
  (void)common.isNeedDownloadURL(text);
  (void)common.isSupportVorlURL(text);
  (void)UrlOpenParser::downloadManagerUrl(text);
  (void)UrlOpenParser::webSearchUrl(text);
  // The same text as UTF-16 that may hold lone surrogates.
  const QString raw(reinterpret_cast<const QChar*>(data), static_cast<qsizetype>(size / 2));
  (void)UrlOpenParser::downloadManagerUrl(raw);
  (void)UrlOpenParser::webSearchUrl(raw);
  return 0;
}
