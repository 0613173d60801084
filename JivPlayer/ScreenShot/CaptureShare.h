// Sharing a made capture: a menu of two entries, copying the file's path
// (as text and as a file URL) and showing the file in its folder. The entry
// chosen is reported with "success" or "fail" and its title.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class CaptureNotice;

class CaptureShare {
 public:
  using Report = std::function<void(const QString& result, const QString& title)>;
  CaptureShare(CaptureNotice& notice, Report report)
      : notice_(notice), report_(std::move(report)) {}

  enum Entry { copyPath = 0, showInFolder = 1 };
  // The menu's entry titles, in order, from the language tables.
  static QStringList titles();

  void choose(Entry entry, const QString& path);

 private:
  CaptureNotice& notice_;
  Report report_;
};
