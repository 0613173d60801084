// The first message of a brokered TCP stream and its answer (TCP only;
// integers little-endian): a 21-byte request (version 59, length 13, type
// 132, sequence number, a 64-bit digest of the first 13 bytes) and a
// 13-byte response (version 59, length 5, type 133, result; 1 = success).
#pragma once

#include <cstddef>
#include <cstdint>

namespace PTL {

class TransferLayerControlCmd {
 public:
  static constexpr uint32_t kLength = 21;
  static void EncodeCmd(uint32_t seqNum, void* buf);
  // 2 read more (fewer than 9 bytes); 1 not a request; 0 with the total.
  static int DecodeLength(const void* data, size_t len, uint32_t& total);
  static bool DecodeBody(const void* data, size_t len, uint32_t& seqNum);
  static bool IsValid(const void* data, size_t len);
  static uint64_t CalcuHash(const void* data, uint32_t len);
};

class TransferLayerControlRespCmd {
 public:
  enum Result : uint32_t { kSuccess = 1 };
  static constexpr uint32_t kLength = 13;
  static void EncodeCmd(Result result, void* buf);
  static int DecodeLength(const void* data, size_t len, uint32_t& total);
  static void DecodeBody(const void* data, bool& success);
};

}  // namespace PTL
