// The hub's protocol-buffer messages as protoc-c generates them, against the
// servers' side: the fake hub's own proto3 codec (hub_client/fake_hub/
// proto3.py with hub_schemas.py), written apart from these bindings. Each
// request packed here is decoded there; each reply encoded there is
// unpacked here.
#include "query/hub_messages.h"

#include <gtest/gtest.h>
#include <json/value.h>
#include <json/writer.h>

#include <string>
#include <vector>

#include "query/hub_codec_test_util.h"
#include "utility/json_text.h"
#include "utility/python_oracle_test_util.h"

namespace hub_messages_test {

// Runs a script with proto3 as p3 and the schemas as hs; `b2j` turns a
// decoded message into JSON with bytes as hex.
std::string Oracle(const std::string& body) {
  // The b2j helper is needed because Python's json module cannot write bytes objects; it walks
  // nested dicts and lists, so bytes at any depth come out as hex.
  const auto out =
      RunPythonOracle("import sys, json\nsys.path.insert(0, '" + std::string(FAKE_HUB_DIR) +
                      "')\nimport proto3 as p3, hub_schemas as hs\n"
                      "def b2j(v):\n"
                      "    if isinstance(v, bytes): return v.hex()\n"
                      "    if isinstance(v, dict): return {k: b2j(x) for k, x in v.items()}\n"
                      "    if isinstance(v, list): return [b2j(x) for x in v]\n"
                      "    return v\n" +
                      body);
  // EXPECT is used since a function that returns a value cannot hold an ASSERT. A failed script
  // shows its source and yields an empty string.
  EXPECT_TRUE(out.has_value()) << body;
  return out.value_or("");
}

Json::Value OracleJson(const std::string& body) {
  Json::Value v;
  const std::string text = Oracle(body);
  // On output that is no JSON the failure prints the text received, and the caller goes on with
  // whatever v holds.
  EXPECT_TRUE(ParseJsonText(text.data(), text.size(), v, nullptr)) << text;
  return v;
}

// The message as the server decodes it.
Json::Value Decoded(const char* package, const char* name, const std::string& bytes) {
  // The bytes travel as hex inside the script text, so zero bytes and quotes in a message cannot
  // break the Python literal.
  return OracleJson(std::string("print(json.dumps(b2j(p3.decode(hs.PACKAGES['") + package +
                    "'], '" + name + "', bytes.fromhex('" + HexOf(bytes) + "')))))");
}

// A message the server encodes from a python dict literal.
std::string Encoded(const char* package, const char* name, const std::string& dict) {
  // The dict is pasted in as Python source, so its keys must be spelled as in the server's schema.
  // The result comes back as hex because an encoded message may hold zero bytes.
  return BytesOfHex(Oracle(std::string("sys.stdout.write(p3.encode(hs.PACKAGES['") + package +
                           "'], '" + name + "', " + dict + ").hex())"));
}

std::string Text(const char* s) { return s != nullptr ? std::string(s) : std::string(); }
std::string Bytes(const ProtobufCBinaryData& b) {
  // The length is tested first because an empty field may have a null data pointer, from which no
  // string may be built. Zero bytes inside the field are kept.
  return b.len != 0 ? std::string(reinterpret_cast<const char*>(b.data), b.len) : std::string();
}
ProtobufCBinaryData Binary(const std::string& s) {
  // Points into the string without copying it, so the string must outlive the packing: pass a
  // named variable, not a temporary. The cast drops const only because the binding's field is not
  // const, and packing just reads.
  return {s.size(), reinterpret_cast<uint8_t*>(const_cast<char*>(s.data()))};
}
// Lets a literal stand in a char* field. Messages filled this way must not be given to
// hubmsg::Unpacked, which would try to free the literal.
char* C(const char* s) { return const_cast<char*>(s); }

// Writes a value on one line with object keys in sorted order, so two messages compare equal
// whatever order their fields were listed in, and a mismatch prints both in full.
std::string Json(const Json::Value& v) {
  Json::StreamWriterBuilder w;
  w["indentation"] = "";
  return Json::writeString(w, v);
}

TEST(HubMessagesTest, AnAllZeroQueryReqPacksToNoBytes) {
  Phub__Gateway__QueryReq req = PHUB__GATEWAY__QUERY_REQ__INIT;
  // The INIT macro sets the descriptor in base, and that is how the generic size and pack calls
  // know the message's fields.
  EXPECT_EQ(protobuf_c_message_get_packed_size(&req.base), 0u);
  EXPECT_EQ(hubmsg::Pack(&req.base), "");
  // And the server reads the empty body as that message with every field
  // at its zero value.
  const Json::Value v = Decoded("phub.gateway", "QueryReq", "");
  EXPECT_EQ(v["ProductID"].asUInt(), 0u);
  EXPECT_EQ(v["JWT"].asString(), "");
}

TEST(HubMessagesTest, QueryPeerRespKeepsFieldsTwentyToTwentySevenAfterThirteen) {
  HubProto__SuperNode node = HUB_PROTO__SUPER_NODE__INIT;
  node.peerid = C("SN1");
  // A repeated message field is a count and an array of pointers. The array and the nodes it
  // points to must live until Pack returns.
  HubProto__SuperNode* nodes[] = {&node};
  HubProto__QueryPeerResp resp = HUB_PROTO__QUERY_PEER_RESP__INIT;
  resp.result = HUB_PROTO__RESULT__RSLT_FORBIDDEN;
  resp.n_supernodes = 1;
  resp.supernodes = nodes;
  // The values follow the field numbers 20 to 27, so a swapped pair would show. The first is
  // negative to check that the sign survives. None is zero, since a zero would not be written and
  // its number would be missing below.
  resp.phuberrorcode = -20;
  resp.xphuberrorcode = 21;
  resp.pcdnhuberrorcode = 22;
  resp.idchuberrorcode = 23;
  resp.supernodepoolerrorcode = 24;
  resp.p2pincentiveerrorcode = 25;
  resp.totalp2pincentivepeers = 26;
  resp.deltap2pincentivepeers = 27;
  const std::string packed = hubmsg::Pack(&resp.base);

  // Lists the field numbers in the order they stand in the bytes: 1 is the result, 13 the super
  // nodes, then the codes. The expected text ends in a newline because print adds one.
  EXPECT_EQ(Oracle("print(' '.join(str(n) for n, w in p3.wire_fields(bytes.fromhex('" +
                   HexOf(packed) + "'))))"),
            "1 13 20 21 22 23 24 25 26 27\n");
  const Json::Value v = Decoded("hub_proto", "QueryPeerResp", packed);
  EXPECT_EQ(v["PHubErrorCode"].asInt(), -20);
  EXPECT_EQ(v["DeltaP2PIncentivePeers"].asInt(), 27);
  EXPECT_EQ(v["SuperNodes"][0]["PeerID"].asString(), "SN1");

  // The same bytes are also read back through the bindings, which checks unpacking apart from the
  // server's decoder.
  auto back = hubmsg::Unpack<HubProto__QueryPeerResp>(
      hub_proto__query_peer_resp__descriptor, reinterpret_cast<const uint8_t*>(packed.data()),
      packed.size());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->result, HUB_PROTO__RESULT__RSLT_FORBIDDEN);
  // The count must hold before the first element is read, so a wrong one ends the test here.
  ASSERT_EQ(back->n_supernodes, 1u);
  EXPECT_EQ(Text(back->supernodes[0]->peerid), "SN1");
  EXPECT_EQ(back->phuberrorcode, -20);
  EXPECT_EQ(back->totalp2pincentivepeers, 26);
  EXPECT_EQ(back->deltap2pincentivepeers, 27);
}

