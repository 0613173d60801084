// Node add-on download benchmark: 1 GiB fetched from a local nginx by node
// driving the add-on (initDAZ, createTask, startTasks, the success event) over
// the real engine, beside `curl -o file`, aria2c -x16 and `openssl sha1` of
// the same file. Every tool writes into the same folder; five rounds
// alternate the tools (each starting with the dirty pages of the one before
// on disk) and the medians count. Figures: the add-on's wall
// time (from createTask to the success event, as node measures it) against
// curl's, goal 0.8 or less; the whole node process (start to exit, as curl's
// process is timed) against curl's, goal 0.85 or less, also without the
// time of unInitDAZ (the engine's shutdown); the node process's CPU time
// (start-up included) against aria2c's plus openssl's, reported.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "download_compare.h"
#include "goal_line.h"
#include "local_nginx.h"
#include "net_reactor/loopback_port.h"

namespace {

constexpr uint64_t kSize = 1ull << 30;
constexpr double kGoal = 0.8;
constexpr double kWholeGoal = 0.85;
constexpr int kRounds = 5;

// The node side: one download, its wall time in ms on standard output
// ("WALL_MS <ms>").
constexpr const char* kScript = R"(
import { createRequire } from 'node:module';
const [addonPath, url, dir, name] = process.argv.slice(2);
const addon = createRequire(import.meta.url)(addonPath);
if (addon.initDAZ({ version: '1.0.0' }).error !== 0) process.exit(2);
let done = null;
const ended = new Promise((resolve) => { done = resolve; });
let id = -1;
const listener = (taskId, ev) => { if (taskId === id && (ev === 1 || ev === 3)) done(ev); };
addon.addEventListener(0, listener);
const t0 = process.hrtime.bigint();
const task = addon.createTask({ downloadPath: dir, fileName: name, fileSize: 0, fromType: 1, url });
if (task.error !== 0) process.exit(4);
id = task.taskId;
addon.startTasks([id]);
const ev = await ended;
const ms = Number(process.hrtime.bigint() - t0) / 1e6;
// The listener keeps node's loop alive: it goes before the engine does.
addon.removeEventListener(0, listener);
const u0 = process.hrtime.bigint();
addon.unInitDAZ();
const uninitMs = Number(process.hrtime.bigint() - u0) / 1e6;
if (ev !== 1) process.exit(3);
process.stdout.write(`\nWALL_MS ${ms}\nUNINIT_MS ${uninitMs}\n`, () => process.exit(0));
)";

// The add-on cannot be told its hub and content-id hosts: node runs in a
// mount namespace of its own where /etc/hosts names them at a loopback
// address nothing listens on, so no time goes on resolving them and no
// query leaves the machine. Empty when the namespace cannot be had.
std::string ClosedHostsPrefix(const std::string& root) {
  const std::string hosts = root + "/hosts";
  std::ofstream(hosts) << "127.0.0.1 localhost\n::1 localhost\n"
                       << "127.0.0.9 indexhub.jivcloud.com cid.jivcloud.com\n";
  if (std::system("unshare -m true >/dev/null 2>&1") != 0) return {};
  return "unshare -m sh -c \"mount --bind '" + hosts + "' /etc/hosts && exec ";
}

// One node run: wall as node measured it, CPU of the whole node process;
// in `whole` the process's wall time (start to exit), in `uninit` the time
// node measured around unInitDAZ (both -1 when the run failed).
dlbench::Timing NodeRun(double& whole, double& uninit, const std::string& prefix,
                        const std::string& script, const std::string& env, const std::string& url,
                        const std::string& dir, const std::string& name) {
  const std::string msFile = dir + "/../node_ms.txt";
  std::string cmd = prefix + "env -i " + env + " node '" + script + "' '" + CORVE_NODE_ADDON +
                    "' '" + url + "' '" + dir + "' '" + name + "' >'" + msFile + "'";
  if (!prefix.empty()) cmd += "\"";
  whole = uninit = -1;
  const double cpu0 = dlbench::CpuSeconds(RUSAGE_CHILDREN);
  const auto t0 = std::chrono::steady_clock::now();
  if (std::system(("exec " + cmd + " 2>/dev/null").c_str()) != 0) return {};
  const double secs = dlbench::SecondsSince(t0);
  const double cpu = dlbench::CpuSeconds(RUSAGE_CHILDREN) - cpu0;
  // The add-on writes its own lines to standard output too.
  double ms = -1;
  std::ifstream in(msFile);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("WALL_MS ", 0) == 0) ms = std::strtod(line.c_str() + 8, nullptr);
    if (line.rfind("UNINIT_MS ", 0) == 0) uninit = std::strtod(line.c_str() + 10, nullptr) / 1000;
  }
  if (ms > 0) whole = secs;
  return {ms > 0 ? ms / 1000 : -1, cpu};
}

}  // namespace

