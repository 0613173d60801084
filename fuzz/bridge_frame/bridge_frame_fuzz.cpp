// Frames come from the other end of a bridge socket: split the bytes into
// frames, read each as a message and write it back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "bridge/transport/frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  jv::bridge::FrameReader reader;
  reader.append(reinterpret_cast<const char*>(data), size);
  std::string payload;
  while (reader.next(payload) == jv::bridge::FrameReader::Status::frame) {
    if (auto message = jv::bridge::parseMessage(payload)) (void)jv::bridge::writeMessage(*message);
  }
  (void)jv::bridge::parseMessage(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
