// qj_peer_engine: one download engine in one process, driven through the QJ
// API, for the peer tests and benchmarks. Arguments are key=value:
//   dir=FOLDER peer=PEERID(16) port=TCP_LISTEN_PORT wait=SECONDS
//   seed=PATH cid=HEX gcid=HEX size=N      serve the file (pure upload)
//   fetch=FOLDER cid=HEX gcid=HEX bcid=HEX size=N from=HOST:PORT:PEERID
//                                           download it from the peer
//   fetch=FOLDER url=URL                    download it from its origin
//   fetch=FOLDER cid=.. gcid=.. bcid=.. size=N   (no from=) peers from the hub
//   index_hub=PORT peer_hub=PORT            the hubs are the fakes on 127.0.0.1
//   hub_host=IPV4                           (or on this address)
//   hub_host6=IPV6                          the peer hub's IPv6 gateway: this
//                                           address literal, peer_hub's port
//   log=1                                   engine log lines to dir/engine.log
//   upload_speed=BYTES                      cap the upload rate
//   seed_after=1                            after a finished fetch, release the
//                                           task and seed until dir/stop
// The peer named by `from` may be given its capability word (cap=N), UDP
// port (udp=PORT) and IPv6 address (from6=ADDR; a HOST of "-" gives it no
// IPv4 address); conn=TYPE makes every download connection of that
// transport type (2 UDT) instead of the one the transport picks.
// ptl_waits=N divides the transport's waits on its servers (NAT check,
// super-node lookup and ping, ping server) and its connectors' rounds
// (broker, hole punching) by N, so that an engine behind an emulated NAT
// sits out the answers its NAT drops in a fraction of the time; its UDT
// sockets' own timers keep their values.
// natwait=SECONDS waits, before seeding opens or the fetch starts, until
// the transport knows its NAT type, then with sn=4, 6 or 46 until its IPv4
// and/or IPv6 super node has answered its PingSN (each wait natwait seconds
// at most), then (for a fetch) until the file after=PATH exists, for at
// most 120 s.
// It prints "CAP word=N" (the capability word it announces) and "READY"
// once seeding is open, "NAT type=T" and "SN v4=N v6=M ..." (the super
// nodes' answers so far, then the NAT check's and the IPv4 super node's
// requests and answers, and whether the transport answered at all) after
// the waits of natwait, "TASK status=S bytes=B peer=P
// checked=C ... ms=M" for a fetch (C: the bytes whose blocks passed their
// check; M: from its start to its end), "PROGRESS got=B fromPeers=P" each
// second of a fetch, "CONN transport=T
// method=M family=F" for each download connection opened, "CONNBREAK
// error=E" when one breaks, "CONNSTAT type=T strategy=S result=R" as it
// closes, and "UPLOAD bytes=B" (QJGetUploadInfo) at the end. Built
// for the framework library (PEER_ENGINE_FRAMEWORK), a seeder also prints
// the counters of its last "PureUpload" report once the engine has ended.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include <json/value.h>

#include "cid_store/cid_store.h"
#include "data_pipe/p2p_pipe.h"
#include "data_pipe/p2p_ptl_module.h"
#include "ptl/ptl.h"
#include "ptl/ptl_global_stat.h"
#include "ptl/transport/env/ptl_timing.h"
#include "utility/setting.h"
#include "task_manager/download_lib.h"
#include "task_manager/download_main_thread.h"
#include "task_manager/qj_download_lib.h"
#include "task_manager/qj_param_texts.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"
#include "utility/string_helper.h"
#ifdef PEER_ENGINE_FRAMEWORK
#include "Corvekit/framework/pure_upload_report.h"
#endif

