/*
 * Checks the peer command codec against three references: byte strings written out by hand, a
 * Python codec run as an oracle, and hand-built malformed input with its expected error code.
 * EncodeWhole and DecodeWhole wrap the codec for a whole command, the latter decoding the header
 * first and then the command of that type. Dump turns a command's fields into one text line, so
 * that the two codecs can be compared as strings. The oracle test runs both ways: Python bytes are
 * decoded here, re-encoded here, and read back by Python.
 */
#include "data_pipe/p2p_cmd.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "utility/python_oracle_test_util.h"

namespace {

// The loop variable is unsigned so that a byte of 0x80 or more shifts to an index from 8 to 15
// instead of a negative one. Byte 0x69 gives "69".
std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// Takes the digits in pairs, so "4400" gives two bytes. An odd last digit is ignored, and a pair
// that starts with no hex digit makes std::stoi throw.
std::string Unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return out;
}

// The buffer has exactly GetEncodeLength() bytes because Encode accepts no other size. Encode adds
// to length, which therefore starts at 0 and must end at the buffer's size; this also checks that
// the length each command announces is the length it writes.
std::string EncodeWhole(P2pCmd& cmd) {
  std::string buf(static_cast<size_t>(cmd.GetEncodeLength()), '\0');
  int32_t length = 0;
  int32_t rc = cmd.Encode(buf.data(), static_cast<int32_t>(buf.size()), &length);
  EXPECT_EQ(rc, 0) << cmd.GetName();
  EXPECT_EQ(static_cast<size_t>(length), buf.size()) << cmd.GetName();
  return buf;
}

// Header first with a plain command, then the command of that type, as a
// receiving pipe does.
std::unique_ptr<P2pCmd> MakeByType(uint32_t type) {
  // The factory gives no command for the two relay types, so they are built here directly.
  if (type == P2P_CMD_RELAY) return std::make_unique<P2pCmdRelay>();
  if (type == P2P_CMD_RELAY_RESP) return std::make_unique<P2pCmdRelayResponse>();
  return P2pCmdFactory::CreateP2pCmd(type);
}

