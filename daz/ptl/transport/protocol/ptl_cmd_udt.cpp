#include "ptl/transport/protocol/ptl_cmd_udt.h"

#include <cstring>

namespace PTL {

void PayloadSource::CopyOut(uint8_t* out, uint32_t n) {
  if (n == 0) return;
  if (m_scrambledBy != nullptr) {
    m_scrambledBy->Decrypt(m_at, out, n);
  } else {
    std::memcpy(out, m_at, n);
  }
  m_at += n;
}

void PtlCmdAdvancedData::PayloadBytes(CmdEncoder& v) {
  if (v.code != 0 || m_dataSize == 0) return;
  if (data == nullptr || v.s.Capacity() - v.s.WritePos() < m_dataSize) {
    v.code = kPtlCmdNoRoom;
    return;
  }
  if (v.leaveTrailing) {
    v.s.ReserveBytes(m_dataSize);
  } else {
    v.s.WriteBytes(data, m_dataSize);
  }
}

void PtlCmdAdvancedData::PayloadBytes(CmdDecoder& v) {
  if (v.code != 0) return;
  if (m_dataSize == 0) {
    data = nullptr;
    return;
  }
  if (m_dataSize >= 0x80000000u || m_dataSize > v.s.Remaining()) {
    v.code = kPtlCmdNoRoom;
    return;
  }
  data = v.s.ReadPtr();
  v.s.Skip(m_dataSize);
}

}  // namespace PTL
