// Peer pipe benchmark: 1 GiB through a pair of P2P pipes over the direct
// TCP transport on 127.0.0.1, the upload side reading each block from the
// file on disk as the engine's upload does, the download side asking one
// 4 MiB range at a time and writing each block to a file on disk, against
// curl fetching the same file from nginx on 127.0.0.1 into a file in the
// same folder, in the same run.
//
// Both ends of the pipe pair run on one engine thread, each with a
// transport of its own (its own "eng_ptl" thread). The pipes run with the
// default package size and with a larger configured one, both transports
// made once for all runs as an engine keeps its own. The three
// alternate, 5 runs each; the medians count. Goal: ratio p2p_pipe / curl of
// at least 0.7.
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "curl_rate.h"
#include "data_pipe/p2p_pipe.h"
#include "data_pipe/p2p_ptl_module.h"
#include "engine_run_on.h"
#include "local_nginx.h"
#include "net_reactor/loopback_port.h"
#include "resource/p2p_resource.h"
#include "utility/pal_timer.h"
#include "utility/thread_manager.h"

namespace {

constexpr uint64_t kFileSize = 1ull << 30;
constexpr uint64_t kRange = 4ull << 20;
// The engine's default largest data block per REQUEST_RESP, and a larger
// configured one: each block costs the same few crossings between the
// engine thread and the transport thread whatever its size.
constexpr uint32_t kDefaultPackage = 32768;
constexpr uint32_t kLargePackage = 524288;
const char kSeederId[] = "SEEDERPEER000001";
const char kLeecherId[] = "LEECHERPEER00002";

struct Latch {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  void Open() {
    std::lock_guard<std::mutex> lock(m);
    open = true;
    cv.notify_all();
  }
  bool Wait(int seconds) {
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, std::chrono::seconds(seconds), [&] { return open; });
  }
};

struct Owner : P2pPipeOwner {
  void DestroyP2pPipe(P2pPipe* pipe) override { delete pipe; }
};

// Serves every request from the file, one block read at a time into a
// buffer the pipe copies from before UploadRange returns.
struct Server : P2pPipeUploadEvent {
  int fd = -1;
  std::vector<char> block;
  void OnP2pPipeRecvHandshake(P2pPipe* pipe, const P2pCmdHandShake&) override { pipe->Accept(); }
  void OnP2pPipeRecvInterested(P2pPipe* pipe) override {
    pipe->Unchoke();
    pipe->SetLocalRangeList(RangeQueue(range(0, kFileSize)));
  }
  void OnP2pPipeRecvRequest(P2pPipe* pipe, const P2pCmdRequest& req) override {
    const uint64_t unit =
        pipe->GetLocalRequestRespMaxSize() != 0 ? pipe->GetLocalRequestRespMaxSize() : 32768;
    for (uint64_t pos = req.m_filePos; pos < req.m_filePos + req.m_fileLength; pos += unit) {
      const uint64_t len = std::min(unit, req.m_filePos + req.m_fileLength - pos);
      if (block.size() < len) block.resize(len);
      const ssize_t got = ::pread(fd, block.data(), len, static_cast<off_t>(pos));
      if (got != static_cast<ssize_t>(len)) {
        pipe->UploadRange(110, nullptr, range(pos, len));
        return;
      }
      pipe->UploadRange(0, block.data(), range(pos, len));
    }
  }
};

// Asks for the file range by range and writes what arrives.
struct Client : P2pPipeDownloadEvent {
  int fd = -1;
  uint64_t next = 0, received = 0;
  bool failed = false;
  Latch* done = nullptr;
  void OnP2pPipeDownloadIdle(P2pPipe* pipe) override {
    if (next >= kFileSize) {
      if (received == kFileSize) done->Open();
      return;
    }
    const uint64_t len = std::min(kRange, kFileSize - next);
    if (pipe->DownloadRange(range(next, len)) != 0) Fail();
    next += len;
  }
  void OnP2pPipeDownloadFailed(P2pPipe*, int32_t code) override {
    std::fprintf(stderr, "download failed: %d\n", code);
    Fail();
  }
  bool OnP2pPipeDownloadRange(P2pPipe*, range& r, char* data) override {
    if (::pwrite(fd, data, r.len, static_cast<off_t>(r.pos)) != static_cast<ssize_t>(r.len)) Fail();
    received += r.len;
    return true;
  }
  void Fail() {
    failed = true;
    done->Open();
  }
};

