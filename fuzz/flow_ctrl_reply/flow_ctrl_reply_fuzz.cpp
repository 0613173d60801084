// The control server's answer to the flow-control query.
#include <cstddef>
#include <cstdint>
#include <string>

#include "query/protocol_flow_ctrl_query.h"
#include "support/fuzz_checks.h"
#include "support/json_depth.h"
#include "utility/json_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FlowCtrlQueryResponse response;
  if (ProtocolFlowCtrlQuery::ParseReply(std::string(reinterpret_cast<const char*>(data), size), response)) {
    FUZZ_CHECK(JsonDepth(response.content) < kJsonMaxDepth);
  }
  return 0;
}
