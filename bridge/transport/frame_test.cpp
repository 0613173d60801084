/*
 * Checks framing and message parsing from both ends: streams built by encodeFrame() are fed to
 * FrameReader, hand-written payloads go through parseMessage(), and the output of writeMessage()
 * is read back. The cases centre on the edges, such as split input, the exact size limit, wrong
 * member types and numbers that JSON cannot express.
 */
#include "bridge/transport/frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bridge/transport/json_text.h"

namespace jv::bridge {
namespace {

TEST(FrameReader, SplitsAStreamFedByteByByte) {
  const std::string stream = encodeFrame("{\"a\":1}") + encodeFrame("") + encodeFrame("[2]");
  FrameReader reader;
  std::vector<std::string> payloads;
  std::string payload;
  for (char c : stream) {
    // One byte at a time puts a break at every possible place, inside headers as well as bodies.
    // The empty frame becomes complete with its fourth header byte.
    reader.append(&c, 1);
    while (reader.next(payload) == FrameReader::Status::frame) payloads.push_back(payload);
  }
  EXPECT_EQ(payloads, (std::vector<std::string>{"{\"a\":1}", "", "[2]"}));
}

TEST(FrameReader, RefusesAnAnnouncedLengthOverTheLimitBeforeItsBody) {
  FrameReader reader;
  const unsigned char header[4] = {0x01, 0x00, 0x00, 0x01};  // 16 MiB + 1
  reader.append(reinterpret_cast<const char*>(header), 4);
  std::string payload;
  EXPECT_EQ(reader.next(payload), FrameReader::Status::tooLarge);

  // The limit itself is allowed: the header is accepted and the reader, holding 0 of 16777216 body
  // bytes, asks for more.
  FrameReader exact;
  const unsigned char limit[4] = {0x01, 0x00, 0x00, 0x00};  // exactly 16 MiB: waits for it
  exact.append(reinterpret_cast<const char*>(limit), 4);
  EXPECT_EQ(exact.next(payload), FrameReader::Status::needMore);
}

// `kind` is compared only for valid payloads, so the invalid rows leave it as {}.
struct ParseCase {
  const char* payload;
  bool valid;
  Message::Kind kind;
};

TEST(ParseMessage, TellsCallsRepliesAndGarbageApart) {
  // A named string, because the table keeps only a pointer to its characters and they must outlive
  // the loop. Its 300 levels exceed the 256 that parseJson() allows.
  const std::string deep =
      std::string(300, '[') + std::string(300, ']');  // beyond the nesting limit
  const ParseCase cases[] = {
      {R"({"id":1,"target":"player","action":"playClose","params":{}})", true, Message::Kind::call},
      {R"({"id":2,"target":"drive","action":"x"})", true, Message::Kind::call},
      {R"({"id":3,"result":"ok"})", true, Message::Kind::reply},
      {R"({"id":3})", true, Message::Kind::reply},
      {R"({"id":3,"result":null})", true, Message::Kind::reply},
      {R"({"id":4,"error":{"domain":"D","code":4003,"message":"m"}})", true, Message::Kind::reply},
      {R"({"id":4,"error":{"domain":"D","code":-1}})", true, Message::Kind::reply},
      {R"({"target":"player","action":"a","params":{}})", false, {}},
      {R"({"id":-1,"result":""})", false, {}},
      {R"({"id":"1","result":""})", false, {}},
      {R"({"id":1.5,"result":""})", false, {}},
      {R"({"id":1,"target":"player","action":"a","params":[]})", false, {}},
      {R"({"id":1,"target":3,"action":"a","params":{}})", false, {}},
      {R"({"id":1,"result":3})", false, {}},
      {R"({"id":1,"error":{"domain":"D","code":"4003"}})", false, {}},
      {R"({"id":1,"error":"boom"})", false, {}},
      {R"([1,2])", false, {}},
      {R"({"id":1,"result":""} trailing)", false, {}},
      {"", false, {}},
      {deep.c_str(), false, {}},
      {"\xff\xfe", false, {}},
  };
  for (const auto& c : cases) {
    auto m = parseMessage(c.payload);
    EXPECT_EQ(m.has_value(), c.valid) << c.payload;
    // Both conditions are needed: a payload wrongly refused must be reported by the check above
    // without an empty optional being read here.
    if (m && c.valid) {
      EXPECT_EQ(m->kind, c.kind) << c.payload;
    }
  }
}

TEST(ParseMessage, ReadsBackWhatWriteMessageWrites) {
  Message call;
  call.id = 7;
  call.target = "player";
  call.action = "playLocalFile";
  call.params["path"] = "/tmp/a b+c.mkv";
  call.params["n"] = Json::Int64(-5);
  auto text = writeMessage(call);
  // ASSERT ends the test at once, so the dereference below never meets an empty optional.
  ASSERT_TRUE(text);
  auto back = parseMessage(*text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->kind, Message::Kind::call);
  EXPECT_EQ(back->id, 7u);
  // JsonCpp compares the stored type as well as the value, so -5 has to come back as an integer,
  // not as a real.
  EXPECT_EQ(back->params, call.params);

  Message reply;
  reply.kind = Message::Kind::reply;
  reply.id = 7;
  // The empty message must survive as empty text, since ErrorInfo equality covers all three
  // fields.
  reply.error = ErrorInfo{"Drivespan.XPCError", 4003, ""};
  back = parseMessage(*writeMessage(reply));
  ASSERT_TRUE(back && back->error);
  EXPECT_EQ(*back->error, *reply.error);
}

TEST(WriteMessage, RefusesANonFiniteNumber) {
  Message call;
  call.params["x"] = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(writeMessage(call));
  // A bare number at the top level is checked too, not just numbers inside an object.
  EXPECT_FALSE(writeJson(Json::Value(std::nan(""))));
}

}  // namespace
}  // namespace jv::bridge
