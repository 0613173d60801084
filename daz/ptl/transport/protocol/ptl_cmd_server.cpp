#include "ptl/transport/protocol/ptl_cmd_server.h"

#include <sstream>

namespace PTL {

int ProductInfo::Encode(BytesStream& s) const {
  if (s.WriteStringToLE(productVersion) < 0 || s.WriteUint32ToLE(productID) < 0 ||
      s.WriteStringToLE(partnerID) < 0)
    return kPtlCmdNoRoom;
  return kPtlCmdOk;
}

int ProductInfo::Decode(BytesStream& s) {
  if (s.ReadStringFromLE(productVersion) < 0 || s.ReadUint32FromLE(productID) < 0 ||
      s.ReadStringFromLE(partnerID) < 0)
    return kPtlCmdNoRoom;
  return kPtlCmdOk;
}

std::string ProductInfo::GetDescription() const {
  std::ostringstream o;
  o << "productVersion:" << productVersion << ", productID:" << productID
    << ", partnerID:" << partnerID;
  return o.str();
}

}  // namespace PTL
