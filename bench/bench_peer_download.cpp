// Peer download: 256 MiB fetched by one engine process (qj_peer_engine)
// from another seeding it on loopback, peers only; the same engine program
// fetching the same bytes from a local nginx, origin only; and curl -o from
// that nginx, all in the same run.
//   1. peer MB/s over curl MB/s, for the peer named with three capability
//      words: the same NAT with TCP mode (plain TCP), the word real engines
//      report (the scrambling bits set, no same NAT) with TCP mode
//      (scrambled TCP), and that word alone reached over UDT (scrambled
//      UDT). Medians of 5 runs, peer and curl alternating, each into a new
//      file; the peer's rate is the fetching task's own time (its TASK
//      line), curl's its own transfer time (-w time_total).
//      Goals: scrambled TCP at least 0.85, scrambled UDT at least 0.7.
//   2. peer (plain TCP) MB/s over the same engine program's MB/s from
//      nginx: a fetch from nginx after each plain peer run, each into a new
//      folder, the rates of their tasks' own times (medians of 5); the
//      processes' wall times are printed beside. Goal: at least 0.7.
//   3. the fetching engine's CPU s/GB over curl's (reported).
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "curl_rate.h"
#include "download_compare.h"
#include "local_nginx.h"

namespace {

constexpr uint64_t kSize = 256ull << 20;
constexpr int kRuns = 5;

// The capability words the fetcher is given for the seeder. Bits: 1, 3, 5
// and 6 (transport features), 12 and 23 (the scrambling families), 22 (IPv6
// punching): what an engine announces by default; 2 same NAT; 11 TCP mode.
constexpr uint32_t kDefaultWord =
    (1u << 1) | (1u << 3) | (1u << 5) | (1u << 6) | (1u << 12) | (1u << 22) | (1u << 23);
struct PeerRow {
  const char* name;
  uint32_t capability;
  int conn;     // 2: UDT; 0: the transport's choice (TCP with bit 11)
  double goal;  // 0: reported only
};
const PeerRow kRows[] = {
    {"peer TCP plain (same NAT)", (1u << 2) | (1u << 11), 0, 0},
    {"peer TCP scrambled", kDefaultWord | (1u << 11), 0, 0.85},
    {"peer UDT scrambled", kDefaultWord, 2, 0.7},
};

// The transport's UDT port, fixed in the engine's stored settings (the
// Base64 of their JSON document) so the fetcher can be told it.
void WriteUdtPortSetting(const std::string& folder, int port) {
  std::filesystem::create_directories(folder + "/stat");
  const std::string doc =
      "{\"content\": {\"P2P\": {\"udt_listen_port_first\": " + std::to_string(port) +
      ", \"udt_listen_port_last\": " + std::to_string(port) + "}}}";
  std::system(("printf '%s' '" + doc + "' | base64 -w0 > " + folder + "/stat/setting.cfg").c_str());
}

// The fetching task's own milliseconds from its TASK line, or -1.
double TaskSeconds(const std::string& out) {
  const size_t at = out.find("TASK status=2 ");
  if (at == std::string::npos) return -1;
  const size_t ms = out.find(" ms=", at);
  return ms == std::string::npos ? -1 : std::strtod(out.c_str() + ms + 4, nullptr) / 1000.0;
}

double MedianOf(std::vector<double> v) {
  v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return x <= 0; }), v.end());
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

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

// Runs the engine `command` with its folder and its fetch folder made
// empty first: its output in `out`, its wall and CPU time answered.
dlbench::Timing FreshFetch(const std::string& engineFolder, const std::string& fetchFolder,
                           const std::string& command, std::string& out) {
  for (const std::string& folder : {engineFolder, fetchFolder}) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
  }
  const double cpu0 = dlbench::CpuSeconds(RUSAGE_CHILDREN);
  const auto t0 = std::chrono::steady_clock::now();
  out = Capture(command);
  return {dlbench::SecondsSince(t0), dlbench::CpuSeconds(RUSAGE_CHILDREN) - cpu0};
}

