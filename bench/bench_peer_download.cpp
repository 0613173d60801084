// Peer download: 256 MiB fetched by one engine process (qj_peer_engine)
// from another seeding it on loopback, peers only; the same engine program
// fetching the same bytes from a local nginx, origin only; and curl -o from
// that nginx, all in the same run.
//   1. peer MB/s over the engine's nginx MB/s. Goal: at least 0.7.
//   2. the fetching engine's CPU s/GB over curl's (reported).
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "download_compare.h"
#include "local_nginx.h"

namespace {

constexpr uint64_t kSize = 256ull << 20;

std::string Capture(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n = 0;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

std::string Line(const std::string& text, int index) {
  size_t at = 0;
  for (int i = 0; i < index && at != std::string::npos; ++i) {
    at = text.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  if (at == std::string::npos) return "";
  return text.substr(at, text.find('\n', at) - at);
}

bool SameFile(const std::string& a, const std::string& b) {
  const std::string sums = Capture("sha1sum " + a + " " + b + " | cut -d' ' -f1");
  return sums.size() == 82 && sums.compare(0, 40, sums, 41, 40) == 0;
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/bench_peer_XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  // nginx's workers read the folder as another user.
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                        std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                        std::filesystem::perms::others_exec);
  for (const char* d : {"a", "b", "c", "out", "out2"}) std::filesystem::create_directories(dir + "/" + d);
  const std::string source = dir + "/source.bin";
  dlbench::WritePatternFile(source, kSize);
  std::filesystem::permissions(source, std::filesystem::perms::others_read, std::filesystem::perm_options::add);
  const std::string ids = Capture("python3 " BENCH_SOURCE_DIR "/../daz/dl_downloadlib/data_checker/content_id_oracle.py " + source);
  const std::string cid = Line(ids, 0), gcid = Line(ids, 1), bcid = Line(ids, 2);
  const int nginxPort = FreeLoopbackPort(), seedPort = FreeLoopbackPort();
  const pid_t nginx = StartLocalNginx(dir, nginxPort);
  const std::string engine = PEER_ENGINE;
  int rc = 1;
  if (nginx > 0 && !cid.empty()) {
    std::thread seeder([&] {
      std::system((engine + " dir=" + dir + "/a peer=SEEDERPEERAAAA01 port=" + std::to_string(seedPort) +
                   " wait=600 seed=" + source + " cid=" + cid + " gcid=" + gcid + " size=" + std::to_string(kSize) +
                   " > " + dir + "/a.out 2>&1")
                      .c_str());
    });
    for (int i = 0; i < 600 && Capture("cat " + dir + "/a.out").find("READY") == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const dlbench::Timing peer = dlbench::TimeCommand(
        engine + " dir=" + dir + "/b peer=FETCHERPEERBB001 port=0 wait=600 fetch=" + dir + "/out cid=" + cid +
        " gcid=" + gcid + " bcid=" + bcid + " size=" + std::to_string(kSize) + " from=127.0.0.1:" +
        std::to_string(seedPort) + ":SEEDERPEERAAAA01");
    std::ofstream(dir + "/a/stop").put('x');
    seeder.join();
    const std::string url = "http://127.0.0.1:" + std::to_string(nginxPort) + "/source.bin";
    const dlbench::Timing origin = dlbench::TimeCommand(engine + " dir=" + dir + "/c peer=FETCHERPEERCC001 port=0 wait=600 fetch=" +
                                                        dir + "/out2 url=" + url);
    const dlbench::Timing curl = dlbench::TimeCommand("curl -s -o " + dir + "/curl.bin " + url);
    const bool peerOk = SameFile(source, dir + "/out/file.bin");
    const bool originOk = SameFile(source, dir + "/out2/file.bin");
    const double mb = static_cast<double>(kSize) / 1e6, gb = static_cast<double>(kSize) / 1e9;
    std::printf("256 MiB: peer engine wall %.2f s cpu %.2f s (%s); engine from nginx wall %.2f s cpu %.2f s (%s); "
                "curl wall %.2f s cpu %.2f s\n",
                peer.wall, peer.cpu, peerOk ? "identical" : "DIFFERENT", origin.wall, origin.cpu,
                originOk ? "identical" : "DIFFERENT", curl.wall, curl.cpu);
    if (peer.ok() && origin.ok() && peerOk && originOk) {
      const double ratio = (mb / peer.wall) / (mb / origin.wall);
      dlbench::PrintRatio("peer MB/s / engine nginx MB/s", ratio, ">= 0.70", ratio >= 0.7);
      if (curl.ok() && curl.cpu > 0) {
        std::printf("ratio peer CPU s/GB / curl CPU s/GB = %.2f\n", (peer.cpu / gb) / (curl.cpu / gb));
      }
      rc = 0;
    }
  } else {
    std::printf("nginx did not start or the content ids are missing\n");
  }
  StopLocalNginx(nginx);
  std::filesystem::remove_all(dir);
  return rc;
}