namespace {

std::map<std::string, std::string> g_args;

std::string Arg(const std::string& key, const std::string& def = "") {
  auto it = g_args.find(key);
  return it != g_args.end() ? it->second : def;
}

// log=1: the engine's log lines go to dir/engine.log, for a failing run.
int g_logFd = -1;
void WriteLogLine(const char* text, int length) {
  if (g_logFd < 0 || length <= 0) return;
  // One write a line: lines of several threads never interleave.
  std::string line(text, static_cast<size_t>(length));
  line.push_back('\n');
  if (write(g_logFd, line.data(), line.size()) < 0) return;
}

int32_t OnMain(const std::function<int32_t()>& fn) { return DownloadLib::Instance().Run(fn); }

// The hubs the test started (on 127.0.0.1 or hub_host): the index hub's
// commands and the peer hub's (its TCP commands and UDP reports share the
// port), and with hub_host6 the peer hub's IPv6 gateway on the same port.
void ApplyHubs() {
  const std::string index = Arg("index_hub"), peer = Arg("peer_hub"),
                    host = Arg("hub_host", "127.0.0.1"), host6 = Arg("hub_host6");
  if (index.empty() && peer.empty()) return;
  OnMain([&] {
    Setting* s = SingletonEx<Setting>::GetInstance();
    if (s == nullptr) return 1;
    Json::Value doc = s->GetDocument();
    if (!doc.isObject()) doc = Json::Value(Json::objectValue);
    Json::Value& server = doc["content"]["server"];
    if (!index.empty()) {
      for (const char* name : {"query_res_info", "query_server_res", "query_bcid",
                               "report_insert_res", "vote_url_info"}) {
        server[std::string(name) + "_host"] = host;
        server[std::string(name) + "_port"] = std::stoi(index);
      }
    }
    if (!peer.empty()) {
      server["phub_host"] = host;
      server["phub_port"] = std::stoi(peer);
      server["phub_udp_port"] = std::stoi(peer);
      if (!host6.empty()) {
        server["phub_ipv6_host"] = host6;
        server["phub_ipv6_port"] = std::stoi(peer);
      }
    }
    s->SetDocument(doc);
    return 0;
  });
}

// The seeding settings: switch on, upload for no task, no budgets, the
// test's listen port.
void ApplySettings(uint16_t port) {
  OnMain([port] {
    Setting* s = SingletonEx<Setting>::GetInstance();
    if (s == nullptr) return 1;
    Json::Value doc = s->GetDocument();
    if (!doc.isObject()) doc = Json::Value(Json::objectValue);
    Json::Value& up = doc["content"]["upload"];
    up["bool_upload_switch"] = true;
    up["bool_upload_for_no_task"] = true;
    up["int64_max_upload_bytes_interval"] = Json::Int64(-1);
    up["int64_max_upload_time_cost_interval"] = Json::Int64(-1);
    up["int64_max_upload_pipe_bytes_interval"] = Json::Int64(-1);
    if (!Arg("upload_speed").empty())
      up["int64_max_upload_speed"] = Json::Int64(std::stoll(Arg("upload_speed")));
    if (!Arg("budget").empty())
      up["int64_max_upload_bytes_interval"] = Json::Int64(std::stoll(Arg("budget")));
    Json::Value& p2p = doc["content"]["P2P"];
    p2p["tcp_listen_port_first"] = port;
    p2p["tcp_listen_port_last"] = port;
    s->SetDocument(doc);
    return 0;
  });
}

// A download connection that tells how it was made: it runs over the
// transport's connection, hands its listener (the pipe) every event of it,
// and prints the transport and method once open and the closing record.
class ObservedConnection final : public PTLConnection, PTLConnection::Event {
 public:
  explicit ObservedConnection(PTLConnection* inner)
      : PTLConnection(nullptr, nullptr, false), m_inner(inner) {
    inner->SetListener(this);
  }
  ~ObservedConnection() override { delete m_inner; }

  int32_t Open() override { return m_inner->Open(); }
  int32_t Close() override { return m_inner->Close(); }
  int32_t Send(const char* bytes, uint32_t length) override { return m_inner->Send(bytes, length); }
  int32_t Recv(char* buffer, uint32_t length, int32_t option) override {
    return m_inner->Recv(buffer, length, option);
  }
  int32_t StartGetTcpInfo(uint32_t intervalMs) override {
    return m_inner->StartGetTcpInfo(intervalMs);
  }
  int32_t StopGetTcpInfo() override { return m_inner->StopGetTcpInfo(); }

