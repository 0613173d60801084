// The framework build's gzip response bodies: a body of at most 4 MiB is
// held whole and decoded only once it has all arrived and is known to
// inflate cleanly, so a damaged body fails its pipe (another source then
// serves the range) and no byte of it is stored; a larger body is stored as
// it comes. The decoder (Gzip::Uncompress by default) decodes a held body
// whose content fits its output limit; a longer content, which the decoder
// would hand on still encoded, is inflated by the pipe as it streams
// instead, so the file never receives encoded bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Corvekit/framework/framework_gzip.h"
#include "data_pipe/gzip_body_form.h"

namespace corvekit {

class WholeGzipBody : public IGzipBodyForm {
 public:
  static constexpr size_t kMaxHeld = 4194304;
  // Decodes a whole gzip body into `out` (Gzip::Uncompress's contract).
  using Decoder = bool (*)(char* out, uint64_t& outLength, const char* in, uint64_t inLength);

  explicit WholeGzipBody(Decoder decoder = &Gzip::Uncompress) : m_decoder(decoder) {}

  Verdict Add(const char* data, uint32_t length, bool complete) override;
  std::string TakeHeld() override { return std::move(m_held); }

  // Whether the bytes are one complete gzip stream that inflates without
  // error (the output is counted, not kept); its inflated size in *size.
  static bool InflatesCleanly(const char* data, size_t length, uint64_t* size = nullptr);

 private:
  Decoder m_decoder;
  std::string m_held;
};

std::unique_ptr<IGzipBodyForm> MakeWholeGzipBody();

}  // namespace corvekit
