// The hub service's deployment values: default hosts and ports of the hubs
// and the keys the hub packages are encrypted with.
//
// Every value here is only the default of a setting in section "server" of
// the engine's settings document (setting/setting.h); a deployment, and every
// test, sets its own. The keys are this project's own: the RSA public keys
// are the public halves of 1024-bit key pairs whose private halves belong to
// the hubs of this deployment, and the fixed package key is a value of ours.
// None of them is a secret kept by the client.
#pragma once

#include <cstdint>

namespace hubconst {

// Section of every hub setting.
inline constexpr const char kSection[] = "server";

// The index hub: resource info, mirror servers and block ids. This
// deployment runs no index hub of its own, so the host is empty, which
// leaves the commands off (they fail with 115002 and send nothing) until a
// settings document names the hub ("query_res_info_host",
// "query_server_res_host", "query_bcid_host" and their "_port" keys).
inline constexpr const char kIndexHubHost[] = "";
inline constexpr int32_t kIndexHubPort = 80;

// RSA public keys of the per-query key wrap, by key version: DER-encoded
// RSAPublicKey (PKCS #1), 140 bytes each, in Base64. Setting key
// "shub_rsa_pub_key_<version>" overrides one.
struct RsaPubKey {
  uint32_t version;
  const char* derBase64;
};
inline constexpr RsaPubKey kRsaPubKeys[] = {
    {10000,
     "MIGJAoGBAM12m7NU0B+z0RHNUeiYljKDjGzM11+tdTzmb75U/KpBNJKPhi/"
     "nmbviebA6Vose83E942GyYOtqVSwhnixncFjFJnV4+"
     "6aEIUjjizhisboOkWBS09OD7OSU6PFZsffla70rTv1U0recSW6TZBBSGfZQUgwWGcI0eJmGnV8jmHXzAgMBAAE="},
    {40000,
     "MIGJAoGBAMLkBSB7t/at7viO968Lx08fqqN1oNuHGFUgDoyIGff/s5ePSZHc+JA5oOAD7FUlIzssMspJkOn/"
     "KSrtbi9fhUjFWj0pXsiYuM"
     "twLTdPoYtqf4Jy2yq61AGHBvbyvQ+6zntqSUkK0NsH95ABbOWm70qh1dAtKZ43d/LXllbAx1tHAgMBAAE="},
    {50000,
     "MIGJAoGBALhKqVRn2uwK/nrpD4OAnb8pZg8eNdDEN6sDjmL5TY2cElCyhWSvKHEZ+DKhjF31W/"
     "eN2N3gSdjKelADVoVnbBCqTuEfdWlmKk"
     "nfUEKcxnVaBcX33QXY9Xg2cNP7BdJs+Xn+vJhAcYJ4Uve9H9f3Z3hvQIzSIhI/2pE82FE0RB+rAgMBAAE="},
    {60000,
     "MIGJAoGBAN8MlGB5FrgYfo1dOZtVE4oSJANnpRVUCcWeCXG/jQcAiIAU0Q5Imbj4YX/Jxm1YqBv/"
     "Il+plDECRdyNECLpuN5AEA1c7h90ge"
     "RUuEHwLz83wGY84TYUsDbY6NEmGsQEeoVCR9q2X13YGtl+CuBKM97Br6vsSmuqynFeczg7bpLtAgMBAAE="},
    {70000,
     "MIGJAoGBAKYe6aqFWfZ9BeM1dtq76DbUiaUEyuKWYQ+oHFJRnuw1Vr8TaeHf2qgqoqgm3JrF+"
     "po5vdM03qbT2jBwKa8v0IxAikc5rzWS9w"
     "DaNw2dTCgACnUQG7n0jfLhQreCl5kYx+bJAo6RpSmFvkajk0/xVs23pvVxWzT+rgew9X/k3Nk/AgMBAAE="},
    {80000,
     "MIGJAoGBAPEi/Trp95JHPVlbZlSCC2iMXA451PtGFn+pzlUE7XrXJtlWH20yNk3yo7q8k+nKZFpZnKv/"
     "LOpoYsVxVzEAG41sn4wGGPenbn"
     "WRFCH2wFqklPwhhAAKCOqWhUDo5d4LhFL5/faun/OlDQY2VUluThekNwMhxRkz61O3uSd6hd7ZAgMBAAE="},
};
inline constexpr const char kRsaPubKeySettingPrefix[] = "shub_rsa_pub_key_";

// The fixed package key of simple_aes_encrypt / simple_aes_decrypt, as 32
// hex digits. Setting key "simple_aes_key" overrides it.
inline constexpr const char kSimpleAesKeyHex[] = "8b6589126f8238f5b95995da0b117112";
inline constexpr const char kSimpleAesKeySetting[] = "simple_aes_key";

// The flow-control service (the engine's remote settings). This deployment
// runs none of its own, so the host is empty, which leaves the settings query
// off (it fails with 115002 and sends nothing) until a settings document
// names the service ("ctrl_host", "ctrl_port").
inline constexpr const char kFlowCtrlHost[] = "";
inline constexpr int32_t kFlowCtrlPort = 8080;

// The key of the flow-control service (the engine's remote settings), as 32
// hex digits: requests and replies are AES-128 encrypted with it. It is this
// deployment's own value, shared with its service. Setting key
// "flow_ctrl_aes_key" overrides it.
inline constexpr const char kFlowCtrlAesKeyHex[] = "5d1e0a7c93b24f68e1c7a03b9f42d856";
inline constexpr const char kFlowCtrlAesKeySetting[] = "flow_ctrl_aes_key";

// The hidden data servers of QSTP play URLs. The "xp" parameter of such a URL
// is AES-128 encrypted under a 16-character key shared with the servers that
// write those URLs (setting "qstp_xp_key" overrides it). The per-connection
// key goes to the data server wrapped with one of three RSA public keys,
// picked by index 1 to 3: DER-encoded RSAPublicKey (PKCS #1), 140 bytes each,
// in Base64; setting "qstp_rsa_pub_key_<index>" overrides one. The three are
// this project's own: public halves of 1024-bit key pairs whose private
// halves belong to the data servers of this deployment.
inline constexpr const char kQstpXpKey[] = "Vq8LrNzTb2XkPw5c";
inline constexpr const char kQstpXpKeySetting[] = "qstp_xp_key";
inline constexpr const char* const kQstpRsaPubKeys[] = {
    "MIGJAoGBAKUUttWtd4kS5QlUiZ1jhQ7saYBDNiG+SGrRirUkyH3MtP3muPiUBlTX4gbC9E972ue+TVdZ+6l0/"
    "V5goqy4drLLj7Qvl0Fpn47Hc"
    "fr+OrEJRjPrYSzQUiN3qo1G8ixySD0nguPsNfZKtmI7RpdMJjfcvXl8kPFI035+4ZvARo07AgMBAAE=",
    "MIGJAoGBANQQFPEBD+K46Q9816md1oKox/"
    "KUJr3k1VanWwChwHF8itnNsWAf25vW3bLT7pqaxsliZ0DlchVgeZlK28xQAEnwA2ENWrAMigBy4"
    "mIgRpwWinbbiJjDVDY6xaXcOaHB7il81wF0aKlRRJYzSmYkL6jwfBdNndaDEWb63/jvKvhnAgMBAAE=",
    "MIGJAoGBALBN5FUAQYNaesLX08K10EKRJpgQ7YYLW6vwvayO27AEFn6RJJWsR5yEHVv1LVybes3/"
    "ex3oDOVTUEOCyY7gVQpi9RkOL1WMFEg88"
    "Z9gonsflk9NnmvbBggVDNdvSKgXg9HCe+8vF+17VQv3x4S6obF8a7c1K4FkLLcQ43CsU9GRAgMBAAE=",
};
inline constexpr const char kQstpRsaPubKeySettingPrefix[] = "qstp_rsa_pub_key_";

}  // namespace hubconst
