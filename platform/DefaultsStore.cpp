/*
 * Keeps settings in one JSON object file, with a second, memory-only object of fallbacks behind
 * it. The typed reads go through value(), which takes the lock and hands out a copy, and then
 * convert that copy without the lock. set() and remove() change user_ and call saveLocked() under
 * the same lock, so one thread at a time changes memory and file. Two flags carry the file's state
 * from the constructor to the saves: fileCurrent_ lets a needless write be skipped, and
 * setAsideBeforeSave_ makes a save first move an unusable file away.
 */
#include "platform/DefaultsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <cmath>
#include <limits>

#include "platform/Paths.h"
#include "platform/SharedInstance.h"

namespace jv {

namespace {

SharedInstance<DefaultsStore>& standardInstance() {
  static SharedInstance<DefaultsStore> instance(
      [] { return std::make_unique<DefaultsStore>(DefaultsStore::standardFilePath()); });
  return instance;
}

// The leading integer of a text: optional blanks, an optional sign, digits;
// 0 when there are none. Saturates instead of overflowing.
qint64 leadingInteger(const QString& text) {
  int i = 0;
  while (i < text.size() && text[i].isSpace()) ++i;
  bool negative = false;
  // i++ steps past the sign whichever it is. A second sign is no digit, so "--5" gives 0.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  qint64 result = 0;
  const qint64 limit = std::numeric_limits<qint64>::max();
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    int digit = text[i].unicode() - '0';
    // Tested before multiplying, since signed overflow is undefined. In "9223372036854775808" the
    // result is 922337203685477580 when the last 8 comes, and (limit - 8) / 10 is one less, so the
    // limit is returned.
    if (result > (limit - digit) / 10) return negative ? std::numeric_limits<qint64>::min() : limit;
    result = result * 10 + digit;
  }
  return negative ? -result : result;
}

qint64 truncatedInteger(double number) {
  if (std::isnan(number)) return 0;
  // This is 2^63, the first double past the qint64 range. Casting an out-of-range double is
  // undefined, so both ends are caught before the cast.
  if (number >= 9.2233720368547758e18) return std::numeric_limits<qint64>::max();
  if (number <= -9.2233720368547758e18) return std::numeric_limits<qint64>::min();
  return static_cast<qint64>(number);
}

QString numberText(const QJsonValue& value) {
  double number = value.toDouble();
  // Below 2^53 (about 9.007e15) a double holds every whole number exactly, so 7 becomes "7". A
  // fraction such as 2.75 takes the shortest form that reads back the same.
  if (std::trunc(number) == number && std::fabs(number) < 9.0e15) {
    return QString::number(value.toInteger(static_cast<qint64>(number)));
  }
  return QString::number(number, 'g', QLocale::FloatingPointShortest);
}

}  // namespace

DefaultsStore& DefaultsStore::standard() { return standardInstance().get(); }

void DefaultsStore::setStandard(std::unique_ptr<DefaultsStore> store) {
  standardInstance().reset(std::move(store));
}

QString DefaultsStore::standardFilePath() {
  return Paths::configHome() + "/" + Paths::kPlayerFolderName + "/defaults.json";
}

DefaultsStore::DefaultsStore(QString filePath) : filePath_(std::move(filePath)) {
  QFile file(filePath_);
  // Both flags stay false, so a first synchronize() writes a file even when nothing was set.
  if (!file.exists()) return;
  if (!file.open(QIODevice::ReadOnly)) {
    // Unreadable now, but it may hold values: keep it aside rather than
    // overwrite it silently.
    setAsideBeforeSave_ = true;
    return;
  }
  QJsonParseError error{};
  QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) {
    setAsideBeforeSave_ = true;
    return;
  }
  user_ = document.object();
  fileCurrent_ = true;
}

QJsonValue DefaultsStore::value(const QString& key) const {
  std::lock_guard<std::mutex> guard(mutex_);
  auto found = user_.constFind(key);
  if (found != user_.constEnd()) return *found;
  found = registered_.constFind(key);
  if (found != registered_.constEnd()) return *found;
  return QJsonValue(QJsonValue::Undefined);
}

