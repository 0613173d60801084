// A whole P2SP download through the engine's C API with the python3 fake hub
// as the index hub: the task takes its CID, GCID and BCID (the content-id
// oracle's) and a mirror from the hub, downloads from its origin and the
// mirror (nginx) and verifies its blocks; sha1sum is the oracle of the result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "download_dispatcher/p2sp_download_dispatcher.h"
#include "hub_client/fake_hub_test_util.h"
#include "net_reactor/loopback_port.h"
#include "query/hub_codec_test_util.h"
#include "resource/p2p_resource.h"
#include "utility/setting.h"
#include "task_manager/download_lib.h"
#include "task_manager/p2sp_task.h"
#include "task_manager/p2sp_task_test_util.h"
#include "task_manager/qj_engine_test_util.h"
#include "task_manager/task_manager.h"
#include "utility/singleton_ex.h"

namespace {

using p2sptest::Sha1sum;
using p2sptest::StatusRecorder;

constexpr uint64_t kFileSize = 6ull << 20;

class P2spIndexHubTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "p2sp_hub_e2e_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    servers_ = std::make_unique<p2sptest::Servers>(dir_);
    p2sptest::WritePattern(servers_->www() + "/film.bin", kFileSize);
    ASSERT_TRUE(servers_->StartNginx()) << p2sptest::ReadFile(dir_ + "/error.log");
    auto oracle = RunPythonOracle("import runpy, sys\nsys.argv = ['oracle', '" + servers_->www() +
                                  "/film.bin']\nrunpy.run_path('" + std::string(CONTENT_ID_ORACLE) +
                                  "', run_name='__main__')\n");
    ASSERT_TRUE(oracle.has_value());
    ids_ = SplitOracleLines(*oracle);
    ASSERT_GE(ids_.size(), 3u);
    for (std::string& id : ids_) {
      for (char& c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    hub_ = std::make_unique<FakeHub>();
    ASSERT_NE(hub_->port(), 0);
    engine_ = std::make_unique<p2sptest::SuiteEngine>(dir_);
    ASSERT_TRUE(engine_->ok());
    // The engine knows the hub by its address: nothing is resolved.
    const uint16_t port = hub_->port();
    ASSERT_EQ(DownloadLib::Instance().Run([port] {
      Setting* s = SingletonEx<Setting>::GetInstance();
      if (s == nullptr) return 1;
      s->ChangeDocument([&](Json::Value& doc) {
        for (const char* name : {"query_res_info", "query_server_res", "query_bcid",
                                 "report_insert_res", "vote_url_info"}) {
          doc["content"]["server"][std::string(name) + "_host"] = "127.0.0.1";
          doc["content"]["server"][std::string(name) + "_port"] = port;
        }
        return 0;
      });
      return 9000;
    }),
              9000);
    out_ = dir_ + "/out";
    std::filesystem::create_directories(out_);
  }
  void TearDown() override {
    engine_.reset();
    hub_.reset();
    servers_.reset();
    std::filesystem::remove_all(dir_);
  }
  int32_t OnTask(uint64_t id, const std::function<int32_t(P2spTask&)>& fn) {
    return DownloadLib::Instance().RunOnTaskManager([&](TaskManager& m) {
      Task* task = m.GetTaskById(id);
      return task != nullptr ? fn(*static_cast<P2spTask*>(task)) : 9104;
    });
  }
  // The framing A command of a plain request (0: none).
  static uint32_t CommandOf(const std::string& plain) {
    if (plain.size() < 24) return 0;
    // The command follows the 18-byte header and the client-information block.
    const uint32_t block = static_cast<uint8_t>(plain[18]) | static_cast<uint8_t>(plain[19]) << 8;
    const size_t at = 18 + 4 + block;
    return at + 2 <= plain.size()
               ? (static_cast<uint8_t>(plain[at]) | static_cast<uint8_t>(plain[at + 1]) << 8)
               : 0;
  }
  std::set<uint32_t> Commands() {
    std::set<uint32_t> out;
    for (const Json::Value& r : hub_->Requests()) {
      if (const uint32_t c = CommandOf(BytesOfHex(r["plain"].asString()))) out.insert(c);
    }
    return out;
  }
  // The URL of an origin serving the film that holds every answer until
  // OpenOriginOnceHubAnswered (empty when it did not start). The task asks
  // its origin and the hub at once; one that got the whole file from its
  // origin before the hub's answer came rightly drops that answer, and on a
  // loaded machine the python3 hub can be slower than a loopback download.
  std::string HeldOrigin() {
    const uint16_t port = servers_->StartMirror("held_origin", servers_->www() + "/film.bin",
                                                "plain", 0, dir_ + "/origin_open");
    return port != 0 ? servers_->Url(port, "film.bin") : std::string();
  }
  // Lets the held origin answer once the task took the hub's index answer
  // and the hub was sent each of `commands`; false when that did not come
  // within a minute.
  bool OpenOriginOnceHubAnswered(uint64_t id, const std::set<uint32_t>& commands) {
    for (int i = 0; i < 6000; ++i) {
      bool ready = false;
      OnTask(id, [&](P2spTask& t) {
        ready = t.GetIndexInfo().IsAllReady();
        return 9000;
      });
      const std::set<uint32_t> seen = ready ? Commands() : std::set<uint32_t>{};
      if (ready && std::includes(seen.begin(), seen.end(), commands.begin(), commands.end())) {
        p2sptest::WriteFile(dir_ + "/origin_open", "");
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  std::string dir_, out_;
  std::vector<std::string> ids_;  // CID, GCID, BCID in hex
  std::unique_ptr<p2sptest::Servers> servers_;
  std::unique_ptr<FakeHub> hub_;
  std::unique_ptr<p2sptest::SuiteEngine> engine_;
};

TEST_F(P2spIndexHubTest, TaskTakesIdsAndAMirrorFromTheHubAndChecksEveryBlock) {
  Json::Value script;
  ScriptIndexAnswer(script, ids_, kFileSize);
  script["answers"]["2023"]["cid"] = ids_[0];
  script["answers"]["2023"]["gcid"] = ids_[1];
  script["answers"]["2023"]["file_size"] = static_cast<Json::UInt64>(kFileSize);
  script["answers"]["2023"]["servers"][0]["url"] =
      servers_->Url(servers_->mirrorPort(), "film.bin");
  script["answers"]["2023"]["servers"][0]["rank"] = 5;
  hub_->Script(script);

  const std::string origin = HeldOrigin();
  ASSERT_FALSE(origin.empty());
  p2sptest::TaskParam param{origin, out_ + "/", "film.bin", "", 0};
  TAG_TASK_PARAM p = param.Param();
  uint64_t id = 0;
  ASSERT_EQ(QJCreateP2spTask(&p, &id), 9000);
  ASSERT_EQ(QJStartTask(id), 9000);
  ASSERT_TRUE(OpenOriginOnceHubAnswered(id, {2021, 2023}))
      << "the task took no index from the hub, or sent it no mirror query";
  ASSERT_EQ(StatusRecorder::Get().Wait(id, 300), 1);
  EXPECT_EQ(Sha1sum(out_ + "/film.bin"), Sha1sum(servers_->www() + "/film.bin"));
  std::string cid, gcid, bcid;
  _PROTOCOL_ERRCODE codes{};
  OnTask(id, [&](P2spTask& t) {
    cid = HexOf(t.GetIndexInfo().CID());
    gcid = HexOf(t.GetIndexInfo().GCID());
    bcid = HexOf(t.GetIndexInfo().BCID());
    return t.GetProtocolErrcode(&codes);
  });
  // The index and mirror queries' last results are the hub's answers (0),
  // no longer the "never answered" all-ones.
  EXPECT_EQ(codes.nIndexHubErrCode, 0u);
  EXPECT_EQ(codes.nServerHubErrCode, 0u);
  EXPECT_EQ(cid, ids_[0]);
  EXPECT_EQ(gcid, ids_[1]);
  EXPECT_EQ(bcid, ids_[2]) << "every block is checked against the hub's block ids";
  const std::set<uint32_t> commands = Commands();
  EXPECT_TRUE(commands.count(2021)) << "the index query went to the hub";
  EXPECT_TRUE(commands.count(2023)) << "so did the mirror query";
  EXPECT_EQ(QJReleaseTask(id), 9000);
}

// When the hub's index answer asks for a vote, the finished download votes
// for its origin URL, without the user name and password the URL carries.
TEST_F(P2spIndexHubTest, AFinishedDownloadVotesForItsUrlWithoutItsUserInformation) {
  Json::Value script;
  Json::Value& info = ScriptIndexAnswer(script, ids_, kFileSize);
  info["control_flag"] = 2;  // a vote is wanted
  hub_->Script(script);

  std::string origin = HeldOrigin();
  ASSERT_FALSE(origin.empty());
  const std::string clean = origin;
  origin.replace(origin.find("://") + 3, 0, "jivuser:jivsecret@");
  p2sptest::TaskParam param{origin, out_ + "/", "film.bin", "", 0};
  TAG_TASK_PARAM p = param.Param();
  uint64_t id = 0;
  ASSERT_EQ(QJCreateP2spTask(&p, &id), 9000);
  ASSERT_EQ(QJStartTask(id), 9000);
  ASSERT_TRUE(OpenOriginOnceHubAnswered(id, {2021})) << "the task took no index from the hub";
  ASSERT_EQ(StatusRecorder::Get().Wait(id, 300), 1);
  std::string vote;
  for (int i = 0; i < 2000 && vote.empty(); ++i) {
    for (const Json::Value& r : hub_->Requests()) {
      const std::string plain = BytesOfHex(r["plain"].asString());
      if (CommandOf(plain) == 2007) vote = plain;
    }
    if (vote.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_FALSE(vote.empty()) << "the vote reached the hub";
  EXPECT_NE(vote.find(clean), std::string::npos);
  EXPECT_EQ(vote.find("jivsecret"), std::string::npos);
  EXPECT_EQ(vote.find("jivuser"), std::string::npos);
  EXPECT_EQ(QJReleaseTask(id), 9000);
}

// A task stopped while it downloads from a mirror of the hub reports the
// mirror's quality, its URLs without the user information they carried.
TEST_F(P2spIndexHubTest, AStoppedTaskReportsItsMirrorsWithoutUserInformation) {
  const std::string file = servers_->www() + "/film.bin";
  const uint16_t origin = servers_->StartMirror("slow_origin", file, "plain", 256 << 10);
  const uint16_t mirror = servers_->StartMirror("slow_mirror", file, "plain", 256 << 10);
  ASSERT_NE(origin, 0);
  ASSERT_NE(mirror, 0);
  Json::Value script;
  ScriptIndexAnswer(script, ids_, kFileSize);
  std::string mirrorUrl = servers_->Url(mirror, "film.bin");
  mirrorUrl.replace(mirrorUrl.find("://") + 3, 0, "jivuser:jivsecret@");
  script["answers"]["2023"]["cid"] = ids_[0];
  script["answers"]["2023"]["gcid"] = ids_[1];
  script["answers"]["2023"]["file_size"] = static_cast<Json::UInt64>(kFileSize);
  script["answers"]["2023"]["servers"][0]["url"] = mirrorUrl;
  script["answers"]["2023"]["servers"][0]["rank"] = 5;
  hub_->Script(script);

  p2sptest::TaskParam param{servers_->Url(origin, "film.bin"), out_ + "/", "film.bin", "", 0};
  TAG_TASK_PARAM p = param.Param();
  uint64_t id = 0;
  ASSERT_EQ(QJCreateP2spTask(&p, &id), 9000);
  ASSERT_EQ(QJStartTask(id), 9000);
  // Until the mirror is asked for data.
  bool asked = false;
  for (int i = 0; i < 6000 && !asked; ++i) {
    asked = p2sptest::ReadFile(servers_->Log("slow_mirror")).find("GET") != std::string::npos;
    if (!asked) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(asked);
  ASSERT_EQ(QJStopTask(id), 9000);
  std::string quality;
  for (int i = 0; i < 2000 && quality.empty(); ++i) {
    for (const Json::Value& r : hub_->Requests()) {
      const std::string plain = BytesOfHex(r["plain"].asString());
      if (CommandOf(plain) == 3019) quality = plain;
    }
    if (quality.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_FALSE(quality.empty()) << "the quality report reached the hub";
  EXPECT_NE(quality.find(servers_->Url(mirror, "film.bin")), std::string::npos);
  EXPECT_EQ(quality.find("jivsecret"), std::string::npos);
  EXPECT_EQ(quality.find("jivuser"), std::string::npos);
  EXPECT_EQ(QJReleaseTask(id), 9000);
}

// The peer hub is the fake too: once the index hub gave the GCID and size,
// the task's peer query reaches it and the listed peers become the task's
// resources. The origin does not answer, so the task is still there to ask.
TEST_F(P2spIndexHubTest, PeersOfThePeerHubBecomeResources) {
  const uint16_t port = hub_->port();
  ASSERT_EQ(DownloadLib::Instance().Run([port] {
    SingletonEx<Setting>::GetInstance()->ChangeDocument([&](Json::Value& doc) {
      doc["content"]["server"]["phub_host"] = "127.0.0.1";
      doc["content"]["server"]["phub_port"] = port;
      return 0;
    });
    return 9000;
  }),
            9000);
  Json::Value script;
  ScriptIndexAnswer(script, ids_, kFileSize);
  Json::Value& peers = script["answers"]["59"];
  peers["cid"] = ids_[0];
  peers["gcid"] = ids_[1];
  peers["file_size"] = static_cast<Json::UInt64>(kFileSize);
  peers["report_time"] = 600;
  for (int i = 1; i <= 2; ++i) {
    Json::Value peer;
    peer["peer_id"] = "PEER00000000000" + std::to_string(i);
    peer["ip"] = "127.0.0." + std::to_string(i);
    peer["tcp_port"] = 4000 + i;
    peers["peers"].append(peer);
  }
  hub_->Script(script);

  const std::string silent = servers_->Url(static_cast<uint16_t>(ClosedLoopbackPort()), "film.bin");
  p2sptest::TaskParam param{silent, out_ + "/", "film.bin", "", 0};
  TAG_TASK_PARAM p = param.Param();
  uint64_t id = 0;
  ASSERT_EQ(QJCreateP2spTask(&p, &id), 9000);
  ASSERT_EQ(QJStartTask(id), 9000);
  std::set<std::string> held;
  for (int i = 0; i < 600 && held.size() < 2; ++i) {
    OnTask(id, [&](P2spTask& t) {
      std::vector<IResource*> found;
      if (t.GetDispatcher() != nullptr)
        t.GetDispatcher()->GetResource(P2spTask::kFromPhub, found, RRF_ALL);
      held.clear();
      for (IResource* r : found) {
        if (r->GetResourceType() == 4) held.insert(static_cast<P2pResource*>(r)->m_peerId);
      }
      return 9000;
    });
    if (held.size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(held, (std::set<std::string>{"PEER000000000001", "PEER000000000002"}));
  bool asked = false;
  for (const Json::Value& r : hub_->Requests()) {
    const std::string plain = BytesOfHex(r["plain"].asString());
    if (plain.size() > 12 && static_cast<uint8_t>(plain[12]) == 59) asked = true;
  }
  EXPECT_TRUE(asked) << "the peer query went to the peer hub";
  EXPECT_EQ(QJStopTask(id), 9000);
  EXPECT_EQ(QJReleaseTask(id), 9000);
}

}  // namespace
