#include "data_pipe/ftp_reply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds the segments one after another, processing (popping) every queued
// reply before the next segment, as the pipe does; answers the codes
// processed.
std::vector<uint32_t> Process(const std::vector<std::string>& segments, uint32_t last = 0) {
  FtpReplyQueue queue;
  std::vector<uint32_t> codes;
  for (const std::string& s : segments) {
    queue.Feed(s.data(), s.size(), last);
    while (!queue.empty()) {
      last = queue.Pop().code;
      codes.push_back(last);
    }
  }
  return codes;
}

TEST(FtpReplyQueueTest, RepliesFromSegments) {
  struct Case {
    const char* name;
    std::vector<std::string> segments;
    std::vector<uint32_t> codes;
  } cases[] = {
      {"one reply", {"220 ready\r\n"}, {220}},
      {"multi-line banner in one segment", {"220-Welcome\r\n220-to it\r\n220 ready\r\n"}, {220}},
      {"multi-line banner over segments",
       {"220-Wel", "come\r\n220-to", " it\r\n", "220 ready\r\n"},
       {220}},
      {"code cut between segments", {"22", "0 ready\r\n"}, {220}},
      {"repeated 331 processed once", {"331 pass\r\n", "331 pass\r\n"}, {331}},
      {"repeated 550 processed each time", {"550 no\r\n", "550 no\r\n"}, {550, 550}},
      {"550 twice in one segment", {"550 no\r\n550 no\r\n"}, {550, 550}},
      {"bare LF ends no line", {"220 a\n", "230 b\r\n"}, {220}},
      {"short line joins the next", {"2\r\n230 ok\r\n"}, {}},
      {"codes outside 100..999 skipped", {"099 x\r\nabc\r\n-12 x\r\n200 ok\r\n"}, {200}},
      {"two replies at once", {"226 done\r\n221 bye\r\n"}, {226, 221}},
      {"bytes after NUL ignored", {std::string("220 a\0\r\n230 b\r\n", 15)}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Process(c.segments), c.codes) << c.name;
}

TEST(FtpReplyQueueTest, NodeTextStartsAtItsLineAndIsBounded) {
  FtpReplyQueue queue;
  const std::string text = "noise\r\n213 1234\r\n";
  queue.Feed(text.data(), text.size(), 0);
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_EQ(queue.Pop().text, "213 1234\r\n");
  // Only the first 1023 bytes of a receive are read; an endless line is not
  // kept.
  const std::string big = "200 " + std::string(3000, 'x') + "\r\n";
  queue.Feed(big.data(), big.size(), 0);
  EXPECT_TRUE(queue.empty());
  const std::string next = "230 ok\r\n";
  queue.Feed(next.data(), next.size(), 0);
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_EQ(queue.Pop().code, 230u);
}

TEST(FtpReplyQueueTest, LineCodesOfAPortReply) {
  const std::string ok = "200 PORT command successful\r\n";
  EXPECT_EQ(FtpReplyQueue::LineCodes(ok.data(), ok.size()), std::deque<uint32_t>({200}));
  const std::string two = "150 x\r\n200 y\r\n";
  EXPECT_EQ(FtpReplyQueue::LineCodes(two.data(), two.size()), std::deque<uint32_t>({150, 200}));
}

TEST(FtpReplyFieldsTest, SizePasvAndEpsv) {
  EXPECT_EQ(FtpParseSize("213 3145851\r\n"), 3145851u);
  EXPECT_EQ(FtpParseSize("213 "), 0u);
  EXPECT_EQ(FtpParseSize("213 99999999999999999999999"), 0u);
  struct Case {
    const char* text;
    bool pasv;
    bool ok;
    uint16_t port;
  } cases[] = {
      {"227 Entering Passive Mode (127,0,0,2,195,80).\r\n", true, true, 195 * 256 + 80},
      {"227 Entering Passive Mode 127,0,0,1,1,2\r\n", true, false, 0},
      {"227 (1,2,3,4,256,1)\r\n", true, false, 0},
      {"227 (1,2,3,4,5)\r\n", true, false, 0},
      {"227 (1,2,3,4,0,0)\r\n", true, false, 0},
      {"229 Entering Extended Passive Mode (|||50000|)\r\n", false, true, 50000},
      {"229 (|||70000|)\r\n", false, false, 0},
      {"229 (|1|2|3|)\r\n", false, false, 0},
  };
  for (const auto& c : cases) {
    uint16_t port = 0;
    const bool ok = c.pasv ? FtpParsePasvPort(c.text, port) : FtpParseEpsvPort(c.text, port);
    EXPECT_EQ(ok, c.ok) << c.text;
    EXPECT_EQ(port, c.port) << c.text;
  }
}

}  // namespace
