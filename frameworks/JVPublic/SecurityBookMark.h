// Bookmarks of files the user chose, kept across launches so that a later run
// can reopen them.
//
// A bookmark is kept in the standard user-defaults store under the file's
// path exactly as the caller passed it: two spellings of one file (with and
// without a trailing slash, relative and absolute) are two entries. What is
// stored is a FileBookmark record: the file's absolute path with the device
// and inode it had when the bookmark was made.
//
// The player runs without a sandbox here, so there is no access grant to
// carry: starting access answers whether this process may read the file the
// bookmark resolves to, and stopping access has nothing to give back. Each
// call resolves the bookmark anew and nothing counts starts and stops. A
// bookmark whose file was replaced by another (same path, other inode) is
// stale and is still used as it is, for the path the user chose; one whose
// path holds nothing any more does not resolve.
#pragma once

#include <QJsonValue>
#include <QString>
#include <optional>

// The record a bookmark holds, and its resolution.
struct FileBookmark {
  QString path;  // absolute, as made from the caller's path
  quint64 device = 0;
  quint64 inode = 0;

  enum class Resolution {
    current,  // the bookmarked file is still at its path
    stale,    // another file is at the path now
    failed,   // nothing (reachable) is at the path
  };

  // The bookmark of the file at `filePath` (relative paths count from the
  // working folder). None when the file cannot be looked at; `error` then
  // receives a description for a person.
  static std::optional<FileBookmark> make(const QString& filePath, QString* error = nullptr);

  // Stored form: a JSON object {"path", "device", "inode"}, the numbers as
  // decimal texts so that no bit of them is lost. fromStored gives none for
  // any value that is not such an object.
  QJsonValue toStored() const;
  static std::optional<FileBookmark> fromStored(const QJsonValue& value);

  Resolution resolve() const;
};

class SecurityBookMark {
 public:
  // Created on first use.
  static SecurityBookMark& shard();

  // Makes the bookmark of the file and stores it under `filePath`, replacing
  // any earlier one, and writes the store. False, with the reason in the
  // general logger, when the file cannot be looked at.
  bool saveFileToBookMarkWithFilePath(const QString& filePath);
  // True when an entry existed under `filePath` and was removed.
  bool removeFileBookMarkInfoWithFilePath(const QString& filePath);
  // False when there is no bookmark under `filePath` (or what is stored there
  // is not one), when it does not resolve, or when the file cannot be read.
  bool startAccessSecurityScopedResourceWithFilePath(const QString& filePath);
  // True when the bookmark under `filePath` resolves.
  bool stopAccessSecurityScopedResourceWithFilePath(const QString& filePath);

 private:
  // The path the stored bookmark resolves to, stale or not; none otherwise.
  static std::optional<QString> resolvedPath(const QString& filePath);
};
