// The cid-data hub's list of this peer's resources arrives as a store
// transfer blob: the first input byte is the format that travels with it, the
// rest is the blob. Whatever unpacks must pack again and unpack to the same
// records.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cid_store/cid_store_transfer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t format = data[0];
  std::string blob(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<CRcInfo> records;
  if (CidStoreTransfer::UnMarshal(format, blob, records) != 0) return 0;

  std::string again;
  if (CidStoreTransfer::Marshal(CidStoreTransfer::kFormatPlain, records, again) != 0) {
    __builtin_trap();
  }
  std::vector<CRcInfo> back;
  if (CidStoreTransfer::UnMarshal(CidStoreTransfer::kFormatPlain, again, back) != 0 ||
      back.size() != records.size()) {
    __builtin_trap();
  }
  for (size_t i = 0; i < back.size(); ++i) {
    if (back[i].m_path != records[i].m_path || back[i].Gcid() != records[i].Gcid() ||
        back[i].Cid() != records[i].Cid() || back[i].m_file_size != records[i].m_file_size ||
        back[i].m_hub_type != records[i].m_hub_type) {
      __builtin_trap();
    }
  }
  return 0;
}
