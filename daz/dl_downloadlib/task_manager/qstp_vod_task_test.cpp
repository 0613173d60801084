// A VOD task made through the C API alone on a QSTP URL. The URL's visible
// host is an nginx that serves other bytes under the same path; its "xp"
// block names the python3 fake QSTP data server
// (data_pipe/fake_qstp/fake_qstp_server.py), which holds the real file and
// the private half of an openssl key pair the test made. While the task
// downloads, curl reads the task's local play URL: both the played bytes and
// the task's file must equal the source (sha1sum), nginx must have had no
// request, and the file must have come from the fake server's connections,
// the first request of each carrying the URL, each byte about once.
#include <gtest/gtest.h>
#include <json/value.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "utility/setting.h"
#include "task_manager/download_lib.h"
#include "task_manager/qj_e2e_test_util.h"
#include "utility/json_text.h"
#include "utility/python_oracle_test_util.h"
#include "utility/singleton_ex.h"

namespace qstp_vod_test {

using p2sptest::Sha1sum;
using p2sptest::StatusRecorder;

constexpr uint64_t kFileSize = 16ull << 20;
// Per connection: the download lasts seconds, so the player's reads begin
// while it runs.
constexpr uint64_t kRate = 4ull << 20;
constexpr int kWaitSeconds = 300;

const std::string kFakeDir = p2sptest::SourceDir() + "/../data_pipe/fake_qstp";

std::vector<Json::Value> ReadJsonLines(const std::string& path) {
  std::vector<Json::Value> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    Json::Value v;
    if (ParseJsonText(line.data(), line.size(), v, nullptr)) out.push_back(v);
  }
  return out;
}

bool StillDownloading(uint64_t id) {
  const TAG_QJ_TASK_INFO_EX info = qje2e::TaskInfo(id);
  return info.nTaskStatus == 1 && info.nDownloadedSize < kFileSize;
}

