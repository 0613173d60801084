#include "cid_store/cid_store_transfer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utility/python_oracle_test_util.h"
#include "utility/slog_capture.h"

namespace {

CRcInfo Record(uint8_t seed, const std::string& path, uint64_t size, uint8_t hub_type) {
  CRcInfo info;
  info.m_file_size = size;
  for (uint32_t i = 0; i < kRcInfoHashLength; ++i) {
    info.m_cid[i] = static_cast<uint8_t>(seed * 7 + i);
    info.m_gcid[i] = static_cast<uint8_t>(0xA0 + seed + i);
  }
  info.m_path = path;
  info.m_hub_type = hub_type;
  return info;
}

std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += static_cast<char>(c);
  return s;
}

// An outside packer: python3 struct and zlib with a CRC-16/X-25 of its own.
const char kOracle[] = R"PY(
import struct, sys, zlib

def crc16_x25(data):
    crc = 0xFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0x8408 if crc & 1 else crc >> 1
    return crc ^ 0xFFFF

def pack(records, count=None):
    body = struct.pack('<I', len(records) if count is None else count)
    for size, gcid, hub, cid, path in records:
        body += struct.pack('<Q', size) + gcid + struct.pack('<B', hub) + cid
        body += struct.pack('<I', len(path)) + path
    return struct.pack('<HHI', crc16_x25(body), 0x0100, len(body)) + body

def unpack(blob):
    crc, version, n = struct.unpack_from('<HHI', blob)
    body = blob[8:8 + n]
    assert len(blob) == 8 + n and crc16_x25(body) == crc
    (count,) = struct.unpack_from('<I', body)
    pos, out = 4, []
    for _ in range(count):
        (size,) = struct.unpack_from('<Q', body, pos); pos += 8
        gcid = body[pos:pos + 20]; pos += 20
        hub = body[pos]; pos += 1
        cid = body[pos:pos + 20]; pos += 20
        (l,) = struct.unpack_from('<I', body, pos); pos += 4
        out.append((size, gcid, hub, cid, body[pos:pos + l])); pos += l
    return out

def gzip(data):
    c = zlib.compressobj(6, zlib.DEFLATED, 31)
    return c.compress(data) + c.flush()
)PY";

std::string PyRecord(const CRcInfo& r) {
  return "(" + std::to_string(r.m_file_size) + ", " +
         PythonBytesLiteral(std::string(reinterpret_cast<const char*>(r.m_gcid), 20)) + ", " +
         std::to_string(r.m_hub_type) + ", " +
         PythonBytesLiteral(std::string(reinterpret_cast<const char*>(r.m_cid), 20)) + ", " +
         PythonBytesLiteral(r.m_path) + ")";
}

std::string PyList(const std::vector<CRcInfo>& records) {
  std::string s = "[";
  for (const auto& r : records) s += PyRecord(r) + ",";
  return s + "]";
}

// Runs the oracle with `body`; the script writes bytes as hex on stdout.
std::string Oracle(const std::string& body) {
  auto out = RunPythonOracle(std::string(kOracle) + body);
  EXPECT_TRUE(out.has_value()) << body;
  std::string hex = out.value_or("");
  while (!hex.empty() && hex.back() == '\n') hex.pop_back();
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

void ExpectSame(const std::vector<CRcInfo>& a, const std::vector<CRcInfo>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].m_file_size, b[i].m_file_size);
    EXPECT_EQ(a[i].Cid(), b[i].Cid());
    EXPECT_EQ(a[i].Gcid(), b[i].Gcid());
    EXPECT_EQ(a[i].m_path, b[i].m_path);
    EXPECT_EQ(a[i].m_hub_type, b[i].m_hub_type);
  }
}

