#include "ScreenShot/CaptureShare.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include "ScreenShot/CaptureNotice.h"
#include "JVBasicService/LocalizableManager.h"
#include "platform/testing/PrivateBus.h"

namespace {

// Claims every message sent to its path and keeps the URIs of ShowItems calls, the first argument.
// It sends the reply itself, since a caller waiting for one would otherwise run into its timeout.
class FakeFileManager : public QDBusVirtualObject {
 public:
  QStringList shown;
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.member() == QLatin1String("ShowItems"))
      shown << message.arguments().value(0).toStringList();
    connection.send(message.createReply());
    return true;
  }
};

template <typename Pred>
bool waitFor(Pred pred) {
  QDeadlineTimer deadline(20000);  // a guard against a hang, not a measurement
  while (!pred() && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  // Asked once more after the loop, so a condition met during the last round of events still
  // counts.
  return pred();
}

TEST(CaptureShareTest, EntriesActAndReport) {
  LocalizableManager::shareInstance().setLanguage(LocalizableLanguage::en, "JVLanguage");
  EXPECT_EQ(CaptureShare::titles(), (QStringList{"Copy File Path", "Show in Folder"}));
  jv::testing::PrivateBus bus;
  QDBusConnection server = bus.connect("server");
  FakeFileManager fileManager;
  ASSERT_TRUE(server.registerService("org.freedesktop.FileManager1"));
  ASSERT_TRUE(server.registerVirtualObject("/org/freedesktop/FileManager1", &fileManager));
  QTemporaryDir dir;
  // The space in the name makes the later check meaningful: the file manager must receive it
  // encoded as %20.
  const QString path = dir.filePath("2026-01-02 030405.gif");
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("GIF89a");
  }
  // Nothing is created at this opener path, so the bus service is the one way to reveal a file
  // here.
  CaptureNotice notice(bus.connect("client"), dir.filePath("no-opener"));
  QList<QPair<QString, QString>> reports;
  CaptureShare share(notice, [&](const QString& result, const QString& title) {
    reports << qMakePair(result, title);
  });

  share.choose(CaptureShare::copyPath, path);
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  ASSERT_TRUE(data);
  EXPECT_EQ(data->text(), path);
  EXPECT_EQ(data->urls(), QList<QUrl>{QUrl::fromLocalFile(path)});

  share.choose(CaptureShare::showInFolder, path);
  ASSERT_TRUE(waitFor([&] { return reports.size() == 2; }));
  EXPECT_EQ(fileManager.shown, QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)});

  // No file manager and no opener: the reveal fails and says so.
  server.unregisterService("org.freedesktop.FileManager1");
  share.choose(CaptureShare::showInFolder, path);
  ASSERT_TRUE(waitFor([&] { return reports.size() == 3; }));
  // An empty path fails before the clipboard is touched, and the report still carries the entry's
  // title.
  share.choose(CaptureShare::copyPath, QString());  // a make that produced nothing
  const QList<QPair<QString, QString>> expected = {{"success", "Copy File Path"},
                                                   {"success", "Show in Folder"},
                                                   {"fail", "Show in Folder"},
                                                   {"fail", "Copy File Path"}};
  EXPECT_EQ(reports, expected);
}

}  // namespace
