// The subtitle service's list answer is a web server's reply: its bytes are
// repaired to UTF-8 (every byte outside a valid sequence becomes 'A', the
// length kept) and parsed as JSON; only an answer whose "sublist" names an
// http or https link is kept.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "JVPublic/HttpRequest.h"
#include "support/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const std::optional<QByteArray> repaired = HttpRequest::replaceNotUtf8Char(bytes);
  FUZZ_CHECK(repaired && repaired->size() == bytes.size());
  // What the repair leaves is valid UTF-8 and is left alone a second time.
  FUZZ_CHECK(HttpRequest::replaceNotUtf8Char(*repaired) == repaired);
  FUZZ_CHECK(!HttpRequest::replaceNotUtf8Char(std::nullopt));

  // parseJsonData, the reader of every answer of the subtitle service,
  // under its public name; what it keeps goes out as a notification's
  // dictionary.
  const QJsonObject answer = HttpRequest::parseSubtitleAnswer(bytes);
  if (answer.isEmpty()) return 0;
  FUZZ_CHECK(answer.toVariantMap().size() == answer.size());
  bool web = false;
  for (const auto& entry : answer.value(QLatin1String("sublist")).toArray()) {
    const QUrl url(entry.toObject().value(QLatin1String("surl")).toString(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    web = web ||
          (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")));
  }
  FUZZ_CHECK(web);
  return 0;
}