// Every request message, packed here, as the server decodes it.
TEST(HubMessagesTest, RequestsDecodeOnTheServerToTheValuesPacked) {
  // The lengths are given because both values hold a zero byte: without the 5, the GCID would stop
  // after three bytes.
  const std::string gcid("\x01\x02\xff\x00\x10", 5), cid("\xaa\x00\xbb", 3);
  struct Case {
    const char* package;
    const char* name;
    // Holds the finished bytes, so a case no longer depends on the message it was packed from.
    std::string packed;
    const char* expected;  // JSON, bytes as hex
  };
  std::vector<Case> cases;

  Phub__Gateway__QueryReq query = PHUB__GATEWAY__QUERY_REQ__INIT;
  query.productid = 7;
  query.sdkversion = C("5.1020.7310.4");
  query.partnerid = C("1234");
  query.clientversion = C("1.0");
  query.peerid = C("PEER0001");
  query.gcid = Binary(gcid);
  // Needs more than 32 bits: 2^40 is 1099511627776 in the expected JSON. The ull suffix matters,
  // as shifting a plain int that far is undefined.
  query.filesize = 1ull << 40;
  // Has the top bit set, so it must come out as 2147483649 and not as a negative number.
  query.peercapability = 0x80000001u;
  query.querytimes = 3;
  query.p2pcapability = 9;
  query.jwt = C("j.w.t");
  cases.push_back(
      {"phub.gateway", "QueryReq", hubmsg::Pack(&query.base),
       R"({"ProductID":7,"SDKVersion":"5.1020.7310.4","PartnerID":"1234","ClientVersion":"1.0",)"
       R"("PeerID":"PEER0001","GCID":"0102ff0010","FileSize":1099511627776,)"
       R"("PeerCapability":2147483649,"QueryTimes":3,"P2PCapability":9,"JWT":"j.w.t"})"});

  Phub__Gateway__ResourceInfo rc1 = PHUB__GATEWAY__RESOURCE_INFO__INIT,
                              rc2 = PHUB__GATEWAY__RESOURCE_INFO__INIT;
  rc1.gcid = Binary(gcid);
  rc1.filesize = 100;
  // Inside the list this entry is written as a tag with length 0, so the server still decodes two
  // entries, the second with an empty GCID and size 0.
  rc2.filesize = 0;  // an all-zero entry still counts as an entry
  Phub__Gateway__ResourceInfo* rcs[] = {&rc1, &rc2};
  Phub__Gateway__ReportResReq report = PHUB__GATEWAY__REPORT_RES_REQ__INIT;
  report.peerid = C("P");
  report.isfullreport = 1;
  report.p2pcapability = 5;
  report.n_rcs = 2;
  report.rcs = rcs;
  cases.push_back({"phub.gateway", "ReportResReq", hubmsg::Pack(&report.base),
                   R"({"PeerID":"P","IsFullReport":1,"P2PCapability":5,)"
                   R"("rcs":[{"GCID":"0102ff0010","FileSize":100},{"GCID":"","FileSize":0}]})"});

  Phub__Gateway__DeleteResReq del = PHUB__GATEWAY__DELETE_RES_REQ__INIT;
  del.peerid = C("P");
  // The count decides how much of the array is packed: rcs holds two entries, but the server must
  // see just the first.
  del.n_rcs = 1;
  del.rcs = rcs;
  cases.push_back({"phub.gateway", "DeleteResReq", hubmsg::Pack(&del.base),
                   R"({"PeerID":"P","rcs":[{"GCID":"0102ff0010","FileSize":100}]})"});

  Phub__Gateway__ResNeedReportReq need = PHUB__GATEWAY__RES_NEED_REPORT_REQ__INIT;
  need.peerid = C("PEER");
  cases.push_back(
      {"phub.gateway", "ResNeedReportReq", hubmsg::Pack(&need.base), R"({"PeerID":"PEER"})"});

  Phub__Gateway__InvalidPeerReq invalid = PHUB__GATEWAY__INVALID_PEER_REQ__INIT;
  invalid.peerid = C("BAD");
  invalid.gcid = Binary(gcid);
  invalid.filesize = 77;
  invalid.reason = 4;
  cases.push_back({"phub.gateway", "InvalidPeerReq", hubmsg::Pack(&invalid.base),
                   R"({"PeerID":"BAD","GCID":"0102ff0010","FileSize":77,"Reason":4})"});

  Phub__Ping__PingReq ping = PHUB__PING__PING_REQ__INIT;
  ping.productid = 1;
  ping.sdkversion = C("s");
  ping.partnerid = C("p");
  ping.clientversion = C("c");
  ping.peerid = C("id");
  // The numbers from here on run from 6 to 14 without a repeat, so two fields packed in each
  // other's place cannot go unnoticed.
  ping.tcpport = 6;
  ping.udpport = 7;
  ping.downloadingspeed = 8;
  ping.uploadingspeed = 9;
  ping.maxdownloadspeed = 10;
  ping.maxuploadspeed = 11;
  ping.curconnnum = 12;
  ping.maxconnnum = 13;
  ping.peercapability = 14;
  cases.push_back(
      {"phub.ping", "PingReq", hubmsg::Pack(&ping.base),
       R"({"ProductID":1,"SDKVersion":"s","PartnerID":"p","ClientVersion":"c","PeerID":"id",)"
       R"("TCPPort":6,"UDPPort":7,"DownloadingSpeed":8,"UploadingSpeed":9,"MaxDownloadSpeed":10,)"
       R"("MaxUploadSpeed":11,"CurConnNum":12,"MaxConnNum":13,"PeerCapability":14})"});

  Phub__Ping__Logout logout = PHUB__PING__LOGOUT__INIT;
  logout.peerid = C("id");
  cases.push_back({"phub.ping", "Logout", hubmsg::Pack(&logout.base), R"({"PeerID":"id"})"});

  HubProto__ClientInfo client = HUB_PROTO__CLIENT_INFO__INIT;
  client.productid = 2;
  client.productversion = C("5.1020.7310.4");
  client.partnerid = C("99");
  client.partnerversion = C("3.2");
  client.peerid = C("PEERX");
  HubProto__Range r1 = HUB_PROTO__RANGE__INIT, r2 = HUB_PROTO__RANGE__INIT;
  // A zero position is left out of the bytes, yet the server must report FilePos 0 for this range.
  r1.filepos = 0;
  r1.length = 4096;
  // Lies beyond 4 GiB: 2^33 is 8589934592, which a 32-bit position would lose.
  r2.filepos = 1ull << 33;
  r2.length = 1;
  HubProto__Range* ranges[] = {&r1, &r2};
  HubProto__FileInfo file = HUB_PROTO__FILE_INFO__INIT;
  file.gcid = Binary(gcid);
  file.filesize = 5000;
  file.cid = Binary(cid);
  file.n_ranges = 2;
  file.ranges = ranges;
  file.requesturl = C("http://o/f");
  // A negative value checks that the field is signed on both sides.
  file.rangeflag = -1;
  HubProto__UserInfo user = HUB_PROTO__USER_INFO__INIT;
  user.userid = C("u1");
  user.jwt = C("tok");
  const std::string v4("\x7f\x00\x00\x01", 4), v6(16, '\x01');
  HubProto__NetworkInfo net = HUB_PROTO__NETWORK_INFO__INIT;
  net.internalip = Binary(v4);
  net.nattype = 3;
  net.upnpip = Binary(v4);
  net.upnpport = 4000;
  net.ip6 = Binary(v6);
  HubProto__TraceInfo trace = HUB_PROTO__TRACE_INFO__INIT;
  trace.traceid = C("tr");
  HubProto__QueryPeerReq peerReq = HUB_PROTO__QUERY_PEER_REQ__INIT;
  // Nested messages are linked by pointer and read when the outer one is packed, so they must be
  // filled in and alive at that point.
  peerReq.client = &client;
  peerReq.file = &file;
  peerReq.user = &user;
  peerReq.network = &net;
  peerReq.trace = &trace;
  peerReq.peercapability = 10;
  peerReq.p2pcapability = 11;
  peerReq.downloadid = C("dl");
  peerReq.querytimes = 13;
  cases.push_back(
      {"hub_proto", "QueryPeerReq", hubmsg::Pack(&peerReq.base),
       R"({"Client":{"ProductID":2,"ProductVersion":"5.1020.7310.4","PartnerID":"99","PartnerVersion":"3.2",)"
       R"("PeerID":"PEERX"},"File":{"GCID":"0102ff0010","Filesize":5000,"CID":"aa00bb",)"
       R"("Ranges":[{"FilePos":0,"Length":4096},{"FilePos":8589934592,"Length":1}],"RequestURL":"http://o/f",)"
       R"("RangeFlag":-1},"User":{"UserID":"u1","JWT":"tok"},"Network":{"InternalIP":"7f000001","NatType":3,)"
       R"("UPNPIP":"7f000001","UPNPPort":4000,"IP6":"01010101010101010101010101010101"},"Trace":{"TraceID":"tr"},)"
       R"("PeerCapability":10,"P2pCapability":11,"DownloadID":"dl","QueryTimes":13})"});

  Omniplay__ClientInfo oclient = OMNIPLAY__CLIENT_INFO__INIT;
  // The fields of this client left unset are not written, but the decoder returns them as empty
  // strings, so the expected JSON has to list them.
  oclient.productid = 4;
  oclient.peerid = C("PEERO");
  Omniplay__FileInfo ofile = OMNIPLAY__FILE_INFO__INIT;
  ofile.link = C("link://x");
  ofile.fileindex = -2;
  // In this package the GCID is a text field, so the expected JSON shows the text itself and not
  // hex.
  ofile.gcid = C("GCIDTEXT");
  ofile.filesize = 123;
  Omniplay__UserInfo ouser = OMNIPLAY__USER_INFO__INIT;
  ouser.userid = C("u");
  // The server's decoder gives enums as numbers: this one appears as 2, as do the play type and
  // the request stage below.
  ouser.viptype = OMNIPLAY__VIP_TYPE__SVIP;
  // Since the outer message points to it, it is written as a tag with length 0, and the server
  // sees a Trace whose TraceID is empty.
  Omniplay__TraceInfo otrace = OMNIPLAY__TRACE_INFO__INIT;
  Omniplay__PlayScene scene = OMNIPLAY__PLAY_SCENE__INIT;
  scene.scene = C("sc");
  scene.type = OMNIPLAY__PLAY_TYPE__PreCache;
  scene.stage = OMNIPLAY__REQUEST_STAGE__RS_Update;
  Omniplay__PlaySpeedupRequest play = OMNIPLAY__PLAY_SPEEDUP_REQUEST__INIT;
  play.client = &oclient;
  play.file = &ofile;
  play.user = &ouser;
  play.trace = &otrace;  // present though empty
  play.scene = &scene;
  play.equitytoken = C("eq");
  // Comes back as true, so the schema has a boolean here, while IsFullReport above is a number and
  // comes back as 1.
  play.multistages = 1;
  cases.push_back(
      {"omniplay", "PlaySpeedupRequest", hubmsg::Pack(&play.base),
       R"({"Client":{"ProductID":4,"ProductVersion":"","PartnerID":"","PartnerVersion":"",)"
       R"("PeerID":"PEERO"},"File":{"Link":"link://x","FileIndex":-2,"GCID":"GCIDTEXT","FileSize":123},)"
       R"("User":{"UserID":"u","VipType":2},"Trace":{"TraceID":""},)"
       R"("Scene":{"Scene":"sc","Type":2,"Stage":2},"EquityToken":"eq","MultiStages":true})"});

  for (const Case& c : cases) {
    Json::Value expected;
    // Broken expected JSON is a mistake in the table and stops the test. A differing message below
    // is recorded, and the remaining cases still run.
    ASSERT_TRUE(ParseJsonText(c.expected, strlen(c.expected), expected, nullptr)) << c.name;
    EXPECT_EQ(Json(Decoded(c.package, c.name, c.packed)), Json(expected))
        << c.package << "." << c.name;
  }
}

