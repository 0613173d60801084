// Reading an FTP server's control replies: the queue of replies a pipe has
// received and not yet processed, and the fields the pipe takes from a
// reply's text (size, passive address and port).
//
// The control connection is a byte stream, so a line cut between two
// receives is kept and completed by the next one. The lines of one
// multi-line reply (the code and '-' on all but the last) and repetitions
// of the reply processed last make one queued reply; only 450 and 550 may
// repeat, since a server answers each SIZE of another path candidate with
// one of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

struct FtpReplyNode {
  uint32_t code = 0;
  std::string text;  // from the first byte of the reply's line
};

class FtpReplyQueue {
 public:
  // Most bytes of one receive that are read, and most bytes a line cut
  // between receives may carry over.
  static constexpr size_t kMaxReplyBytes = 1023;

  // Queues the replies in the received bytes. `lastReplyCode` is the code
  // the pipe processed last.
  void Feed(const char* data, size_t length, uint32_t lastReplyCode);
  bool empty() const { return m_nodes.empty(); }
  size_t size() const { return m_nodes.size(); }
  // The oldest reply, taken off the queue.
  FtpReplyNode Pop();
  void Clear();

  // The codes of the complete lines of a text, in order (codes outside
  // 100..999 left out), as a reply to PORT or EPRT is judged.
  static std::deque<uint32_t> LineCodes(const char* data, size_t length);

 private:
  std::deque<FtpReplyNode> m_nodes;
  std::string m_partial;
};

// "213 <size>": the decimal number at offset 4 (at most 31 characters);
// 0 when there is none.
uint64_t FtpParseSize(const std::string& text);
// "227 ... (h1,h2,h3,h4,p1,p2)": the port p1 * 256 + p2 (host order). False,
// and nothing written, without "(" or six numbers of 0..255.
bool FtpParsePasvPort(const std::string& text, uint16_t& port);
// "229 ... (|||port|)": false, and nothing written, without "(" or a port
// in 1..65535.
bool FtpParseEpsvPort(const std::string& text, uint16_t& port);
