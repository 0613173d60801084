#include "ptl/transport/tcp/broker_control_reader.h"

#include <algorithm>

#include "ptl/transport/core/ptl_log.h"
#include "ptl/transport/udt/transfer_layer_control.h"

namespace PTL {

size_t BrokerControlReader::Room() const {
  if (m_kind == kRequest) return kAreaSize - m_received;
  const uint32_t end = m_length == 0 ? kHeaderSize : std::min(m_length, kAreaSize);
  return end > m_received ? end - m_received : 0;
}

BrokerControlReader::Step BrokerControlReader::Add(size_t n) {
  if (n > Room()) return kInvalidLength;
  m_received += static_cast<uint32_t>(n);
  if (m_length == 0) {
    uint32_t total = 0;
    int rc = m_kind == kRequest
                 ? TransferLayerControlCmd::DecodeLength(m_area, m_received, total)
                 : TransferLayerControlRespCmd::DecodeLength(m_area, m_received, total);
    if (rc == 2) return kWait;
    if (rc != 0) return kBadHeader;
    m_length = total;
  }
  if (m_length > kAreaSize || m_length < m_received) return kInvalidLength;
  if (m_received < m_length) return kWait;
  if (m_kind == kRequest)
    return TransferLayerControlCmd::DecodeBody(m_area, m_length, m_seqNum) ? kDone : kBadBody;
  bool success = false;
  TransferLayerControlRespCmd::DecodeBody(m_area, success);
  return success ? kDone : kBadBody;
}

void BrokerControlReader::WarnRefused(Step step, const std::string& peer,
                                      const char* badBody) const {
  switch (step) {
    case kBadHeader:
      PTL_WARN << "Parse transfer control command length error. Socket: " << peer;
      break;
    case kInvalidLength:
      PTL_WARN << "Invalid command length: " << m_length << ". Data size:" << m_received
               << ". Socket: " << peer;
      break;
    case kBadBody:
      PTL_WARN << badBody << " Socket: " << peer;
      break;
    case kWait:
    case kDone:
      break;
  }
}

}  // namespace PTL