int main() {
  namespace fs = std::filesystem;
  std::string tmpl = (std::filesystem::temp_directory_path() / "bench_corve_XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) return 1;
  const std::string root = tmpl, www = root + "/www", out = root + "/out";
  chmod(root.c_str(), 0755);
  fs::create_directories(www);
  fs::create_directories(out);
  chmod(www.c_str(), 0755);
  // Each round runs with private folders of its own: a fresh task store,
  // as the first round has (the same URL is refused while a task for it
  // is stored).
  auto privateEnv = [&](int round) {
    const std::string home = root + "/round" + std::to_string(round);
    std::string env = "PATH=/usr/local/bin:/usr/bin:/bin HOME=" + home + "/home";
    for (const char* name : {"home", "data", "state", "config", "cache"})
      fs::create_directories(home + "/" + name);
    env += " XDG_DATA_HOME=" + home + "/data XDG_STATE_HOME=" + home +
           "/state XDG_CONFIG_HOME=" + home + "/config XDG_CACHE_HOME=" + home + "/cache";
    return env;
  };
  const std::string script = root + "/download.mjs";
  std::ofstream(script) << kScript;
  if (!fs::exists(CORVE_NODE_ADDON) || !dlbench::WritePatternFile(www + "/big.bin", kSize)) {
    std::printf("no add-on at %s, or the served file could not be written\n", CORVE_NODE_ADDON);
    fs::remove_all(root);
    return 1;
  }
  // The source's dirty pages reach the disk before any tool runs.
  sync();
  const int port = FreeLoopbackPort();
  const pid_t nginx = StartUsersNginx(www, port);
  if (nginx <= 0) {
    std::printf("nginx did not start\n");
    fs::remove_all(root);
    return 1;
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/big.bin";

  const std::string prefix = ClosedHostsPrefix(root);
  if (prefix.empty()) std::printf("no mount namespace: the add-on resolves its hub hosts\n");
  std::vector<dlbench::Timing> nodeRuns;
  std::vector<double> wholeRuns, uninitRuns;
  dlbench::Outside outside;
  for (int round = 0; round < kRounds; ++round) {
    const std::string name = "big" + std::to_string(round) + ".bin";
    double whole = -1, uninit = -1;
    sync();
    dlbench::Timing t = NodeRun(whole, uninit, prefix, script, privateEnv(round), url, out, name);
    if (t.ok() && !dlbench::SameOnDisk(out + "/" + name, www + "/big.bin", kSize)) {
      std::printf("add-on download differs from the source\n");
      t = {};
    }
    fs::remove(out + "/" + name);
    nodeRuns.push_back(t);
    wholeRuns.push_back(t.ok() ? whole : -1);
    uninitRuns.push_back(t.ok() ? uninit : -1);
    dlbench::RunOutsideRound(url, out + "/big.bin", outside);
  }
  StopLocalNginx(nginx);
  fs::remove_all(root);

  const int failed = dlbench::ReportAgainstOutside("add-on under node", "add-on", "corve_download",
                                                   nodeRuns, outside, kGoal, "<= 0.80");
  // The whole process: start to exit, and the same without unInitDAZ.
  std::vector<dlbench::Timing> wholeT, partT;
  for (size_t i = 0; i < wholeRuns.size(); ++i) {
    wholeT.push_back({wholeRuns[i], 0});
    partT.push_back(
        {wholeRuns[i] > 0 && uninitRuns[i] >= 0 ? wholeRuns[i] - uninitRuns[i] : -1, 0});
    std::printf("  node process round %zu: %.2f s, unInitDAZ %.2f s\n", i + 1, wholeRuns[i],
                uninitRuns[i]);
  }
  const dlbench::Timing whole = dlbench::Median(wholeT), part = dlbench::Median(partT),
                        curl = dlbench::Median(outside.curl);
  if (whole.ok() && curl.ok()) {
    benchgoal::PrintGoal("corve_download whole node process / curl -o process",
                         whole.wall / curl.wall, "<= 0.85", whole.wall / curl.wall <= kWholeGoal);
    std::printf("ratio corve_download node process without unInitDAZ / curl -o process = %.2f\n",
                part.wall / curl.wall);
  }
  benchgoal::PrintLoadAverage();
  return failed;
}