  void OnConnectionOpen(PTLConnection* conn) override {
    const PtlConnectionInfo& info = conn->GetConnectionInfo();
    SetConnectionInfo(info);
    std::printf("CONN transport=%u method=%u family=%u\n", static_cast<unsigned>(info.transport),
                static_cast<unsigned>(info.method), static_cast<unsigned>(info.family));
    std::fflush(stdout);
    if (PTLConnection::Event* l = GetListener()) l->OnConnectionOpen(this);
  }
  void OnConnectionSend(PTLConnection*, int32_t error, const char* bytes,
                        uint32_t length) override {
    if (PTLConnection::Event* l = GetListener()) l->OnConnectionSend(this, error, bytes, length);
  }
  void OnConnectionRecv(PTLConnection*, int32_t error, char* bytes, uint32_t length) override {
    if (PTLConnection::Event* l = GetListener()) l->OnConnectionRecv(this, error, bytes, length);
  }
  void OnConnectionBreak(PTLConnection*, int32_t error) override {
    std::printf("CONNBREAK error=%d\n", error);
    std::fflush(stdout);
    if (PTLConnection::Event* l = GetListener()) l->OnConnectionBreak(this, error);
  }
  void OnConnectionClose(PTLConnection*, const PtlConnectionStat& stat) override {
    std::printf(
        "CONNSTAT type=%u strategy=%u result=%u\n", static_cast<unsigned>(stat.connectionType),
        static_cast<unsigned>(stat.connectStrategy), static_cast<unsigned>(stat.connectResult));
    std::fflush(stdout);
    if (PTLConnection::Event* l = GetListener()) l->OnConnectionClose(this, stat);
  }
  void OnConnectionGetTcpInfo(PTLConnection*, const tagPtlTcpInfo* info) override {
    if (PTLConnection::Event* l = GetListener()) l->OnConnectionGetTcpInfo(this, info);
  }