TEST(CidStoreTransferTest, AnEmptyListIsTwelveKnownBytes) {
  std::string blob;
  ASSERT_EQ(CidStoreTransfer::Marshal(0, {}, blob), 0);
  EXPECT_EQ(blob, Bytes({0xDE, 0xFC, 0x00, 0x01, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
  std::vector<CRcInfo> back;
  EXPECT_EQ(CidStoreTransfer::UnMarshal(0, blob, back), 0);
  EXPECT_TRUE(back.empty());
}

TEST(CidStoreTransferTest, OneRecordWithAThreeBytePathIsSixtyEightBytes) {
  std::string blob;
  ASSERT_EQ(CidStoreTransfer::Marshal(0, {Record(1, "/ab", 77, 2)}, blob), 0);
  ASSERT_EQ(blob.size(), 68u);
  EXPECT_EQ(blob.substr(4, 4), Bytes({60, 0, 0, 0}));
  EXPECT_EQ(blob.substr(12, 8), Bytes({77, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(static_cast<uint8_t>(blob[20]), 0xA1);  // GCID before the hub type
  EXPECT_EQ(blob[40], 2);
  EXPECT_EQ(static_cast<uint8_t>(blob[41]), 7);  // then the CID
}

TEST(CidStoreTransferTest, PythonPacksAndUnpacksTheSameBytes) {
  std::vector<CRcInfo> records = {
      Record(0, "/m/a.mkv", 1, 0), Record(1, "", 0xFFFFFFFFFFFFull, 2),
      Record(2, std::string("/m/\xe4\xb8\xad\x00\xff", 8), 123456789, 0)};

  std::string plain;
  ASSERT_EQ(CidStoreTransfer::Marshal(0, records, plain), 0);
  EXPECT_EQ(plain, Oracle("sys.stdout.write(pack(" + PyList(records) + ").hex())"));

  // Our gzip form inflates (zlib, gzip wrapper) and parses in python the same.
  std::string packed;
  ASSERT_EQ(CidStoreTransfer::Marshal(2, records, packed), 0);
  EXPECT_EQ(
      Oracle("blob = zlib.decompress(" + PythonBytesLiteral(packed) +
             ", 31)\nassert unpack(blob) == " + PyList(records) + "\nsys.stdout.write(blob.hex())"),
      plain);

  // And python's blobs unpack here, in both formats.
  std::string py_gzip = Oracle("sys.stdout.write(gzip(pack(" + PyList(records) + ")).hex())");
  for (auto [format, blob] : {std::pair<uint8_t, std::string>{0, plain}, {2, py_gzip}}) {
    std::vector<CRcInfo> back;
    ASSERT_EQ(CidStoreTransfer::UnMarshal(format, blob, back), 0);
    ExpectSame(back, records);
  }
}

TEST(CidStoreTransferTest, BadBlobsAreRefusedWithTheirCodes) {
  std::vector<CRcInfo> one = {Record(3, "/m/x", 5, 0)};
  std::string plain;
  ASSERT_EQ(CidStoreTransfer::Marshal(0, one, plain), 0);
  std::string changed = plain;
  changed[30] ^= 1;
  std::string huge_n = plain;
  huge_n.replace(4, 4, Bytes({0xF9, 0xFF, 0xFF, 0x00}));  // N = 16777209
  std::string long_count =
      Oracle("sys.stdout.write(pack(" + PyList(one) + ", count=1000000000).hex())");
  std::string gzip_longer =
      Oracle("sys.stdout.write(gzip(" + PythonBytesLiteral(plain) + " + b'x').hex())");
  std::string gzip_shorter =
      Oracle("sys.stdout.write(gzip(" + PythonBytesLiteral(plain.substr(0, 20)) + ").hex())");

  struct Case {
    const char* name;
    uint8_t format;
    std::string blob;
    int32_t code;
    const char* log;
  } cases[] = {
      {"short", 0, plain.substr(0, 7), 115041, "Cid store file format error."},
      {"format 1", 1, plain, 115041, "Unexpected file format:1!"},
      {"gzip of junk", 2, plain, 115041, "Cid store file format error."},
      {"one byte more", 0, plain + "x", 115043, "Cid store file error."},
      {"one byte less", 0, plain.substr(0, plain.size() - 1), 115043, "Cid store file error."},
      {"changed body", 0, changed, 115044, "CRC check failed."},
      {"declared too large", 0, huge_n, 115042, "Cid store is too large."},
      {"count beyond the records", 0, long_count, 115016, "Parse cid store failed"},
      {"inflates longer", 2, gzip_longer, 115045, "Cid store decompress failed."},
      {"inflates shorter", 2, gzip_shorter, 115045, "Cid store decompress failed."},
  };
  for (const Case& c : cases) {
    SLogCapture log;
    std::vector<CRcInfo> out;
    EXPECT_EQ(CidStoreTransfer::UnMarshal(c.format, c.blob, out), c.code) << c.name;
    EXPECT_EQ(log.Count(c.log), 1) << c.name;
    EXPECT_LE(out.size(), 1u) << c.name;
  }

  SLogCapture log;
  std::string untouched = "keep";
  EXPECT_EQ(CidStoreTransfer::Marshal(1, one, untouched), 115041);
  EXPECT_EQ(untouched, "keep");
  EXPECT_EQ(log.Count("Unexpected file format:1"), 1);
}

TEST(CidStoreTransferTest, OverSixteenMiBOnlyTheGzipFormMarshals) {
  std::vector<CRcInfo> big = {Record(4, "/" + std::string(16777216, 'z'), 9, 0)};
  std::string out = "keep";
  EXPECT_EQ(CidStoreTransfer::Marshal(0, big, out), 115042);
  EXPECT_EQ(out, "keep");
  ASSERT_EQ(CidStoreTransfer::Marshal(2, big, out), 0);
  EXPECT_LT(out.size(), 1000000u);
  // Its plain form is over the reader's limit, so it does not come back.
  std::vector<CRcInfo> back;
  EXPECT_EQ(CidStoreTransfer::UnMarshal(2, out, back), 115042);
}

}  // namespace
