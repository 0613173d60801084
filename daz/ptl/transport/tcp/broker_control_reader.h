// Reads the transfer-layer control request or response at the start of a
// brokered TCP stream into a fixed area, as the bytes arrive: the header
// gives the length, then the body is checked.
//
// A request must end exactly at what has arrived: the connecting side sends
// nothing more before the answer. A response is read to its last byte and
// no further: the requesting side's connection starts sending right after
// it, and on a busy host those bytes come in the same read, so they are
// left in the stream for the connection the socket is handed to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace PTL {

class BrokerControlReader {
 public:
  static constexpr uint32_t kAreaSize = 256;
  enum Kind { kRequest, kResponse };
  enum Step {
    kWait,           // more bytes to come
    kDone,           // complete and good (a request's sequence number, or a response of success)
    kBadHeader,      // the header names no such message
    kInvalidLength,  // longer than the area, or more bytes than the message
    kBadBody,        // a request with a bad digest, or a response other than success
  };

  explicit BrokerControlReader(Kind kind) : m_kind(kind) {}

  // The bytes of the header that give a message's length.
  static constexpr uint32_t kHeaderSize = 9;
  // Where the next read goes and how much room it has (for a response, no
  // more than the rest of the response).
  uint8_t* Free() { return m_area + m_received; }
  size_t Room() const;
  // Counts n more bytes read into Free() and says where the message stands.
  Step Add(size_t n);
  uint32_t Received() const { return m_received; }
  uint32_t Length() const { return m_length; }
  uint32_t SeqNum() const { return m_seqNum; }
  uint8_t* Area() { return m_area; }
  // Logs why a message was refused (`step` one of the refusals), naming the
  // socket's peer; `badBody` is the text for kBadBody.
  void WarnRefused(Step step, const std::string& peer, const char* badBody) const;

 private:
  Kind m_kind;
  uint32_t m_received = 0;
  uint32_t m_length = 0;
  uint32_t m_seqNum = 0;
  uint8_t m_area[kAreaSize] = {};
};

}  // namespace PTL