// A bad header gives the header's own error, and a type without a command gives -1. Decode reads
// the header a second time, so it gets the bytes from their start and not from the body.
int32_t DecodeWhole(const std::string& bytes, std::unique_ptr<P2pCmd>* out) {
  P2pCmd head;
  int32_t rc = head.DecodeHeader(bytes.data(), static_cast<int32_t>(bytes.size()));
  if (rc != 0) return rc;
  *out = MakeByType(head.m_type);
  if (!*out) return -1;
  return (*out)->Decode(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// The fields a receiver keeps, in the oracle's dump format.
std::string Dump(P2pCmd* cmd) {
  // Numbers are written in decimal and strings in hex, so no binary byte or space in a field can
  // break the space-separated line. The comma expressions below run from left to right, which
  // fixes the order of the fields; that order must match the oracle's, since whole lines are
  // compared.
  std::ostringstream o;
  auto i = [&o](const char* n, uint64_t v) { o << n << '=' << v << ' '; };
  auto b = [&o](const char* n, const std::string& v) { o << n << '=' << Hex(v) << ' '; };
  if (auto* c = dynamic_cast<P2pCmdHandShake*>(cmd)) {
    i("tag", c->m_tag), b("gcid", c->m_gcid), i("fileSize", c->m_fileSize),
        b("peerId", c->m_peerId);
    b("internalAddr", c->m_internalAddr), i("productVersion", c->m_productVersion);
    i("downBytes", c->m_downBytesInHistory), i("upBytes", c->m_upBytesInHistory);
    i("notInNat", c->m_notInNat), i("uploadSpeedLimit", c->m_uploadSpeedLimit);
    i("sameNat", c->m_sameNatTcpSpeedMax), i("diffNat", c->m_diffNatTcpSpeedMax);
    i("udpMax", c->m_udpSpeedMax), i("capability", c->m_p2pCapability);
    i("phubResCount", c->m_phubResCount), i("loadLevel", c->m_loadLevel);
    b("homeLocation", c->m_homeLocation), i("uploadScore", c->m_uploadScore);
    i("resourceTag", c->m_resourceTag), b("descriptor", c->m_descriptor);
    i("reqPkt", c->m_requestPacketSize), i("reqRespPkt", c->m_requestRespPacketSize);
    b("auth", c->m_authorization), i("resourceValue", c->m_resourceValue);
    i("capEcho", c->m_remoteCapabilityEcho);
  } else if (auto* c = dynamic_cast<P2pCmdHandShakeResponse*>(cmd)) {
    i("result", c->m_result), b("peerId", c->m_peerId), i("productVersion", c->m_productVersion);
    i("downBytes", c->m_downBytesInHistory), i("upBytes", c->m_upBytesInHistory);
    i("notInNat", c->m_notInNat), i("uploadSpeedLimit", c->m_uploadSpeedLimit);
    i("sameNat", c->m_sameNatTcpSpeedMax), i("diffNat", c->m_diffNatTcpSpeedMax);
    i("udpMax", c->m_udpSpeedMax), i("capability", c->m_p2pCapability);
    i("phubResCount", c->m_phubResCount), i("loadLevel", c->m_loadLevel);
    b("homeLocation", c->m_homeLocation), i("uploadScore", c->m_uploadScore);
    i("reqPkt", c->m_requestPacketSize), i("reqRespPkt", c->m_requestRespPacketSize);
  } else if (auto* c = dynamic_cast<P2pCmdInterested*>(cmd)) {
    i("byWhat", c->m_byWhat), i("minBlockSize", c->m_minBlockSize);
    i("maxBlockCount", c->m_maxBlockCount);
  } else if (auto* c = dynamic_cast<P2pCmdInterestedResponse*>(cmd)) {
    // The cast is needed because a uint8_t put into a stream prints as a character. The ranges
    // follow as pos:len pairs, so 10:5 and 20:7 give "10:5,20:7".
    o << "ratio=" << unsigned(c->m_downloadRatio) << " ranges=";
    bool first = true;
    for (const range& r : c->m_ranges.Ranges()) {
      o << (first ? "" : ",") << r.pos << ':' << r.len;
      first = false;
    }
    o << ' ';
  } else if (auto* c = dynamic_cast<P2pCmdRequest*>(cmd)) {
    i("byWhat", c->m_byWhat), i("filePos", c->m_filePos), i("fileLength", c->m_fileLength);
    i("maxPackageSize", c->m_maxPackageSize), i("priority", c->m_priority);
    i("uploadSpeed", c->m_uploadSpeed), i("unchokeNum", c->m_unchokeNum);
    i("pipeNum", c->m_pipeNum), i("taskNum", c->m_taskNum);
    i("localRequested", c->m_localRequested), i("remoteRequested", c->m_remoteRequested);
    i("fileRatio", c->m_fileRatio);
  } else if (auto* c = dynamic_cast<P2pCmdRequestResponse*>(cmd)) {
    i("result", c->m_result), i("position", c->m_position), i("dataLength", c->m_dataLength);
  } else if (auto* c = dynamic_cast<P2pCmdExtraData*>(cmd)) {
    i("extraDataId", c->m_extraDataId), i("seq", c->m_seq), b("data", c->m_data);
  } else if (auto* c = dynamic_cast<P2pCmdExtraDataResponse*>(cmd)) {
    i("extraDataId", c->m_extraDataId), i("seq", c->m_seq), i("result", c->m_result);
  } else if (auto* c = dynamic_cast<P2pCmdRelay*>(cmd)) {
    b("localPeerID", c->m_localPeerID), b("targetPeerID", c->m_targetPeerID);
    b("targetIP", c->m_targetIP), i("tcpPort", c->m_targetTcpPort);
    i("udpPort", c->m_targetUdpPort), i("capability", c->m_targetCapability);
  } else if (auto* c = dynamic_cast<P2pCmdRelayResponse*>(cmd)) {
    i("relayByte", c->m_relayByte), i("result", c->m_result), i("reason", c->m_reason);
  }
  std::string s = o.str();
  // Every field ends in a space, and the last one goes here. A command with no fields of its own,
  // such as KEEP_ALIVE, matches no branch and gives an empty string.
  if (!s.empty()) s.pop_back();
  return s;
}

// The path is relative to the working directory of the test. A file that cannot be opened gives an
// empty string, which the calling test asserts against.
std::string OracleScript() {
  std::ifstream in("p2p_cmd_oracle.py");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Pins the wire layout byte by byte, independently of the decoder, so a mistake made alike in
// encoder and decoder still shows.
TEST(P2pCmdTest, GoldenBytes) {
  P2pCmd keepAlive(P2P_CMD_KEEP_ALIVE);
  // 44000000 is version 68 in little-endian order, 01000000 the length, which counts the type byte
  // alone here, and 69 the type, 105.
  EXPECT_EQ(Hex(EncodeWhole(keepAlive)), "440000000100000069");

  P2pCmdInterestedResponse zero;
  // An empty range is not kept by the set's merging, so it is placed directly.
  zero.m_ranges.InterRanges().assign(1, range(0, 0));
  std::string zeroBytes = EncodeWhole(zero);
  // The offset skips the 9 header bytes, the ratio byte and the 4-byte block count. A value of 0
  // still takes one byte, so the head byte is 11 with one zero byte each for position and length.
  EXPECT_EQ(Hex(zeroBytes.substr(9 + 5)), "110000");

  // 17 bytes hold the largest block: the head byte, 8 of position and 8 of length.
  char block[17];
  char* cur = block;
  int32_t left = sizeof(block);
  ASSERT_EQ(P2pCmdInterestedResponse::EncodeInterestedRespBlock(&cur, &left, 0x12345, 0x100), 0);
  // The head byte 23 holds the length's byte count in its high half and the position's in its low
  // half. 0x12345 needs three bytes, written 45 23 01, and 0x100 needs two, written 00 01. The
  // encoder moves cur, which marks the end of the block.
  EXPECT_EQ(Hex(std::string(block, cur)), "234523010001");

  // A version-68 HANDSHAKE: the fixed layout with and without descriptor
  // and authorisation.
  P2pCmdHandShake hs;
  hs.m_tag = 0x80000001u;
  hs.m_gcid.assign(20, 'G');
  hs.m_fileSize = 0x0102030405ull;
  hs.m_peerId = "0123456789ABCDEF";
  hs.m_productVersion = 0x80000001u;
  hs.m_p2pCapability = 0x1234;
  hs.m_resourceTag = 7;
  hs.m_resourceValue = 9;
  hs.m_remoteCapabilityEcho = 3;
  std::string plain = EncodeWhole(hs);
  ASSERT_EQ(plain.size(), 9u + 169u + 7u);
  const std::string expectPlain =
      "44000000"
      "b1000000"
      "64"  // header, length 177
      "01000080"
      "01"
      "14000000" +
      Hex(std::string(20, 'G')) +
      "0504030201000000"
      "01"
      "10000000" +
      Hex("0123456789ABCDEF") + "07000000" + Hex("0.0.0.0") +
      "00000000"
      "01000080" +
      "0000000000000000"
      "0000000000000000"
      "00" +  // 52
      "00000000"
      "00000000"
      "00000000"
      "00000000" +  // 55
      "34120000"
      "ffffffff" +  // 58, 59
      "00"
      "00000000"
      "00000000"
      "a0860100" +  // 61, 62, 63
      "0700000000000000"
      "00000000" +  // 64
      "0000000000000000"
      "00000100"
      "00800000" +  // 65
      "00000000" +  // 66
      "0900000000000000"
      "03000000"
      "01";  // 67, 68
  EXPECT_EQ(Hex(plain), expectPlain);

  hs.m_descriptor = "desc";
  hs.m_authorization = "auth-token";
  std::string full = EncodeWhole(hs);
  // The length fields of both strings are present even when the strings are empty, so only the 4
  // and 10 characters are added.
  ASSERT_EQ(full.size(), plain.size() + 4 + 10);
  std::unique_ptr<P2pCmd> back;
  ASSERT_EQ(DecodeWhole(full, &back), 0);
  auto* decoded = dynamic_cast<P2pCmdHandShake*>(back.get());
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(decoded->m_descriptor, "desc");
  EXPECT_EQ(decoded->m_authorization, "auth-token");
  EXPECT_EQ(Dump(decoded), Dump(&hs));
  EXPECT_NE(full.find("desc"), std::string::npos);
  EXPECT_NE(full.find("auth-token"), std::string::npos);
}

// The oracle encodes every command at every sender version; this side
// decodes it to the same fields. Then this side encodes what it decoded
// (the version-68 layout) and the oracle reads the same fields back.
TEST(P2pCmdTest, AgreesWithPythonCodecBothWays) {
  std::string script = OracleScript();
  ASSERT_FALSE(script.empty());
  // The script only defines functions; the call appended to it decides what this run prints.
  auto generated = RunPythonOracle(script + "\ngen()\n");
  ASSERT_TRUE(generated.has_value());
  std::vector<std::string> reencoded;
  std::vector<std::string> ourDumps;
  int lines = 0;
  for (const std::string& line : SplitOracleLines(*generated)) {
    std::istringstream in(line);
    unsigned type = 0, version = 0;
    std::string hex;
    in >> type >> version >> hex;
    std::string expect;
    // The rest of the line is the expected dump. Its leading separator space is removed below, and
    // an empty dump leaves an empty string.
    std::getline(in, expect);
    if (!expect.empty() && expect[0] == ' ') expect.erase(0, 1);
    SCOPED_TRACE("type " + std::to_string(type) + " version " + std::to_string(version));
    std::unique_ptr<P2pCmd> cmd;
    ASSERT_EQ(DecodeWhole(Unhex(hex), &cmd), 0);
    EXPECT_EQ(Dump(cmd.get()), expect);
    ++lines;

    // Decoding leaves m_data null, and encoding a data length without data would fail with 11268.
    // The filler bytes are not compared, since the dump holds the data's length but not its
    // content. The string is declared outside the if so that it outlives the encoding.
    std::string data;
    if (auto* rr = dynamic_cast<P2pCmdRequestResponse*>(cmd.get())) {
      data.assign(rr->m_dataLength, 'd');
      rr->m_data = data.data();
    }
    // Decoding put the sender's version into the command; it is set back to 68 before the command
    // is encoded again.
    cmd->m_version = kP2pCmdVersion;
    std::string again = EncodeWhole(*cmd);
    if (dynamic_cast<P2pCmdRequestResponse*>(cmd.get()) == nullptr) {
      P2pCmd head;
      ASSERT_EQ(head.DecodeHeader(again.data(), static_cast<int32_t>(again.size())), 0);
      // The length field counts the type byte and the body, so the 8 bytes of version and length
      // come on top: KEEP_ALIVE has length 1 and 9 bytes.
      EXPECT_EQ(head.m_length + 8, again.size());
    }
    reencoded.push_back(Hex(again));
    ourDumps.push_back(Dump(cmd.get()));
  }
  // Without this count an oracle that printed too little would let the loop above pass unnoticed.
  EXPECT_EQ(lines, 18 * 19);  // 18 versions x 19 commands

  std::string call = "\ndec([\n";
  for (const std::string& h : reencoded) call += "'" + h + "',\n";
  call += "])\n";
  auto decoded = RunPythonOracle(script + call);
  ASSERT_TRUE(decoded.has_value());
  std::vector<std::string> theirs = SplitOracleLines(*decoded);
  // This must be an assert, because the loop below indexes both vectors with the same k.
  ASSERT_EQ(theirs.size(), ourDumps.size());
  for (size_t k = 0; k < theirs.size(); ++k) EXPECT_EQ(theirs[k], ourDumps[k]) << k;
}

// A HANDSHAKE body at a sender version, cut to `keep` bytes of body.
std::string HandshakeAt(uint32_t version, size_t cut,
                        const std::string& peerId = "0123456789ABCDEF") {
  P2pCmdHandShake hs;
  hs.m_gcid.assign(20, 'g');
  hs.m_peerId = peerId;
  hs.m_descriptor = "d";
  std::string buf(static_cast<size_t>(hs.GetEncodeLength()), '\0');
  int32_t length = 0;
  if (hs.Encode(buf.data(), static_cast<int32_t>(buf.size()), &length) != 0) return {};
  // Rewrite the header's version; the body keeps the version-68 layout, so
  // only the fields of `version` are read from its front.
  buf[0] = static_cast<char>(version);
  // The cut counts from the first header byte, which is why callers add 9 to a body offset. A cut
  // beyond the end keeps everything. The header's length field is not adjusted to the cut.
  return buf.substr(0, cut);
}

// One malformed or borderline input and the result expected for it. The type picks the command
// object that decodes the bytes; Decode does not compare it with the type byte inside them.
struct EdgeCase {
  const char* name;
  std::string bytes;
  uint32_t type;
  int32_t expect;
};

// Builds the 9 header bytes by hand, so that a case can state a length that does not match its
// body or that the encoder would not write.
std::string Header(uint32_t version, uint32_t length, uint8_t type) {
  std::string h(9, '\0');
  for (int k = 0; k < 4; ++k) h[k] = static_cast<char>(version >> (8 * k));
  for (int k = 0; k < 4; ++k) h[4 + k] = static_cast<char>(length >> (8 * k));
  h[8] = static_cast<char>(type);
  return h;
}

// Borrows the version field of a header, whose first four bytes are the value in little-endian
// order.
std::string U32(uint32_t v) { return std::string(Header(v, 0, 0).substr(0, 4)); }

TEST(P2pCmdTest, EdgeCases) {
  // Fixed head of a HANDSHAKE body up to the capability (version 58):
  // 4+1+4+20+8+1+4+16+4+7+4+4 = 77, then 17 (group 52) + 16 (group 55).
  const size_t capabilityAt = 9 + 77 + 17 + 16;
  // A result byte, then a peer id length of 40 that is really followed by 40 bytes, so the refusal
  // comes from the length itself and not from missing input.
  std::string resp40 = std::string(1, '\0') + U32(40) + std::string(40, 'p');
  // Ratio 50 and one block whose head byte 0x19 claims a 9-byte position and a 1-byte length. All
  // those bytes are present, and the header length of 17 covers them: 1 type byte, 5 fixed, 1
  // head, 10 values.
  std::string interestedRespBig =
      std::string(1, 50) + U32(1) + std::string(1, '\x19') + std::string(9, '\1') + "\1";
  std::string interestedRespWideLen =
      std::string(1, 50) + U32(1) + std::string(1, '\x91') + "\1" + std::string(9, '\1');
  // The cuts show where a short body is tolerated. Version 51 ends after the product version at
  // offset 9 + 77, so five further bytes do no harm. A cut two bytes into the capability, which
  // ends a version-58 body, gives 11273, while one three bytes into the address, at body offset
  // 62, runs the reader dry and gives 111039.
  const std::vector<EdgeCase> cases = {
      {"v58 cut inside the capability", HandshakeAt(58, capabilityAt + 2), 100, kP2pErrCmdCodec},
      {"v58 cut inside the internal address", HandshakeAt(58, 9 + 62 + 3), 100, 111039},
      {"v51 stops after the product version", HandshakeAt(51, 9 + 77 + 5), 100, 0},
      {"HANDSHAKE_RESP peer id length 40", Header(68, 1 + 4 + 40 + 1, 101) + resp40, 101,
       kP2pErrCmdCodec},
      {"INTERESTED_RESP position of 9 bytes", Header(68, 17, 103) + interestedRespBig, 103,
       kP2pErrCmdCodec},
      {"INTERESTED_RESP length of 9 bytes", Header(68, 17, 103) + interestedRespWideLen, 103,
       kP2pErrCmdCodec},
      {"header length 0", Header(68, 0, 105), 105, kP2pErrCmdCodec},
      {"REQUEST_RESP v53 length 0", Header(53, 0, 107) + std::string(1, '\0'), 107,
       kP2pErrCmdCodec},
      {"REQUEST_RESP v53 length 1", Header(53, 1, 107) + std::string(1, '\0'), 107,
       kP2pErrCmdCodec},
      {"EXTRA_DATA longer than its body", Header(68, 13, 117) + U32(2) + U32(1) + U32(100), 117,
       111039},
  };
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<P2pCmd> cmd = MakeByType(c.type);
    ASSERT_TRUE(cmd);
    EXPECT_EQ(cmd->Decode(c.bytes.data(), static_cast<int32_t>(c.bytes.size())), c.expect);
  }

  // Descriptor and authorisation bounds: 513 and 2049 are refused before
  // any allocation.
  {
    // The cut of 1000 exceeds the encoded size, so this is the whole command.
    std::string body = HandshakeAt(68, 1000);
    // Position of the descriptor length in a version-68 body without home
    // location: 77 + 17 + 16 + 4 + 4 + 1 + 4 + 4 + 4 + 8 = 139.
    size_t at = 9 + 139;
    // All 513 bytes are supplied, so only the bound can cause the refusal.
    std::string d = body.substr(0, at) + U32(513) + std::string(513, 'x');
    P2pCmdHandShake hs;
    EXPECT_EQ(hs.Decode(d.data(), static_cast<int32_t>(d.size())), kP2pErrCmdBound);
  }

  // A version-53 REQUEST_RESP of length 1030 carries 1028 data bytes and
  // no position.
  {
    std::string bytes = Header(53, 1030, 107) + std::string(1, '\0') + std::string(1028, 'z');
    P2pCmdRequestResponse rr;
    // Ten bytes are passed, the header and the result; the decoder does not need the data to work
    // out its length, 1030 less the type and result bytes.
    ASSERT_EQ(rr.Decode(bytes.data(), 10), 0);
    EXPECT_EQ(rr.m_dataLength, 1028u);
    EXPECT_EQ(rr.m_position, 0u);
  }

  EXPECT_EQ(P2pCmdFactory::CreateP2pCmd(121), nullptr);
  EXPECT_EQ(P2pCmdFactory::CreateP2pCmd(122), nullptr);
  EXPECT_EQ(P2pCmdFactory::CreateP2pCmd(110), nullptr);
  EXPECT_STREQ(P2pCmd::GetCmdNameByType(110), "unknown");

  // An EXTRA_DATA without payload cannot be encoded.
  P2pCmdExtraData empty;
  // The size is right for an empty payload, 9 + 12 bytes, so the error comes from the payload
  // check and not from the buffer.
  std::string buf(static_cast<size_t>(empty.GetEncodeLength()), '\0');
  int32_t length = 0;
  EXPECT_EQ(empty.Encode(buf.data(), static_cast<int32_t>(buf.size()), &length), kP2pErrCmdCodec);
  // Nor a REQUEST_RESP that announces data it does not have.
  P2pCmdRequestResponse noData;
  noData.m_dataLength = 5;
  std::string buf2(static_cast<size_t>(noData.GetEncodeLength()), '\0');
  EXPECT_EQ(noData.Encode(buf2.data(), static_cast<int32_t>(buf2.size()), &length), kP2pErrNoData);
}

// The fields and tail encoded around the data, with the data between
// them, are the whole command's bytes.
TEST(P2pCmdTest, RequestResponseAroundItsDataEqualsTheWholeEncoding) {
  for (uint32_t len : {1u, 1696u, 16384u}) {
    SCOPED_TRACE(len);
    std::string data(len, '\0');
    // Neighbouring bytes differ and the pattern repeats only after 256, so data shifted by a few
    // bytes would show in the comparison.
    for (uint32_t i = 0; i < len; ++i) data[i] = static_cast<char>(i * 31 + 7);
    P2pCmdRequestResponse cmd;
    cmd.m_position = 0x0102030405060708ull;
    cmd.m_dataLength = len;
    cmd.m_data = data.data();
    std::string whole(static_cast<size_t>(cmd.GetEncodeLength()), '\0');
    int32_t length = 0;
    ASSERT_EQ(cmd.Encode(whole.data(), static_cast<int32_t>(whole.size()), &length), 0);
    // m_data stays null here, which shows that the encoding around the data does not read it. The
    // parts add up to the whole: 22 + len + 25 equals 9 + 38 + len.
    P2pCmdRequestResponse around;
    around.m_position = cmd.m_position;
    around.m_dataLength = len;
    char head[P2pCmdRequestResponse::kHeadLength], tail[P2pCmdRequestResponse::kTailLength];
    ASSERT_EQ(around.EncodeAroundData(head, tail), 0);
    EXPECT_EQ(Hex(std::string(head, sizeof(head)) + data + std::string(tail, sizeof(tail))),
              Hex(whole));
  }
}

TEST(P2pCmdTest, Descriptions) {
  P2pCmdInterestedResponse r;
  r.m_downloadRatio = 40;
  r.m_ranges += range(10, 5);
  EXPECT_EQ(r.ToString(),
            "version: 68, cmdType: 103, cmdName: INTERESTED_RESP, DownloadRatio: 40\nBlockNum: 1\n"
            "(file_pos: 10, file_len: 5)\n");
  P2pCmdRelay relay;
  // The relay commands do not override the description and inherit the empty one.
  EXPECT_EQ(relay.GetBodyDescription(), "");
}

}  // namespace
