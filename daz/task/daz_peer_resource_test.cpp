// A content-id task of the daz layer over the real download library gets
// its one source through daz_add_peer_resource: a python3 fake seeder
// speaking the peer wire commands on 127.0.0.1 (the direct transport opens
// a plain TCP stream to it). The ids come from the python3 hashlib oracle,
// sha1sum checks the file, and no byte is counted as from a server.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "net_reactor/net_test_util.h"
#include "task/daz.h"
#include "task/daz_real_engine_test_util.h"
#include "task/daz_test_util.h"
#include "task_manager/p2sp_task_test_util.h"

namespace {

constexpr uint64_t kFileSize = 64ull << 20;
constexpr int kWaitSeconds = 300;
const char kSeederId[] = "SEEDERPEER000001";
// The seeder's peer capability word: same NAT (bit 2) and TCP mode (bit 11).
constexpr int32_t kCapability = (1 << 2) | (1 << 11);
constexpr size_t kPeerEntrySize = 112;

// One peer entry of daz_add_peer_param (kind 8, a peer with an IPv4 text).
std::vector<uint8_t> PeerEntry(const char* peerId, const char* ipv4, uint16_t tcpPort) {
  std::vector<uint8_t> e(kPeerEntrySize, 0);
  std::memcpy(&e[0], peerId, 16);
  std::memcpy(&e[16], &ipv4, sizeof(ipv4));
  const int32_t ipLen = (int32_t)std::strlen(ipv4);
  std::memcpy(&e[24], &ipLen, 4);
  std::memcpy(&e[56], &kCapability, 4);
  std::memcpy(&e[76], &tcpPort, 2);
  return e;
}

TEST(DazPeerResourceTest, ContentIdTaskDownloadsFromTheSeederItWasGiven) {
  DazCloseOutsideHosts();
  DazTempDir dir;
  const std::string sys = dir.path() + "/sys", out = dir.path() + "/out";
  ASSERT_EQ(0, mkdir(sys.c_str(), 0700));
  ASSERT_EQ(0, mkdir(out.c_str(), 0700));
  const std::string source = dir.path() + "/source.bin";
  p2sptest::WritePattern(source, kFileSize);
  const std::string sha1 = p2sptest::Sha1sum(source);
  std::istringstream ids(DazShell("python3 " +
                                  jv::testing::SourcePath("daz/dl_downloadlib/data_checker") +
                                  "/content_id_oracle.py " + source));
  std::string cid, gcid, bcid;
  ids >> cid >> gcid >> bcid;
  ASSERT_EQ(40u, cid.size());
  ASSERT_EQ(40u, gcid.size());
  ASSERT_FALSE(bcid.empty());

  const std::string log = dir.path() + "/seeder.log";
  nettest::ChildServer seeder(
      {"/usr/bin/python3",
       jv::testing::SourcePath("daz/dl_downloadlib/data_pipe") + "/p2p_peer_test_seeder.py", source,
       log});
  ASSERT_NE(0, seeder.port());

  DazEventLog::Get().Clear();
  daz_init_param p = DazEngineInit(sys, out);
  ASSERT_EQ(0, daz_init(&p));
  ASSERT_EQ(0, daz_set_event_callback(&DazEventLog::Callback, DAZ_CALLBACK_TASK_EVENT));
  daz_create_task_param req{};
  req.type = DAZ_TASK_TYPE_CID;
  req.download_path = DazKeep(out);
  req.file_name = DazKeep("file.bin");
  req.cid_info.cid = DazKeep(cid);
  req.cid_info.gcid = DazKeep(gcid);
  req.cid_info.bcid = DazKeep(bcid);
  req.cid_info.file_size = kFileSize;
  req.from_type = DAZ_FROM_TYPE_DOWNLOAD;
  uint64_t id = 0;
  ASSERT_EQ(0, daz_create_task(&req, &id));
  ASSERT_EQ(0, daz_start_task(&id, 1, 0));

  daz_add_peer_param none{};
  none.type = 8;
  EXPECT_NE(0, daz_add_peer_resource(id, &none, 0, 0));
  std::vector<uint8_t> entry = PeerEntry(kSeederId, "127.0.0.1", seeder.port());
  daz_add_peer_param param{};
  param.count = 1;
  param.peers = entry.data();
  param.type = 8;
  const int32_t added = daz_add_peer_resource(id, &param, 0, 0);
  EXPECT_TRUE(added == 0 || added == 9000) << added;

  ASSERT_TRUE(DazEventLog::Get().Wait(id, DAZ_EVENT_TASK_SUCCESS, kWaitSeconds))
      << p2sptest::ReadFile(log);
  const std::string seen = p2sptest::ReadFile(log);
  for (char& c : gcid) c = (char)tolower((unsigned char)c);
  EXPECT_NE(seen.find("handshake gcid=" + gcid), std::string::npos) << seen;
  // Nothing came from a server: the whole file is the peer's.
  EXPECT_EQ(kFileSize, DazTaskSnapshot(id).downloaded);
  daz_recv_bytes bytes{};
  ASSERT_EQ(0, daz_get_recv_bytes(&bytes, id));
  EXPECT_EQ(0u, bytes.origin_bytes + bytes.server_bytes + bytes.dcdn_bytes);
  EXPECT_EQ(kFileSize, bytes.p2p_bytes);
  EXPECT_EQ(sha1, p2sptest::Sha1sum(out + "/file.bin"));
  EXPECT_EQ(0, daz_uninit());
}

}  // namespace