bool SameFile(const std::string& a, const std::string& b) {
  const std::string sums = Capture("sha1sum " + a + " " + b + " | cut -d' ' -f1");
  return sums.size() == 82 && sums.compare(0, 40, sums, 41, 40) == 0;
}

}  // namespace

int main() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "bench_peer_XXXXXX").string();
  const std::string dir = mkdtemp(tmpl.data());
  // nginx's workers read the folder as another user.
  std::filesystem::permissions(
      dir, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
               std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
               std::filesystem::perms::others_exec);
  for (const char* d : {"a", "b", "c", "out", "out2"})
    std::filesystem::create_directories(dir + "/" + d);
  const std::string source = dir + "/source.bin";
  dlbench::WritePatternFile(source, kSize);
  std::filesystem::permissions(source, std::filesystem::perms::others_read,
                               std::filesystem::perm_options::add);
  const std::string ids = Capture("python3 " BENCH_SOURCE_DIR
                                  "/../daz/dl_downloadlib/data_checker/content_id_oracle.py " +
                                  source);
  const std::string cid = Line(ids, 0), gcid = Line(ids, 1), bcid = Line(ids, 2);
  const int nginxPort = FreeLoopbackPort(), seedPort = FreeLoopbackPort(),
            udtPort = FreeLoopbackPort();
  const pid_t nginx = StartUsersNginx(dir, nginxPort);
  // JV_PEER_ENGINE runs another build's engine program (a before/after
  // comparison on the same machine and load).
  const char* otherEngine = std::getenv("JV_PEER_ENGINE");
  const std::string engine =
      otherEngine != nullptr && *otherEngine != '\0' ? otherEngine : PEER_ENGINE;
  const std::string url = "http://127.0.0.1:" + std::to_string(nginxPort) + "/source.bin";
  int rc = 1;
  if (nginx > 0 && !cid.empty()) {
    WriteUdtPortSetting(dir + "/a", udtPort);
    std::thread seeder([&] {
      std::system((engine + " dir=" + dir + "/a peer=SEEDERPEERAAAA01 port=" +
                   std::to_string(seedPort) + " wait=1200 seed=" + source + " cid=" + cid +
                   " gcid=" + gcid + " size=" + std::to_string(kSize) + " > " + dir + "/a.out 2>&1")
                      .c_str());
    });
    for (int i = 0; i < 600 && Capture("cat " + dir + "/a.out").find("READY") == std::string::npos;
         ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const double mb = static_cast<double>(kSize) / 1e6, gb = static_cast<double>(kSize) / 1e9;
    bool allOk = true;
    dlbench::Timing plainPeer;
    std::vector<dlbench::Timing> curls, originRuns;
    std::vector<double> plainPeerSeconds, originSeconds;
    bool originSame = true;
    std::printf(
        "256 MiB on loopback, medians of %d alternating runs (peer task time, curl transfer "
        "time)\n",
        kRuns);
    for (const PeerRow& row : kRows) {
      std::vector<double> peerSeconds, curlSeconds;
      std::vector<dlbench::Timing> peerRuns;
      bool same = true;
      for (int run = 0; run < kRuns; ++run) {
        std::string out;
        peerRuns.push_back(FreshFetch(
            dir + "/b", dir + "/out",
            engine + " dir=" + dir + "/b peer=FETCHERPEERBB001 port=0 wait=600 fetch=" + dir +
                "/out cid=" + cid + " gcid=" + gcid + " bcid=" + bcid +
                " size=" + std::to_string(kSize) + " from=127.0.0.1:" + std::to_string(seedPort) +
                ":SEEDERPEERAAAA01 cap=" + std::to_string(row.capability) + " udp=" +
                std::to_string(udtPort) + " conn=" + std::to_string(row.conn) + " 2>/dev/null",
            out));
        peerSeconds.push_back(TaskSeconds(out));
        same = same && SameFile(source, dir + "/out/file.bin");
        if (row.conn == 0 && row.capability == ((1u << 2) | (1u << 11))) {
          // The same engine program from nginx, into a new folder.
          std::string originOut;
          originRuns.push_back(FreshFetch(
              dir + "/c", dir + "/out2",
              engine + " dir=" + dir + "/c peer=FETCHERPEERCC001 port=0 wait=600 fetch=" + dir +
                  "/out2 url=" + url + " 2>/dev/null",
              originOut));
          originSeconds.push_back(TaskSeconds(originOut));
          originSame = originSame && SameFile(source, dir + "/out2/file.bin");
        }
        // curl's own transfer time, into a fresh file as the engine's is.
        const dlbench::Timing curl = dlbench::TimeCommand("curl -s -o " + dir + "/curl.bin " + url);
        curls.push_back(curl);
        std::filesystem::remove(dir + "/curl.bin");
        const double rate = CurlRate(url, kSize, dir + "/curl.bin");
        curlSeconds.push_back(rate > 0 ? static_cast<double>(kSize) / rate : -1);
        std::filesystem::remove(dir + "/curl.bin");
      }
      const double peer = MedianOf(peerSeconds), curl = MedianOf(curlSeconds);
      if (row.conn == 0 && row.capability == ((1u << 2) | (1u << 11))) {
        plainPeer = dlbench::Median(peerRuns);
        plainPeerSeconds = peerSeconds;
      }
      if (peer <= 0 || curl <= 0 || !same) {
        std::printf("%-28s failed (%s)\n", row.name, same ? "no finished task" : "DIFFERENT bytes");
        allOk = false;
        continue;
      }
      const double ratio = curl / peer;
      std::printf("%-28s %8.1f MB/s  curl %8.1f MB/s  ", row.name, mb / peer, mb / curl);
      if (row.goal > 0) {
        dlbench::PrintRatio((std::string(row.name) + " MB/s / curl MB/s").c_str(), ratio,
                            (">= " + std::to_string(row.goal).substr(0, 4)).c_str(),
                            ratio >= row.goal);
      } else {
        std::printf("ratio %s MB/s / curl MB/s = %.2f (reported)\n", row.name, ratio);
      }
    }
    std::ofstream(dir + "/a/stop").put('x');
    seeder.join();
    const dlbench::Timing origin = dlbench::Median(originRuns);
    const dlbench::Timing curl = dlbench::Median(curls);
    const double peerTask = MedianOf(plainPeerSeconds), originTask = MedianOf(originSeconds);
    std::printf(
        "plain peer task %.2f s, process wall %.2f s cpu %.2f s; engine from nginx task %.2f s, "
        "process wall %.2f s "
        "cpu %.2f s (%s); curl wall %.2f s cpu %.2f s (medians of %d)\n",
        peerTask, plainPeer.wall, plainPeer.cpu, originTask, origin.wall, origin.cpu,
        originSame ? "identical" : "DIFFERENT", curl.wall, curl.cpu, kRuns);
    if (plainPeer.ok() && peerTask > 0 && originTask > 0 && originSame) {
      const double ratio = (mb / peerTask) / (mb / originTask);
      dlbench::PrintRatio("peer MB/s / engine nginx MB/s", ratio, ">= 0.70", ratio >= 0.7);
      if (curl.ok() && curl.cpu > 0) {
        std::printf("ratio peer CPU s/GB / curl CPU s/GB = %.2f\n",
                    (plainPeer.cpu / gb) / (curl.cpu / gb));
      }
      rc = allOk ? 0 : 1;
    }
  } else {
    std::printf("nginx did not start or the content ids are missing\n");
  }
  StopLocalNginx(nginx);
  std::filesystem::remove_all(dir);
  return rc;
}
