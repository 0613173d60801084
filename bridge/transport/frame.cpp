/*
 * Turns message payloads into length-prefixed frames, cuts a received byte stream back into
 * payloads, and converts between JSON text and Message. Outgoing data goes through writeMessage()
 * and then encodeFrame(). Incoming bytes go through FrameReader::append(), then next() until it
 * stops answering `frame`, with parseMessage() run on each payload. The reader's buffer and offset
 * are the only state kept between calls.
 */
#include "bridge/transport/frame.h"

#include "bridge/transport/json_text.h"

namespace jv::bridge {

std::string encodeFrame(std::string_view payload) {
  const auto n = static_cast<std::uint32_t>(payload.size());
  std::string out;
  out.reserve(4 + payload.size());
  // The highest byte goes first: a payload of 258 bytes gets the header 00 00 01 02.
  out.push_back(static_cast<char>((n >> 24) & 0xff));
  out.push_back(static_cast<char>((n >> 16) & 0xff));
  out.push_back(static_cast<char>((n >> 8) & 0xff));
  out.push_back(static_cast<char>(n & 0xff));
  out.append(payload);
  return out;
}

void FrameReader::append(const char* data, std::size_t size) {
  // Drop what was consumed before growing, so a long-lived connection does
  // not keep every frame it ever read.
  if (offset_ > 0 && offset_ >= buffer_.size() / 2) {
    // Waiting until about half is consumed keeps the move cheap: with 10 bytes held, an offset of
    // 4 moves nothing, while an offset of 5 drops 5 bytes and moves 5.
    buffer_.erase(0, offset_);
    offset_ = 0;
  }
  buffer_.append(data, size);
}

FrameReader::Status FrameReader::next(std::string& payload) {
  // offset_ only moves past complete frames, so it never exceeds the buffer size and this cannot
  // wrap.
  const std::size_t available = buffer_.size() - offset_;
  if (available < 4) return Status::needMore;
  // Read as unsigned, since a plain char of 0x80 or more could be sign-extended and spoil the
  // shifts.
  const auto* p = reinterpret_cast<const unsigned char*>(buffer_.data() + offset_);
  const std::uint32_t n = (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) |
                          (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
  // The offset stays put, so further calls answer tooLarge again. Testing this before the body
  // length keeps a reader from waiting for an oversized body.
  if (n > kMaxFrameBytes) return Status::tooLarge;
  // The header is not consumed here; it is decoded again once more bytes have arrived.
  if (available - 4 < n) return Status::needMore;
  // A length of 0 is a complete frame with an empty payload.
  payload.assign(buffer_, offset_ + 4, n);
  offset_ += 4 + n;
  return Status::frame;
}

namespace {

std::optional<std::uint64_t> messageId(const Json::Value& v) {
  // The stored type is compared because JsonCpp's isUInt64() would also accept a real such as 2.0.
  if (v.type() == Json::uintValue) return v.asUInt64();
  if (v.type() == Json::intValue && v.asInt64() >= 0)
    return static_cast<std::uint64_t>(v.asInt64());
  return std::nullopt;
}

}  // namespace

std::optional<Message> parseMessage(std::string_view payload) {
  auto root = parseJson(payload);
  if (!root || !root->isObject()) return std::nullopt;
  const Json::Value& o = *root;
  Message m;
  if (!o.isMember("id")) return std::nullopt;
  auto id = messageId(o["id"]);
  if (!id) return std::nullopt;
  m.id = *id;
  // The presence of "action" alone makes the message a call; a "result" beside it is ignored.
  if (o.isMember("action")) {
    // On a const value, operator[] gives null for a missing member instead of adding it, so
    // absence is caught by the type checks below.
    const Json::Value& target = o["target"];
    const Json::Value& action = o["action"];
    const Json::Value& params = o["params"];
    if (!target.isString() || !action.isString()) return std::nullopt;
    if (!params.isNull() && !params.isObject()) return std::nullopt;
    m.kind = Message::Kind::call;
    m.target = target.asString();
    m.action = action.asString();
    m.params = params.isObject() ? params : Json::Value(Json::objectValue);
    return m;
  }
  m.kind = Message::Kind::reply;
  // A null "error" counts as none, and the message is then read as a successful reply.
  if (o.isMember("error") && !o["error"].isNull()) {
    const Json::Value& e = o["error"];
    if (!e.isObject() || !e["domain"].isString() || !isJsonInteger(e["code"])) return std::nullopt;
    // A code such as 9223372036854775808 does not fit in int64, and asInt64() would throw on it.
    if (e["code"].type() == Json::uintValue && !e["code"].isInt64()) return std::nullopt;
    if (!e["message"].isNull() && !e["message"].isString()) return std::nullopt;
    m.error = ErrorInfo{e["domain"].asString(), e["code"].asInt64(),
                        e["message"].isString() ? e["message"].asString() : std::string()};
    return m;
  }
  const Json::Value& result = o["result"];
  if (!result.isNull() && !result.isString()) return std::nullopt;
  if (result.isString()) m.result = result.asString();
  return m;
}

std::optional<std::string> writeMessage(const Message& message) {
  Json::Value o(Json::objectValue);
  o["id"] = Json::UInt64(message.id);
  if (message.kind == Message::Kind::call) {
    o["target"] = message.target;
    o["action"] = message.action;
    // Params that are not an object are written as {}, the same form parseMessage() gives to
    // absent ones.
    o["params"] = message.params.isObject() ? message.params : Json::Value(Json::objectValue);
  } else if (message.error) {
    Json::Value e(Json::objectValue);
    e["domain"] = message.error->domain;
    e["code"] = Json::Int64(message.error->code);
    e["message"] = message.error->message;
    o["error"] = e;
  } else {
    o["result"] = message.result;
  }
  return writeJson(o);
}

}  // namespace jv::bridge
