#include "ScreenShot/CaptureNotice.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusPendingCall>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include "JVBasicService/LocalizableManager.h"
#include "platform/testing/PrivateBus.h"

namespace {

// Records every call it gets; answers Notify with the next id.
class FakeService : public QDBusVirtualObject {
 public:
  QList<QDBusMessage> calls;
  uint nextId = 41;
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    calls << message;
    if (message.member() == QLatin1String("Notify")) {
      connection.send(message.createReply(QVariant::fromValue(++nextId)));
    } else {
      connection.send(message.createReply());
    }
    return true;
  }
  QList<QDBusMessage> named(const QString& member) const {
    QList<QDBusMessage> out;
    for (const QDBusMessage& m : calls)
      if (m.member() == member) out << m;
    return out;
  }
};

// Counts the marker signals that reach a connection.
class MarkerProbe : public QObject {
  Q_OBJECT

 public:
  int seen = 0;
 public slots:
  void marker() { ++seen; }
};

template <typename Pred>
bool waitFor(Pred pred) {
  QDeadlineTimer deadline(20000);  // a guard against a hang, not a measurement
  while (!pred() && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return pred();
}

class CaptureNoticeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LocalizableManager::shareInstance().setLanguage(LocalizableLanguage::zh_Hans, "JVLanguage");
    server_ = bus_.connect("server");
    ASSERT_TRUE(server_.registerService("org.freedesktop.Notifications"));
    ASSERT_TRUE(server_.registerVirtualObject("/org/freedesktop/Notifications", &notifications_));
  }
  void TearDown() override {
    LocalizableManager::shareInstance().setLanguage(LocalizableLanguage::en, "JVLanguage");
  }

  // Waits until `client` has handled every signal the server sent before
  // and the server has what the client sent meanwhile: a marker from the
  // server reaches the client after those signals (one sender's messages
  // keep their order, and so do the events they become), and the answer to
  // a call of the client's made after it comes once the server has handled
  // all the client sent before that call.
  void settle(QDBusConnection& client) {
    MarkerProbe probe;
    ASSERT_TRUE(client.connect(QString(), "/test/marker", "org.jivtest.Marker", "Marker", &probe,
                               SLOT(marker())));
    jv::testing::PrivateBus::roundTrip(client);
    server_.send(QDBusMessage::createSignal("/test/marker", "org.jivtest.Marker", "Marker"));
    ASSERT_TRUE(waitFor([&] { return probe.seen == 1; }));
    client.disconnect(QString(), "/test/marker", "org.jivtest.Marker", "Marker", &probe,
                      SLOT(marker()));
    const QDBusPendingCall answer = client.asyncCall(QDBusMessage::createMethodCall(
        "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.Notifications", "GetServerInformation"));
    ASSERT_TRUE(waitFor([&] { return answer.isFinished(); }));
  }

  void invoke(uint id, const QString& key) {
    QDBusMessage signal = QDBusMessage::createSignal(
        "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "ActionInvoked");
    signal << id << key;
    server_.send(signal);
  }

  jv::testing::PrivateBus bus_;
  QDBusConnection server_{QString()};
  FakeService notifications_;
  FakeService fileManager_;
};

// The notice carries the title, the path and the folder action; a second
// notice closes the first; its action reaches the file manager with the
// file's URI and closes the notice.
TEST_F(CaptureNoticeTest, NoticeAndItsActionRevealTheFile) {
  ASSERT_TRUE(server_.registerService("org.freedesktop.FileManager1"));
  ASSERT_TRUE(server_.registerVirtualObject("/org/freedesktop/FileManager1", &fileManager_));
  QDBusConnection client = bus_.connect("client");
  CaptureNotice notice(client);
  notice.show("/home/u/Downloads/a b.jpg");
  ASSERT_TRUE(waitFor([&] { return notifications_.named("Notify").size() == 1; }));
  const QList<QVariant> args = notifications_.named("Notify")[0].arguments();
  ASSERT_EQ(args.size(), 8);
  EXPECT_EQ(args[3].toString(), QString::fromUtf8("截图成功"));
  EXPECT_EQ(args[4].toString(), "/home/u/Downloads/a b.jpg");
  EXPECT_TRUE(args[5].toStringList().contains(QString::fromUtf8("打开目录")));

  notice.show("/home/u/Downloads/c.jpg");
  ASSERT_TRUE(waitFor([&] { return notifications_.named("Notify").size() == 2; }));
  ASSERT_TRUE(waitFor([&] { return notifications_.named("CloseNotification").size() == 1; }));
  EXPECT_EQ(notifications_.named("CloseNotification")[0].arguments()[0].toUInt(), 42u);

  QCoreApplication::processEvents();
  invoke(43, CaptureNotice::kActionKey);
  ASSERT_TRUE(waitFor([&] { return fileManager_.named("ShowItems").size() == 1; }));
  EXPECT_EQ(
      fileManager_.named("ShowItems")[0].arguments()[0].toStringList(),
      QStringList{QUrl::fromLocalFile("/home/u/Downloads/c.jpg").toString(QUrl::FullyEncoded)});
  ASSERT_TRUE(waitFor([&] { return notifications_.named("CloseNotification").size() == 2; }));
  // An action of a notice it did not show is not its business.
  invoke(7, CaptureNotice::kActionKey);
  ASSERT_NO_FATAL_FAILURE(settle(client));
  EXPECT_EQ(fileManager_.named("ShowItems").size(), 1);
}

// Without a file manager on the bus the folder is opened with the opener,
// which gets the folder as its one argument.
TEST_F(CaptureNoticeTest, WithoutAFileManagerTheFolderIsOpened) {
  QTemporaryDir dir;
  const QString record = dir.filePath("args");
  const QString opener = dir.filePath("opener");
  {
    QFile script(opener);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(
        QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '%1.tmp' && mv '%1.tmp' '%1'\n")
            .arg(record)
            .toUtf8());
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  CaptureNotice notice(bus_.connect("client"), opener);
  notice.reveal("/home/u/My Downloads;x/c.jpg");
  ASSERT_TRUE(waitFor([&] { return QFile::exists(record); }));
  QFile file(record);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), "1\n/home/u/My Downloads;x\n");
}

}  // namespace

#include "CaptureNotice_test.moc"
