#include "query/omni_play_codec.h"

#include "query/protocol_omni_play.h"
#include "utility/proto_wire.h"
#include "utility/qj_errno.h"

namespace omniplay {
namespace {

// --- writing ---

using proto_wire::BytesField;
using proto_wire::Varint;
using proto_wire::VarintField;

// Enumerations and int32 values are written as their 64-bit two's
// complement, as proto3 does for negative values.
uint64_t Signed(int64_t v) { return static_cast<uint64_t>(v); }

void Le32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

// --- reading ---

using Reader = proto_wire::FieldReader;

std::string Text(const uint8_t* p, size_t n) {
  return std::string(reinterpret_cast<const char*>(p), n);
}

bool ParseFile(const uint8_t* p, size_t n, OmniPlayQueryResp& out) {
  Reader r(p, n);
  while (!r.Done()) {
    uint32_t number = 0, wire = 0;
    uint64_t v = 0;
    const uint8_t* b = nullptr;
    size_t len = 0;
    if (!r.Next(number, wire, v, b, len)) return false;
    if (number == 1 && wire == 2)
      out.url = Text(b, len);
    else if (number == 2 && wire == 0)
      out.fileIndex = static_cast<int32_t>(v);
    else if (number == 3 && wire == 2)
      out.gcid = Text(b, len);
    else if (number == 4 && wire == 0)
      out.fileSize = v;
  }
  return true;
}

bool ParseInfo(const uint8_t* p, size_t n, OmniPlayQueryResp& out, bool& hasFile) {
  Reader r(p, n);
  while (!r.Done()) {
    uint32_t number = 0, wire = 0;
    uint64_t v = 0;
    const uint8_t* b = nullptr;
    size_t len = 0;
    if (!r.Next(number, wire, v, b, len)) return false;
    if (number == 1 && wire == 2) {
      hasFile = true;
      if (!ParseFile(b, len, out)) return false;
    } else if (number == 2 && wire == 2) {
      out.accToken = Text(b, len);
    } else if (number == 3 && wire == 2) {
      out.cloudUrl = Text(b, len);
    }
  }
  return true;
}

bool ParseStage(const uint8_t* p, size_t n, OmniPlayQueryResp::Stage& out) {
  Reader r(p, n);
  while (!r.Done()) {
    uint32_t number = 0, wire = 0;
    uint64_t v = 0;
    const uint8_t* b = nullptr;
    size_t len = 0;
    if (!r.Next(number, wire, v, b, len)) return false;
    if (number == 1 && wire == 0)
      out.stage = static_cast<int32_t>(v);
    else if (number == 2 && wire == 2)
      out.accToken = Text(b, len);
    else if (number == 3 && wire == 2)
      out.url = Text(b, len);
    else if (number == 4 && wire == 0)
      out.maxDuration = static_cast<int32_t>(v);
    else if (number == 5 && wire == 0)
      out.maxBytes = static_cast<int64_t>(v);
  }
  return true;
}

}  // namespace

std::string BuildRequestPackage(const OmniPlayQueryParam& param, const ClientInfo& client,
                                uint32_t version, uint32_t seq) {
  std::string clientMsg, fileMsg, userMsg, traceMsg, sceneMsg, body;
  VarintField(clientMsg, 1, client.productId);
  BytesField(clientMsg, 2, client.productVersion);
  BytesField(clientMsg, 3, client.partnerId);
  BytesField(clientMsg, 4, client.partnerVersion);
  BytesField(clientMsg, 5, client.peerId);

  BytesField(fileMsg, 1, param.link);
  VarintField(fileMsg, 2, Signed(param.fileIndex));
  BytesField(fileMsg, 3, param.gcid);
  VarintField(fileMsg, 4, param.fileSize);

  BytesField(userMsg, 1, param.userId);
  VarintField(userMsg, 2, Signed(param.userType));

  BytesField(traceMsg, 1, param.traceId);

  BytesField(sceneMsg, 1, param.scene);
  VarintField(sceneMsg, 2, Signed(param.type));
  VarintField(sceneMsg, 3, Signed(param.stage));

  // A sub-message is written even when all its fields are zero: proto3 only
  // leaves out absent ones, and these are always set.
  auto Message = [&body](uint32_t number, const std::string& m) {
    Varint(body, number << 3 | 2);
    Varint(body, m.size());
    body += m;
  };
  Message(1, clientMsg);
  Message(2, fileMsg);
  Message(3, userMsg);
  Message(4, traceMsg);
  Message(5, sceneMsg);
  BytesField(body, 6, param.equityToken);
  VarintField(body, 7, param.multiStages != 0 ? 1 : 0);

  std::string package;
  Le32(package, version);
  Le32(package, 0);
  Le32(package, seq);
  Le32(package, kCmdPlaySpeedup);
  Le32(package, static_cast<uint32_t>(body.size()));
  return package + body;
}

int32_t ParseReplyPackage(const uint8_t* data, uint32_t length, OmniPlayQueryResp& out) {
  if (data == nullptr || length < kHeaderSize + 1) return QJ_ERR_HUB_RESPONSE_INVALID;
  Reader r(data + kHeaderSize, length - kHeaderSize);
  int32_t result = 0;
  bool hasInfo = false, hasFile = false;
  OmniPlayQueryResp parsed;
  while (!r.Done()) {
    uint32_t number = 0, wire = 0;
    uint64_t v = 0;
    const uint8_t* b = nullptr;
    size_t len = 0;
    if (!r.Next(number, wire, v, b, len)) return QJ_ERR_HUB_RESPONSE_UNREADABLE;
    if (number == 1 && wire == 0) {
      result = static_cast<int32_t>(v);
    } else if (number == 2 && wire == 2) {
      hasInfo = true;
      if (!ParseInfo(b, len, parsed, hasFile)) return QJ_ERR_HUB_RESPONSE_UNREADABLE;
    } else if (number == 3 && wire == 2) {
      OmniPlayQueryResp::Stage stage;
      if (!ParseStage(b, len, stage)) return QJ_ERR_HUB_RESPONSE_UNREADABLE;
      parsed.stages.push_back(std::move(stage));
    }
  }
  if (result != 0) return result;
  // A success must name the file it speeds up.
  if (!hasInfo || !hasFile) return QJ_ERR_HUB_RESPONSE_UNREADABLE;
  out.result = 0;
  out.accToken = std::move(parsed.accToken);
  out.cloudUrl = std::move(parsed.cloudUrl);
  out.url = std::move(parsed.url);
  out.fileIndex = parsed.fileIndex;
  out.fileSize = parsed.fileSize;
  out.gcid = std::move(parsed.gcid);
  out.stages = std::move(parsed.stages);
  return 0;
}

}  // namespace omniplay