struct Acceptor : PTLConnectionAcceptor::Event {
  Owner* owner = nullptr;
  Server* server = nullptr;
  uint16_t port = 0;
  Latch inited, uninited;
  std::vector<P2pPipe*> pipes;
  void OnAcceptorInit(PTLConnectionAcceptor* acceptor, int32_t result) override {
    if (result == 0) port = acceptor->GetTcpPort();
    inited.Open();
  }
  void OnAcceptorNewConnection(PTLConnectionAcceptor*, PTLConnection* connection) override {
    auto* pipe = new P2pPipe(connection, owner);
    pipe->SetLocalPeerId(kSeederId);
    pipes.push_back(pipe);
    pipe->OpenUpload(server);
  }
  void OnAcceptorUninit(PTLConnectionAcceptor*) override { uninited.Open(); }
};

void ShutDown(pthread_t worker, std::unique_ptr<P2PPTLModule>& module) {
  Latch down;
  bool immediate = false;
  RunOn(worker, [&] {
    immediate = module->Uninit(
        [](P2PPTLModule*, PtlGlobalStat* stat, void* user) {
          PtlGlobalStatDestroy(stat);
          static_cast<Latch*>(user)->Open();
        },
        &down);
  });
  if (!immediate) down.Wait(60);
  RunOn(worker, [&] { module.reset(); });
}

// Both transports and the seeder's acceptor, made once for all runs: an
// engine keeps its transport for its life, and each module holds one of
// the engine's few thread records.
struct Rig {
  Owner owner;
  Server server;
  Acceptor acceptor;
  std::unique_ptr<P2PPTLModule> seeder, leecher;
  PTLConnectionAcceptor* listening = nullptr;
  bool ok = false;

  void Start(pthread_t worker) {
    acceptor.owner = &owner;
    acceptor.server = &server;
    RunOn(worker, [&] {
      seeder = std::make_unique<P2PPTLModule>();
      leecher = std::make_unique<P2PPTLModule>();
      ok = seeder->Init(kSeederId, {}, {}, "") == 0 && leecher->Init(kLeecherId, {}, {}, "") == 0;
      if (!ok) return;
      listening = seeder->GetInstance()->CreateP2PPTLAcceptor();
      listening->SetListener(&acceptor);
      ok = listening->Init({}) == 0;
    });
    if (ok) ok = acceptor.inited.Wait(30) && acceptor.port != 0;
  }

  void Stop(pthread_t worker) {
    RunOn(worker, [&] {
      if (listening != nullptr) listening->Uninit();
    });
    if (listening != nullptr) acceptor.uninited.Wait(30);
    RunOn(worker, [&] { delete listening; });
    if (seeder) ShutDown(worker, seeder);
    if (leecher) ShutDown(worker, leecher);
  }
};

double PipeRun(pthread_t worker, Rig& rig, const std::string& sourcePath,
               const std::string& outPath, uint32_t package) {
  if (!rig.ok) return 0;
  rig.server.fd = ::open(sourcePath.c_str(), O_RDONLY);
  if (rig.server.fd < 0) return 0;
  P2P_RESOURCE peer;
  peer.peerId = kSeederId;
  peer.contentId = std::string(20, 'g');
  peer.fileSize = kFileSize;
  peer.ipv4 = PAL_IPADDR(htonl(0x7f000001));
  peer.tcpPortV4 = rig.acceptor.port;
  peer.family = 2;
  Latch done;
  Client client;
  client.done = &done;
  client.fd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  P2pPipe* pipe = nullptr;
  std::chrono::steady_clock::time_point start;
  if (client.fd >= 0) {
    RunOn(worker, [&] {
      P2pPipe::SetConnector([&](const tagPtlPeerInfo& info, const TAG_SocketNativeMProp* props) {
        return rig.leecher->GetInstance()->CreateConnection(info, 0, 0, props);
      });
      pipe = new P2pPipe(&peer, &rig.owner);
      pipe->SetLocalPeerId(kLeecherId);
      // As the data pipe applies "package_max_size" and
      // "uint32_max_p2p_recv_buffer_size".
      pipe->SetSizes(package, std::max<uint32_t>(65536, 2 * package));
      start = std::chrono::steady_clock::now();
      if (pipe->OpenDownload(1, &client, 0) != 0) client.Fail();
    });
    if (!done.Wait(600)) client.failed = true;
  }
  const double secs =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  RunOn(worker, [&] {
    if (pipe != nullptr) pipe->CloseDownload();
    P2pPipe::SetConnector(nullptr);
  });
  usleep(200000);  // the far end hears the close
  RunOn(worker, [&] {
    for (P2pPipe* up : rig.acceptor.pipes) up->CloseUpload();
    rig.acceptor.pipes.clear();
  });
  if (client.fd >= 0) ::close(client.fd);
  ::close(rig.server.fd);
  rig.server.fd = -1;
  std::filesystem::remove(outPath);
  const bool good = !client.failed && client.received == kFileSize;
  return good && secs > 0 ? static_cast<double>(kFileSize) / secs : 0;
}

