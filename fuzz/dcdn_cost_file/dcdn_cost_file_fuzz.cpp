// The text of "dcdncost.info": Base64 of a JSON array of four-string
// records. Every record taken carries a 20-byte GCID, and what is taken
// writes back to a text that reads the same.
#include <cstddef>
#include <cstdint>
#include <string>

#include "support/fuzz_checks.h"
#include "upload/dcdn_accounts_storage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  DcdnAccountsStorage::Records records;
  if (!DcdnAccountsStorage::Decode(std::string(reinterpret_cast<const char*>(data), size), records)) return 0;
  bool plain = true;
  for (const auto& [peer, r] : records) {
    FUZZ_CHECK(r.gcid.size() == 20);
    for (unsigned char c : peer) plain = plain && c >= 0x20 && c < 0x7f;
  }
  // Peer ids of printable ASCII write back as they stand.
  if (!plain) return 0;
  DcdnAccountsStorage::Records again;
  FUZZ_CHECK(DcdnAccountsStorage::Decode(DcdnAccountsStorage::Encode(records), again));
  FUZZ_CHECK(again.size() == records.size());
  for (const auto& [peer, r] : records) {
    const auto it = again.find(peer);
    FUZZ_CHECK(it != again.end() && it->second.bytes == r.bytes && it->second.p2pId == r.p2pId &&
               it->second.gcid == r.gcid);
  }
  return 0;
}
