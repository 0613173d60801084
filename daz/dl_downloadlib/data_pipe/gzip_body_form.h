// How an HTTP pipe treats a gzip-encoded response body.
//
// By default the pipe inflates the body as it arrives, piece by piece. A
// build may install another form: the factory then gives each gzip body an
// object that sees the body blocks first and says what the pipe does with
// them. Engine thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class IGzipBodyForm {
 public:
  enum Verdict {
    kWait,      // held; the pipe reads on
    kInflate,   // the whole body is held and inflates cleanly
    kStoreRaw,  // too large to hold: the held bytes and what follows are stored as sent
    kFail,      // the body does not inflate: nothing of it is stored
    kDecoded,   // the whole body was decoded by the form: the held bytes are the content
  };
  virtual ~IGzipBodyForm() = default;
  // One body block (complete: the response has all its bytes with it).
  virtual Verdict Add(const char* data, uint32_t length, bool complete) = 0;
  // Hands the held bytes over (after kInflate, kStoreRaw or kDecoded).
  virtual std::string TakeHeld() = 0;
};

using GzipBodyFormFactory = std::unique_ptr<IGzipBodyForm> (*)();
