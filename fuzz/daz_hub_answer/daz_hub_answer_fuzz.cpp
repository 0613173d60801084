// The index hub's answer to a resource-info query, as the HTTP body arrives:
// decrypted with the datagram cipher and decoded into the response record.
// With the first byte set the input is encrypted first, so the decoder
// sees well-formed ciphertext of fuzzed plain answers too.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/qj_datagram_utils.h"
#include "common/query_res_info_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    int err = 0;
    QjDatagramUtils::encryptDatagram(body, &err);
  }
  TAGQueryResParam param{24 + 8, 8, "http://u", 4, "peer"};
  QueryResHubClient client(30000, nullptr, param, nullptr);
  client.ProtocolDecodePackage(body);
  return 0;
}
