#include "qj_stat/report_sender.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qj_stat/config_manager.h"
#include "qj_stat/report_factory.h"
#include "qj_stat/stat_channel_test_util.h"
#include "utility/dl_crypto.h"
#include "utility/fs_test_util.h"

namespace {

uint32_t U32(const unsigned char* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t U16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

class PacketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(config_.load_config_from_buffer(qjstat_test::ConfigXml("", 0).c_str()));
    factory_.set_config_manager(&config_);
    id_.product_id = 77;
    id_.product_version = "1.2.3";
    id_.peer_id = "PEER";
  }
  void TearDown() override {
    for (auto& list : lists_) {
      for (ReportNode* n : list) n->release();
    }
  }

  ConfigManager config_;
  ReportFactory factory_;
  PacketIdentity id_;
  std::vector<ReportNode*> lists_[ReportSender::kLists];
};

TEST_F(PacketTest, RecordWireLengths) {
  ReportNode* ev =
      factory_.create_event_node("Ev", "abc", nullptr, 0, 0, 0, 0, "0123456789,_hidden", 1);
  ReportNode* hb = factory_.create_heartbeat_node("Hb", 5, kHeartbeatBeat, "k=vv", 1);
  EXPECT_EQ(ev->get_encode_length(), 55u);
  EXPECT_EQ(hb->get_encode_length(), 30u);
  std::vector<unsigned char> buf(30);
  size_t len = 0;
  ASSERT_TRUE(hb->encode(buf.data(), buf.size(), 10, len));
  EXPECT_EQ(len, 30u);
  EXPECT_EQ(U32(&buf[2]), 5u);   // heartbeat id
  EXPECT_EQ(U32(&buf[6]), 8u);   // index
  EXPECT_EQ(U32(&buf[10]), 1u);  // status
  EXPECT_EQ(U32(&buf[14]), 4u);  // text length
  EXPECT_EQ(buf[22], 11);        // time + offset
  EXPECT_FALSE(hb->encode(buf.data(), 29, 0, len));
  ev->release();
  hb->release();
}

TEST_F(PacketTest, GoldenHeaderAndListsOfThreeHeartbeats) {
  for (uint32_t i = 0; i < 3; ++i)
    lists_[4].push_back(factory_.create_heartbeat_node("Hb", i, kHeartbeatBeat, "", 9));
  QJStatBuffer* packet = ReportSender::make_package(id_, lists_, 0);
  ASSERT_NE(packet, nullptr);
  const unsigned char* p = packet->get_buffer();
  const size_t size = packet->get_size();
  EXPECT_EQ(size, 46u + 5 + 4 + 20 + 3 * (4 + 26));
  EXPECT_EQ(U16(p), 4);
  EXPECT_EQ(U16(p + 2), 0);
  EXPECT_EQ(U32(p + 4), size - 12);
  EXPECT_EQ(U32(p + 8), 3u);
  EXPECT_EQ(U16(p + 12), 1001);
  EXPECT_EQ(U32(p + 14), 77u);
  // After the identity: the five list counts, the last one with its records.
  size_t at = 12 + 2 + 4 + (4 + 5) + 4 + 4 + (4 + 4) + 4 + 4 + 4;
  for (int list = 0; list < 4; ++list, at += 4) EXPECT_EQ(U32(p + at), 0u) << list;
  EXPECT_EQ(U32(p + at), 3u);
  EXPECT_EQ(U32(p + at + 4), 26u);

  // Sent form: the header stays in clear, the body is deflated and
  // encrypted; the collector reads it with zlib, openssl and struct.
  QJStatBuffer* sent = ReportSender::process_send_buffer_by_flag(packet);
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(0, std::memcmp(sent->get_buffer(), p, 4));
  EXPECT_EQ(U32(sent->get_buffer() + 4), sent->get_size() - 12);
  EXPECT_EQ(U32(sent->get_buffer() + 4) % 16, 0u);
  fs_test::TempDir dir;
  const std::string file = dir.Sub("packet.bin");
  FILE* f = std::fopen(file.c_str(), "wb");
  std::fwrite(sent->get_buffer(), 1, sent->get_size(), f);
  std::fclose(f);
  const std::vector<Json::Value> packets = qjstat_test::DecodeOutbox(file);
  ASSERT_EQ(packets.size(), 1u);
  const Json::Value& got = packets[0];
  EXPECT_EQ(got["type"].asInt(), 1001);
  EXPECT_EQ(got["product_version"].asString(), "1.2.3");
  EXPECT_EQ(got["guid"].asString(), "");
  Json::Value counts(Json::arrayValue);
  for (int c : {0, 0, 0, 0, 3}) counts.append(c);
  EXPECT_EQ(got["counts"], counts);
  EXPECT_EQ(got["heartbeats"][2]["heartbeat_id"].asInt(), 2);
  EXPECT_EQ(got["heartbeats"][2]["time"].asInt(), 9);
  sent->release();
  packet->release();
}

TEST(PacketCrypt, BodiesAreSentInWholeBlocks) {
  struct Case {
    size_t body;
    uint32_t sent;
  } cases[] = {{100, 112}, {96, 112}, {0, 16}, {15, 16}};
  for (const Case& c : cases) {
    QJStatBuffer* in = QJStatBuffer::create_buffer(12 + c.body);
    std::memset(in->get_buffer(), 7, in->get_size());
    QJStatBuffer* out = ReportSender::crypt_send_buffer(in);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(U32(out->get_buffer() + 4), c.sent) << c.body;
    EXPECT_EQ(out->get_size(), 12 + c.sent);
    // Decrypting with the same header key gives the body back.
    unsigned char key[16];
    ReportSender::packet_key(out->get_buffer(), key);
    std::vector<unsigned char> copy(out->get_buffer(), out->get_buffer() + out->get_size());
    uint32_t len = static_cast<uint32_t>(copy.size());
    ASSERT_EQ(DlCrypto::known_key_aes_decrypt(copy.data(), len, key, 12), 0);
    EXPECT_EQ(len, 12 + c.body);
    out->release();
    in->release();
  }
}

}  // namespace