 private:
  PTLConnection* m_inner;
};

// Download connections through the running transport, observed, of the
// transport type `conn` names (0: the transport's choice).
void InstallConnector() {
  const uint32_t type = static_cast<uint32_t>(std::stoul(Arg("conn", "0")));
  P2pPipe::SetConnector(
      [type](const tagPtlPeerInfo& peer, const TAG_SocketNativeMProp* props) -> PTLConnection* {
        P2PPTLModule* module = SingletonEx<P2PPTLModule>::GetInstance();
        PTLInstance* instance = module != nullptr ? module->GetInstance() : nullptr;
        if (instance == nullptr) return nullptr;
        return new ObservedConnection(instance->CreateConnection(peer, type, 0, props));
      });
}

// The answers the transport's IPv4 and IPv6 super-node clients have had to
// their PingSN. A super node that answered has recorded this peer (its
// address as the super node sees it): from then on it relays calls and
// broker requests to it, and the peer knows its super node.
struct SuperNodeAnswers {
  uint32_t v4 = 0, v6 = 0;
  // Where a peer that never heard its super node stopped: the NAT check's
  // starts, basic requests and their answers, and the IPv4 super node's
  // GetMySN and PingSN requests and answers.
  uint32_t natStarts = 0, natRequests = 0, natAnswers = 0;
  uint32_t getMySN = 0, getMySNAnswers = 0, pingSN = 0;
};

// Asks the transport thread for its counters; false when no answer came
// within a second.
bool AskSuperNodeAnswers(SuperNodeAnswers& out) {
  struct Asked {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    SuperNodeAnswers got;
  };
  // Kept for the process's life: an answer that comes after its wait ended
  // still has somewhere to go.
  static Asked* const asked = new Asked;
  {
    std::lock_guard<std::mutex> lock(asked->m);
    asked->done = false;
  }
  int32_t rc = -1;
  OnMain([&rc] {
    P2PPTLModule* module = SingletonEx<P2PPTLModule>::GetInstance();
    PTLInstance* instance = module != nullptr ? module->GetInstance() : nullptr;
    if (instance == nullptr || instance->Handle() == nullptr) return 0;
    rc = PtlRequestGlobalStat(
        instance->Handle(),
        [](tagPtlHandle*, const PtlGlobalStat* stat, void* user) {
          auto* a = static_cast<Asked*>(user);
          std::lock_guard<std::mutex> lock(a->m);
          if (stat != nullptr) {
            a->got.v4 = PtlField(stat, 4, 6);
            a->got.v6 = PtlField(stat, 5, 6);
            a->got.natStarts = PtlField(stat, 1, 1);
            a->got.natRequests = PtlField(stat, 1, 2);
            a->got.natAnswers = PtlField(stat, 1, 3);
            a->got.getMySN = PtlField(stat, 4, 2);
            a->got.getMySNAnswers = PtlField(stat, 4, 3);
            a->got.pingSN = PtlField(stat, 4, 5);
          }
          a->done = true;
          a->cv.notify_all();
        },
        asked);
    return 0;
  });
  if (rc != 0) return false;
  std::unique_lock<std::mutex> lock(asked->m);
  if (!asked->cv.wait_for(lock, std::chrono::seconds(1), [] { return asked->done; })) return false;
  out = asked->got;
  return true;
}

// Waits (natwait seconds at most) until the transport has learnt its NAT
// type, then (natwait seconds at most) until the super nodes of the
// families `sn` names have answered its PingSN, then for the file `after`
// names (120 s at most).
void WaitForNat() {
  const int wait = std::stoi(Arg("natwait", "0"));
  if (wait <= 0) return;
  uint32_t nat = 0;
  for (int i = 0; i < wait * 10 && nat == 0; ++i) {
    OnMain([&nat] {
      P2PPTLModule* module = SingletonEx<P2PPTLModule>::GetInstance();
      PTLInstance* instance = module != nullptr ? module->GetInstance() : nullptr;
      nat = instance != nullptr ? instance->GetNatCheckType() : 0;
      return 0;
    });
    if (nat == 0) usleep(100000);
  }
  std::printf("NAT type=0x%08x\n", nat);
  std::fflush(stdout);
  const std::string sn = Arg("sn");
  if (!sn.empty()) {
    const bool v4 = sn.find('4') != std::string::npos, v6 = sn.find('6') != std::string::npos;
    SuperNodeAnswers got;
    // Whether the transport ever answered (it is not there before its start).
    bool answered = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(wait);
    while (std::chrono::steady_clock::now() < end) {
      const bool now = AskSuperNodeAnswers(got);
      answered = answered || now;
      if (now && (!v4 || got.v4 > 0) && (!v6 || got.v6 > 0)) break;
      usleep(100000);
    }
    std::printf(
        "SN v4=%u v6=%u nat_starts=%u nat_requests=%u nat_answers=%u getmysn=%u getmysn_answers=%u "
        "pingsn=%u transport=%d\n",
        got.v4, got.v6, got.natStarts, got.natRequests, got.natAnswers, got.getMySN,
        got.getMySNAnswers, got.pingSN, answered ? 1 : 0);
    std::fflush(stdout);
  }
  // A fetcher started beside its seeder goes on once the seeder is open.
  const std::string after = Arg("after");
  for (int i = 0; !after.empty() && i < 1200 && access(after.c_str(), F_OK) != 0; ++i)
    usleep(100000);
}

int32_t SeedStatus() {
  int32_t status = -1;
  OnMain([&status] {
    DownloadMainThread* main = SingletonEx<DownloadMainThread>::GetInstance();
    status = main != nullptr ? main->GetUploadStatus() : -1;
    return 0;
  });
  return status;
}

void Recheck() {
  OnMain([] {
    if (DownloadMainThread* main = SingletonEx<DownloadMainThread>::GetInstance()) {
      main->OnUploadModuleUploadConditionsChanged(DownloadMainThread::kTriggerSettingUpdate);
    }
    return 0;
  });
}

void PrintUpload() {
  TAG_QJ_UPLOAD_INFO info{};
  if (QJGetUploadInfo(&info) == 9000) {
    std::printf("UPLOAD bytes=%llu time=%llu speed=%llu\n",
                static_cast<unsigned long long>(info.values[0]),
                static_cast<unsigned long long>(info.values[1]),
                static_cast<unsigned long long>(info.values[6]));
    std::fflush(stdout);
  }
}

// Opens seeding, prints READY, serves until dir/stop appears or `wait`
// seconds pass, then prints what was served.
int SeedUntilStopped(int wait) {
  Recheck();
  WaitForNat();
  for (int i = 0; i < 100 && SeedStatus() != 0; ++i) usleep(100000);
  if (SeedStatus() != 0) {
    std::printf("SEED FAILED status=%d\n", SeedStatus());
    return 1;
  }
  uint32_t capability = 0;
  OnMain([&capability] {
    P2PPTLModule* module = SingletonEx<P2PPTLModule>::GetInstance();
    capability = module != nullptr ? module->GetLocalPeerCapability() : 0;
    return 0;
  });
  std::printf("CAP word=%u\n", capability);
  std::printf("READY\n");
  std::fflush(stdout);
  for (int i = 0; i < wait; ++i) {
    sleep(1);
    if (access((Arg("dir") + "/stop").c_str(), F_OK) == 0) break;
  }
  PrintUpload();
  return 0;
}

int Seed(int wait) {
  const std::string path = Arg("seed");
  const std::string cid = StringHelper::FromHex(Arg("cid"));
  const std::string gcid = StringHelper::FromHex(Arg("gcid"));
  const uint64_t size = std::stoull(Arg("size", "0"));
  OnMain([&] {
    CidStoreDBManager* store = SingletonEx<CidStoreDBManager>::GetInstance();
    if (store == nullptr || cid.size() != 20 || gcid.size() != 20) return 1;
    store->InsertRes(CRcInfo(size, cid, gcid, path, 0));
    return 0;
  });
  return SeedUntilStopped(wait);
}

int WaitTask(uint64_t id, int wait);

// Adds the peer `from` names (HOST:PORT:PEERID) to task `id`.
// One peer of from=HOST:PORT:PEERID[,HOST:PORT:PEERID...]; with none given
// the peer hub names the peers.
int32_t AddPeer(uint64_t id, const std::string& from) {
  const size_t a = from.find(':'), b = from.find(':', a + 1);
  if (a == std::string::npos || b == std::string::npos) return 9112;
  const std::string host = from.substr(0, a) == "-" ? "" : from.substr(0, a),
                    peer = from.substr(b + 1);
  const std::string host6 = Arg("from6");
  const uint16_t port = static_cast<uint16_t>(std::stoul(from.substr(a + 1, b - a - 1)));
  const uint16_t udp = static_cast<uint16_t>(std::stoul(Arg("udp", "0")));
  // By default same NAT (bit 2) and TCP mode (bit 11): a plain TCP connection.
  const int32_t capability =
      static_cast<int32_t>(std::stoul(Arg("cap", std::to_string((1 << 2) | (1 << 11)))));
  return QJAddPeerResource(id, peer.c_str(), static_cast<uint32_t>(peer.size()), 0,
                           host.empty() ? nullptr : host.c_str(), static_cast<int32_t>(host.size()),
                           host6.empty() ? nullptr : host6.c_str(),
                           static_cast<int32_t>(host6.size()), capability, port, udp, 0, 0, 0, 8);
}

int32_t AddPeers(uint64_t id) {
  const std::string list = Arg("from");
  for (size_t at = 0; at < list.size();) {
    size_t end = list.find(',', at);
    if (end == std::string::npos) end = list.size();
    const int32_t ret = AddPeer(id, list.substr(at, end - at));
    if (ret != 9000) return ret;
    at = end + 1;
  }
  return 9000;
}

int Fetch(int wait) {
  const std::string cid = StringHelper::FromHex(Arg("cid")),
                    gcid = StringHelper::FromHex(Arg("gcid")),
                    bcid = StringHelper::FromHex(Arg("bcid"));
  const std::string folder = Arg("fetch") + "/", name = "file.bin";
  TAG_TASK_PARAM_CID p{};
  p.pCid = reinterpret_cast<const uint8_t*>(cid.data());
  p.nCidLen = static_cast<uint32_t>(cid.size());
  p.pGcid = reinterpret_cast<const uint8_t*>(gcid.data());
  p.nGcidLen = static_cast<uint32_t>(gcid.size());
  p.pBcid = reinterpret_cast<const uint8_t*>(bcid.data());
  p.nBcidLen = static_cast<uint32_t>(bcid.size());
  p.nFileSize = std::stoull(Arg("size", "0"));
  p.szFilePath = folder.c_str();
  p.nFilePathLen = static_cast<uint32_t>(folder.size());
  p.szFileName = name.c_str();
  p.nFileNameLen = static_cast<uint32_t>(name.size());
  uint64_t id = 0;
  if (!Arg("url").empty()) {
    TaskParamTexts t;
    t.url = Arg("url");
    t.path = folder;
    t.name = name;
    TAG_TASK_PARAM tp = t.Param();
    if (QJCreateP2spTask(&tp, &id) != 9000 || QJStartTask(id) != 9000) {
      std::printf("TASK create failed\n");
      return 1;
    }
    return WaitTask(id, wait);
  }
  if (QJCreateCIDTask(&p, &id) != 9000) {
    std::printf("TASK create failed\n");
    return 1;
  }
  if (const int32_t ret = AddPeers(id); ret != 9000) {
    std::printf("TASK peer failed %d\n", ret);
    return 1;
  }
  if (QJStartTask(id) != 9000) {
    std::printf("TASK start failed\n");
    return 1;
  }
  return WaitTask(id, wait);
}

int WaitTask(uint64_t id, int wait) {
  const auto start = std::chrono::steady_clock::now();
  TAG_QJ_TASK_INFO_EX info{};
  // Polled every 10 ms, so that the end of a fast download is seen at once
  // (the timing benches measure the whole process); progress once a second.
  for (int i = 0; i < wait * 100; ++i) {
    info = TAG_QJ_TASK_INFO_EX{};
    info.nLength = sizeof(info);
    QJGetTaskInfo(id, &info);
    if (static_cast<int>(info.nTaskStatus) >= 2) break;
    if (i % 100 == 0) {
      std::printf("PROGRESS got=%llu fromPeers=%llu\n",
                  static_cast<unsigned long long>(info.nDownloadedSize),
                  static_cast<unsigned long long>(info.stP2p.nBytes));
      std::fflush(stdout);
    }
    usleep(10000);
  }
  TAG_QJ_TASK_INFO_EEX counts{};
  QJGetTaskInfoEx(id, &counts);
  const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
  std::printf(
      "TASK status=%d bytes=%llu peer=%llu checked=%llu peers=%u origin=%llu server=%llu gcid=%s "
      "error=%d ms=%lld\n",
      info.nTaskStatus, static_cast<unsigned long long>(info.nDownloadedSize),
      static_cast<unsigned long long>(info.stP2p.nBytes),
      static_cast<unsigned long long>(info.nCheckedSize), counts.nPeerTotal,
      static_cast<unsigned long long>(info.stOrigin.nBytes),
      static_cast<unsigned long long>(info.stP2s.nBytes),
      StringHelper::ToHex(std::string(reinterpret_cast<const char*>(info.szGcid), 20)).c_str(),
      info.nErrorCode, ms);
  std::fflush(stdout);
  QJReleaseTask(id);
  const bool done = static_cast<int>(info.nTaskStatus) == 2;
  if (done && Arg("seed_after") == "1") return SeedUntilStopped(wait);
  return done ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const size_t eq = a.find('=');
    if (eq != std::string::npos) g_args[a.substr(0, eq)] = a.substr(eq + 1);
  }
  const std::string dir = Arg("dir", "/tmp");
  if (Arg("log") == "1") {
    g_logFd = open((dir + "/engine.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    slog_set_watcher(&WriteLogLine);
  }
  // Before the engine starts, so that every timer the transport arms reads
  // the shortened table.
  PTL::PtlTiming::ShortenWaitsForTest(static_cast<uint32_t>(std::stoul(Arg("ptl_waits", "1"))));
  InitTexts texts(dir);
  texts.peerId = Arg("peer", "PEERENGINE000001");
  texts.permission = 3;
  TAG_QJ_DOWNLOAD_LIB_INIT_PARAM param = texts.Param();
  if (QJInit(&param) != 9000) {
    std::printf("INIT FAILED\n");
    return 2;
  }
  QJNotifyNetWorkType(9);
  ApplyHubs();
  InstallConnector();
  if (Arg("upload", "1") == "1") ApplySettings(static_cast<uint16_t>(std::stoul(Arg("port", "0"))));
  if (!Arg("upload_speed").empty()) QJSetSpeedLimit(-1, std::stoll(Arg("upload_speed")));
  const int wait = std::stoi(Arg("wait", "60"));
  int rc = 0;
  if (!Arg("seed").empty()) rc = Seed(wait);
  if (!Arg("fetch").empty()) {
    WaitForNat();
    rc = Fetch(wait);
  }
  while (QJUnInit() == 9000) {
  }
#ifdef PEER_ENGINE_FRAMEWORK
  if (!Arg("seed").empty() || Arg("seed_after") == "1") {
    const corvekit::PureUploadCounters& c = corvekit::PureUploadReport::Shared().LastReport();
    std::printf("PUREUPLOAD pure_switch=%llu pure_pipes=%llu pure_had=%llu pure_bytes=%llu\n",
                static_cast<unsigned long long>(c.uploadSwitch),
                static_cast<unsigned long long>(c.uploadPipeCount),
                static_cast<unsigned long long>(c.hadUploadBytesPipeCount),
                static_cast<unsigned long long>(c.uploadBytes));
    std::fflush(stdout);
  }
#endif
  return rc;
}
