#include "data_pipe/http_request_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Wire(HttpRequestMessage& m) {
  std::string out = "stale";
  m.ToString(out);
  return out;
}

TEST(HttpRequestMessageTest, SerialisesRequestLineFieldsAndEmptyLine) {
  HttpRequestMessage m;
  m.SetRequestLine("get", "/a?b=1", "HTTP/1.1");
  m.InsertOneHeader({"Host", "h"});
  m.InsertOneHeader({"Range", "bytes=0-99"});
  EXPECT_EQ(Wire(m), "GET /a?b=1 HTTP/1.1\r\nHost: h\r\nRange: bytes=0-99\r\n\r\n");

  HttpRequestMessage bare;
  bare.SetRequestLine("connect", "h:443", "HTTP/1.1");
  EXPECT_EQ(Wire(bare), "CONNECT h:443 HTTP/1.1\r\n\r\n");
}

TEST(HttpRequestMessageTest, HeaderEditing) {
  HttpRequestMessage m;
  m.SetRequestLine("GET", "/", "HTTP/1.1");
  m.InsertHeaders({{"Host", "h"}, {"referer", "r"}, {"Accept", "*/*"}});
  m.InsertOneHeader({"Referer", ""});  // an empty value removes the field
  m.InsertOneHeader({"HOST", "h2"});   // same name: replaced in place, new spelling
  m.InsertOneHeader({"", "ignored"});
  std::vector<StrKeyValue> all;
  m.GetAllHeaders(all);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].key, "HOST");
  EXPECT_EQ(all[0].value, "h2");
  EXPECT_EQ(all[1].key, "Accept");

  std::string value = "old";
  m.GetMessageHeader("accept", value);
  EXPECT_EQ(value, "*/*");
  m.GetMessageHeader("Missing", value);
  EXPECT_EQ(value, "");
  m.RemoveOneHeader({"accept", "whatever"});
  m.GetMessageHeader("Accept", value);
  EXPECT_EQ(value, "");
}

TEST(HttpRequestMessageTest, ContentLengthFollowsBody) {
  const std::string body("a\0b\0c", 5);
  HttpRequestMessage added;
  added.SetRequestLine("POST", "/p", "HTTP/1.1");
  added.InsertOneHeader({"Host", "h"});
  added.SetRequestBody(body.size(), body.data());
  EXPECT_EQ(Wire(added), "POST /p HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\n" + body);

  HttpRequestMessage fixed;
  fixed.SetRequestLine("GET", "/", "HTTP/1.1");
  fixed.InsertOneHeader({"content-length", "99"});
  fixed.InsertOneHeader({"Host", "h"});
  EXPECT_EQ(Wire(fixed), "GET / HTTP/1.1\r\ncontent-length: 0\r\nHost: h\r\n\r\n");

  fixed.SetRequestBody(body.size(), body.data());
  fixed.ClearRequestBody();
  EXPECT_EQ(Wire(fixed), "GET / HTTP/1.1\r\ncontent-length: 0\r\nHost: h\r\n\r\n");
}

TEST(KeyValueCollectionTest, CaseRuleAndOrder) {
  KeyValueCollection<std::string, std::string> sensitive(true);
  sensitive.Insert("Max-Age", "1");
  sensitive.Insert("max-age", "2");
  EXPECT_EQ(sensitive.Count(), 2u);
  const std::string def = "none";
  EXPECT_EQ(sensitive.GetValue("max-age", def), "2");
  EXPECT_EQ(sensitive.GetValue("MAX-AGE", def), "none");

  KeyValueCollection<std::string, std::string> folded(false);
  folded.Insert("Max-Age", "1");
  folded.Insert("max-age", "2");
  EXPECT_EQ(folded.Count(), 1u);
  EXPECT_EQ(folded.GetItem("MAX-AGE")->key, "max-age");
  folded.Remove("absent");
  folded.Remove("MAX-age");
  EXPECT_EQ(folded.Count(), 0u);
  std::vector<KeyValue<std::string, std::string>> out{{"keep", "me"}};
  folded.GetAllItem(out);
  EXPECT_EQ(out.size(), 1u);
}

}  // namespace
