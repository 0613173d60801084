#include "ptl/transport/udt/transfer_layer_control.h"

#include "ptl/transport/core/fixed_constants.h"

namespace PTL {
namespace {

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
void Put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint64_t Get64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return v;
}

int DecodeLengthOf(const void* data, size_t len, uint8_t type, uint32_t minimum, uint32_t& total) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  if (len < 9) return 2;
  uint64_t t = static_cast<uint64_t>(Get32(p + 4)) + 8;
  if (p[8] != type || t < minimum) return 1;
  total = static_cast<uint32_t>(t);
  return 0;
}

}  // namespace

uint64_t TransferLayerControlCmd::CalcuHash(const void* data, uint32_t len) {
  using namespace FixedConstants;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint64_t h = kDigestStart;
  uint64_t addend = kDigestBase;
  for (uint32_t i = 0; i < len; ++i) {
    h = h ^ ((h << kDigestShift) + p[i] * ((h & kDigestMask) + addend));
    addend += kDigestStep;
  }
  return h;
}

void TransferLayerControlCmd::EncodeCmd(uint32_t seqNum, void* buf) {
  uint8_t* p = static_cast<uint8_t*>(buf);
  Put32(p, 59);
  Put32(p + 4, 13);
  p[8] = 132;
  Put32(p + 9, seqNum);
  Put64(p + 13, CalcuHash(p, 13));
}

int TransferLayerControlCmd::DecodeLength(const void* data, size_t len, uint32_t& total) {
  return DecodeLengthOf(data, len, 132, kLength, total);
}

bool TransferLayerControlCmd::IsValid(const void* data, size_t len) {
  if (len < 8) return false;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  return CalcuHash(p, static_cast<uint32_t>(len - 8)) == Get64(p + len - 8);
}

bool TransferLayerControlCmd::DecodeBody(const void* data, size_t len, uint32_t& seqNum) {
  if (len < 13 + 8 || !IsValid(data, len)) return false;
  seqNum = Get32(static_cast<const uint8_t*>(data) + 9);
  return true;
}

void TransferLayerControlRespCmd::EncodeCmd(Result result, void* buf) {
  uint8_t* p = static_cast<uint8_t*>(buf);
  Put32(p, 59);
  Put32(p + 4, 5);
  p[8] = 133;
  Put32(p + 9, result);
}

int TransferLayerControlRespCmd::DecodeLength(const void* data, size_t len, uint32_t& total) {
  return DecodeLengthOf(data, len, 133, kLength, total);
}

void TransferLayerControlRespCmd::DecodeBody(const void* data, bool& success) {
  success = Get32(static_cast<const uint8_t*>(data) + 9) == kSuccess;
}

}  // namespace PTL
