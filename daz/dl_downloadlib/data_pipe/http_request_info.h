// IHttpRequestInfo: what a parsed response may ask of the request it answers.
#pragma once

#include <string>

class IHttpRequestInfo {
 public:
  // The registrable domain of the URI the request went to; the default
  // domain of the cookies the response sets.
  virtual std::string Domain() = 0;

 protected:
  ~IHttpRequestInfo() = default;
};
