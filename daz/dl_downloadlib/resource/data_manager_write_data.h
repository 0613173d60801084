// IDataManagerWriteData: where a resource's received data goes.
#pragma once

#include <cstdint>

class IResource;

class IDataManagerWriteData {
 public:
  virtual ~IDataManagerWriteData() = default;
  // Takes the buffer at *buffer holding `length` bytes of the file from
  // `position`, received from `resource`. The callee owns the buffer from
  // then on and sets *buffer to null once it has taken it.
  virtual void OutputDataAndReleaseBuffer(IResource* resource, char** buffer, uint64_t position,
                                          uint32_t length) = 0;
};
