#include "Corvekit/framework/whole_gzip_body.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

namespace corvekit {

IGzipBodyForm::Verdict WholeGzipBody::Add(const char* data, uint32_t length, bool complete) {
  if (m_held.size() + length > kMaxHeld) {
    m_held.append(data, length);
    return kStoreRaw;
  }
  m_held.append(data, length);
  if (!complete) return kWait;
  uint64_t size = 0;
  if (!InflatesCleanly(m_held.data(), m_held.size(), &size)) return kFail;
  if (m_decoder == nullptr || size > Gzip::kMaxOutput) return kInflate;
  // Room for the content and its closing zero byte, and for the body as
  // received, which a decoder hands back when the content is too long.
  std::string decoded(std::max<uint64_t>(size + 1, m_held.size()), '\0');
  uint64_t decodedLength = 0;
  if (!m_decoder(&decoded[0], decodedLength, m_held.data(), m_held.size()) || decodedLength != size)
    return kInflate;
  decoded.resize(decodedLength);
  m_held = std::move(decoded);
  return kDecoded;
}

bool WholeGzipBody::InflatesCleanly(const char* data, size_t length, uint64_t* size) {
  if (data == nullptr || length == 0) return false;
  z_stream z{};
  if (inflateInit2(&z, 15 + 16) != Z_OK) return false;
  std::vector<unsigned char> scratch(65536);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
  z.avail_in = static_cast<uInt>(length);
  uint64_t total = 0;
  int ret = Z_OK;
  while (ret == Z_OK) {
    z.next_out = scratch.data();
    z.avail_out = static_cast<uInt>(scratch.size());
    ret = inflate(&z, Z_NO_FLUSH);
    total += scratch.size() - z.avail_out;
    // Out of input before the end of the stream: a cut-off body.
    if (ret == Z_BUF_ERROR || (ret == Z_OK && z.avail_in == 0 && z.avail_out != 0)) {
      ret = Z_BUF_ERROR;
    }
  }
  inflateEnd(&z);
  if (size != nullptr) *size = total;
  return ret == Z_STREAM_END;
}

std::unique_ptr<IGzipBodyForm> MakeWholeGzipBody() { return std::make_unique<WholeGzipBody>(); }

}  // namespace corvekit
