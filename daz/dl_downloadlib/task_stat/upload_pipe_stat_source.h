// What an upload pipe counted over its life, as the statistics of the task
// whose file it serves total them: the task keeps the pipes serving it and
// adds each one's counters once, when the pipe ends or, for a pipe still
// serving, when the task stops. The upload side implements this; the task
// reads it without knowing the upload pipes' types. Engine main thread only.
#pragma once

#include <cstdint>

struct UploadPipeStatCounters {
  uint32_t requests = 0;             // REQUESTs received
  uint32_t requestBlocks = 0;        // blocks read for them
  uint32_t readErrors = 0;           // reads the file refused
  uint32_t sentResponses = 0;        // REQUEST_RESPs sent
  uint32_t sentHandshakeResps = 0;   // handshakes answered
  uint32_t recvInterested = 0;       // INTERESTEDs received
  uint32_t sentInterestedResps = 0;  // INTERESTED_RESPs sent
};

class UploadPipeStatSource {
 public:
  virtual ~UploadPipeStatSource() = default;
  virtual UploadPipeStatCounters GetUploadPipeStatCounters() const { return {}; }
};
