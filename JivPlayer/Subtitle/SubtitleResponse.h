// The online subtitle service's answers and their decoding.
//
// A body decodes only when every required member is present with its JSON
// type: a missing "source", or one given as text, makes the whole body
// undecodable. Integers may be written as whole numbers in any JSON number
// form (7 or 7.0); 7.5 is no integer. `code` and `result` are decoded and
// never looked at: the service may answer an error status with a usable body.
//
// Bodies come from the network, so they are parsed with the shared
// depth-limited reader.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace SubtitleResponse {

// One subtitle as the service describes it.
struct Subtitle {
  QString gcid;
  QString cid;
  QString url;  // where the subtitle file is downloaded from
  QString ext;
  QString name;
  qint64 duration = 0;
  qint64 source = 0;  // 1: a track of the media itself, 0: a matching file, others unused
  std::optional<QStringList> languages;
  std::optional<qint64> idx;
  bool operator==(const Subtitle&) const = default;
};

struct Search {
  qint64 code = 0;
  QString result;
  std::vector<Subtitle> data;
};

struct Upload {
  qint64 code = 0;
  QString result;
  Subtitle data;
};

// None when the body is not such an answer; `error` then says why.
std::optional<Search> decodeSearch(const QByteArray& body, QString* error = nullptr);
std::optional<Upload> decodeUpload(const QByteArray& body, QString* error = nullptr);

}  // namespace SubtitleResponse
