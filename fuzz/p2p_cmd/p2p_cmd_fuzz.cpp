// Peer wire commands come from other peers: the input gives the sender's
// version (4 bytes, little-endian) and the command type (1 byte), the rest
// is the body. The header is decoded first, as a receiving pipe does, then
// the command of that type; what decodes is described and encoded again.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "data_pipe/p2p_cmd.h"

namespace {

std::unique_ptr<P2pCmd> MakeByType(uint32_t type) {
  if (type == P2P_CMD_RELAY) return std::make_unique<P2pCmdRelay>();
  if (type == P2P_CMD_RELAY_RESP) return std::make_unique<P2pCmdRelayResponse>();
  return P2pCmdFactory::CreateP2pCmd(type);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5 || size > (1u << 20)) return 0;
  const uint32_t version = static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
                           static_cast<uint32_t>(data[2]) << 16 |
                           static_cast<uint32_t>(data[3]) << 24;
  const uint8_t type = data[4];
  const uint32_t length = static_cast<uint32_t>(size - 5) + 1;
  std::string bytes;
  for (int k = 0; k < 4; ++k) bytes += static_cast<char>(version >> (8 * k));
  for (int k = 0; k < 4; ++k) bytes += static_cast<char>(length >> (8 * k));
  bytes += static_cast<char>(type);
  bytes.append(reinterpret_cast<const char*>(data + 5), size - 5);

  P2pCmd head;
  if (head.DecodeHeader(bytes.data(), static_cast<int32_t>(bytes.size())) != 0) return 0;
  std::unique_ptr<P2pCmd> cmd = MakeByType(head.m_type);
  if (!cmd) return 0;
  if (cmd->Decode(bytes.data(), static_cast<int32_t>(bytes.size())) != 0) return 0;
  (void)cmd->ToString();
  (void)cmd->GetDecodeLength();
  std::string data_bytes;
  if (auto* rr = dynamic_cast<P2pCmdRequestResponse*>(cmd.get())) {
    if (rr->m_dataLength > (1u << 20)) return 0;
    data_bytes.assign(rr->m_dataLength, 'd');
    rr->m_data = data_bytes.data();
  }
  cmd->m_version = kP2pCmdVersion;
  std::string out(static_cast<size_t>(cmd->GetEncodeLength()), '\0');
  int32_t written = 0;
  (void)cmd->Encode(out.data(), static_cast<int32_t>(out.size()), &written);
  return 0;
}