TEST(HubMessagesTest, RepliesEncodedByTheServerUnpackToTheirValues) {
  {
    // The doubled backslashes leave the escapes to Python, which turns them into the two bytes 01
    // 02. The second peer names just its id, so its address must read as empty.
    const std::string b = Encoded("phub.gateway", "QueryResp",
                                  "{'PeerID': 'P', 'GCID': b'\\x01\\x02', 'FileSize': 9, "
                                  "'QueryInterval': 600, 'LevelRes': -3, "
                                  "'TotalPeers': 2, 'Code': 2, 'Peers': [{'PeerID': 'A', 'PeerIP': "
                                  "'2001:db8::1', 'TCPPort': 70000, "
                                  "'UDPPort': 2, 'PeerCapability': 3}, {'PeerID': 'B'}]}");
    // The unpacked message holds copies of its strings and bytes and frees them when m goes out of
    // scope.
    auto m = hubmsg::Unpack<Phub__Gateway__QueryResp>(phub__gateway__query_resp__descriptor,
                                                      reinterpret_cast<const uint8_t*>(b.data()),
                                                      b.size());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(Text(m->peerid), "P");
    EXPECT_EQ(Bytes(m->gcid), std::string("\x01\x02", 2));
    EXPECT_EQ(m->filesize, 9u);
    EXPECT_EQ(m->queryinterval, 600u);
    EXPECT_EQ(m->levelres, -3);
    EXPECT_EQ(m->totalpeers, 2u);
    // Comparing with the enumerator ties the server's number 2 to the name the bindings give it.
    EXPECT_EQ(m->code, PHUB__GATEWAY__ERROR_CODE__E_NOT_FOUND_PEER);
    ASSERT_EQ(m->n_peers, 2u);
    EXPECT_EQ(Text(m->peers[0]->peerip), "2001:db8::1");
    // A port cut to 16 bits would read 4464 here, which is 70000 - 65536.
    EXPECT_EQ(m->peers[0]->tcpport, 70000u);  // the bindings keep 32 bits; the command cuts them
    EXPECT_EQ(Text(m->peers[1]->peerid), "B");
    EXPECT_EQ(Text(m->peers[1]->peerip), "");
  }
  {
    // Python works out 2**40 itself, so the id checks a value wider than 32 bits on the way in.
    const std::string b = Encoded(
        "hub_proto", "QueryPeerResp",
        "{'Result': 0, 'QueryInterval': 30, 'P2PID': 2**40, 'Peers': [{'PeerID': 'A', "
        "'InternalIP': "
        "b'\\x7f\\x00\\x00\\x01', 'TCPPort': 1, 'UDPPort': 2, 'HubType': 3, 'PeerFlag': 1, "
        "'StrategyFlag': 4, "
        "'FilePos': 5, 'PosLength': 6, 'PeerType': 7}], 'LevelStrategies': [{'StrategyFlag': 4, "
        "'GlobalThreshold': 1000, 'PeerPriority': 300, 'Mode': 1, 'ExtraData': 'x'}], "
        "'SuperNodes': [{'PeerID': 'S', 'IP': b'\\x0a\\x00\\x00\\x01', 'HubType': 5}]}");
    auto m = hubmsg::Unpack<HubProto__QueryPeerResp>(hub_proto__query_peer_resp__descriptor,
                                                     reinterpret_cast<const uint8_t*>(b.data()),
                                                     b.size());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->queryinterval, 30u);
    EXPECT_EQ(m->p2pid, 1ull << 40);
    ASSERT_EQ(m->n_peers, 1u);
    EXPECT_EQ(Bytes(m->peers[0]->internalip), std::string("\x7f\x00\x00\x01", 4));
    // Enum fields can be compared directly here because the replies carry values the schema names;
    // other values have to be read through hubmsg::EnumValue.
    EXPECT_EQ(m->peers[0]->hubtype, HUB_PROTO__HUB_TYPE__HT_PCDNHUB);
    EXPECT_EQ(m->peers[0]->peerflag, HUB_PROTO__PEER_FLAG__PEF_BONUS);
    EXPECT_EQ(m->peers[0]->poslength, 6u);
    ASSERT_EQ(m->n_levelstrategies, 1u);
    // The enumerator stands for 300 on the wire, so these priorities are not a plain count from
    // zero.
    EXPECT_EQ(m->levelstrategies[0]->peerpriority,
              HUB_PROTO__LEVEL_STRATEGY_PEER_PRIORITY__LSPP_PRIORITY_LOW);
    EXPECT_EQ(m->levelstrategies[0]->mode, HUB_PROTO__LEVEL_STRATEGY_MODE__LSM_MODE_SUBSISTENCE);
    EXPECT_EQ(Text(m->levelstrategies[0]->extradata), "x");
    ASSERT_EQ(m->n_supernodes, 1u);
    EXPECT_EQ(m->supernodes[0]->hubtype, HUB_PROTO__HUB_TYPE__HT_SUPERNODEPOOL);
  }
  {
    const std::string b =
        Encoded("phub.ping", "PingResp", "{'code': 3, 'PingInterval': 120, 'ClientIP': '::1'}");
    auto m = hubmsg::Unpack<Phub__Ping__PingResp>(
        phub__ping__ping_resp__descriptor, reinterpret_cast<const uint8_t*>(b.data()), b.size());
    ASSERT_NE(m, nullptr);
    // The reply sent 3 under a lower-case key, as this package's schema spells it, unlike the Code
    // of the gateway's reply.
    EXPECT_EQ(m->code, PHUB__PING__ERROR_CODE__E_INTERNAL_ERROR);
    EXPECT_EQ(m->pinginterval, 120u);
    EXPECT_EQ(Text(m->clientip), "::1");
  }
  {
    const std::string b =
        Encoded("phub.gateway", "ResNeedReportResp", "{'err': 1, 'IsFullReport': 1}");
    auto m = hubmsg::Unpack<Phub__Gateway__ResNeedReportResp>(
        phub__gateway__res_need_report_resp__descriptor, reinterpret_cast<const uint8_t*>(b.data()),
        b.size());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->err, PHUB__GATEWAY__ERROR_CODE__E_NOT_FOUND_RES);
    EXPECT_EQ(m->isfullreport, 1u);
  }
  {
    const std::string b = Encoded(
        "omniplay", "PlaySpeedupResponse",
        "{'Result': 0, 'SpeedupInfo': {'File': {'Link': 'L', 'FileIndex': -1, 'GCID': 'G', "
        "'FileSize': 8}, "
        "'AccToken': 'T', 'CloudURL': 'U'}, 'StageSpeedupInfos': [{'UseStage': 1, 'MaxBytes': -5, "
        "'MaxDuration': 60}, {'UseStage': 3}]}");
    auto m = hubmsg::Unpack<Omniplay__PlaySpeedupResponse>(
        omniplay__play_speedup_response__descriptor, reinterpret_cast<const uint8_t*>(b.data()),
        b.size());
    ASSERT_NE(m, nullptr);
    // A nested message missing from the reply unpacks to a null pointer, so each level is checked
    // before the next is read.
    ASSERT_NE(m->speedupinfo, nullptr);
    ASSERT_NE(m->speedupinfo->file, nullptr);
    EXPECT_EQ(m->speedupinfo->file->fileindex, -1);
    EXPECT_EQ(Text(m->speedupinfo->acctoken), "T");
    ASSERT_EQ(m->n_stagespeedupinfos, 2u);
    // A negative limit must arrive as sent and not as a huge unsigned number.
    EXPECT_EQ(m->stagespeedupinfos[0]->maxbytes, -5);
    EXPECT_EQ(m->stagespeedupinfos[1]->usestage, OMNIPLAY__SPEEDUP_STAGE__SS_Preload);
  }
}