// curl into a file in the same folder.
double CurlRun(int port, const std::string& outPath) {
  const double rate =
      CurlRate("http://127.0.0.1:" + std::to_string(port) + "/payload.bin", kFileSize, outPath);
  std::filesystem::remove(outPath);
  return rate;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty()      ? 0
         : v.size() % 2 ? v[v.size() / 2]
                        : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "bench_p2p_pipe_XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) return 1;
  const std::string dir = tmpl;
  std::filesystem::permissions(dir, std::filesystem::perms(0755));
  {
    // Bytes that differ block to block, so that the file is on disk, not a
    // hole the kernel answers with zeros.
    std::ofstream payload(dir + "/payload.bin", std::ios::binary);
    std::vector<char> block(1 << 20);
    for (uint64_t done = 0; done < kFileSize; done += block.size()) {
      for (size_t i = 0; i < block.size(); i += 8) {
        const uint64_t v = (done + i) * 0x9E3779B97F4A7C15ull;
        std::memcpy(block.data() + i, &v, 8);
      }
      payload.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  const int port = FreeLoopbackPort();
  const pid_t nginx = StartUsersNginx(dir, port);
  if (nginx < 0) return 1;

  TAG_THREAD* self = nullptr;
  pthread_t worker = 0;
  qj_thread_manager_init();
  qj_precreate_thread(false, &self);
  qj_register_thread(self);
  qj_create_thread([](void*) { qj_init_thread_timer(); }, nullptr,
                   [](void*) { qj_standard_thread_poll(nullptr); }, nullptr, true, 0, &worker);

  constexpr int kRuns = 5;
  std::printf(
      "1 GiB: P2P pipe pair over the direct TCP transport on 127.0.0.1 (served from the file, "
      "written "
      "to disk) against curl from nginx on 127.0.0.1:%d into a file, medians of %d alternating "
      "runs\n",
      port, kRuns);
  std::vector<double> pipes, larges, curls;
  Rig rig;
  rig.Start(worker);
  for (int i = 0; i < kRuns; ++i) {
    pipes.push_back(PipeRun(worker, rig, dir + "/payload.bin", dir + "/pipe.out", kDefaultPackage));
    larges.push_back(PipeRun(worker, rig, dir + "/payload.bin", dir + "/pipe.out", kLargePackage));
    curls.push_back(CurlRun(port, dir + "/curl.out"));
  }
  rig.Stop(worker);
  // A failed run counts as 0 and pulls its median down.
  const double bestPipe = Median(pipes), bestLarge = Median(larges), bestCurl = Median(curls);
  std::printf("p2p_pipe (package_max_size %u, the default)  %.1f MB/s\n", kDefaultPackage,
              bestPipe / 1e6);
  std::printf("p2p_pipe (package_max_size %u)               %.1f MB/s\n", kLargePackage,
              bestLarge / 1e6);
  std::printf("curl                                           %.1f MB/s\n", bestCurl / 1e6);
  if (bestCurl > 0) {
    const double ratio = bestPipe / bestCurl;
    std::printf("ratio p2p_pipe / curl = %.2f (goal >= 0.70, %s)\n", ratio,
                ratio >= 0.7 ? "met" : "missed");
    std::printf("ratio p2p_pipe_large_package / curl = %.2f\n", bestLarge / bestCurl);
  }

  RunOn(worker, [] { qj_uninit_thread_timer(); });
  qj_stop_thread(worker);
  qj_thread_manager_uninit();
  StopLocalNginx(nginx);
  std::filesystem::remove_all(dir);
  return bestPipe > 0 && bestCurl > 0 ? 0 : 1;
}
