// The user-defaults store: typed values under text keys, in two domains.
//
// The registration domain lives in memory only and holds the defaults that
// the application registers at each launch. The user domain holds what was
// set and is kept in one JSON object file
// ($XDG_CONFIG_HOME/JivPlayer/defaults.json for the standard store). A read
// looks in the user domain first, then in the registration domain. Keys are
// free text and may contain "/" (file paths are used as keys).
//
// Every change of the user domain rewrites the file at once through a
// temporary file and a rename, so a crash leaves either the old or the new
// file, never a torn one. A write that fails keeps the value in memory and
// leaves the old file; it is tried again with the next change (or the next
// synchronize()). Setting a value the file already holds writes nothing:
// each write waits for the disk, and the player sets most of its choices
// again, unchanged, at every start. A file that
// exists but does not hold a JSON object is set aside as "<file>.corrupt"
// before it is first overwritten, so nothing it held is lost.
//
// Values are never written to any log: some of them are credentials.
// All members may be called from any thread.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <memory>
#include <mutex>
#include <optional>

namespace jv {

class DefaultsStore {
 public:
  // The standard store of the user, created on first use from
  // standardFilePath() as it is at that moment.
  static DefaultsStore& standard();
  // Tests: installs `store` as the standard store, or with nullptr drops it
  // so that the next standard() loads from the environment again.
  static void setStandard(std::unique_ptr<DefaultsStore> store);
  static QString standardFilePath();

  // Loads the user domain from `filePath`; a missing file is an empty domain.
  explicit DefaultsStore(QString filePath);

  QString filePath() const { return filePath_; }

  // The value for `key` (user domain, then registration domain); an undefined
  // QJsonValue when neither holds one.
  QJsonValue value(const QString& key) const;

  // Typed reads. They convert as the platform's defaults store does:
  //   string:  text as is; a number or boolean as its decimal text; else none
  //   integer: a number truncated; true 1; a text's leading integer; else 0
  //   boolean: a boolean; a nonzero number; a text "yes"/"true" (any case)
  //            or one whose leading integer is nonzero; else false
  //   array:   an array; else none
  std::optional<QString> string(const QString& key) const;
  qint64 integer(const QString& key) const;
  bool boolean(const QString& key) const;
  std::optional<QJsonArray> array(const QString& key) const;

  // Stores `value` in the user domain. A null or undefined value removes the
  // key, so that a registered default shows through again.
  void set(const QString& key, const QJsonValue& value);
  void remove(const QString& key);

  // Adds `defaults` to the registration domain, replacing earlier values key
  // by key. Nothing of it is written to the file.
  void registerDefaults(const QJsonObject& defaults);

  // Every key with the value a read would give: the registration domain
  // with the user domain laid over it.
  QJsonObject dictionaryRepresentation() const;

  // Writes the user domain now, unless the file already holds it as it is.
  // False when the file could not be written.
  bool synchronize();

 private:
  bool saveLocked();

  const QString filePath_;
  mutable std::mutex mutex_;
  QJsonObject user_;
  QJsonObject registered_;
  bool setAsideBeforeSave_ = false;
  // The file holds the user domain as it is in memory: it was read from
  // the file or written to it since the last change.
  bool fileCurrent_ = false;
};

}  // namespace jv
