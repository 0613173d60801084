/*
 * Checks the framing of JSON objects on a local socket, first the decoder on its own with hand-cut
 * pieces of bytes, then a listener and a sender joined through a socket path under a test home.
 * The second test receives on its own thread's event loop while the sender runs beside it.
 */
#include "Main/LocalFrameChannel.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <thread>

#include "platform/testing/TestHome.h"

namespace {

TEST(LocalFrameDecoderTest, FramesAcrossPiecesAndBrokenStreams) {
  const QByteArray one = LocalFrame::encode({{"arguments", QJsonArray{"a"}}});
  const QByteArray two = LocalFrame::encode({{"arguments", QJsonArray{}}});
  // The four-byte prefix is the body's length, high byte first: {"arguments":["a"]} is 19 bytes,
  // 0x13.
  EXPECT_EQ(one.left(4), QByteArray("\x00\x00\x00\x13", 4));
  // Broken is judged apart from the frame count: three bytes of a header yield no frame yet leave
  // the stream unbroken, while a bad length or body breaks it.
  struct Case {
    const char* what;
    std::vector<QByteArray> pieces;
    std::size_t frames;
    bool broken;
  };
  const Case cases[] = {
      {"one frame in one piece", {one}, 1, false},
      {"byte by byte", [&] {
         std::vector<QByteArray> v;
         for (char c : one + two) v.push_back(QByteArray(1, c));
         return v;
       }(), 2, false},
      {"header only", {one.left(3)}, 0, false},
      {"too long", {QByteArray("\x7f\xff\xff\xff{}", 6)}, 0, true},
      {"not an object", {QByteArray("\x00\x00\x00\x02[]", 6)}, 0, true},
      {"not JSON", {QByteArray("\x00\x00\x00\x02{x", 6)}, 0, true},
  };
  for (const Case& c : cases) {
    LocalFrame::Decoder decoder;
    for (const QByteArray& piece : c.pieces) decoder.feed(piece);
    EXPECT_EQ(decoder.take().size(), c.frames) << c.what;
    EXPECT_EQ(decoder.broken(), c.broken) << c.what;
  }
}

TEST(LocalFrameListenerTest, ReceivesFramesFromASenderOfTheSameUser) {
  jv::testing::TestHome home;
  const QString path = home.root() + "/x.sock";
  std::vector<QJsonObject> received;
  LocalFrameListener listener([&](const QJsonObject& o) { received.push_back(o); });
  ASSERT_TRUE(listener.listen(path));
  EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
  bool sent = false;
  std::thread sender([&] { sent = LocalFrame::send(path, {{"arguments", QJsonArray{"/m/a"}}}, 5000); });
  QElapsedTimer t;
  t.start();
  while (received.empty() && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  // The join comes before sent is read, since the sender's thread writes it.
  sender.join();
  EXPECT_TRUE(sent);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].value("arguments").toArray().at(0).toString(), "/m/a");
  // Nobody listening: the sender gives up after its time.
  EXPECT_FALSE(LocalFrame::send(home.root() + "/none.sock", {}, 50));
}

}  // namespace
