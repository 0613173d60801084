// The desktop notice of a saved screenshot, through the freedesktop
// notification service. Its action shows the file in the file manager
// (org.freedesktop.FileManager1), or, when none answers, opens the folder
// that holds it with xdg-open. A new notice closes the earlier ones.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class CaptureNotice : public QObject {
  Q_OBJECT
 public:
  // `opener` is the program that opens a folder (xdg-open on a desktop).
  explicit CaptureNotice(QDBusConnection bus, QString opener = QStringLiteral("xdg-open"));
  ~CaptureNotice() override;

  // Shows the notice for the saved file at `path`.
  void show(const QString& path);

  // Shows `path` selected in the file manager, else opens its folder;
  // `done` learns whether either worked.
  void reveal(const QString& path, std::function<void(bool)> done = {});

  static constexpr const char* kActionKey = "show-folder";

 private slots:
  void onActionInvoked(uint id, const QString& actionKey);

 private:
  void close(uint id);

  QDBusConnection bus_;
  QString opener_;
  QHash<uint, QString> shown_;  // notice id -> path
  quint64 generation_ = 0;      // counts show() calls
};
