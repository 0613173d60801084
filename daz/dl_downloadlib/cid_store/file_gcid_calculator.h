// IFileGcidCalculator: computes the GCID of a whole file off the calling
// thread and answers on it.
//
// The store asks it before it believes a hub that a local file is a given
// resource: a file is adopted only when its own content has the GCID the hub
// names. The engine's implementation reads the file and hashes its blocks on
// the hash thread; tests answer by hand.
#pragma once

#include <cstdint>
#include <string>

class IFileGcidEvent {
 public:
  // The answer to request `request_id`: result 0 with the 20-byte GCID, or
  // a failure code (file unreadable, changed size...) with an empty GCID.
  virtual void OnFileGcid(uint64_t request_id, int32_t result, const std::string& gcid) = 0;

 protected:
  virtual ~IFileGcidEvent() = default;
};

class IFileGcidCalculator {
 public:
  virtual ~IFileGcidCalculator() = default;
  // Starts on the file at `path`, expected to hold `file_size` bytes. 0 with
  // *request_id: `event` hears exactly once, later, on the calling thread,
  // never from within this call. Anything else: nothing will be heard.
  virtual int32_t CalcFileGcid(const std::string& path, uint64_t file_size, IFileGcidEvent* event,
                               uint64_t* request_id) = 0;
  // The answer of that request will not come.
  virtual void CancelFileGcid(uint64_t request_id) = 0;
};
