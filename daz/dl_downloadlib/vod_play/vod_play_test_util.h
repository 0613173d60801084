// Test helpers of the play server: a player stand-in (python3's
// http.client, vod_play_test_client.py) that sends requests on one
// connection, a task that records what the play server tells it, and a
// list of tasks for the server to find them in.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <json/value.h>
#include <json/writer.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "data_manager/data_manager_test_util.h"
#include "data_manager/p2sp_data_manager.h"
#include "vod_play/vod_play_server.h"
#include "task_manager/task.h"
#include "utility/fs_test_util.h"
#include "utility/json_text.h"
#include "TestPaths.h"

namespace vod_test {

// A TCP socket to 127.0.0.1:`port` (`connected` says whether the connect
// worked) whose reads give up after `timeoutSeconds`, so that a fault fails
// a test rather than hangs it. The caller closes it.
inline int ConnectLoopback(int port, int timeoutSeconds, bool& connected) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  timeval tv{timeoutSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  connected = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  return fd;
}

struct Req {
  Req(std::string p, std::string m = "GET", std::map<std::string, std::string> h = {},
      std::string hostHeader = std::string())
      : path(std::move(p)),
        method(std::move(m)),
        headers(std::move(h)),
        host(std::move(hostHeader)) {}
  std::string path;
  std::string method;
  std::map<std::string, std::string> headers;
  std::string host;  // empty: the server's own
};

struct Reply {
  int status = 0;
  std::map<std::string, std::string> headers;
  bool closed = false;
  std::string error;  // the server did not answer
  std::string body;
  std::string Header(const std::string& name) const {
    auto it = headers.find(name);
    return it != headers.end() ? it->second : std::string();
  }
};

inline std::string ClientScript() {
  return jv::testing::SourcePath("daz/dl_downloadlib/vod_play/vod_play_test_client.py");
}

// Sends the requests one after another on one connection.
inline std::vector<Reply> Talk(int port, const std::vector<Req>& reqs) {
  fs_test::TempDir tmp;
  Json::Value list(Json::arrayValue);
  for (size_t i = 0; i < reqs.size(); ++i) {
    Json::Value r;
    r["path"] = reqs[i].path;
    r["method"] = reqs[i].method;
    if (!reqs[i].host.empty()) r["host"] = reqs[i].host;
    for (const auto& [k, v] : reqs[i].headers) r["headers"][k] = v;
    r["out"] = tmp.Sub("body" + std::to_string(i));
    list.append(r);
  }
  const std::string in = tmp.Sub("requests.json");
  std::ofstream(in) << Json::writeString(Json::StreamWriterBuilder(), list);
  const std::string cmd =
      "python3 '" + ClientScript() + "' " + std::to_string(port) + " < '" + in + "'";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  Json::Value results;
  std::vector<Reply> replies;
  if (!::ParseJsonText(out, results)) return replies;
  for (Json::ArrayIndex i = 0; i < results.size(); ++i) {
    const Json::Value& r = results[i];
    Reply reply;
    if (r.isMember("error")) {
      reply.error = r["error"].asString();
    } else {
      reply.status = r["status"].asInt();
      reply.closed = r["closed"].asBool();
      for (const auto& k : r["headers"].getMemberNames())
        reply.headers[k] = r["headers"][k].asString();
      std::ifstream f(tmp.Sub("body" + std::to_string(i)), std::ios::binary);
      reply.body.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    replies.push_back(std::move(reply));
  }
  return replies;
}

inline Reply Get(int port, const std::string& path, const std::string& range = std::string()) {
  Req r{path};
  if (!range.empty()) r.headers["Range"] = range;
  std::vector<Reply> out = Talk(port, {r});
  return out.empty() ? Reply{} : out[0];
}

// A downloading task as the play server sees it: its file is a data
// manager's; what the server tells it is recorded.
class PlayTask : public Task {
 public:
  PlayTask(uint64_t id, int32_t type = 14) : Task(id, type) {}
  int32_t GetTaskStatus() const override { return status; }
  int32_t InitManager() override { return 0; }
  int32_t UnInitManager() override { return 9000; }
  int32_t StartTask() override { return 9000; }
  int32_t StopTask(uint32_t) override { return 9000; }
  int32_t GetTaskInfo(TAG_QJ_TASK_INFO_EX*) override { return 9000; }
  int32_t SetFileNameLater(const char* p, uint32_t n) override {
    path.assign(p, n);
    return 9000;
  }
  std::string GetFileFullPath() const override { return path; }
  int32_t GetDownFileForRead(DownloadFile*& file) override {
    file = manager != nullptr ? manager->File() : nullptr;
    return file != nullptr ? 0 : 111057;
  }
  void SetPlayDataConsumer(IDataConsumer* c, bool remove) override {
    consumer = remove ? nullptr : c;
    if (manager != nullptr) manager->UpdateVodConsumerSet(consumer);
  }
  void NoticePriorRangeChanged() override { ++priorChanges; }
  void SynPlayPos(uint64_t v) override { calls.push_back("pos " + std::to_string(v)); }
  void SynPlayCached(int32_t v) override { calls.push_back("cached " + std::to_string(v)); }
  void SynPlayState(int32_t v) override { calls.push_back("state " + std::to_string(v)); }
  void SynPlaySpeed(float v) override { calls.push_back("speed " + std::to_string(v)); }
  bool SetVideoBitrate(uint32_t v) override {
    calls.push_back("bitrate " + std::to_string(v));
    return true;
  }

  int32_t status = 1;
  std::string path;
  P2spDataManager* manager = nullptr;
  IDataConsumer* consumer = nullptr;
  int priorChanges = 0;
  std::vector<std::string> calls;
};

struct TaskList : IVodTaskSource {
  std::vector<Task*> tasks;
  Task* GetTaskFromFileName(const std::string& name) override {
    for (Task* t : tasks) {
      if (t->GetFileFullPath() == name) return t;
    }
    return nullptr;
  }
  Task* GetTaskById(uint64_t id) const override {
    for (Task* t : tasks) {
      if (t->GetTaskId() == id) return t;
    }
    return nullptr;
  }
};

// The path of a play URL (what follows "http://127.0.0.1:<port>").
inline std::string PathOf(const std::string& url) {
  size_t at = url.find('/', std::string("http://").size());
  return at == std::string::npos ? std::string() : url.substr(at);
}

// The server on an engine thread of its own (eng_main with eng_fs, the hash
// thread and manual timers), with a data manager for a downloading file.
class ServerTest : public dm_test::DataManagerTest {
 protected:
  void SetUp() override {
    DataManagerTest::SetUp();
    On([&] {
      server_ = std::make_unique<VodPlayServer>(&tasks_);
      ASSERT_EQ(server_->Init(), 0);
      port_ = server_->GetPort();
    });
  }
  void ReleaseCheckers() override {
    On([&] { server_.reset(); });
    Drop();
  }

  std::string Url(const std::string& path) {
    std::string url;
    On([&] { url = server_->GetLocalUrl(path); });
    return url;
  }
  size_t Providers() {
    size_t n = 0;
    On([&] { n = server_->ProviderCount(); });
    return n;
  }

  TaskList tasks_;
  std::unique_ptr<VodPlayServer> server_;
  int port_ = 0;
};

}  // namespace vod_test
