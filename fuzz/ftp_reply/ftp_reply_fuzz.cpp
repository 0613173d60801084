// FTP control replies come from the server: queue them in pieces of the
// input cut where its first byte says (as receives cut a stream), take the
// fields the pipe reads, and judge them as a reply to PORT.
#include <cstddef>
#include <cstdint>
#include <string>

#include "data_pipe/ftp_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t cut = 1 + data[0] % 64;
  const char* text = reinterpret_cast<const char*>(data + 1);
  const size_t length = size - 1;
  FtpReplyQueue queue;
  uint32_t last = 0;
  for (size_t pos = 0; pos < length; pos += cut) {
    const size_t n = length - pos < cut ? length - pos : cut;
    queue.Feed(text + pos, n, last);
    while (!queue.empty()) {
      FtpReplyNode node = queue.Pop();
      last = node.code;
      uint16_t port = 0;
      (void)FtpParseSize(node.text);
      (void)FtpParsePasvPort(node.text, port);
      (void)FtpParseEpsvPort(node.text, port);
    }
  }
  (void)FtpReplyQueue::LineCodes(text, length);
  return 0;
}