std::optional<QString> DefaultsStore::string(const QString& key) const {
  QJsonValue stored = value(key);
  if (stored.isString()) return stored.toString();
  if (stored.isDouble()) return numberText(stored);
  if (stored.isBool()) return stored.toBool() ? QStringLiteral("1") : QStringLiteral("0");
  return std::nullopt;
}

qint64 DefaultsStore::integer(const QString& key) const {
  QJsonValue stored = value(key);
  if (stored.isDouble()) return truncatedInteger(stored.toDouble());
  if (stored.isBool()) return stored.toBool() ? 1 : 0;
  if (stored.isString()) return leadingInteger(stored.toString());
  return 0;
}

bool DefaultsStore::boolean(const QString& key) const {
  QJsonValue stored = value(key);
  if (stored.isBool()) return stored.toBool();
  if (stored.isDouble()) return stored.toDouble() != 0.0;
  if (stored.isString()) {
    QString text = stored.toString().trimmed();
    if (text.compare("yes", Qt::CaseInsensitive) == 0) return true;
    if (text.compare("true", Qt::CaseInsensitive) == 0) return true;
    // The text "0.5" is false, because its leading integer is 0, while the number 0.5 is true.
    return leadingInteger(text) != 0;
  }
  return false;
}

std::optional<QJsonArray> DefaultsStore::array(const QString& key) const {
  QJsonValue stored = value(key);
  if (stored.isArray()) return stored.toArray();
  return std::nullopt;
}

void DefaultsStore::set(const QString& key, const QJsonValue& value) {
  // Must come before the lock: remove() takes mutex_ itself, and the mutex is not recursive.
  if (value.isNull() || value.isUndefined()) {
    remove(key);
    return;
  }
  std::lock_guard<std::mutex> guard(mutex_);
  // The same value again changes nothing: the file already holds it.
  if (fileCurrent_ && user_.value(key) == value) return;
  user_.insert(key, value);
  saveLocked();
}

void DefaultsStore::remove(const QString& key) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!user_.contains(key)) return;
  user_.remove(key);
  saveLocked();
}

void DefaultsStore::registerDefaults(const QJsonObject& defaults) {
  std::lock_guard<std::mutex> guard(mutex_);
  for (auto it = defaults.constBegin(); it != defaults.constEnd(); ++it) {
    registered_.insert(it.key(), it.value());
  }
}

QJsonObject DefaultsStore::dictionaryRepresentation() const {
  std::lock_guard<std::mutex> guard(mutex_);
  QJsonObject all = registered_;
  for (auto it = user_.constBegin(); it != user_.constEnd(); ++it) all.insert(it.key(), it.value());
  return all;
}

bool DefaultsStore::synchronize() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (fileCurrent_) return true;
  return saveLocked();
}

// The caller must hold mutex_. Each early return leaves fileCurrent_ false, so the next set() or
// synchronize() tries again.
bool DefaultsStore::saveLocked() {
  // Until this save has gone through, the file may be behind the memory.
  fileCurrent_ = false;
  QFileInfo info(filePath_);
  if (!QDir().mkpath(info.absolutePath())) {
    qWarning("defaults: cannot create the folder of %s", qUtf8Printable(filePath_));
    return false;
  }
  if (setAsideBeforeSave_) {
    const QString aside = filePath_ + ".corrupt";
    // QFile::rename() does not replace an existing file, so an earlier aside copy has to go first.
    QFile::remove(aside);
    if (QFile::exists(filePath_) && !QFile::rename(filePath_, aside)) {
      qWarning("defaults: cannot set %s aside; not overwriting it", qUtf8Printable(filePath_));
      return false;
    }
    // From here on the file at filePath_ is the store's own, and a later save must not move it
    // away.
    setAsideBeforeSave_ = false;
  }
  QSaveFile file(filePath_);
  if (!file.open(QIODevice::WriteOnly)) {
    qWarning("defaults: cannot write %s", qUtf8Printable(filePath_));
    return false;
  }
  // The user domain may hold credentials: readable by the user only.
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  file.write(QJsonDocument(user_).toJson(QJsonDocument::Indented));
  // Errors of write() surface here, which is why its result is not checked above. The old file
  // stays in place until commit() renames the temporary one over it.
  if (!file.commit()) {
    qWarning("defaults: cannot write %s", qUtf8Printable(filePath_));
    return false;
  }
  fileCurrent_ = true;
  return true;
}

}  // namespace jv
