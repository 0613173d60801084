#include "cid_store/cid_store_transfer.h"

#include <cstring>
#include <memory>
#include <new>

#include "utility/crc.h"
#include "utility/gzip.h"
#include "utility/slog.h"

namespace {

SLogId s_logId("CidStore");

constexpr uint16_t kVersion = 0x0100;
constexpr uint32_t kCompressSmall = 8388608;  // 8 MiB

// Little-endian writer over a buffer sized in advance; it refuses to write
// past the end and remembers that it had to.
class Writer {
 public:
  Writer(uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  void Bytes(const void* p, size_t n) {
    if (!m_ok || n > m_size - m_pos) {
      m_ok = false;
      return;
    }
    memcpy(m_data + m_pos, p, n);
    m_pos += n;
  }
  template <class T>
  void Value(T v) {
    uint8_t b[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
    Bytes(b, sizeof(T));
  }
  bool ok() const { return m_ok; }

 private:
  uint8_t* m_data;
  size_t m_size;
  size_t m_pos = 0;
  bool m_ok = true;
};

// Little-endian reader; any read past the end fails this and every later read.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  bool Bytes(void* p, size_t n) {
    if (!m_ok || n > m_size - m_pos) return m_ok = false;
    memcpy(p, m_data + m_pos, n);
    m_pos += n;
    return true;
  }
  template <class T>
  bool Value(T& v) {
    uint8_t b[sizeof(T)];
    if (!Bytes(b, sizeof(T))) return false;
    v = 0;
    for (size_t i = 0; i < sizeof(T); ++i) v |= static_cast<T>(b[i]) << (8 * i);
    return true;
  }
  bool String(std::string& s, uint32_t n) {
    if (!m_ok || n > m_size - m_pos) return m_ok = false;
    s.assign(reinterpret_cast<const char*>(m_data + m_pos), n);
    m_pos += n;
    return true;
  }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_pos = 0;
  bool m_ok = true;
};

uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Writes the body (count and records) in wire order.
void WriteBody(Writer& w, const std::vector<CRcInfo>& records) {
  w.Value(static_cast<uint32_t>(records.size()));
  for (const CRcInfo& r : records) {
    w.Value(r.m_file_size);
    w.Bytes(r.m_gcid, kRcInfoHashLength);
    w.Value(r.m_hub_type);
    w.Bytes(r.m_cid, kRcInfoHashLength);
    w.Value(static_cast<uint32_t>(r.m_path.size()));
    w.Bytes(r.m_path.data(), r.m_path.size());
  }
}

// The body bytes after the header of a plain blob already checked for size.
int32_t ParsePlain(const uint8_t* data, uint32_t body_length, std::vector<CRcInfo>& records) {
  const uint8_t* body = data + CidStoreTransfer::kHeaderSize;
  uint16_t crc = CRC::AddCRC16(0xFFFF, body, body_length);
  uint16_t stored = static_cast<uint16_t>(data[0] | data[1] << 8);
  if (!CRC::IsValidCRC16(crc, stored)) {
    SLOG_ERROR(s_logId, "CRC check failed.");
    return CidStoreTransfer::kErrCrc;
  }
  Reader r(body, body_length);
  uint32_t count = 0;
  bool ok = r.Value(count);
  // Records are built one by one as their bytes are found, never reserved
  // from the count, which the sender controls.
  for (uint32_t i = 0; ok && i < count; ++i) {
    CRcInfo info;
    uint32_t path_length = 0;
    ok = r.Value(info.m_file_size) && r.Bytes(info.m_gcid, kRcInfoHashLength) &&
         r.Value(info.m_hub_type) && r.Bytes(info.m_cid, kRcInfoHashLength) &&
         r.Value(path_length) && r.String(info.m_path, path_length);
    if (ok) records.push_back(std::move(info));
  }
  if (!ok) {
    SLOG_ERROR(s_logId, "Parse cid store failed");
    return CidStoreTransfer::kErrParse;
  }
  return 0;
}

}  // namespace

