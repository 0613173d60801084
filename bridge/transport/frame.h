// Frames and messages on a bridge socket.
//
// A frame is a 4-byte big-endian length followed by that many bytes of UTF-8
// JSON. A frame announcing more than kMaxFrameBytes is refused before any of
// its body is read. Each frame holds one message:
//
//   call   {"id": <integer>, "target": <text>, "action": <text>, "params": <object>}
//   reply  {"id": <integer>, "result": <text>}
//          {"id": <integer>, "error": {"domain": <text>, "code": <integer>, "message": <text>}}
//
// Ids are chosen by the side that calls and are only matched against that
// side's own calls, so both sides may call at the same time. A reply whose
// "result" is absent or null carries empty text.
#pragma once

#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace jv::bridge {

constexpr std::size_t kMaxFrameBytes = 16u * 1024u * 1024u;

// The error of a failed action as it crosses the socket.
struct ErrorInfo {
  std::string domain;
  std::int64_t code = 0;
  std::string message;
  bool operator==(const ErrorInfo&) const = default;
};

struct Message {
  enum class Kind { call, reply };
  Kind kind = Kind::call;
  std::uint64_t id = 0;
  // call
  std::string target;
  std::string action;
  Json::Value params{Json::objectValue};
  // reply: error present means the action failed
  std::string result;
  std::optional<ErrorInfo> error;
};

// The frame bytes of one payload (the caller keeps payloads within the limit).
std::string encodeFrame(std::string_view payload);

// Splits a byte stream into frame payloads.
class FrameReader {
 public:
  enum class Status { needMore, frame, tooLarge };
  void append(const char* data, std::size_t size);
  // frame: `payload` holds the next payload. tooLarge: the stream is unusable.
  Status next(std::string& payload);

 private:
  std::string buffer_;
  std::size_t offset_ = 0;
};

// The message in a payload; none when it is not JSON of one of the shapes above.
std::optional<Message> parseMessage(std::string_view payload);
// The payload of a message; none when its params hold a non-finite number.
std::optional<std::string> writeMessage(const Message& message);

}  // namespace jv::bridge
