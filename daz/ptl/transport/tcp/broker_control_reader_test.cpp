// The control request and response of a brokered stream read as they
// arrive, whole or in pieces.
#include "ptl/transport/tcp/broker_control_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "ptl/transport/udt/transfer_layer_control.h"

namespace PTL {
namespace {

std::vector<uint8_t> Request(uint32_t seq) {
  std::vector<uint8_t> v(TransferLayerControlCmd::kLength);
  TransferLayerControlCmd::EncodeCmd(seq, v.data());
  return v;
}
std::vector<uint8_t> Response(TransferLayerControlRespCmd::Result r) {
  std::vector<uint8_t> v(TransferLayerControlRespCmd::kLength);
  TransferLayerControlRespCmd::EncodeCmd(r, v.data());
  return v;
}

// What a socket read hands the reader: the bytes arrive in pieces of the
// given sizes, and each read takes what has arrived up to the reader's room.
// The steps seen, in order, and how many bytes the reader left unread.
struct Fed {
  std::vector<BrokerControlReader::Step> steps;
  size_t left = 0;
};
Fed Feed(BrokerControlReader& r, const std::vector<uint8_t>& bytes,
         const std::vector<size_t>& arrivals) {
  Fed fed;
  size_t at = 0, arrived = 0;
  for (size_t n : arrivals) {
    arrived += n;
    while (at < arrived && r.Room() > 0) {
      const size_t take = std::min(arrived - at, r.Room());
      std::memcpy(r.Free(), bytes.data() + at, take);
      at += take;
      fed.steps.push_back(r.Add(take));
      if (fed.steps.back() != BrokerControlReader::kWait) {
        fed.left = bytes.size() - at;
        return fed;
      }
    }
  }
  fed.left = bytes.size() - at;
  return fed;
}

using S = BrokerControlReader::Step;

TEST(PtlBrokerControlReaderTest, Rows) {
  std::vector<uint8_t> req = Request(0xA1B2C3D4),
                       resp = Response(TransferLayerControlRespCmd::kSuccess);
  std::vector<uint8_t> reqPlus = req;
  reqPlus.insert(reqPlus.end(), 5, 0x55);
  std::vector<uint8_t> badDigest = req;
  badDigest[20] ^= 1;
  std::vector<uint8_t> wrongType = req;
  wrongType[8] = 133;
  std::vector<uint8_t> failed = Response(static_cast<TransferLayerControlRespCmd::Result>(2));
  // The requesting side's connection sends at once after its response: on
  // a busy host its first bytes come in the same read.
  std::vector<uint8_t> respThenStream = resp;
  respThenStream.insert(respThenStream.end(), 115, 0x66);
  std::vector<size_t> ones(21, 1);
  struct Row {
    const char* name;
    BrokerControlReader::Kind kind;
    std::vector<uint8_t> bytes;
    std::vector<size_t> reads;
    std::vector<S> steps;
    size_t left = 0;  // bytes the reader leaves in the stream
  } rows[] = {
      {"request whole", BrokerControlReader::kRequest, req, {21}, {S::kDone}},
      {"request one byte per read", BrokerControlReader::kRequest, req, ones,
       std::vector<S>(20, S::kWait)},
      {"request and 5 more bytes",
       BrokerControlReader::kRequest,
       reqPlus,
       {26},
       {S::kInvalidLength}},
      {"request with a bad digest", BrokerControlReader::kRequest, badDigest, {21}, {S::kBadBody}},
      {"a response where a request belongs",
       BrokerControlReader::kRequest,
       wrongType,
       {21},
       {S::kBadHeader}},
      // The first read stops at the header, the second at the response's end.
      {"response in two reads",
       BrokerControlReader::kResponse,
       resp,
       {6, 7},
       {S::kWait, S::kWait, S::kDone}},
      {"response and the connection's first bytes in one read",
       BrokerControlReader::kResponse,
       respThenStream,
       {128},
       {S::kWait, S::kDone},
       115},
      {"response other than success",
       BrokerControlReader::kResponse,
       failed,
       {13},
       {S::kWait, S::kBadBody}},
  };
  rows[1].steps.push_back(S::kDone);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    BrokerControlReader r(row.kind);
    const Fed fed = Feed(r, row.bytes, row.reads);
    EXPECT_EQ(fed.steps, row.steps);
    EXPECT_EQ(fed.left, row.left);
    if (row.steps.back() == S::kDone && row.kind == BrokerControlReader::kRequest) {
      EXPECT_EQ(r.SeqNum(), 0xA1B2C3D4u);
    }
  }
}

TEST(PtlBrokerControlReaderTest, AHeaderNamingMoreThanTheAreaIsInvalid) {
  std::vector<uint8_t> req = Request(7);
  req[4] = 0xFF;  // length field: far beyond the area
  BrokerControlReader r(BrokerControlReader::kRequest);
  std::memcpy(r.Free(), req.data(), 9);
  EXPECT_EQ(r.Add(9), S::kInvalidLength);
}

}  // namespace
}  // namespace PTL
