/*
 * Keeps a small JSON record about a file in one of its extended attributes. read fetches the bytes
 * and hands them to decode, encode turns a record back into bytes, and storeGCID joins the two to
 * change one field and keep the other decoded ones. Fields are optional: an absent one stays empty
 * and is left out when written. One field of the wrong kind makes the whole record unreadable.
 */
#include "Subtitle/FileExtendAttribute.h"

#include <json/value.h>
#include <json/writer.h>
#include <sys/xattr.h>

#include <QFile>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "utility/json_text.h"

namespace {

// The result tells whether the field is acceptable, not whether it is there: a missing or null key
// returns true and leaves out empty. A whole number such as 12.0 is taken as 12, while 12.5, -1
// and 4294967296 return false.
bool readU32(const Json::Value& object, const char* key, std::optional<quint32>& out) {
  const Json::Value* v = object.find(key, key + std::strlen(key));
  if (!v || v->isNull()) return true;
  if (v->isUInt64() && v->asUInt64() <= std::numeric_limits<quint32>::max()) {
    out = static_cast<quint32>(v->asUInt64());
    return true;
  }
  if (v->type() == Json::realValue) {
    const double d = v->asDouble();
    if (std::floor(d) == d && d >= 0 && d <= std::numeric_limits<quint32>::max()) {
      out = static_cast<quint32>(d);
      return true;
    }
  }
  return false;
}

bool readText(const Json::Value& object, const char* key, std::optional<QString>& out) {
  const Json::Value* v = object.find(key, key + std::strlen(key));
  if (!v || v->isNull()) return true;
  if (!v->isString()) return false;
  out = QString::fromStdString(v->asString());
  return true;
}

// Takes exactly two numbers, so [1920, 1080] becomes the pair (1920, 1080). An array of one or
// three returns false.
bool readSize(const Json::Value& object, std::optional<std::pair<double, double>>& out) {
  const Json::Value* v = object.find("videoSize", "videoSize" + 9);
  if (!v || v->isNull()) return true;
  if (!v->isArray() || v->size() != 2 || !(*v)[0].isNumeric() || !(*v)[1].isNumeric()) return false;
  out = std::make_pair((*v)[0].asDouble(), (*v)[1].asDouble());
  return true;
}

// Returns an owned string, so a caller can keep it while it uses c_str().
std::string nativePath(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace

std::optional<FileExtendAttribute> FileExtendAttribute::decode(const QByteArray& json) {
  Json::Value root;
  if (!ParseJsonText(json.constData(), static_cast<size_t>(json.size()), root) ||
      !root.isObject()) {
    return std::nullopt;
  }
  FileExtendAttribute a;
  if (!readU32(root, "checked", a.checked) || !readU32(root, "duration", a.duration) ||
      !readU32(root, "position", a.position) || !readText(root, "storeId", a.storeId) ||
      !readText(root, "gcid", a.gcid) || !readSize(root, a.videoSize) ||
      !readText(root, "mimeType", a.mimeType)) {
    return std::nullopt;
  }
  return a;
}

QByteArray FileExtendAttribute::encode() const {
  Json::Value root(Json::objectValue);
  if (checked) root["checked"] = Json::UInt(*checked);
  if (duration) root["duration"] = Json::UInt(*duration);
  if (position) root["position"] = Json::UInt(*position);
  if (storeId) root["storeId"] = storeId->toStdString();
  if (gcid) root["gcid"] = gcid->toStdString();
  if (videoSize) {
    Json::Value size(Json::arrayValue);
    size.append(videoSize->first);
    size.append(videoSize->second);
    root["videoSize"] = size;
  }
  if (mimeType) root["mimeType"] = mimeType->toStdString();
  Json::StreamWriterBuilder builder;
  // An empty indentation puts the record on one line.
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return QByteArray::fromStdString(Json::writeString(builder, root));
}

std::optional<FileExtendAttribute> FileExtendAttribute::read(const QString& path) {
  const std::string file = nativePath(path);
  // With a size of 0 getxattr copies nothing and returns the length of the value. It is negative
  // on failure, such as when the file has no such attribute.
  const ssize_t size = ::getxattr(file.c_str(), kName, nullptr, 0);
  if (size < 0 || size > 64 * 1024) return std::nullopt;
  QByteArray value(static_cast<qsizetype>(size), Qt::Uninitialized);
  const ssize_t got = ::getxattr(file.c_str(), kName, value.data(), static_cast<size_t>(size));
  if (got != size) return std::nullopt;  // failed, or changed between the two calls
  return decode(value);
}

void FileExtendAttribute::storeGCID(const QString& gcid, const QString& path) {
  std::optional<FileExtendAttribute> current = read(path);
  // Starts from the stored record so that its position, duration and other fields survive the
  // write. With none to read, the new record holds just checked = 0 and the gcid.
  FileExtendAttribute record;
  if (current) {
    record = *current;
  } else {
    record.checked = 0;
  }
  record.gcid = gcid;
  const QByteArray value = record.encode();
  (void)::setxattr(nativePath(path).c_str(), kName, value.constData(),
                   static_cast<size_t>(value.size()), 0);
}