TEST(HubMessagesTest, UnknownFieldsAreSkippedAndBrokenBytesRefused) {
  // Field 99 (a varint) and field 100 (bytes) are not in the schema.
  std::string b = Encoded("phub.gateway", "QueryResp", "{'QueryInterval': 5}");
  // The tag 98 06 is 792, that is 99 * 8 + 0, with value 1; a2 06 is 802, that is 100 * 8 + 2,
  // followed by length 2 and "zz". The known field before them must still read 5.
  b += std::string("\x98\x06\x01\xa2\x06\x02zz", 8);
  auto m = hubmsg::Unpack<Phub__Gateway__QueryResp>(
      phub__gateway__query_resp__descriptor, reinterpret_cast<const uint8_t*>(b.data()), b.size());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->queryinterval, 5u);

  // The tags decode as field number * 8 + wire type: 0x42 is field 8 with a length, 0x20 is field
  // 4 with a varint, 0x0f is field 1 with type 7, which does not exist.
  const std::vector<std::string> broken = {
      std::string("\x42\x05\x0a", 3),  // Peers says 5 bytes, 1 follows
      std::string("\x20", 1),          // a tag without its value
      std::string("\x0f\x00", 2),      // wire type 7
  };
  for (const std::string& bad : broken) {
    // Broken bytes must give null and not a partly filled message, so callers can tell a bad reply
    // by the pointer alone.
    EXPECT_EQ(hubmsg::Unpack<Phub__Gateway__QueryResp>(phub__gateway__query_resp__descriptor,
                                                       reinterpret_cast<const uint8_t*>(bad.data()),
                                                       bad.size()),
              nullptr)
        << HexOf(bad);
  }
}

}  // namespace hub_messages_test