int32_t CidStoreTransfer::Marshal(uint8_t format, const std::vector<CRcInfo>& records,
                                  std::string& out) {
  if (format != kFormatPlain && format != kFormatGzip) {
    SLOG_ERROR(s_logId, "Unexpected file format:%d", format);
    return kErrFormat;
  }
  uint64_t body_length = 4;
  for (const CRcInfo& r : records) body_length += kRecordFixedSize + r.m_path.size();
  uint64_t total = kHeaderSize + body_length;
  if (format == kFormatPlain && total > kMaxBlobSize) {
    SLOG_ERROR(s_logId, "Cid store is too large.");
    return kErrTooLarge;
  }
  // The length field is 32 bits: a body that cannot be described is refused
  // in either format.
  if (body_length > UINT32_MAX - kHeaderSize) {
    SLOG_ERROR(s_logId, "Cid store is too large.");
    return kErrTooLarge;
  }

  std::string plain(static_cast<size_t>(total), '\0');
  auto* data = reinterpret_cast<uint8_t*>(plain.data());
  Writer body(data + kHeaderSize, static_cast<size_t>(body_length));
  WriteBody(body, records);
  Writer head(data, kHeaderSize);
  uint16_t crc =
      CRC::InvCRC16(CRC::AddCRC16(0xFFFF, data + kHeaderSize, static_cast<uint32_t>(body_length)));
  head.Value(crc);
  head.Value(kVersion);
  head.Value(static_cast<uint32_t>(body_length));
  if (!body.ok() || !head.ok()) {
    SLOG_ERROR(s_logId, "Marshal failed");
    return kErrParse;
  }
  if (format == kFormatPlain) {
    out.swap(plain);
    return 0;
  }

  uint32_t capacity = total < kCompressSmall ? static_cast<uint32_t>(total * 2) : kMaxBlobSize;
  std::unique_ptr<uint8_t[]> packed(new (std::nothrow) uint8_t[capacity]);
  if (packed == nullptr) {
    SLOG_ERROR(s_logId, "Failed to malloc memory, size=%u", capacity);
    return kErrNoMemory;
  }
  int32_t n = GZip::Compress(data, static_cast<uint32_t>(total), packed.get(), capacity);
  if (n <= 0) {
    SLOG_ERROR(s_logId, "cid store compress failed.");
    return kErrDeflate;
  }
  out.assign(reinterpret_cast<const char*>(packed.get()), static_cast<size_t>(n));
  return 0;
}

int32_t CidStoreTransfer::UnMarshal(uint8_t format, const std::string& blob,
                                    std::vector<CRcInfo>& records) {
  if (blob.size() < kHeaderSize) {
    SLOG_ERROR(s_logId, "Cid store file format error.");
    return kErrFormat;
  }
  const auto* in = reinterpret_cast<const uint8_t*>(blob.data());
  if (blob.size() > UINT32_MAX) {
    SLOG_ERROR(s_logId, "Cid store is too large.");
    return kErrTooLarge;
  }
  const uint32_t in_length = static_cast<uint32_t>(blob.size());

  if (format == kFormatGzip) {
    uint8_t head[kHeaderSize];
    if (GZip::DecompressForLen(in, in_length, head, kHeaderSize) !=
        static_cast<int32_t>(kHeaderSize)) {
      SLOG_ERROR(s_logId, "Cid store file format error.");
      return kErrFormat;
    }
    uint32_t body_length = ReadU32(head + 4);
    if (body_length >= kMaxBlobSize - kHeaderSize + 1) {
      SLOG_ERROR(s_logId, "Cid store is too large.");
      return kErrTooLarge;
    }
    uint32_t total = kHeaderSize + body_length;
    std::unique_ptr<uint8_t[]> plain(new (std::nothrow) uint8_t[total]);
    if (plain == nullptr) {
      SLOG_ERROR(s_logId, "Failed to malloc memory, size=%u", total);
      return kErrNoMemory;
    }
    if (GZip::Decompress(in, in_length, plain.get(), total) != static_cast<int32_t>(total)) {
      SLOG_ERROR(s_logId, "Cid store decompress failed.");
      return kErrInflate;
    }
    return ParsePlain(plain.get(), body_length, records);
  }
  if (format != kFormatPlain) {
    SLOG_ERROR(s_logId, "Unexpected file format:%d!", format);
    return kErrFormat;
  }
  uint32_t body_length = ReadU32(in + 4);
  if (body_length >= kMaxBlobSize - kHeaderSize + 1) {
    SLOG_ERROR(s_logId, "Cid store is too large.");
    return kErrTooLarge;
  }
  if (blob.size() != static_cast<size_t>(kHeaderSize) + body_length) {
    SLOG_ERROR(s_logId, "Cid store file error.");
    return kErrLength;
  }
  return ParsePlain(in, body_length, records);
}