TEST(QstpVodTaskTest, TheHiddenServerServesTheFileWhileCurlReadsThePlayUrl) {
  qje2e::Folder folder;
  const std::string dir = folder.path();
  // The visible host's file under the URL's path is not the one the task
  // must end with.
  qje2e::Nginx nginx(folder, {""});
  ASSERT_TRUE(nginx.ok()) << nginx.ErrorLog();
  const std::string source = dir + "/source.bin";
  p2sptest::WritePattern(source, kFileSize);
  ASSERT_EQ(std::system(("head -c " + std::to_string(kFileSize) + " /dev/urandom > '" +
                         folder.www() + "/film.mp4'")
                            .c_str()),
            0);

  const std::string keys =
      "cd '" + dir +
      "' && openssl genrsa -out private.pem 1024 2>/dev/null"
      " && openssl rsa -in private.pem -RSAPublicKey_out -outform DER -out public.der 2>/dev/null"
      " && base64 -w0 public.der > public.b64";
  ASSERT_EQ(std::system(keys.c_str()), 0);
  const std::string publicKey = p2sptest::ReadFile(dir + "/public.b64");
  ASSERT_FALSE(publicKey.empty());
  Json::Value script;
  script["default"]["rate"] = static_cast<Json::UInt64>(kRate);
  p2sptest::WriteFile(dir + "/script.json", script.toStyledString());
  nettest::ChildServer server({"python3", kFakeDir + "/fake_qstp_server.py", "--private-key",
                               dir + "/private.pem", "--file", source, "--script",
                               dir + "/script.json", "--log", dir + "/requests.log"});
  ASSERT_NE(server.port(), 0);

  qje2e::Engine engine(dir);
  ASSERT_TRUE(engine.started());
  DownloadLib::Instance().Run([&] {
    if (Setting* s = SingletonEx<Setting>::GetInstance()) {
      s->ChangeDocument([&](Json::Value& doc) {
        doc["content"]["server"]["qstp_rsa_pub_key_1"] = publicKey;
        return 0;
      });
    }
    return 9000;
  });

  const auto xp =
      RunPythonOracle("import sys\nsys.path.insert(0, '" + kFakeDir +
                      "')\nimport qstp_codec as qc\nsys.stdout.write(qc.xp_block(b'127.0.0.1:" +
                      std::to_string(server.port()) + "'))");
  ASSERT_TRUE(xp.has_value());
  const std::string url =
      nginx.Url(0, "film.mp4") + "?f=" + std::to_string(kFileSize) + "&xp=" + *xp;

  p2sptest::TaskParam param{url, folder.out() + "/", "film.mp4", "", 0};
  TAG_TASK_PARAM p = param.Param();
  uint64_t id = 0;
  ASSERT_EQ(QJCreateVodTask(&p, 0, &id), 9000);
  ASSERT_EQ(QJStartTask(id), 9000);
  const std::string target = folder.out() + "/film.mp4";
  char buffer[1024] = {};
  ASSERT_EQ(
      QJGetLocalUrl(target.c_str(), static_cast<int32_t>(target.size()), buffer, sizeof buffer),
      9000);
  const std::string playUrl = buffer;

  // The player reads the whole file through the play server while the task
  // still fetches it.
  ASSERT_TRUE(StillDownloading(id));
  const std::string played = dir + "/played.bin";
  ASSERT_EQ(std::system(("curl -s -f -o '" + played + "' '" + playUrl + "'").c_str()), 0);
  EXPECT_EQ(Sha1sum(played), Sha1sum(source));

  ASSERT_EQ(StatusRecorder::Get().Wait(id, kWaitSeconds), 1);
  const TAG_QJ_TASK_INFO_EX info = qje2e::TaskInfo(id);
  EXPECT_EQ(info.nFileSize, kFileSize);
  EXPECT_EQ(info.nOriginErrCode, 0);
  EXPECT_EQ(QJReleaseTask(id), 9000);
  EXPECT_EQ(Sha1sum(target), Sha1sum(source));

  // Nothing went to the visible host: no HTTP request is ever made.
  ASSERT_TRUE(nginx.WaitIdle());
  EXPECT_TRUE(nginx.Lines(0).empty()) << p2sptest::ReadFile(nginx.Log(0));

  // The fake server's log: each connection opened with the key header and
  // the URL; the ranges it served cover the file.
  // It logs what a connection sent once the connection has ended, which
  // may be just after the task's release: wait for the last of them.
  auto loggedSent = [&] {
    uint64_t n = 0;
    for (const Json::Value& e : ReadJsonLines(dir + "/requests.log"))
      if (e.isMember("sent")) n += e["sent"].asUInt64();
    return n;
  };
  for (int i = 0; i < 100 && loggedSent() < kFileSize; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  uint64_t sent = 0, pastCut = 0;
  int connections = 0;
  for (const Json::Value& e : ReadJsonLines(dir + "/requests.log")) {
    if (e.isMember("sent")) {
      sent += e["sent"].asUInt64();
      pastCut += e["past_cut"].asUInt64();
    } else if (e["first"].asBool()) {
      ++connections;
      EXPECT_EQ(e["url"].asString(), url);
      EXPECT_EQ(e["flag"].asUInt(), 0u);
      EXPECT_EQ(e["key_header"][2].asInt(), 130);
    } else {
      EXPECT_NE(e["flag"].asUInt() & 1u, 0u) << "later requests carry the server's URL id";
    }
  }
  EXPECT_GE(connections, 1);
  // A range handed to another pipe is cut from the one that held it (a
  // Reset), so the server sends each byte about once. What was already
  // under way when a cut reached it (the server counts it) is sent again:
  // how much that is depends on how long the cut took to arrive, which on a
  // loaded machine can be seconds of the first whole-file request at the
  // connection's rate. Apart from it, each byte goes once.
  std::printf(
      "the fake server sent %llu bytes for %llu over %d connections, %llu of them past a cut\n",
      static_cast<unsigned long long>(sent), static_cast<unsigned long long>(kFileSize),
      connections, static_cast<unsigned long long>(pastCut));
  EXPECT_GE(sent, kFileSize);
  EXPECT_LE(pastCut, sent);
  EXPECT_LE(sent - pastCut, kFileSize + kFileSize / 50) << "bytes sent twice";
}

}  // namespace qstp_vod_test
