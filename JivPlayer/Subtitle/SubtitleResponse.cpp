/*
 * Decodes the subtitle service's search and upload answers from JSON into plain structs. Both
 * decoders run a `Reader` over the body: first the parse, then `code` and `result`, then the
 * subtitle objects under `data`. The checks are chained with `&&`, so decoding stops at the first
 * failure, whose reason the `Reader` keeps for the caller.
 */
#include "Subtitle/SubtitleResponse.h"

#include <json/value.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "utility/json_text.h"

namespace SubtitleResponse {
namespace {

// Collects the first reason a body does not decode.
struct Reader {
  QString error;

  // Returning false lets a check report and fail in one statement; a later reason does not replace
  // the first.
  bool fail(const QString& why) {
    if (error.isEmpty()) error = why;
    return false;
  }

  bool text(const Json::Value& object, const char* key, QString& out) {
    const Json::Value* v = object.find(key, key + std::strlen(key));
    if (!v) return fail(QStringLiteral("missing \"%1\"").arg(key));
    if (!v->isString()) return fail(QStringLiteral("\"%1\" is not text").arg(key));
    out = QString::fromStdString(v->asString());
    return true;
  }

  // Gives 7 for both 7 and 7.0. Infinity equals its own floor, so it needs the separate `isfinite`
  // test. The bounds lie just inside the range of `qint64`, about 9.22e18 either way, since
  // casting a double beyond it is undefined.
  static bool integral(const Json::Value& v, qint64& out) {
    if (v.isInt64()) {
      out = v.asInt64();
      return true;
    }
    if (v.type() == Json::realValue) {
      const double d = v.asDouble();
      if (std::isfinite(d) && std::floor(d) == d && d >= -9.2e18 && d <= 9.2e18) {
        out = static_cast<qint64>(d);
        return true;
      }
    }
    return false;
  }

  bool integer(const Json::Value& object, const char* key, qint64& out) {
    const Json::Value* v = object.find(key, key + std::strlen(key));
    if (!v) return fail(QStringLiteral("missing \"%1\"").arg(key));
    if (!integral(*v, out)) return fail(QStringLiteral("\"%1\" is not an integer").arg(key));
    return true;
  }

  // Optional members may be absent or null; any other wrong type fails.
  bool optionalInteger(const Json::Value& object, const char* key, std::optional<qint64>& out) {
    // `out` stays as it was when the member is absent or null, so the caller's `nullopt` survives
    // and differs from a real 0.
    const Json::Value* v = object.find(key, key + std::strlen(key));
    if (!v || v->isNull()) return true;
    qint64 n = 0;
    if (!integral(*v, n)) return fail(QStringLiteral("\"%1\" is not an integer").arg(key));
    out = n;
    return true;
  }

  bool optionalTexts(const Json::Value& object, const char* key, std::optional<QStringList>& out) {
    const Json::Value* v = object.find(key, key + std::strlen(key));
    if (!v || v->isNull()) return true;
    if (!v->isArray()) return fail(QStringLiteral("\"%1\" is not an array").arg(key));
    // Collected aside and assigned at the end, so a bad element does not leave half a list in
    // `out`. An empty array gives an empty list, not `nullopt`.
    QStringList list;
    for (const Json::Value& item : *v) {
      if (!item.isString())
        return fail(QStringLiteral("\"%1\" holds a value that is not text").arg(key));
      list << QString::fromStdString(item.asString());
    }
    out = list;
    return true;
  }

  // Stops at the first bad member; `out` may be partly filled by then, and the decoders discard
  // it.
  bool subtitle(const Json::Value& v, Subtitle& out) {
    if (!v.isObject()) return fail(QStringLiteral("a subtitle is not an object"));
    return text(v, "gcid", out.gcid) && text(v, "cid", out.cid) && text(v, "url", out.url) &&
           text(v, "ext", out.ext) && text(v, "name", out.name) &&
           integer(v, "duration", out.duration) && integer(v, "source", out.source) &&
           optionalTexts(v, "languages", out.languages) && optionalInteger(v, "idx", out.idx);
  }

  bool parse(const QByteArray& body, Json::Value& root) {
    std::string why;
    if (!ParseJsonText(body.constData(), static_cast<size_t>(body.size()), root, &why)) {
      return fail(QStringLiteral("not JSON: ") + QString::fromStdString(why).trimmed());
    }
    if (!root.isObject()) return fail(QStringLiteral("the answer is not an object"));
    return true;
  }
};

}  // namespace

std::optional<Search> decodeSearch(const QByteArray& body, QString* error) {
  Reader r;
  Json::Value root;
  Search out;
  bool ok = r.parse(body, root) && r.integer(root, "code", out.code) &&
            r.text(root, "result", out.result);
  if (ok) {
    // jsoncpp's `find` takes the key as begin and end pointers, and 4 is the length of "data".
    const Json::Value* data = root.find("data", "data" + 4);
    if (!data) {
      ok = r.fail(QStringLiteral("missing \"data\""));
    } else if (!data->isArray()) {
      ok = r.fail(QStringLiteral("\"data\" is not an array"));
    } else {
      for (const Json::Value& item : *data) {
        Subtitle s;
        // One bad record rejects the whole answer, the good ones before it included. An empty
        // array is a valid answer with no records.
        if (!r.subtitle(item, s)) {
          ok = false;
          break;
        }
        out.data.push_back(std::move(s));
      }
    }
  }
  if (!ok) {
    if (error) *error = r.error;
    return std::nullopt;
  }
  return out;
}

std::optional<Upload> decodeUpload(const QByteArray& body, QString* error) {
  Reader r;
  Json::Value root;
  Upload out;
  bool ok = r.parse(body, root) && r.integer(root, "code", out.code) &&
            r.text(root, "result", out.result);
  if (ok) {
    const Json::Value* data = root.find("data", "data" + 4);
    // An upload is answered with a single object where a search has an array; `subtitle` itself
    // rejects anything that is no object.
    ok = data ? r.subtitle(*data, out.data) : r.fail(QStringLiteral("missing \"data\""));
  }
  if (!ok) {
    if (error) *error = r.error;
    return std::nullopt;
  }
  return out;
}

}  // namespace SubtitleResponse
