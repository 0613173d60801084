// Whether a playing task may take a new origin URL now.
//
// By default a VOD task takes every change its base task accepts. A build
// may install another form: the factory then gives every VOD task its own
// object, asked before each change. Engine main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class IOriginChangeForm {
 public:
  virtual ~IOriginChangeForm() = default;
  // 0: go on with the change; otherwise the code the change answers.
  virtual int32_t Check(bool running, const std::string& url, uint64_t nowMs) = 0;
};

using OriginChangeFormFactory = std::unique_ptr<IOriginChangeForm> (*)();
